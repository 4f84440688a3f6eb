// Every open fails with the same reason: the format needs a library this
// build lacks.
#include <sndfile.h>

#include <cerrno>

namespace {
// One text serves each handle and error number, so it can also be asked for with the null handle
// that a failed open leaves.
const char *const not_available =
    "Error : CAF, AU and the other formats beyond WAV, RF64, W64, AIFF and raw PCM are not available in this build.";
}  // namespace

SNDFILE *sf_open(const char *, int, SF_INFO *) { return nullptr; }
SNDFILE *sf_open_fd(int, int, SF_INFO *, int) { return nullptr; }
SNDFILE *sf_open_virtual(SF_VIRTUAL_IO *, int, SF_INFO *, void *) { return nullptr; }
int sf_close(SNDFILE *) { return 0; }
// Says yes to each format, so that a caller which checks first goes on to the open and fails there
// with the text above.
int sf_format_check(const SF_INFO *) { return 1; }
int sf_command(SNDFILE *, int, void *, int) { return 1; }
int sf_error(SNDFILE *) { return SF_ERR_UNRECOGNISED_FORMAT; }
const char *sf_strerror(SNDFILE *) { return not_available; }
const char *sf_error_number(int) { return not_available; }
// A count of 0 frames reads as the end of the input.
sf_count_t sf_readf_int(SNDFILE *, int *, sf_count_t) { return 0; }
sf_count_t sf_writef_int(SNDFILE *, const int *, sf_count_t) { return 0; }
const char *sf_get_string(SNDFILE *, int) { return nullptr; }
int sf_set_string(SNDFILE *, int, const char *) { return 1; }
