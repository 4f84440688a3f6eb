// Texts of the C interface's status codes.
#include <tta/tta.h>

namespace {

// Turns status codes into fixed English texts and reports the library's version as a string and as
// a number. The texts are string literals, so a returned pointer stays valid for the whole run,
// must not be freed and needs no locking between threads. Nothing here allocates or throws, which
// lets status_error::what(), a noexcept function, go through tta_strerror.
const char *text_of(int status) {
    switch (status) {
    case TTA_OK: return "no error";
    case TTA_E_FORMAT: return "stream parameters the format cannot hold";
    case TTA_E_HEADER_CRC: return "the stream header's CRC does not match";
    case TTA_E_READ: return "the input could not be read or ended early";
    case TTA_E_WRITE: return "the output could not be written";
    case TTA_E_SEEK: return "the input or output could not seek";
    case TTA_E_MEMORY: return "out of memory";
    case TTA_E_PASSWORD: return "the stream is keyed and needs a password";
    case TTA_E_NOT_TTA: return "not a TTA stream (no \"TTA1\" header)";
    case TTA_E_TRUNCATED_HEADER: return "the input ends inside the stream header";
    case TTA_E_BAD_TAG: return "the ID3v2 tag in front runs past the end of the input";
    case TTA_E_BAD_STREAM_FORMAT: return "unknown stream format number in the header";
    case TTA_E_BAD_CHANNELS: return "channel count outside 1 to 6";
    case TTA_E_BAD_BITS: return "bits per sample outside 16 to 24";
    case TTA_E_BAD_RATE: return "sample rate too low for a frame to hold a sample";
    case TTA_E_SEEK_TABLE: return "the seek table is cut short";
    case TTA_E_INVALID_ARGUMENT: return "invalid argument";
    case TTA_E_STATE: return "call out of order for this handle";
    case TTA_E_NO_SEEK_TABLE: return "seeking needs a usable seek table";
    case TTA_E_OUT_OF_RANGE: return "position past the end of the stream";
    case TTA_E_DAMAGED_FRAME: return "a frame is damaged";
    case TTA_E_CANCELLED: return "cancelled";
    case TTA_E_VERIFY: return "verification failed: a frame does not decode back to its input";
    case TTA_E_SAMPLE_COUNT: return "the samples given differ from the count the stream declares";
    case TTA_E_OPEN: return "the file could not be opened";
    case TTA_E_BUFFER_TOO_SMALL: return "the buffer is too small";
    case TTA_E_THREAD: return "a worker thread could not be started";
    case TTA_E_MD5: return "the decoded audio does not match its MD5";
    case TTA_E_TAG_TRUNCATED: return "a tag ends inside one of its frames or items";
    case TTA_E_TAG_SIZE: return "a size in a tag runs past the tag or the input";
    case TTA_E_TAG_TEXT: return "text in a tag is not valid in its encoding";
    case TTA_E_TAG_VERSION: return "a tag version that is not supported";
    case TTA_E_TAG_FORMAT: return "a malformed tag";
    case TTA_E_TAG_TOO_LARGE: return "too large for a tag of that kind";
    case TTA_E_TAG_NAME: return "a tag field name that cannot be stored";
    case TTA_E_TAG_NO_FIELD: return "no tag field or picture there";
    case TTA_E_TAG_FRAMES: return "the frames cannot be located (unusable seek table or cut short)";
    // A value without a case still gets a text, so callers never receive null. A newly added
    // status code lands here until it is given its own case.
    default: return "unknown error";
    }
}

}  // namespace

extern "C" const char *tta_strerror(tta_status status) { return text_of(status); }

// The three parts and the dots are adjacent literals that the compiler joins into one, so no
// buffer is built at run time.
extern "C" const char *tta_version_string(void) {
// Two levels are needed because # does not expand its argument. TTA_STR expands the version macro
// first and TTA_STR2 then quotes the result: a macro defined as 3 gives "3", while TTA_STR2 used
// directly would give the macro's name.
#define TTA_STR2(x) #x
#define TTA_STR(x) TTA_STR2(x)
    return TTA_STR(TTA_VERSION_MAJOR) "." TTA_STR(TTA_VERSION_MINOR) "." TTA_STR(TTA_VERSION_PATCH);
}

// The number comes from a macro of its own and is not computed here from the three parts.
extern "C" unsigned tta_version_number(void) { return TTA_VERSION_NUMBER; }
