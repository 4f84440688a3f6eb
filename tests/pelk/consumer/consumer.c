/* A C99 program built against the installed package. Always: the C
 * interface's version and texts. Given a stream and the WAV file it was made
 * from (a plain 44-byte header): decodes the whole stream, then seeks to a
 * sample inside a frame and decodes from there, comparing every byte with
 * the WAV's samples. Prints "c interface ok" when all is as documented. */
#include <tta/tta.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *read_whole(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    long n;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)n + 1);
        if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
            free(data);
            data = NULL;
        }
        *size = (size_t)n;
    }
    fclose(f);
    return data;
}

/* Decodes from the reader's position to the end into out. */
static tta_status decode_rest(tta_reader *reader, unsigned char *out, size_t room, size_t frame_bytes,
                              size_t *frames_out) {
    size_t total = 0;
    for (;;) {
        size_t frames = 0;
        const size_t ask = room - total * frame_bytes < 1000 * frame_bytes ? room - total * frame_bytes
                                                                           : 1000 * frame_bytes;
        const tta_status status = tta_reader_read_pcm(reader, out + total * frame_bytes, ask, &frames);
        if (status != TTA_OK) return status;
        if (frames == 0) break;
        total += frames;
    }
    *frames_out = total;
    return TTA_OK;
}

static int check_stream(const char *stream_path, const char *wav_path) {
    size_t wav_size = 0, frames = 0;
    unsigned char *wav = read_whole(wav_path, &wav_size), *out = NULL;
    tta_reader *reader = NULL;
    tta_stream_info info;
    tta_status status;
    int failed = 1;
    size_t frame_bytes, pcm_bytes;
    uint64_t from;
    if (wav == NULL || wav_size < 44 || memcmp(wav + 36, "data", 4) != 0) {
        printf("%s: not a plain WAV file\n", wav_path);
        goto done;
    }
    status = tta_reader_open_path(&reader, stream_path);
    if (status == TTA_OK) status = tta_reader_info(reader, &info);
    if (status != TTA_OK) {
        printf("%s: %s\n", stream_path, tta_strerror(status));
        goto done;
    }
    frame_bytes = (size_t)info.format.channels * info.sample_bytes;
    pcm_bytes = wav_size - 44;
    if ((uint64_t)info.format.sample_count * frame_bytes != pcm_bytes || info.frame_count < 2) {
        printf("%s: %u sample frames in %u frames, the WAV holds %lu bytes\n", stream_path,
               (unsigned)info.format.sample_count, (unsigned)info.frame_count, (unsigned long)pcm_bytes);
        goto done;
    }
    out = malloc(pcm_bytes);
    if (out == NULL) goto done;

    status = decode_rest(reader, out, pcm_bytes, frame_bytes, &frames);
    if (status != TTA_OK || frames != info.format.sample_count || memcmp(out, wav + 44, pcm_bytes) != 0) {
        printf("whole stream: %s, %lu sample frames, samples %s\n", tta_strerror(status), (unsigned long)frames,
               memcmp(out, wav + 44, pcm_bytes) == 0 ? "equal" : "differ");
        goto done;
    }
    /* Inside the second frame, then to the end. */
    from = info.frame_length + 123;
    status = tta_reader_seek(reader, from);
    if (status != TTA_OK || tta_reader_position(reader) != from) {
        printf("seek to %lu: %s\n", (unsigned long)from, tta_strerror(status));
        goto done;
    }
    status = decode_rest(reader, out, pcm_bytes, frame_bytes, &frames);
    if (status != TTA_OK || frames != info.format.sample_count - from ||
        memcmp(out, wav + 44 + from * frame_bytes, frames * frame_bytes) != 0) {
        printf("after the seek: %s, %lu sample frames\n", tta_strerror(status), (unsigned long)frames);
        goto done;
    }
    if (tta_reader_damaged_frames(reader) != 0) {
        puts("damage reported on an intact stream");
        goto done;
    }
    failed = 0;
done:
    tta_reader_close(reader);
    free(out);
    free(wav);
    return failed;
}

int main(int argc, char **argv) {
    /* Built and run against the same installation: the library in use is
     * the header's version, by string and by number. */
    const char *version = tta_version_string();
    char expected[32];
    const char *unknown = tta_strerror(9999);
    const char *not_tta = tta_strerror(TTA_E_NOT_TTA);
    snprintf(expected, sizeof expected, "%d.%d.%d", TTA_VERSION_MAJOR, TTA_VERSION_MINOR, TTA_VERSION_PATCH);
    if (version == NULL || strcmp(version, expected) != 0 || tta_version_number() != TTA_VERSION_NUMBER) {
        printf("library version %s (%u) is not the header's %s (%d)\n", version ? version : "(null)",
               tta_version_number(), expected, TTA_VERSION_NUMBER);
        return 1;
    }
    if (unknown == NULL || not_tta == NULL || strcmp(not_tta, unknown) == 0 || not_tta[0] == '\0') {
        puts("status texts missing");
        return 1;
    }
    if (argc == 3 && check_stream(argv[1], argv[2]) != 0) return 1;
    printf("c interface ok (library %s%s)\n", version, argc == 3 ? ", stream decoded and seeked" : "");
    return 0;
}
