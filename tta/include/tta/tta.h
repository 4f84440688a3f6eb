/* The codec library's C interface: streams read and written through opaque
 * handles, with exact seeking, damage reports, threads and single-frame calls
 * for containers. Usable from C99 and C++; the classes of <tta/codec.h> are
 * the other interface to the same code.
 *
 * Conventions: every call that can fail returns a tta_status (TTA_OK is 0);
 * tta_strerror() gives its text. Handles are not shared between threads
 * without the caller's own locking; different handles are independent.
 * Sample frames: one sample of every channel. PCM is interleaved, signed,
 * little-endian, 2 bytes a sample for 16-bit streams and 3 otherwise. */
#ifndef TTA_TTA_H
#define TTA_TTA_H

#include <stddef.h>
#include <stdint.h>

#if defined(TTA_STATIC_DEFINE)
#define TTA_C_API
#elif defined(_WIN32)
#if defined(TTA_BUILDING_LIBRARY)
#define TTA_C_API __declspec(dllexport)
#else
#define TTA_C_API __declspec(dllimport)
#endif
#else
#define TTA_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions and errors ------------------------------------------------ */

#define TTA_VERSION_MAJOR 1
#define TTA_VERSION_MINOR 1
#define TTA_VERSION_PATCH 0
/* The version of the library in use, as "MAJOR.MINOR.PATCH". */
TTA_C_API const char *tta_version_string(void);

/* Values 2 to 8 are those of the TTA_ERROR_* codes of <tta/codec.h>; the
 * other codes are the C interface's own, finer ones. Values never change. */
typedef int tta_status;
enum {
    TTA_OK = 0,
    TTA_E_FORMAT = 2,        /* parameters the format cannot hold (writer) */
    TTA_E_HEADER_CRC = 3,    /* the header's CRC does not match */
    TTA_E_READ = 4,          /* the source failed or ended where bytes were needed */
    TTA_E_WRITE = 5,         /* the sink failed */
    TTA_E_SEEK = 6,          /* the source or sink could not seek */
    TTA_E_MEMORY = 7,        /* out of memory */
    TTA_E_PASSWORD = 8,      /* a keyed stream needs a password before decoding */

    /* Opening a stream: one code per header problem. */
    TTA_E_NOT_TTA = 10,          /* no "TTA1" where the header should be */
    TTA_E_TRUNCATED_HEADER = 11, /* the input ends inside the tag or header */
    TTA_E_BAD_TAG = 12,          /* a leading ID3v2 tag runs past the input */
    TTA_E_BAD_STREAM_FORMAT = 13,/* a format number other than 1 (plain) or 2 (keyed) */
    TTA_E_BAD_CHANNELS = 14,     /* channels outside 1..6 */
    TTA_E_BAD_BITS = 15,         /* bits per sample outside 16..24 */
    TTA_E_BAD_RATE = 16,         /* a sample rate whose frames hold no sample */
    TTA_E_SEEK_TABLE = 17,       /* the seek table is cut short */

    /* Using a handle. */
    TTA_E_INVALID_ARGUMENT = 20, /* a null pointer, a size of 0 where one is needed, ... */
    TTA_E_STATE = 21,            /* the call does not fit the handle's state */
    TTA_E_NO_SEEK_TABLE = 22,    /* seeking needs a usable seek table */
    TTA_E_OUT_OF_RANGE = 23,     /* a sample or frame past the end of the stream */
    TTA_E_DAMAGED_FRAME = 24,    /* a frame failed its check (with damage as errors) */
    TTA_E_CANCELLED = 25,        /* the progress callback asked to stop */
    TTA_E_VERIFY = 26,           /* a coded frame did not decode back to its input */
    TTA_E_SAMPLE_COUNT = 27,     /* more or fewer samples than the stream declares */
    TTA_E_OPEN = 28,             /* a path could not be opened or created */
    TTA_E_BUFFER_TOO_SMALL = 29, /* the caller's area cannot hold the result */
    TTA_E_THREAD = 30            /* a worker thread could not be started */

    /* 40..59: tags (see the tag section below). */
};

/* Text for a status, never NULL ("unknown error" for codes not listed). */
TTA_C_API const char *tta_strerror(tta_status status);

/* ---- Caller I/O ----------------------------------------------------------- */

