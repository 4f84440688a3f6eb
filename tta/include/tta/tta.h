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

/* One export macro for the library's whole public surface, this header's
 * functions and the classes of <tta/codec.h> alike. Static builds define
 * TTA_STATIC_DEFINE; the shared library and the component build with
 * TTA_BUILDING_LIBRARY. */
#if defined(TTA_STATIC_DEFINE)
#define TTA_API
#elif defined(_WIN32)
#if defined(TTA_BUILDING_LIBRARY)
#define TTA_API __declspec(dllexport)
#else
#define TTA_API __declspec(dllimport)
#endif
#else
#define TTA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions and errors ------------------------------------------------ */

/* The build reads these three lines: the library files, the CMake and
 * pkg-config packages and pelk take their version from here. */
#define TTA_VERSION_MAJOR 1
#define TTA_VERSION_MINOR 1
#define TTA_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH: 10100 for 1.1.0. */
#define TTA_VERSION_NUMBER (TTA_VERSION_MAJOR * 10000 + TTA_VERSION_MINOR * 100 + TTA_VERSION_PATCH)
/* The version of the library in use (which may be newer than the header a
 * program was built with), as "MAJOR.MINOR.PATCH" and as TTA_VERSION_NUMBER
 * counts it. */
TTA_API const char *tta_version_string(void);
TTA_API unsigned tta_version_number(void);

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
    TTA_E_BAD_STREAM_FORMAT = 13,/* a format number above 2 (0 and 1: plain, 2: keyed) */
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
    TTA_E_THREAD = 30,           /* a worker thread could not be started */
    TTA_E_MD5 = 31,              /* the decoded audio does not match its stored MD5 */

    /* 40..59: tags (see the tag section below). */
    TTA_E_TAG_TRUNCATED = 40,    /* a tag ends inside a frame, item or field */
    TTA_E_TAG_SIZE = 41,         /* a size in a tag runs past the tag or the input */
    TTA_E_TAG_TEXT = 42,         /* text that is invalid in its encoding */
    TTA_E_TAG_VERSION = 43,      /* an ID3v2 or APE tag version that is not read */
    TTA_E_TAG_FORMAT = 44,       /* a malformed tag: identifiers, flags or markers */
    TTA_E_TAG_TOO_LARGE = 45,    /* more than a tag of that kind can hold */
    TTA_E_TAG_NAME = 46,         /* a field name that cannot be stored */
    TTA_E_TAG_NO_FIELD = 47,     /* no field or picture at that index */
    TTA_E_TAG_FRAMES = 48        /* the frames cannot be located (no usable seek table, or cut short) */
};

/* Text for a status, never NULL ("unknown error" for codes not listed). */
TTA_API const char *tta_strerror(tta_status status);

/* The most worker threads a reader or writer starts, whatever it is asked. */
#define TTA_MAX_THREADS 256u

/* ---- Caller I/O ----------------------------------------------------------- */

/* Callbacks with the caller's pointer. A reader uses read (required), seek
 * (optional: without it nothing after a damaged frame can be found and
 * seeking is refused) and size (optional, -1 when unknown). A writer uses
 * write (required) and seek (required to rewrite the seek table at the end). */
typedef struct tta_io {
    /* Up to size bytes into buffer; the count, 0 at the end, negative on
     * failure. The reader reads ahead in large pieces: a source whose bytes
     * arrive over time (a pipe) should return those at hand rather than wait
     * until size bytes have come. */
    int64_t (*read)(void *user, void *buffer, size_t size);
    /* All size bytes; 0 on success, anything else is a failure. */
    int (*write)(void *user, const void *data, size_t size);
    /* To an absolute byte position; 0 on success. */
    int (*seek)(void *user, uint64_t offset);
    /* Total bytes of the source, or -1 when unknown. */
    int64_t (*size)(void *user);
} tta_io;

/* ---- Stream parameters and layout ---------------------------------------- */

/* The most channels a stream has (and the fewest is 1). */
#define TTA_MAX_CHANNELS 6

typedef struct tta_format {
    uint32_t channels;        /* 1 to TTA_MAX_CHANNELS */
    uint32_t bits_per_sample; /* 16 to 24 */
    uint32_t sample_rate;     /* sample frames per second */
    uint32_t sample_count;    /* sample frames in the stream */
} tta_format;

/* A writer's sample_count when the length is not known in advance: the
 * header and seek table are made at tta_writer_finish from the samples
 * given (at most 4,294,967,295). */
