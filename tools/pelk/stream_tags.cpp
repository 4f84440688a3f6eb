// Tags on the way into and out of streams: encode's tags from the input and
// the command line, decode's LIST/INFO chunk, and the lines of pelk info.
#include <algorithm>
#include <cstdio>

#include "report.h"
#include "tags.h"

namespace pelk {

namespace {

std::vector<std::uint8_t> rendered(const TagSet &tags, unsigned kind) {
    std::size_t size = 0;
    tta_status status = tta_tags_render(tags.get(), kind, nullptr, 0, &size);
    std::vector<std::uint8_t> out(size);
    if (status == TTA_OK) status = tta_tags_render(tags.get(), kind, out.data(), out.size(), &size);
    if (status != TTA_OK) throw Failure(std::string("cannot write the tags: ") + tta_strerror(status));
    return out;
}

}  // namespace

StreamTags stream_tags(const std::string &input, SNDFILE *file, const TagOptions &options) {
    StreamTags out;
    out.kinds = tag_kinds_of(options.format);
    out.tags = options.no_tags ? TagSet() : audio_input_tags(input, file, out.left_out);
    if (!out.left_out.empty()) report_warning(display_name(input), "not carried over: " + joined_list(out.left_out));
    if (options.no_tags && input != "-") {
        std::vector<std::string> ignored;
        out.dropped = !audio_input_tags(input, file, ignored).empty();
    }
    apply_tag_edits(out.tags, options);
    take_audio_md5(out.tags);
    return out;
}

StreamTagBytes stream_tag_bytes(const StreamTags &tags) {
    StreamTagBytes out;
    if (tags.tags.empty()) return out;
    if (tags.kinds == 0 || (tags.kinds & TTA_TAG_ID3V2)) out.front = rendered(tags.tags, TTA_TAG_ID3V2);
    if (tags.kinds & TTA_TAG_APEV2) out.back = rendered(tags.tags, TTA_TAG_APEV2);
    return out;
}

TagSet decoded_stream_tags(const std::string &input, bool has_front_tag, AudioMd5 &md5) {
    md5 = AudioMd5();
    const std::string name = display_name(input);
    if (input == "-") {
        if (has_front_tag) report_warning(name, "tags are not read from standard input; none are written");
        return TagSet();
    }
    tta_tags *read = nullptr;
    const tta_status status = tta_tags_read_path(&read, input.c_str());
    if (status != TTA_OK) {
        if (has_front_tag)
            report_warning(name, std::string("its tags cannot be read (") + tta_strerror(status) + "); none are written");
        return TagSet();
    }
    TagSet tags(read);
    md5 = take_audio_md5(tags);
    return tags;
}

void report_tags_left_out(const std::string &input, const char *format, const std::vector<std::string> &left_out) {
    if (left_out.empty()) return;
    if (std::string(format) == "raw")
        report_warning(display_name(input), "raw PCM holds no tags; left out: " + joined_list(left_out));
    else
        report_warning(display_name(input), std::string("the ") + format + " output has no place for " + joined_list(left_out));
}

void warn_tags_not_carried(const std::string &input) {
    tta_tags *read = nullptr;
    if (input == "-" || tta_tags_read_path(&read, input.c_str()) != TTA_OK) return;
    const TagSet tags(read);
    if (!tags.empty())
        report_warning(display_name(input),
                       "the component's WAV image holds no tags; left out: " + joined_list(tag_names(tags.get())));
}

std::uint64_t print_info_tags(const std::string &input) {
    if (input == "-") {
        std::printf("  %-14s %s\n", "tags", "not read from standard input");
        return 0;
    }
    tta_tags *read = nullptr;
    const tta_status status = tta_tags_read_path(&read, input.c_str());
    if (status != TTA_OK) {
        std::printf("  %-14s unreadable: %s\n", "tags", tta_strerror(status));
        return 0;
    }
    const TagSet tags(read);
    tta_tags_layout layout{};
    tta_tags_layout_of(tags.get(), &layout);
    uint8_t md5[16] = {};
    const tta_status md5_status = tta_tags_audio_md5(tags.get(), md5);
    AudioMd5 shown;
    shown.present = md5_status == TTA_OK;
    std::copy(md5, md5 + 16, shown.digest);
    std::printf("  %-14s %s\n", "audio MD5",
                shown.present                   ? shown.hex().c_str()
                : md5_status == TTA_E_TAG_TEXT ? "unusable (AUDIO_MD5 is not 32 hexadecimal digits)"
                                               : "none stored");
    std::printf("  %-14s %s\n", "tags", tag_kinds_text(layout).c_str());
    print_tags(tags.get(), "    ");
    for (std::size_t i = 0; i < tta_tags_skipped_count(tags.get()); ++i)
        std::printf("    # not shown: %s\n", tta_tags_skipped(tags.get(), i));
    return layout.apev2_size + (layout.id3v1_offset ? 128 : 0);
}

}  // namespace pelk
