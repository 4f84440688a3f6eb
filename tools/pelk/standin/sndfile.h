// Stand-in for libsndfile's interface where the target has no libsndfile
// (Windows): the calls pelk makes, each opening nothing, so that the formats
// only libsndfile reads and writes (CAF, AU and the like) are named as
// not available in this build. WAV, RF64, W64, AIFF, raw PCM and TTA go through
// pelk's own readers and writers and never get here.
#ifndef PELK_STANDIN_SNDFILE_H
#define PELK_STANDIN_SNDFILE_H

#include <cstdint>

typedef std::int64_t sf_count_t;
#define SF_COUNT_MAX INT64_MAX

typedef struct sf_private_tag SNDFILE;

struct SF_INFO {
    sf_count_t frames;
    int samplerate;
    int channels;
    int format;
    int sections;
    int seekable;
};

struct SF_FORMAT_INFO {
    int format;
    const char *name;
    const char *extension;
};

typedef sf_count_t (*sf_vio_get_filelen)(void *user_data);
typedef sf_count_t (*sf_vio_seek)(sf_count_t offset, int whence, void *user_data);
typedef sf_count_t (*sf_vio_read)(void *ptr, sf_count_t count, void *user_data);
typedef sf_count_t (*sf_vio_write)(const void *ptr, sf_count_t count, void *user_data);
typedef sf_count_t (*sf_vio_tell)(void *user_data);
struct SF_VIRTUAL_IO {
    sf_vio_get_filelen get_filelen;
    sf_vio_seek seek;
    sf_vio_read read;
    sf_vio_write write;
    sf_vio_tell tell;
};

enum { SFM_READ = 0x10, SFM_WRITE = 0x20, SFM_RDWR = 0x30 };
enum { SF_FALSE = 0, SF_TRUE = 1 };
enum { SF_ERR_NO_ERROR = 0, SF_ERR_UNRECOGNISED_FORMAT = 1 };
enum { SFC_GET_FORMAT_INFO = 0x1028 };

enum {
    SF_FORMAT_WAV = 0x010000,
    SF_FORMAT_AIFF = 0x020000,
    SF_FORMAT_AU = 0x030000,
    SF_FORMAT_W64 = 0x0B0000,
    SF_FORMAT_FLAC = 0x170000,
    SF_FORMAT_CAF = 0x180000,
    SF_FORMAT_WAVEX = 0x130000,
    SF_FORMAT_RF64 = 0x220000,
    SF_FORMAT_OGG = 0x200000,
    SF_FORMAT_MPEG = 0x230000,

    SF_FORMAT_PCM_S8 = 0x0001,
    SF_FORMAT_PCM_16 = 0x0002,
    SF_FORMAT_PCM_24 = 0x0003,
    SF_FORMAT_PCM_32 = 0x0004,
    SF_FORMAT_PCM_U8 = 0x0005,
    SF_FORMAT_FLOAT = 0x0006,
    SF_FORMAT_DOUBLE = 0x0007,
    SF_FORMAT_ALAC_16 = 0x0070,
    SF_FORMAT_ALAC_20 = 0x0071,
    SF_FORMAT_ALAC_24 = 0x0072,
    SF_FORMAT_ALAC_32 = 0x0073,

    SF_FORMAT_SUBMASK = 0x0000FFFF,
    SF_FORMAT_TYPEMASK = 0x0FFF0000,
};

enum {
    SF_STR_TITLE = 0x01,
    SF_STR_COPYRIGHT = 0x02,
    SF_STR_SOFTWARE = 0x03,
    SF_STR_ARTIST = 0x04,
    SF_STR_COMMENT = 0x05,
    SF_STR_DATE = 0x06,
    SF_STR_ALBUM = 0x07,
    SF_STR_LICENSE = 0x08,
    SF_STR_TRACKNUMBER = 0x09,
    SF_STR_GENRE = 0x10,
};

SNDFILE *sf_open(const char *path, int mode, SF_INFO *info);
SNDFILE *sf_open_fd(int fd, int mode, SF_INFO *info, int close_desc);
SNDFILE *sf_open_virtual(SF_VIRTUAL_IO *io, int mode, SF_INFO *info, void *user_data);
int sf_close(SNDFILE *file);
int sf_format_check(const SF_INFO *info);
int sf_command(SNDFILE *file, int command, void *data, int size);
int sf_error(SNDFILE *file);
const char *sf_strerror(SNDFILE *file);
const char *sf_error_number(int error);
sf_count_t sf_readf_int(SNDFILE *file, int *samples, sf_count_t frames);
sf_count_t sf_writef_int(SNDFILE *file, const int *samples, sf_count_t frames);
const char *sf_get_string(SNDFILE *file, int type);
int sf_set_string(SNDFILE *file, int type, const char *text);

#endif  // PELK_STANDIN_SNDFILE_H