#define TTA_SAMPLE_COUNT_UNKNOWN UINT32_MAX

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
    /* Why a seek table is unusable: its CRC, and the sizes in it that no
     * frame of the stream could have (seek_table_usable is both right). */
    int seek_table_crc_ok;                       /* nonzero: the CRC matches the sizes */
    uint32_t implausible_sizes;                  /* 0 for a usable table */
    uint64_t reserved[7];                        /* zero; room for later fields */
} tta_stream_info;

/* ---- Reading -------------------------------------------------------------- */

typedef struct tta_reader tta_reader;

/* Opens a stream that starts at offset 0 of the source (a leading ID3v2 tag
 * is skipped) and reads its header and seek table: with a seek callback the
 * reader seeks to 0 first, without one the source must stand at its start.
 * Memory grows with the bytes the source delivers, never with what a header
 * claims; from a source without seek the leading ID3v2 tag is kept (up to
 * TTA_TRAILING_BYTES_MAX bytes) for tta_reader_tags. A keyed stream opens without a password; decoding it needs
 * tta_reader_set_password first (a password is ignored for a plain stream).
 * On failure *reader is NULL. */
TTA_API tta_status tta_reader_open(tta_reader **reader, const tta_io *io, void *user);
/* The same over bytes in memory, which must outlive the reader. */
TTA_API tta_status tta_reader_open_memory(tta_reader **reader, const void *data, size_t size);
/* The same over a file. */
TTA_API tta_status tta_reader_open_path(tta_reader **reader, const char *path);
/* Whether a source starts a TTA stream: "TTA1" at offset 0 or right after a
 * leading ID3v2 tag (skipped by seeking where the io can seek and tell its
 * size, else read through). TTA_OK when it does (the header's fields are not
 * checked: tta_reader_open says what is wrong with them), TTA_E_NOT_TTA when
 * it does not, TTA_E_BAD_TAG when the tag runs past the input, TTA_E_READ or
 * TTA_E_SEEK when the source fails. Reads at most the tag's head, the tag
 * where it cannot seek, and 10 bytes; with seek, the source is put at 0 first. */
TTA_API tta_status tta_probe(const tta_io *io, void *user);
/* The same for a file (TTA_E_OPEN when it cannot be opened). */
TTA_API tta_status tta_probe_path(const char *path);
/* Ends any threads and frees everything; NULL is accepted. */
TTA_API void tta_reader_close(tta_reader *reader);

TTA_API tta_status tta_reader_info(const tta_reader *reader, tta_stream_info *info);

/* Settings; each may be changed between reads. A new password applies from
 * the current position on, to every sample not yet delivered, whatever the
 * source (with or without seek or a usable seek table) and the thread
 * count: what was decoded ahead with the old key is decoded again from the
 * bytes the reader holds, never delivered. */
TTA_API tta_status tta_reader_set_password(tta_reader *reader, const void *password, size_t size);
/* Worker threads for decoding: 1 (the default) decodes on the caller's
 * thread, 0 means one per processor; a count above TTA_MAX_THREADS is taken
 * as TTA_MAX_THREADS before any thread starts (as the writer does).
 * TTA_E_THREAD when the system refuses a thread (the reader goes on with
 * one). Output is the same for every count. */
TTA_API tta_status tta_reader_set_threads(tta_reader *reader, unsigned threads);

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
TTA_API tta_status tta_reader_set_damage_callback(tta_reader *reader, tta_damage_callback callback, void *user);
/* Nonzero: a damaged frame fails the read with TTA_E_DAMAGED_FRAME instead of
 * coming back as silence (the read still delivers the frames before it; the
 * next read goes on after the damaged frame). */
TTA_API tta_status tta_reader_set_damage_is_error(tta_reader *reader, int on);
/* Nonzero: frames the input does not hold (it ends early, or, without a
 * usable seek table, they cannot be found after a damaged frame) come back
 * as silence, each reported; by default the stream ends after the last frame
 * the input holds, the first frame missing is reported once and
 * tta_reader_missing_samples tells how many sample frames are lost. */
TTA_API tta_status tta_reader_set_pad_missing(tta_reader *reader, int on);

/* Up to out_bytes / (channels * sample_bytes) sample frames as PCM of the
 * stream's width into out; *frames gets the number delivered, 0 at the end.
 * Any size works (no spare bytes are needed); an area smaller than one
 * sample frame is TTA_E_BUFFER_TOO_SMALL. Every frame's CRC is checked
 * before any of its samples is delivered. A source that fails ends the
 * reading with TTA_E_READ (until a seek). */
