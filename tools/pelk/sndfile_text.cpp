/*
 * Rewords a libsndfile message as the end of a sentence: a text listed in a fixed table gives its
 * replacement, and other texts are trimmed of a known prefix, one final full stop and a leading
 * capital.
 */
#include "sndfile_text.h"

#include <cctype>

namespace pelk {
namespace {

// library has to match the message to the letter, full stop included; user is returned untrimmed,
// so it is written without a capital or full stop.
struct Wording {
    const char *library;
    const char *user;
};

// The texts pelk's users meet, from opening files that are not what they seem.
const Wording wordings[] = {
    {"Internal error : SF_INFO struct incomplete.",
     "its header is incomplete (it gives no sample rate, channel count or sample format)"},
    {"Channel count is zero.", "its header gives no channels"},
    {"Format not recognised.",
     "not a sound file pelk knows (it reads WAV, AIFF, FLAC, CAF, W64, RF64, AU and the like)"},
    {"File contains data in an unknown format.", "not a sound file pelk knows"},
    {"Supported file format but file is malformed.", "its header is damaged"},
    {"Supported file format but unsupported encoding.", "its samples are coded in a way pelk does not read"},
    {"Unspecified internal error.", "it cannot be read (damaged or cut short?)"},
    {"Error in WAV file. No 'data' chunk marker.", "it holds no audio data (no 'data' chunk: cut short?)"},
    {"Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk.", "its format chunk ('fmt ') is damaged"},
    {"Error : flac decoder lost sync.", "its FLAC data are damaged (the decoder lost its place)"},
    {"Error : psf_fread returned short count.", "the file ends early (cut short?)"},
    {"Error in AIFF file, no sound data.", "it holds no audio data (cut short?)"},
};

bool starts_with(const std::string &text, const std::string &start) { return text.compare(0, start.size(), start) == 0; }

}  // namespace

std::string sndfile_text(const std::string &library_message) {
    for (const Wording &w : wordings)
        if (library_message == w.library) return w.user;
    // Others lose the library's prefixes and its capital and full stop, so
    // that they read as the end of pelk's sentence.
    std::string text = library_message;
    // At most one prefix goes. "Error " has to come after "Error : ", which it also begins: tried
    // first, it would turn "Error : bad header" into ": bad header".
    for (const char *prefix : {"Internal error : ", "System error : ", "Error : ", "Error. ", "Error "})
        if (starts_with(text, prefix)) {
            text.erase(0, std::string(prefix).size());
            break;
        }
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A capital followed by another capital stays, so "Bad header" becomes "bad header" but "WAV
    // file" keeps its name. The casts matter because these functions are undefined for negative
    // char values.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    // Trimming can use up the whole text, as with "Error : .".
    return text.empty() ? "it cannot be read" : text;
}

}  // namespace pelk
