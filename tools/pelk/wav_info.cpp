// The LIST/INFO chunk of a WAV file from tags: the INFO fields libsndfile
// and most players read; the rest is named as left out.
#include <cstring>

#include "le_bytes.h"
#include "tags.h"

namespace pelk {

namespace {

struct info_field {
    const char *name;
    const char *id;
};

const info_field info_fields[] = {
    {"TITLE", "INAM"},   {"ARTIST", "IART"},     {"ALBUM", "IPRD"},    {"TRACKNUMBER", "ITRK"},
    {"DATE", "ICRD"},    {"GENRE", "IGNR"},      {"COMMENT", "ICMT"},  {"COPYRIGHT", "ICOP"},
    {"ENCODER", "ISFT"},
};

const char *info_id_of(const std::string &name) {
    for (const info_field &f : info_fields)
        if (name == f.name) return f.id;
    return nullptr;
}

}  // namespace

std::vector<std::uint8_t> wav_info_chunk(const tta_tags *tags, std::vector<std::string> &left_out) {
    std::vector<std::uint8_t> body = {'I', 'N', 'F', 'O'};
    for (std::size_t i = 0; i < tta_tags_name_count(tags); ++i) {
        const std::string key = tta_tags_name(tags, i);
        const char *id = info_id_of(key);
        if (!id) {
            left_out.push_back(key);
            continue;
        }
        // INFO holds one text per field: several values are joined.
        std::string text;
        for (std::size_t j = 0; j < tta_tags_value_count(tags, key.c_str()); ++j) {
            if (j) text += "; ";
            text += tta_tags_value(tags, key.c_str(), j);
        }
        const std::size_t size = text.size() + 1;
        body.insert(body.end(), id, id + 4);
        std::uint8_t le[4];
        store_le32(le, static_cast<std::uint32_t>(size));
        body.insert(body.end(), le, le + 4);
        body.insert(body.end(), text.begin(), text.end());
        body.push_back(0);
        if (size & 1u) body.push_back(0);
    }
    // After the field names: the pictures and the ID3v2 frames kept whole.
    const std::vector<std::string> names = tag_names(tags);
    for (std::size_t k = tta_tags_name_count(tags); k < names.size(); ++k) left_out.push_back(names[k]);
    if (body.size() == 4) return {};
    std::vector<std::uint8_t> chunk = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
    store_le32(chunk.data() + 4, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

}  // namespace pelk