TTA_API tta_status tta_reader_read_pcm(tta_reader *reader, void *out, size_t out_bytes, size_t *frames);
/* The same as 32-bit signed integers, channels interleaved. */
TTA_API tta_status tta_reader_read_s32(tta_reader *reader, int32_t *out, size_t max_frames, size_t *frames);

/* Checks the frames from the position on without a password and without
 * handing out samples: each frame's CRC (it covers the coded bytes) and
 * that its codes fit it (their lengths do not depend on the key), so a keyed
 * stream is checked whole without its password. Up to max_samples sample
 * frames are passed (UINT64_MAX: to the end); *samples gets how many, 0 at
 * the end, and the position moves past them. Damage is reported as reads
 * report it (the callback, tta_reader_damaged_frames, missing samples,
 * damage as errors, padding); worker threads check ahead as they decode
 * ahead. Decoding a keyed stream afterwards still needs its password. */
TTA_API tta_status tta_reader_check(tta_reader *reader, uint64_t max_samples, uint64_t *samples);

/* To an exact sample frame (0 .. sample_count; sample_count is the end).
 * Needs a usable seek table and a seekable source (TTA_E_NO_SEEK_TABLE). */
TTA_API tta_status tta_reader_seek(tta_reader *reader, uint64_t sample);
/* The sample frame the next read starts at. */
TTA_API uint64_t tta_reader_position(const tta_reader *reader);
/* Damaged frames met so far, and sample frames the input lacks at its end
 * (known once the end is reached; 0 with pad_missing). */
TTA_API uint64_t tta_reader_damaged_frames(const tta_reader *reader);
TTA_API uint64_t tta_reader_missing_samples(const tta_reader *reader);

/* The bytes that follow the last frame (the tags after the frames), at most
 * TTA_TRAILING_BYTES_MAX of them, for a source that cannot be read again,
 * such as a pipe: once every sample frame has been delivered, the reader
 * reads the rest of its source to the end. *data stays valid until the
 * reader is closed or this is called again; tta_tags_read_trailing finds the
 * tags in them. A seekable source is read from the end of the frames on each
 * call; one that is not can give them once (TTA_E_STATE after, and before
 * the end has been delivered). TTA_E_TAG_FRAMES when the end of the frames
 * is not known (no usable seek table, or the source ended inside them),
 * TTA_E_TAG_TOO_LARGE past the maximum, TTA_E_READ or TTA_E_SEEK when the
 * source fails. */
#define TTA_TRAILING_BYTES_MAX (32u << 20)
TTA_API tta_status tta_reader_trailing_bytes(tta_reader *reader, const void **data, size_t *size);

/* The MD5 of the decoded audio, as other lossless formats keep it: over the
 * PCM as delivered (little-endian signed samples of the stream's width, 2
 * bytes at 16 bits and 3 above, channels interleaved), whichever of the two
 * reads delivers it. Nonzero turns it on: it is computed on a thread of its
 * own beside the decoding. It covers the whole stream when the reads go
 * from sample 0 (set it before the first read, or seek to 0) in order to
 * the end; a seek elsewhere, or frames passed by tta_reader_check, leave it
 * incomplete until a seek to 0. Damaged frames count as the silence
 * delivered for them, so the digest then differs from the stored one. */
TTA_API tta_status tta_reader_set_md5(tta_reader *reader, int on);
/* The digest of the whole stream, once the reads have reached its end (or
 * the end of what the input holds); TTA_E_STATE when it is off or does not
 * cover the whole stream. tta_reader_md5_check (tags section) compares it
 * with the one stored in the stream's tags. */
TTA_API tta_status tta_reader_md5(tta_reader *reader, uint8_t digest[16]);

/* ---- Frame index ---------------------------------------------------------- */

typedef struct tta_frame_entry {
    uint64_t offset;        /* in the source, from the seek table (even an unusable one) */
    uint32_t size;          /* bytes with CRC, from the seek table */
    uint64_t first_sample;
    uint32_t sample_count;
    int plausible;          /* the size can hold the frame's samples */
} tta_frame_entry;

TTA_API tta_status tta_reader_frame(const tta_reader *reader, uint32_t frame, tta_frame_entry *entry);
/* The frame that holds a sample frame (0 .. sample_count - 1): its number in
 * *frame and, when entry is not NULL, its entry. TTA_E_OUT_OF_RANGE from
 * sample_count on. */
TTA_API tta_status tta_reader_frame_at(const tta_reader *reader, uint64_t sample, uint32_t *frame,
                                       tta_frame_entry *entry);

/* ---- Writing -------------------------------------------------------------- */

