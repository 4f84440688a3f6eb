/*
 * Compares what was written with what should have been and says in words what is missing.
 * tags_not_held is the common core: it lists what one tag set lacks of another, and
 * stream_tags_kept and decoded_output_kept make a sentence of that list through why_not_held.
 * stream_bytes_kept looks at the input instead, for bytes past its last frame. decoded_output_kept
 * compares format, samples, container chunks and tags in that order and returns at the first
 * difference.
 */
#include "input_kept.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "audio_input.h"
#include "audio_tags.h"
#include "chunk_check.h"
#include "container_chunks.h"
#include "pcm_digest.h"
#include "report.h"
#include "stream_tags.h"
#include "tag_listing.h"
#include "wav_writer.h"

namespace pelk {
namespace {

std::string upper(std::string s) {
    // Only a to z change, whatever the locale; other bytes, such as those of UTF-8 letters, stay
    // as they are.
    for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}

// These five parts alone decide. The test for size 0 keeps memcmp from being handed a null pointer
// for an empty picture.
bool same_picture(const tta_picture &a, const tta_picture &b) {
    return a.type == b.type && std::strcmp(a.mime, b.mime) == 0 && std::strcmp(a.description, b.description) == 0 &&
           a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

std::string why_not_held(const std::vector<std::string> &missing, const char *where) {
    return "reading the " + std::string(where) + " back does not give " + joined_list(missing);
}

}  // namespace

// Works in one direction: what got holds beyond expected is not reported. Fields are matched by
// upper-cased name and exact value, pictures and frames by content, binary items by their exact
// name.
std::vector<std::string> tags_not_held(const tta_tags *expected, const tta_tags *got) {
    std::vector<std::string> missing;
    // Every value of a name, as often as it comes, in any order.
    std::map<std::string, std::multiset<std::string>> back;
    for (std::size_t i = 0; i < tta_tags_count(got); ++i) {
        const char *name, *value;
        tta_tags_field(got, i, &name, &value);
        back[upper(name)].insert(value);
    }
    for (std::size_t i = 0; i < tta_tags_count(expected); ++i) {
        const char *name, *value;
        tta_tags_field(expected, i, &name, &value);
        const std::string key = upper(name);
        if (key == TTA_TAG_AUDIO_MD5) continue;
        auto &values = back[key];
        const auto found = values.find(value);
        if (found != values.end()) {
            // Erasing by iterator removes one copy, where erasing by value would remove all equal
            // ones. If expected has ARTIST "A" twice and got has it once, the first is matched and
            // the second reported.
            values.erase(found);
            continue;
        }
        // A name is listed once, however many of its values are missing.
        bool named = false;
        for (const std::string &m : missing) named = named || m == key;
        if (!named) missing.push_back(key);
    }
    // A picture read back can stand for only one expected picture, so two identical ones must both
    // be there. Missing ones are numbered from 1 in the order of expected.
    std::vector<bool> used(tta_tags_picture_count(got));
    for (std::size_t i = 0; i < tta_tags_picture_count(expected); ++i) {
        tta_picture p{};
        tta_tags_picture(expected, i, &p);
        bool found = false;
        for (std::size_t k = 0; k < used.size() && !found; ++k) {
            tta_picture q{};
            tta_tags_picture(got, k, &q);
            if (!used[k] && same_picture(p, q)) found = used[k] = true;
        }
        if (!found) missing.push_back("picture " + std::to_string(i + 1));
    }
    for (std::size_t i = 0; i < tta_tags_binary_count(expected); ++i) {
        const char *name;
        const void *data, *other;
        std::size_t size, other_size;
        tta_tags_binary_at(expected, i, &name, &data, &size);
        // A WAV or AIFF input's chunks are compared with the file's own (decoded_output_kept).
        if (std::strcmp(name, container_chunks_item) == 0) continue;
        // The order of the tests matters: other and other_size are looked at only after the call
        // succeeded, and memcmp runs only on equal, nonzero sizes.
        if (tta_tags_binary(got, name, &other, &other_size) != TTA_OK || other_size != size ||
            (size && std::memcmp(data, other, size) != 0))
            missing.push_back("the binary item " + std::string(name));
    }
    // ID3v2 frames may repeat an id, so they are paired off one to one like the pictures, by id
    // and bytes.
    std::vector<bool> frame_used(tta_tags_frame_count(got));
    for (std::size_t i = 0; i < tta_tags_frame_count(expected); ++i) {
        const char *id;
        const void *data;
        std::size_t size;
        tta_tags_frame(expected, i, &id, &data, &size);
        bool found = false;
        for (std::size_t k = 0; k < frame_used.size() && !found; ++k) {
            const char *other_id;
            const void *other;
            std::size_t other_size;
            tta_tags_frame(got, k, &other_id, &other, &other_size);
            if (!frame_used[k] && std::strcmp(id, other_id) == 0 && size == other_size &&
                (size == 0 || std::memcmp(data, other, size) == 0))
                found = frame_used[k] = true;
        }
        if (!found) missing.push_back("the ID3v2 frame " + std::string(id));
    }
    return missing;
}

std::string stream_tags_kept(const std::string &target, const tta_tags *written) {
    tta_tags *back = nullptr;
    // Reads from the path again, not from the set in memory; tags that cannot be read are a reason
    // in themselves.
    const tta_status status = tta_tags_read_path(&back, target.c_str());
    if (status != TTA_OK) return std::string("the output's tags do not read back (") + tta_strerror(status) + ")";
    const tta::tag_set got = tta::tag_set::adopt(back);
    const std::vector<std::string> missing = tags_not_held(written, got.get());
    return missing.empty() ? "" : why_not_held(missing, "output");
}

std::string stream_bytes_kept(const std::string &input) {
    tta_tags *read = nullptr;
    if (tta_tags_read_path(&read, input.c_str()) != TTA_OK) return "its tags cannot be read, so its end cannot be told";
    const tta::tag_set tags = tta::tag_set::adopt(read);
    tta_tags_layout l{};
    tta_tags_layout_of(tags.get(), &l);
    // Without known frames the sum below would not mark the end of the audio.
    if (!l.frames_known) return "its frames cannot be located whole";
    const std::uint64_t end = l.frames_offset + l.frames_size;
    // What may follow the frames: an APEv2 tag and the 128 bytes of an ID3v1 tag. With a
    // stream_size of 10,000, end at 9,000 and an APEv2 tag of 300 beside an ID3v1 tag, 572 bytes
    // are left over.
    const std::uint64_t tagged = l.apev2_size + (l.id3v1_offset ? 128 : 0);
    if (l.stream_size > end + tagged)
        return "it holds " + counted(l.stream_size - end - tagged, "byte") +
               " after its last frame that are no tag (a second stream, say), which the output does not hold";
    return "";
}

std::string decoded_output_kept(const std::string &target, const tta_format &stream, std::uint64_t digest,
                                const tta_tags *tags) {
    try {
        // A Failure while opening or reading the output is caught below and becomes the reason, so
        // the caller gets a text in that case too.
        AudioInput back(target);
        const tta_format &info = back.info();
        if (info.channels != stream.channels || info.sample_rate != stream.sample_rate ||
            info.bits_per_sample != stream.bits_per_sample || info.sample_count != stream.sample_count)
            return "the output reads back as " + std::to_string(info.channels) + " ch, " +
                   std::to_string(info.bits_per_sample) + " bit, " + std::to_string(info.sample_rate) + " Hz, " +
                   counted(info.sample_count, "sample") + ", not as the stream's " + std::to_string(stream.channels) +
                   " ch, " + std::to_string(stream.bits_per_sample) + " bit, " + std::to_string(stream.sample_rate) +
                   " Hz, " + counted(stream.sample_count, "sample");
        // Bytes of one sample across all channels: 3 each above 16 bits, otherwise 2, even for 8
        // bits. 24-bit stereo gives 6.
        const std::uint32_t fb = info.channels * (info.bits_per_sample > 16 ? 3 : 2);
        std::vector<std::uint8_t> pcm(std::size_t{1u << 16} * fb);
        PcmDigest read;
        // read counts samples per channel, not bytes, hence the factor fb; 0 ends the loop.
        for (std::uint32_t got; (got = back.read(pcm.data(), 1u << 16)) > 0;) read.add(pcm.data(), std::size_t{got} * fb);
        if (read.value() != digest) return "reading the output back does not give the same samples";
        ContainerChunks chunks;
        // Applies only when the stream's tags carry such chunks. The digest stored with them shows
        // whether the fields have changed since.
        if (container_chunks_of(tags, chunks)) {
            // Its text chunks come back as they were while the fields are still those they gave.
            const bool fields_theirs = fields_digest(tag_fields(tags)) == chunks.fields_digest;
            if (!file_holds_chunks(target, chunks, fields_theirs))
                return "reading the output back does not give the chunks of the stream's " +
                       std::string(chunks.container_name()) + " input";
        }
        std::vector<std::string> left_out;
        const tta::tag_set got = audio_input_tags(target, back.handle(), back.flac_metadata(), left_out);
        std::vector<std::string> missing = tags_not_held(tags, got.get());
        // The channel mask is read back from the output's fmt chunk, not as a field.
        const std::uint32_t mask = parse_channel_mask(tta_tags_get(tags, channel_mask_field));
        // missing holds upper-cased names, so the comparison works only while channel_mask_field
        // is upper case. A mask of 0 proves nothing and leaves the list as it is.
        if (mask != 0 && back.channel_mask() == mask)
            missing.erase(std::remove(missing.begin(), missing.end(), std::string(channel_mask_field)), missing.end());
        return missing.empty() ? "" : why_not_held(missing, "output");
    } catch (const Failure &e) {
        return std::string("the output cannot be read back (") + e.what() + ")";
    }
}

}  // namespace pelk