/* Callbacks with the caller's pointer. A reader uses read (required), seek
 * (optional: without it nothing after a damaged frame can be found and
 * seeking is refused) and size (optional, -1 when unknown). A writer uses
 * write (required) and seek (required to rewrite the seek table at the end). */
typedef struct tta_io {
    /* Up to size bytes into buffer; the count, 0 at the end, negative on failure. */
    int64_t (*read)(void *user, void *buffer, size_t size);
    /* All size bytes; 0 on success, anything else is a failure. */
    int (*write)(void *user, const void *data, size_t size);
    /* To an absolute byte position; 0 on success. */
    int (*seek)(void *user, uint64_t offset);
    /* Total bytes of the source, or -1 when unknown. */
    int64_t (*size)(void *user);
} tta_io;

/* ---- Stream parameters and layout ---------------------------------------- */

typedef struct tta_format {
    uint32_t channels;        /* 1 to 6 */
    uint32_t bits_per_sample; /* 16 to 24 */
    uint32_t sample_rate;     /* sample frames per second */
    uint32_t sample_count;    /* sample frames in the stream */
} tta_format;

typedef struct tta_stream_info {
    tta_format format;
    uint32_t stream_format;      /* 1 plain, 2 keyed */
    int keyed;                   /* nonzero for a password-keyed stream */
    uint32_t sample_bytes;       /* 2 or 3 bytes a sample in PCM */
    uint32_t frame_length;       /* sample frames in every frame but the last */
    uint32_t last_frame_length;  /* sample frames in the last frame */
    uint32_t frame_count;
    int seek_table_usable;       /* CRC matches and every size is plausible */
    /* Where the parts lie, in bytes from the start of the source. */
    uint64_t tag_offset, tag_size;               /* leading ID3v2 tag (size 0: none) */
    uint64_t header_offset;                      /* the 22-byte header */
    uint64_t seek_table_offset, seek_table_size; /* sizes and their CRC */
    uint64_t frames_offset;                      /* frame 0 */
    uint64_t frames_size;                        /* sum of the table's sizes (0 when unusable) */
    uint64_t trailing_offset, trailing_size;     /* bytes after the last frame, when known */
    uint64_t reserved[8];                        /* zero; room for later fields */
} tta_stream_info;

/* ---- Reading -------------------------------------------------------------- */

typedef struct tta_reader tta_reader;

/* Opens a stream at the source's current position (a leading ID3v2 tag is
 * skipped) and reads its header and seek table. A keyed stream opens without
 * a password; decoding it needs tta_reader_set_password first. On failure
 * *reader is NULL. */
TTA_C_API tta_status tta_reader_open(tta_reader **reader, const tta_io *io, void *user);
/* The same over bytes in memory, which must outlive the reader. */
TTA_C_API tta_status tta_reader_open_memory(tta_reader **reader, const void *data, size_t size);
/* The same over a file. */
TTA_C_API tta_status tta_reader_open_path(tta_reader **reader, const char *path);
/* Ends any threads and frees everything; NULL is accepted. */
TTA_C_API void tta_reader_close(tta_reader *reader);

TTA_C_API tta_status tta_reader_info(const tta_reader *reader, tta_stream_info *info);

/* Settings; each may be changed between reads. */
TTA_C_API tta_status tta_reader_set_password(tta_reader *reader, const void *password, size_t size);
/* Worker threads for decoding: 1 (the default) decodes on the caller's
 * thread, 0 means one per processor. Output is the same for every count. */
TTA_C_API tta_status tta_reader_set_threads(tta_reader *reader, unsigned threads);

/* What was wrong with a damaged frame. */
typedef enum tta_damage_kind {
    TTA_DAMAGE_CRC = 1,        /* the frame's bytes fail their CRC */
    TTA_DAMAGE_TRUNCATED = 2,  /* the input ends inside the frame */
    TTA_DAMAGE_UNREADABLE = 3  /* it could not be read or located, or its codes overrun it */
} tta_damage_kind;

typedef struct tta_damage {
    uint32_t frame;
    uint64_t first_sample;
    uint32_t sample_count;
    tta_damage_kind kind;
} tta_damage;

typedef void (*tta_damage_callback)(void *user, const tta_damage *damage);
/* Called once per damaged frame, in frame order, before its samples (silence)
 * are delivered. */