typedef struct tta_writer tta_writer;

/* Not <tta/codec.h>'s TTA_progress_callback, whose name differs only in
 * case: that one is the classes' (bit rate and frame counts, no user
 * pointer, no cancelling); this one is the writer's.
 * Called after each group of frames is written (a frame, or as many whole
 * frames as make up to about 65,536 sample values; the last call comes after the
 * last frame): sample frames written so far and the total
 * (TTA_SAMPLE_COUNT_UNKNOWN for a stream of unknown length). Nonzero
 * cancels: the call under way fails with TTA_E_CANCELLED and nothing more
 * is written. */
typedef int (*tta_progress_callback)(void *user, uint64_t samples_done, uint64_t sample_count);

/* Checks the format and prepares a stream; nothing is written before the
 * first samples or tta_writer_finish. sample_count is the exact total, or
 * TTA_SAMPLE_COUNT_UNKNOWN: the stream then takes as many samples as are
 * given, and the bytes are those of a writer told that count; its frames
 * are written after the header's place and moved up by the seek table's
 * size at the end, so the sink needs read as well (refused here with
 * TTA_E_INVALID_ARGUMENT without it; a path writer reads its own file).
 * The sink needs write and seek: the seek table is rewritten at the end, so
 * a sink without seek is refused here (TTA_E_SEEK); for a pipe, write to
 * memory or a file first. Positions given to seek are absolute: the stream
 * starts at offset 0 unless tta_writer_set_start says otherwise. */
TTA_API tta_status tta_writer_open(tta_writer **writer, const tta_io *io, void *user, const tta_format *format);
/* The same to a file. It is written under a temporary name beside path and
 * put in place by a successful tta_writer_finish, so that an existing file
 * is replaced only by a complete stream (keeping its permission bits) and a
 * failed, cancelled or unfinished one leaves nothing behind. */
TTA_API tta_status tta_writer_open_path(tta_writer **writer, const char *path, const tta_format *format);
/* Ends any threads and frees everything; NULL is accepted. Closing before a
 * successful finish leaves the callbacks' sink with an incomplete stream. */
TTA_API void tta_writer_close(tta_writer *writer);

/* Settings; before the first samples (TTA_E_STATE after). */
/* A password keys the stream (stream format 2); NULL or size 0 for none. */
TTA_API tta_status tta_writer_set_password(tta_writer *writer, const void *password, size_t size);
/* Threads that code frames: 1 (the default) codes on the caller's thread,
 * 0 means one per processor; a count above TTA_MAX_THREADS is taken as
 * TTA_MAX_THREADS, as the reader does. The bytes are the same for every
 * count. The caller's thread reads and writes; workers take groups of whole
 * frames of up to about 65,536 sample values, and at most about 24 MB is in
 * flight, PCM and codes, whatever the frame length and however little the
 * audio compresses (a group whose codes pass its share of the bound is
 * finished on the caller's thread, and later groups are made smaller). */
TTA_API tta_status tta_writer_set_threads(tta_writer *writer, unsigned threads);
/* Nonzero: every frame is decoded back and compared with its input before
 * it is written; a frame that differs fails with TTA_E_VERIFY and nothing
 * more is written (tta_writer_failed_frame tells which). */
TTA_API tta_status tta_writer_set_verify(tta_writer *writer, int on);
/* May also be changed between writes. */
TTA_API tta_status tta_writer_set_progress(tta_writer *writer, tta_progress_callback callback, void *user);
/* The sink's offset where the stream begins (default 0), when the caller
 * puts something in front of it (a tag): the writer seeks there first. */
TTA_API tta_status tta_writer_set_start(tta_writer *writer, uint64_t offset);

/* Tags written with the stream (kinds: TTA_TAG_* bits): an ID3v2 tag in
 * front of the header, then after the frames an APEv2 tag and an ID3v1 tag,
 * as tta_tags_rewrite places them. The set is rendered now: later changes
 * to it do not count. NULL, kinds 0 or an empty set: no tags (the default).
 * A set a kind cannot hold fails with that tag's code. */
struct tta_tags; /* the tag section below */
TTA_API tta_status tta_writer_set_tags(tta_writer *writer, const struct tta_tags *tags, unsigned kinds);

