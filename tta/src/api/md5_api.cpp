// The audio's MD5 in a stream's tags: the AUDIO_MD5 field, 32 hexadecimal
// digits, and the verdict of a reader's digest against it.
#include <tta/tta.h>

#include <cstring>

namespace {

// Takes either case and gives -1 for everything else, so one sign test on the result tells a digit
// from other text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" {

// Fills digest as the pairs are read, so a bad digit late in the text leaves earlier bytes
// written: use digest only on TTA_OK.
tta_status tta_tags_audio_md5(const tta_tags *tags, uint8_t digest[16]) {
    if (!tags || !digest) return TTA_E_INVALID_ARGUMENT;
    const char *value = tta_tags_get(tags, TTA_TAG_AUDIO_MD5);
    if (!value) return TTA_E_TAG_NO_FIELD;
    if (std::strlen(value) != 32) return TTA_E_TAG_TEXT;
    for (int i = 0; i < 16; ++i) {
        const int high = hex_digit(value[2 * i]), low = hex_digit(value[2 * i + 1]);
        if (high < 0 || low < 0) return TTA_E_TAG_TEXT;
        // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return TTA_OK;
}

tta_status tta_tags_set_audio_md5(tta_tags *tags, const uint8_t digest[16]) {
    if (!tags) return TTA_E_INVALID_ARGUMENT;
    // A null digest means removal, and the count of removed fields is not asked for.
    if (!digest) return tta_tags_remove(tags, TTA_TAG_AUDIO_MD5, nullptr);
    static const char digits[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    text[32] = '\0';
    return tta_tags_set(tags, TTA_TAG_AUDIO_MD5, text);
}

// The tag is read first, so a missing or malformed field is reported before the reader is asked
// for its digest. TTA_E_MD5 is returned only when both digests were had and differ.
tta_status tta_reader_md5_check(tta_reader *reader, const tta_tags *tags) {
    if (!reader || !tags) return TTA_E_INVALID_ARGUMENT;
    uint8_t stored[16], computed[16];
    if (const tta_status status = tta_tags_audio_md5(tags, stored)) return status;
    if (const tta_status status = tta_reader_md5(reader, computed)) return status;
    return std::memcmp(stored, computed, 16) == 0 ? TTA_OK : TTA_E_MD5;
}

}  // extern "C"
