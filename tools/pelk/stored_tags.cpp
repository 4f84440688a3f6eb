// The tags a TTA file holds, read by path, and the audio's MD5 among them.
#include "stored_tags.h"

#include "report.h"

namespace pelk {

std::string AudioMd5::hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        // The high half comes first: 0xA7 gives "a7", and the 16 bytes give 32 characters.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

AudioMd5 take_audio_md5(tta::tag_set &tags) {
    AudioMd5 md5;
    md5.present = tta_tags_audio_md5(tags.get(), md5.digest) == TTA_OK;
    // Null removes the field. This runs whether or not the digest could be read, and after reading
    // it, since the value is gone afterwards.
    tta_tags_set_audio_md5(tags.get(), nullptr);
    return md5;
}

AudioMd5 stored_audio_md5(const std::string &path) {
    AudioMd5 md5;
    tta_tags *read = nullptr;
    // Unreadable tags give an absent digest here, where read_stream_tags() throws. "-" means
    // standard input and is not tried as a path.
    if (path == "-" || tta_tags_read_path(&read, path.c_str()) != TTA_OK) return md5;
    const tta::tag_set tags = tta::tag_set::adopt(read);
    md5.present = tta_tags_audio_md5(tags.get(), md5.digest) == TTA_OK;
    return md5;
}

tta::tag_set read_stream_tags(const std::string &path) {
    tta_tags *tags = nullptr;
    const tta_status status = tta_tags_read_path(&tags, path.c_str());
    if (status != TTA_OK) throw Failure(std::string("cannot read its tags: ") + tta_strerror(status));
    return tta::tag_set::adopt(tags);
}

}  // namespace pelk