/* Whole sample frames of PCM of the stream's width, or 32-bit integers
 * (each within the width's range: 16 bits for 16-bit streams, 24 otherwise).
 * A call that would pass sample_count, a NULL area or a value out of range
 * fails (TTA_E_SAMPLE_COUNT, TTA_E_INVALID_ARGUMENT) without taking any of
 * its samples, and the writer stays usable. Failures of the sink (TTA_E_WRITE,
 * TTA_E_SEEK), TTA_E_VERIFY, TTA_E_CANCELLED and TTA_E_MEMORY end the stream:
 * every later call returns the same code and nothing more is written; so does
 * TTA_E_FORMAT for a frame whose codes pass the 4 GiB a seek table can give
 * (input built to defeat the codes, at very high rates), with
 * tta_writer_failed_frame naming it. */
TTA_API tta_status tta_writer_write_pcm(tta_writer *writer, const void *pcm, size_t frames);
TTA_API tta_status tta_writer_write_s32(tta_writer *writer, const int32_t *samples, size_t frames);
/* Writes what is pending and the final seek table, then any tags after the
 * frames (the sink is left after the last byte written, or after the table
 * when no tag follows the frames); fails with TTA_E_SAMPLE_COUNT if fewer
 * samples came than the format declares. */
TTA_API tta_status tta_writer_finish(tta_writer *writer);
/* Nonzero: the writer computes the MD5 of the samples it takes, as the
 * reader does (tta_reader_set_md5), on a thread of its own. Before the
 * first samples (TTA_E_STATE after). */
TTA_API tta_status tta_writer_set_md5(tta_writer *writer, int on);
/* The digest, after a successful tta_writer_finish (TTA_E_STATE before, or
 * when it is off): store it with tta_tags_set_audio_md5. */
TTA_API tta_status tta_writer_md5(tta_writer *writer, uint8_t digest[16]);
/* Bytes of the stream written so far (with the whole seek table's place
 * and the tags written so far; with an unknown length the table's place
 * counts once tta_writer_finish makes it). */
TTA_API uint64_t tta_writer_bytes(const tta_writer *writer);
/* The frame a TTA_E_VERIFY (or a frame's TTA_E_FORMAT or TTA_E_MEMORY) failure
 * concerns; UINT32_MAX for none. */
TTA_API uint32_t tta_writer_failed_frame(const tta_writer *writer);

/* ---- Single frames, for containers --------------------------------------- */

typedef struct tta_frame_codec tta_frame_codec;

/* A coder of frames of one format (password NULL for none; sample_rate and
 * sample_count are not used). A codec is used by one thread at a time. */
TTA_API tta_status tta_frame_codec_create(tta_frame_codec **codec, const tta_format *format,
                                          const void *password, size_t password_size);
TTA_API void tta_frame_codec_free(tta_frame_codec *codec);
/* Sample frames in every frame but the last of a stream at this rate, as
 * readers and writers count them (about 1.045 s of audio); 0 for a rate
 * whose frames hold no sample, which no stream can have. The count is
 * reckoned in 32 bits, as stored streams have always had it: above
 * 16,777,215 Hz it wraps and no longer follows the rate. */
TTA_API uint32_t tta_frame_length(uint32_t sample_rate);
/* Bytes of a sample in PCM at this many bits, as readers and writers pack
 * it (2 for 16 bits, 3 for 17 to 24); 0 for bits the codec cannot hold. */
TTA_API uint32_t tta_sample_bytes(uint32_t bits_per_sample);
/* A capacity that holds a frame of this many sample frames of audio: a byte
 * a sample more than its PCM, and the CRC. The codes adapt to the signal,
 * so input built to defeat them can need more: tta_frame_encode then says
 * how much. 0 for a format the codec cannot hold. */
TTA_API size_t tta_frame_bound(const tta_format *format, uint32_t sample_frames);
/* One frame (CRC included) from sample_frames (at least 1) of PCM into out.
 * *out_size gets the frame's size; when it exceeds out_capacity the call
 * fails with TTA_E_BUFFER_TOO_SMALL and out is untouched. A frame larger
 * than 4 GiB - 1 bytes, which no decoder can count, fails with TTA_E_FORMAT
 * (and *out_size 0). */
TTA_API tta_status tta_frame_encode(tta_frame_codec *codec, const void *pcm, uint32_t sample_frames,
                                    void *out, size_t out_capacity, size_t *out_size);
/* One frame from its bytes: the CRC is checked first (TTA_E_DAMAGED_FRAME,
 * nothing decoded), then sample_frames of PCM go to out, which needs room
 * for that many (TTA_E_BUFFER_TOO_SMALL). sample_frames must be the frame's
 * own count (the container knows it): codes that run out before it fail
 * with TTA_E_DAMAGED_FRAME and out is zeroed. */
