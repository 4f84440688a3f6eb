// The text chunks of WAV and AIFF files from tags: WAV's LIST/INFO with
// the INFO fields libsndfile and most players read (the rest is named as
// left out); AIFF's NAME, AUTH, (c) and ANNO, and an ID3 chunk for the rest.
#include <cstring>

#include "container_chunks.h"
#include "le_bytes.h"
#include "report.h"
#include "tag_edits.h"
#include "tag_listing.h"
#include "wav_info.h"
#include "wav_writer.h"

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
        // The channel mask is in the fmt chunk; the stream's own fields are no user's tags.
        if (is_stream_field(key)) continue;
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


std::vector<std::uint8_t> aiff_text_chunks(const tta_tags *tags, std::vector<std::string> &left_out) {
    static const info_field aiff_fields[] = {
        {"TITLE", "NAME"}, {"ARTIST", "AUTH"}, {"COPYRIGHT", "(c) "}, {"COMMENT", "ANNO"}};
    std::vector<std::uint8_t> out;
    bool others = tta_tags_picture_count(tags) != 0;
    tta::tag_set rest;  // what the ID3 chunk holds: all but the stream's own fields
    for (const auto &field : tag_fields(tags)) {
        if (field.first == channel_mask_field) {
            left_out.push_back(field.first + " (AIFF has no channel mask)");
            continue;
        }
        if (is_stream_field(field.first)) continue;
        add_tag(rest, field.first, field.second);
        const info_field *text = nullptr;
        for (const info_field &f : aiff_fields)
            if (field.first == f.name) text = &f;
        // One chunk per value, as AIFF allows several ANNO chunks; NAME,
        // AUTH and (c) once, their other values in the ID3 chunk.
        bool first = true;
        if (!text) {
            others = true;
            continue;
        }
        for (std::size_t i = 0; i + 4 <= out.size();) {
            const std::uint32_t size = std::uint32_t{out[i + 4]} << 24 | std::uint32_t{out[i + 5]} << 16 |
                                       std::uint32_t{out[i + 6]} << 8 | out[i + 7];
            if (std::memcmp(&out[i], text->id, 4) == 0) first = false;
            i += 8 + size + (size & 1);
        }
        if (!first && std::strcmp(text->id, "ANNO") != 0) {
            others = true;
            continue;
        }
        const auto size = static_cast<std::uint32_t>(field.second.size());
        out.insert(out.end(), text->id, text->id + 4);
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        out.insert(out.end(), field.second.begin(), field.second.end());
        if (size & 1) out.push_back(0);
    }
    if (!others) return out;
    for (std::size_t i = 0; i < tta_tags_picture_count(tags); ++i) {
        tta_picture p{};
        tta_tags_picture(tags, i, &p);
        tta_tags_add_picture(rest.get(), &p);
    }
    std::size_t size = 0;
    tta_status status = tta_tags_render(rest.get(), TTA_TAG_ID3V2, nullptr, 0, &size);
    std::vector<std::uint8_t> id3(size);
    if (status == TTA_OK) status = tta_tags_render(rest.get(), TTA_TAG_ID3V2, id3.data(), id3.size(), &size);
    if (status != TTA_OK || size > 0xFFFFFFF0u) {
        left_out.push_back(std::string("the fields AIFF's text chunks do not hold (") + tta_strerror(status) + ")");
        return out;
    }
    id3.resize(size);
    const auto n = static_cast<std::uint32_t>(id3.size());
    const char id[4] = {'I', 'D', '3', ' '};
    out.insert(out.end(), id, id + 4);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), id3.begin(), id3.end());
    if (n & 1) out.push_back(0);
    return out;
}

}  // namespace pelk