TTA_C_API tta_status tta_reader_set_damage_callback(tta_reader *reader, tta_damage_callback callback, void *user);
/* Nonzero: a damaged frame fails the read with TTA_E_DAMAGED_FRAME instead of
 * coming back as silence (the read still delivers the frames before it). */
TTA_C_API tta_status tta_reader_set_damage_is_error(tta_reader *reader, int on);
/* Nonzero: frames the input does not hold (it ends early) come back as
 * silence and are reported; by default the stream ends after the last frame
 * the input holds. */
TTA_C_API tta_status tta_reader_set_pad_missing(tta_reader *reader, int on);

/* Up to max_frames sample frames as PCM of the stream's width into out, which
 * has room for out_bytes; *frames gets the number delivered, 0 at the end.
 * Every frame's CRC is checked before any of its samples is delivered. */
TTA_C_API tta_status tta_reader_read_pcm(tta_reader *reader, void *out, size_t out_bytes, size_t *frames);
/* The same as 32-bit signed integers, channels interleaved. */
TTA_C_API tta_status tta_reader_read_s32(tta_reader *reader, int32_t *out, size_t max_frames, size_t *frames);

/* To an exact sample frame (0 .. sample_count; sample_count is the end).
 * Needs a usable seek table and a seekable source (TTA_E_NO_SEEK_TABLE). */
TTA_C_API tta_status tta_reader_seek(tta_reader *reader, uint64_t sample);
/* The sample frame the next read starts at. */
TTA_C_API uint64_t tta_reader_position(const tta_reader *reader);
/* Damaged frames met so far, and sample frames the input lacks at its end
 * (known once the end is reached; 0 with pad_missing). */
TTA_C_API uint64_t tta_reader_damaged_frames(const tta_reader *reader);
TTA_C_API uint64_t tta_reader_missing_samples(const tta_reader *reader);

/* ---- Frame index ---------------------------------------------------------- */

typedef struct tta_frame_entry {
    uint64_t offset;        /* in the source; 0 when unknown (no usable table) */
    uint32_t size;          /* bytes with CRC; 0 when unknown */
    uint64_t first_sample;
    uint32_t sample_count;
    int plausible;          /* the size can hold the frame's samples */
} tta_frame_entry;

TTA_C_API tta_status tta_reader_frame(const tta_reader *reader, uint32_t frame, tta_frame_entry *entry);

/* ---- Writing -------------------------------------------------------------- */

typedef struct tta_writer tta_writer;

/* Called after each group of frames is written (a frame, or as many whole
 * frames as make about 65,536 sample values; the last call comes after the
 * last frame): sample frames written so far and the total. Nonzero cancels: the call under way fails with
 * TTA_E_CANCELLED and nothing more is written. */
typedef int (*tta_progress_callback)(void *user, uint64_t samples_done, uint64_t sample_count);

/* Checks the format and prepares a stream; nothing is written before the
 * first samples or tta_writer_finish. sample_count is the exact total.
 * The sink needs write and seek: the seek table is rewritten at the end, so
 * a sink without seek is refused here (TTA_E_SEEK); for a pipe, write to
 * memory or a file first. Positions given to seek are absolute: the stream
 * starts at offset 0 unless tta_writer_set_start says otherwise. */
TTA_C_API tta_status tta_writer_open(tta_writer **writer, const tta_io *io, void *user, const tta_format *format);
/* The same to a file. It is written under a temporary name beside path and
 * put in place by a successful tta_writer_finish, so that an existing file
 * is replaced only by a complete stream (keeping its permission bits) and a
 * failed, cancelled or unfinished one leaves nothing behind. */
TTA_C_API tta_status tta_writer_open_path(tta_writer **writer, const char *path, const tta_format *format);
/* Ends any threads and frees everything; NULL is accepted. Closing before a
 * successful finish leaves the callbacks' sink with an incomplete stream. */
TTA_C_API void tta_writer_close(tta_writer *writer);

/* Settings; before the first samples (TTA_E_STATE after). */
/* A password keys the stream (stream format 2); NULL or size 0 for none. */
TTA_C_API tta_status tta_writer_set_password(tta_writer *writer, const void *password, size_t size);
/* Threads that code frames: 1 (the default) codes on the caller's thread,
 * 0 means one per processor, at most 256. The bytes are the same for every
 * count. The caller's thread reads and writes; workers take groups of whole
 * frames of about 65,536 sample values, and at most about 24 MB is in
 * flight, whatever the frame length. */