TTA_API tta_status tta_frame_decode(tta_frame_codec *codec, const void *frame, size_t frame_size,
                                    uint32_t sample_frames, void *out, size_t out_bytes);

/* ---- Tags ------------------------------------------------------------------ */

/* A set of named fields, pictures, named binary items and ID3v2 frames
 * kept whole. Field names are ASCII (0x20..0x7E, no '='), kept in upper case
 * and matched without regard to case; values are UTF-8 and may be empty.
 * A name may have any number of values (several fields of that name), kept
 * in order. The usual names: TITLE, ARTIST, ALBUM, ALBUMARTIST, DATE,
 * TRACKNUMBER, DISCNUMBER, GENRE, COMMENT, COMPOSER, LYRICS,
 * REPLAYGAIN_TRACK_GAIN and the other REPLAYGAIN_*; any other name is kept
 * as given (ID3v2 TXXX, an APE key). Every operation takes time in
 * proportion to what it touches, never to the square of the set's size. */
typedef struct tta_tags tta_tags;

/* The kinds of tag, as bits: where tags were found, and which to write. */
#define TTA_TAG_ID3V2 1u /* ID3v2 in front of the header (written as 2.4, UTF-8) */
#define TTA_TAG_APEV2 2u /* APEv2 after the last frame */
#define TTA_TAG_ID3V1 4u /* ID3v1 in the last 128 bytes (written only with others) */

typedef struct tta_picture {
    uint32_t type;           /* ID3v2 picture type: 3 front cover, 4 back cover, 0 other, ... */
    const char *mime;        /* e.g. "image/jpeg"; "" when unknown */
    const char *description; /* UTF-8, may be "" */
    const void *data;
    size_t size;
} tta_picture;

TTA_API tta_status tta_tags_create(tta_tags **tags);
TTA_API void tta_tags_free(tta_tags *tags);
/* A new set holding everything of tags (fields, pictures with their
 * dimensions, binary items, kept frames, what a read left out, and where
 * the tags were found); free it with tta_tags_free. */
TTA_API tta_status tta_tags_copy(tta_tags **copy, const tta_tags *tags);

/* Fields in order. The strings stay valid until the set is changed or freed. */
TTA_API size_t tta_tags_count(const tta_tags *tags);
TTA_API tta_status tta_tags_field(const tta_tags *tags, size_t index, const char **name, const char **value);
/* The first value of a name, NULL when there is none. */
TTA_API const char *tta_tags_get(const tta_tags *tags, const char *name);
/* Replaces every value of the name by this one (the first field keeps its place). */
TTA_API tta_status tta_tags_set(tta_tags *tags, const char *name, const char *value);
/* Adds one more value of the name, after the others. */
TTA_API tta_status tta_tags_add(tta_tags *tags, const char *name, const char *value);
/* The values of one name: how many, and the one at index (NULL past them). */
TTA_API size_t tta_tags_value_count(const tta_tags *tags, const char *name);
TTA_API const char *tta_tags_value(const tta_tags *tags, const char *name, size_t index);
/* The distinct names in order of their first field (NULL past them); valid
 * until the set is changed. */
TTA_API size_t tta_tags_name_count(const tta_tags *tags);
TTA_API const char *tta_tags_name(const tta_tags *tags, size_t index);
/* Removes every value of the name; *removed (may be NULL) gets how many. */
TTA_API tta_status tta_tags_remove(tta_tags *tags, const char *name, size_t *removed);
/* Removes every field, picture, binary item and kept frame. */
TTA_API void tta_tags_clear(tta_tags *tags);

/* Pictures in order; the pointers stay valid until the set is changed. */
TTA_API size_t tta_tags_picture_count(const tta_tags *tags);
TTA_API tta_status tta_tags_picture(const tta_tags *tags, size_t index, tta_picture *picture);
/* Copies the picture into the set. */
TTA_API tta_status tta_tags_add_picture(tta_tags *tags, const tta_picture *picture);
TTA_API tta_status tta_tags_remove_picture(tta_tags *tags, size_t index);

/* Pictures' dimensions (as FLAC's PICTURE block has them; 0: not known).
 * A new picture has none until they are set. */
typedef struct tta_picture_dimensions {
    uint32_t width, height; /* in pixels */
    uint32_t depth;         /* bits per pixel */
    uint32_t colours;       /* of an indexed image (0 for others) */
} tta_picture_dimensions;
TTA_API tta_status tta_tags_picture_dimensions(const tta_tags *tags, size_t index,
                                               tta_picture_dimensions *dimensions);
