/* Decodes a TTA file to raw PCM with the library's C interface.
 *
 *   tta_decode_raw IN.tta OUT.raw [FIRST_SAMPLE [THREADS]]
 *
 * Prints what the stream holds, seeks to FIRST_SAMPLE (0: the start) and
 * writes interleaved little-endian PCM of the stream's width from there to
 * the end. Damaged frames come out as silence and are listed; the exit
 * status is 1 when any was met, 2 on errors. */
#include <tta/tta.h>

#include <stdio.h>
#include <stdlib.h>

static void on_damage(void *user, const tta_damage *damage) {
    const char *what = damage->kind == TTA_DAMAGE_CRC         ? "fails its CRC"
                       : damage->kind == TTA_DAMAGE_TRUNCATED ? "is cut short"
                                                              : "cannot be read";
    (void)user;
    fprintf(stderr, "frame %lu (samples %llu to %llu) %s: silenced\n", (unsigned long)damage->frame,
            (unsigned long long)damage->first_sample,
            (unsigned long long)(damage->first_sample + damage->sample_count - 1), what);
}

static int fail(const char *what, tta_status status) {
    fprintf(stderr, "%s: %s\n", what, tta_strerror(status));
    return 2;
}

int main(int argc, char **argv) {
    tta_reader *reader = NULL;
    tta_stream_info info;
    tta_status status;
    FILE *out;
    unsigned char *buffer;
    size_t frame_bytes, frames;
    unsigned long long first = 0, written = 0;
    int result = 0;

    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: %s IN.tta OUT.raw [FIRST_SAMPLE [THREADS]]\n", argv[0]);
        return 2;
    }
    if (argc > 3) first = strtoull(argv[3], NULL, 10);

    status = tta_reader_open_path(&reader, argv[1]);
    if (status != TTA_OK) return fail(argv[1], status);
    tta_reader_info(reader, &info);
    printf("%s: %lu Hz, %lu bit, %lu channel(s), %lu samples in %lu frames of %lu%s%s\n", argv[1],
           (unsigned long)info.format.sample_rate, (unsigned long)info.format.bits_per_sample,
           (unsigned long)info.format.channels, (unsigned long)info.format.sample_count,
           (unsigned long)info.frame_count, (unsigned long)info.frame_length, info.keyed ? ", keyed" : "",
           info.seek_table_usable ? "" : ", no usable seek table");

    if (argc > 4) tta_reader_set_threads(reader, (unsigned)strtoul(argv[4], NULL, 10));
    tta_reader_set_damage_callback(reader, on_damage, NULL);
    if (first > 0) {
        status = tta_reader_seek(reader, first);
        if (status != TTA_OK) {
            tta_reader_close(reader);
            return fail("seek", status);
        }
    }

    out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        tta_reader_close(reader);
        return 2;
    }
    /* Any size works; a sample frame is channels * sample_bytes bytes. */
    frame_bytes = (size_t)info.format.channels * info.sample_bytes;
    buffer = malloc(4096 * frame_bytes);
    for (;;) {
        if (buffer == NULL) {
            status = TTA_E_MEMORY;
            break;
        }
        status = tta_reader_read_pcm(reader, buffer, 4096 * frame_bytes, &frames);
        if (status != TTA_OK || frames == 0) break;
        if (fwrite(buffer, frame_bytes, frames, out) != frames) {
            perror(argv[2]);
            result = 2;
            break;
        }
        written += frames;
    }
    if (status != TTA_OK) result = fail("decoding", status);
    if (fclose(out) != 0 && result == 0) result = 2;
    printf("%llu samples from sample %llu written", written, first);
    if (tta_reader_missing_samples(reader) > 0)
        printf("; the input ends %llu samples early", (unsigned long long)tta_reader_missing_samples(reader));
    printf("\n");
    if (result == 0 && tta_reader_damaged_frames(reader) > 0) result = 1;
    free(buffer);
    tta_reader_close(reader);
    return result;
}