TTA_C_API tta_status tta_writer_set_threads(tta_writer *writer, unsigned threads);
/* Nonzero: every frame is decoded back and compared with its input before
 * it is written; a frame that differs fails with TTA_E_VERIFY and nothing
 * more is written (tta_writer_failed_frame tells which). */
TTA_C_API tta_status tta_writer_set_verify(tta_writer *writer, int on);
/* May also be changed between writes. */
TTA_C_API tta_status tta_writer_set_progress(tta_writer *writer, tta_progress_callback callback, void *user);
/* The sink's offset where the stream begins (default 0), when the caller
 * puts something in front of it (a tag): the writer seeks there first. */
TTA_C_API tta_status tta_writer_set_start(tta_writer *writer, uint64_t offset);

/* Whole sample frames of PCM of the stream's width, or 32-bit integers
 * (each within the width's range: 16 bits for 16-bit streams, 24 otherwise).
 * A call that would pass sample_count, a NULL area or a value out of range
 * fails (TTA_E_SAMPLE_COUNT, TTA_E_INVALID_ARGUMENT) without taking any of
 * its samples, and the writer stays usable. Failures of the sink (TTA_E_WRITE,
 * TTA_E_SEEK), TTA_E_VERIFY, TTA_E_CANCELLED and TTA_E_MEMORY end the stream:
 * every later call returns the same code and nothing more is written. */
TTA_C_API tta_status tta_writer_write_pcm(tta_writer *writer, const void *pcm, size_t frames);
TTA_C_API tta_status tta_writer_write_s32(tta_writer *writer, const int32_t *samples, size_t frames);
/* Writes what is pending and the final seek table (the sink is left after
 * the table); fails with TTA_E_SAMPLE_COUNT if fewer samples came than the
 * format declares. */
TTA_C_API tta_status tta_writer_finish(tta_writer *writer);
/* Bytes of the stream written so far (with the whole seek table's place). */
TTA_C_API uint64_t tta_writer_bytes(const tta_writer *writer);
/* The frame a TTA_E_VERIFY failure concerns; UINT32_MAX for none. */
TTA_C_API uint32_t tta_writer_failed_frame(const tta_writer *writer);

/* ---- Single frames, for containers --------------------------------------- */

typedef struct tta_frame_codec tta_frame_codec;

/* A coder of frames of one format (password NULL for none; sample_rate and
 * sample_count are not used). A codec is used by one thread at a time. */
TTA_C_API tta_status tta_frame_codec_create(tta_frame_codec **codec, const tta_format *format,
                                            const void *password, size_t password_size);
TTA_C_API void tta_frame_codec_free(tta_frame_codec *codec);
/* A capacity that holds a frame of this many sample frames of audio: a byte
 * a sample more than its PCM, and the CRC. The codes adapt to the signal,
 * so input built to defeat them can need more: tta_frame_encode then says
 * how much. 0 for a format the codec cannot hold. */
TTA_C_API size_t tta_frame_bound(const tta_format *format, uint32_t sample_frames);
/* One frame (CRC included) from sample_frames (at least 1) of PCM into out.
 * *out_size gets the frame's size; when it exceeds out_capacity the call
 * fails with TTA_E_BUFFER_TOO_SMALL and out is untouched. */
TTA_C_API tta_status tta_frame_encode(tta_frame_codec *codec, const void *pcm, uint32_t sample_frames,
                                      void *out, size_t out_capacity, size_t *out_size);
/* One frame from its bytes: the CRC is checked first (TTA_E_DAMAGED_FRAME,
 * nothing decoded), then sample_frames of PCM go to out, which needs room
 * for exactly that many (TTA_E_BUFFER_TOO_SMALL). Codes that do not hold
 * that many sample frames fail with TTA_E_DAMAGED_FRAME and out is zeroed. */
TTA_C_API tta_status tta_frame_decode(tta_frame_codec *codec, const void *frame, size_t frame_size,
                                      uint32_t sample_frames, void *out, size_t out_bytes);

/* ---- Tags ------------------------------------------------------------------ */
/* (declarations follow in this section) */

#ifdef __cplusplus
}
#endif

#endif /* TTA_TTA_H */