TTA_API tta_status tta_tags_set_picture_dimensions(tta_tags *tags, size_t index,
                                                   const tta_picture_dimensions *dimensions);

/* Binary items: bytes of any length under a name of 2 to 255 characters
 * 0x20..0x7E without '=', kept as given and matched without regard to case
 * (TTA_E_TAG_NAME otherwise, and for names APE tags read as pictures, such
 * as "Cover Art (Front)"). One item per name: setting replaces. An APEv2
 * tag holds each as a binary item of that key, an ID3v2 tag as a PRIV frame
 * whose owner is the name; a field and a binary item whose APE keys are the
 * same cannot both be written to APEv2 (TTA_E_TAG_NAME). tta_tags_binary is
 * TTA_E_TAG_NO_FIELD when the set has no item of the name; the pointer
 * stays valid until the set is changed. */
TTA_API tta_status tta_tags_set_binary(tta_tags *tags, const char *name, const void *data, size_t size);
TTA_API tta_status tta_tags_binary(const tta_tags *tags, const char *name, const void **data, size_t *size);
/* *removed (may be NULL) gets 1 when there was one, else 0. */
TTA_API tta_status tta_tags_remove_binary(tta_tags *tags, const char *name, size_t *removed);
TTA_API size_t tta_tags_binary_count(const tta_tags *tags);
TTA_API tta_status tta_tags_binary_at(const tta_tags *tags, size_t index, const char **name, const void **data,
                                      size_t *size);

/* ID3v2 frames the set has no field for (USLT aside, which is LYRICS: UFID,
 * POPM, GEOB, SYLT, W*** links, a PRIV whose owner cannot be a binary item's
 * name, ...), each as its four-letter id and its body as read (without the
 * frame header, grouping byte, length indicator or unsynchronisation).
 * Written back unchanged into ID3v2 tags, with the status flags they were
 * read with (tag and file alter preservation, read only; an added frame has
 * none); APEv2 and ID3v1 cannot hold them. */
TTA_API size_t tta_tags_frame_count(const tta_tags *tags);
TTA_API tta_status tta_tags_frame(const tta_tags *tags, size_t index, const char **id, const void **data,
                                  size_t *size);
/* id: four of A-Z and 0-9; the body may not be empty (TTA_E_TAG_FORMAT). */
TTA_API tta_status tta_tags_add_frame(tta_tags *tags, const char *id, const void *data, size_t size);
TTA_API tta_status tta_tags_remove_frame(tta_tags *tags, size_t index);

/* What a read found and the set does not hold in any form (a compressed or
 * encrypted ID3v2 frame, an APE link item, a second binary item of a name),
 * one text each. Writing the set leaves them out. */
TTA_API size_t tta_tags_skipped_count(const tta_tags *tags);
TTA_API const char *tta_tags_skipped(const tta_tags *tags, size_t index);

/* The audio's MD5 (see tta_reader_set_md5) lives in the field AUDIO_MD5 as
 * 32 lower-case hexadecimal digits. It describes the samples, not the
 * recording: tools keep it when they edit the other fields, and do not
 * carry it into other formats as a field. */
#define TTA_TAG_AUDIO_MD5 "AUDIO_MD5"
/* The stored digest: TTA_E_TAG_NO_FIELD when there is none, TTA_E_TAG_TEXT
 * when the field is not 32 hexadecimal digits. */
TTA_API tta_status tta_tags_audio_md5(const tta_tags *tags, uint8_t digest[16]);
/* Sets the field (replacing any value); NULL removes it. */
TTA_API tta_status tta_tags_set_audio_md5(tta_tags *tags, const uint8_t digest[16]);
/* The reader's digest (tta_reader_md5) against the stored one: TTA_OK when
 * they are the same, TTA_E_MD5 when they differ (a wrong password, or
 * damage the frames' CRCs did not catch), TTA_E_TAG_NO_FIELD or
 * TTA_E_TAG_TEXT when the tags hold no usable digest, TTA_E_STATE when the
 * reader's digest does not cover the whole stream. */
TTA_API tta_status tta_reader_md5_check(tta_reader *reader, const tta_tags *tags);
/* The stream's tags from the reader's own source, as tta_tags_read finds
 * them, once every sample frame has been delivered or checked (TTA_E_STATE
 * before): the way to the tags of a source that cannot be read again, such
 * as a pipe, whose ID3v2 tag in front the reader keeps as it opens the
 * stream and whose tags after the frames it then reads to its end, as
 * tta_reader_trailing_bytes does (the two share those bytes: either may come
 * first). A seekable source is read again on each call. The set's layout
 * (tta_tags_layout_of) gives the kinds found and the ID3v2 version, not
 * their places. On failure *tags is NULL: tta_reader_trailing_bytes's codes
 * (TTA_E_TAG_FRAMES when the end of the frames is not known), a tag's own,
 * and TTA_E_TAG_TOO_LARGE for a tag in front of more than
 * TTA_TRAILING_BYTES_MAX bytes. */
TTA_API tta_status tta_reader_tags(tta_reader *reader, tta_tags **tags);

/* Where a read found things, in bytes from the start of the stream. */
typedef struct tta_tags_layout {
    unsigned kinds;             /* TTA_TAG_* bits of the tags found */
    unsigned id3v2_version;     /* 3 or 4 (0: no ID3v2 tag) */
    uint64_t id3v2_size;        /* the leading tag, footer included */
    uint64_t header_offset;     /* the 22-byte header */
    uint64_t frames_offset;     /* frame 0 */
    uint64_t frames_size;       /* the sum of the seek table's sizes */
    int frames_known;           /* the seek table is usable and the input holds every frame */
    uint64_t apev2_offset, apev2_size; /* header (if any) to footer */
    uint64_t id3v1_offset;      /* 0: none */
    uint64_t stream_size;       /* every byte of the input */
} tta_tags_layout;
TTA_API tta_status tta_tags_layout_of(const tta_tags *tags, tta_tags_layout *layout);

/* Reads every tag of a stream (the ID3v2 tag in front; after the frames,
 * found through the header and the seek table, an APEv2 tag and an ID3v1
 * tag) into a new set. ID3v2 fields come first; a name an earlier tag gave
 * is not taken again from a later one. The stream's header must be valid.
 * On failure *tags is NULL. The io needs read, seek and size. */
TTA_API tta_status tta_tags_read(tta_tags **tags, const tta_io *io, void *user);
TTA_API tta_status tta_tags_read_memory(tta_tags **tags, const void *data, size_t size);
TTA_API tta_status tta_tags_read_path(tta_tags **tags, const char *path);
/* One tag on its own (ID3v2, APEv2 with or without header, or ID3v1; the
 * kind is found from its bytes, which hold the tag and nothing more). */
TTA_API tta_status tta_tags_parse(tta_tags **tags, const void *data, size_t size);
/* Merges into tags the APEv2 and ID3v1 tags that end the bytes after a
 * stream's frames, as tta_tags_read does (a name the set already holds is
 * not taken again): with the set tta_tags_parse gives for the ID3v2 tag in
 * front, the result is what tta_tags_read gives for the whole stream.
 * Bytes without a tag merge nothing. The set's layout (tta_tags_layout_of)
 * is left as it was. A damaged tag leaves the set as it was, with its code. */
TTA_API tta_status tta_tags_read_trailing(tta_tags *tags, const void *data, size_t size);

/* The bytes of one tag of the set (kind: one TTA_TAG_* bit). With out NULL
 * only *size is set; TTA_E_BUFFER_TOO_SMALL when capacity is short. */
TTA_API tta_status tta_tags_render(const tta_tags *tags, unsigned kind, void *out, size_t capacity,
                                   size_t *size);

/* The set's ID3v2 tag padded with zero bytes to exactly size bytes, so that
 * a tag written in front of a stream can be written again in the same room
 * once values known only at the end (a digest, a loudness) are set.
 * TTA_E_BUFFER_TOO_SMALL when the tag needs more than size bytes. */
TTA_API tta_status tta_tags_render_id3v2_padded(const tta_tags *tags, void *out, size_t size);

/* Writes the whole input stream to out with the set as its tags: the
 * leading tag and the tags after the frames are replaced, the header, seek
 * table and frames are copied unchanged (each frame's CRC checked on the
 * way, TTA_E_DAMAGED_FRAME), as are any other bytes after the frames. kinds:
 * TTA_TAG_* bits to write, or 0 for the kinds the input had (ID3v2 when it
 * had none but ID3v1). An empty set writes no tag. The input io needs read,
 * seek and size; the output io write. */
TTA_API tta_status tta_tags_rewrite(const tta_tags *tags, unsigned kinds, const tta_io *in, void *in_user,
                                    const tta_io *out, void *out_user);
/* The same from one file into another (a different path; an existing output
 * is replaced; a failed write removes it). */
TTA_API tta_status tta_tags_write_file(const tta_tags *tags, unsigned kinds, const char *in_path,
                                       const char *out_path);

#ifdef __cplusplus
}
#endif

#endif /* TTA_TTA_H */
