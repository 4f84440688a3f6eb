// pelk info: what a TTA file holds, from its header and seek table, as
// lines for people or (--json) as one JSON document per run.
#include <cstdio>

#include "commands.h"
#include "cue_tracks.h"
#include "input_stream.h"
#include "json_writer.h"
#include "report.h"
#include "stored_tags.h"
#include "stream_reader.h"
#include "stream_tags.h"
#include "tag_listing.h"
#include "tags_json.h"

namespace pelk {
namespace {

void show(const std::string &key, const std::string &value) {
    std::printf("  %-14s %s\n", key.c_str(), value.c_str());
}

// The figures of one file.
struct Figures {
    tta_stream_info stream{};
    double seconds = 0;
    double pcm_bytes = 0;
    std::uint64_t file_bytes = 0;
    std::uint64_t frame_bytes = 0;  // from the seek table, or what the file holds when it cannot be trusted
    // Offset in the file just past the last frame, so the tag in front is included. With an
    // unusable seek table it is derived from the file's length and says nothing about missing
    // bytes.
    std::uint64_t stream_end = 0;
    std::uint64_t tag_bytes = 0;    // the ID3v2 tag in front
    std::uint32_t frame_count = 0, frame_length = 0;
    bool table_usable = false, impossible_sizes = false;

    // Needs a usable table, since otherwise stream_end was itself computed from file_bytes.
    bool truncated() const { return table_usable && file_bytes < stream_end; }
    // Header and seek table count as compressed size, the tag in front does not: a stream_end of
    // 600,100 with a 100-byte tag and 1,000,000 PCM bytes gives 60%.
    double ratio() const { return pcm_bytes > 0 ? 100.0 * double(stream_end - tag_bytes) / pcm_bytes : 0; }
    // Counts frame bytes only: 1,000,000 of them over 10 seconds are 800 kbit/s.
    double kbits() const { return seconds > 0 ? double(frame_bytes) * 8.0 / seconds / 1000.0 : 0; }
};

// Expects that stream has already read the header from in. For input without a known size it reads
// in to its end, so nothing can be read from it afterwards.
Figures measure(InputStream &in, const StreamReader &stream) {
    const tta_stream_info &s = stream.info();
    Figures f;
    f.stream = s;
    f.seconds = stream.seconds();
    f.pcm_bytes = double(s.format.sample_count) * stream.sample_frame_bytes();
    f.file_bytes = in.size();
    // InputStream sets a size for regular files only, so 0 sends pipes down this path.
    if (!f.file_bytes) {
        // A pipe: count what follows.
        std::uint8_t chunk[1 << 16];
        // The header and table bytes already consumed are in position(), so counting goes on from
        // there: 1,000 read before and 50,000 still to come make 51,000.
        f.file_bytes = in.position();
        for (std::size_t n; (n = in.read(chunk, sizeof chunk)) > 0;) f.file_bytes += n;
    }
    f.table_usable = s.seek_table_usable != 0;
    // Without a usable table everything after frames_offset counts as frames, tags at the end
    // included. A file that stops before that offset gives 0 instead of wrapping around below
    // zero.
    f.frame_bytes = f.table_usable ? s.frames_size : (f.file_bytes > s.frames_offset ? f.file_bytes - s.frames_offset : 0);
    f.stream_end = s.frames_offset + f.frame_bytes;
    f.tag_bytes = s.tag_size;
    f.frame_count = s.frame_count;
    f.frame_length = s.frame_length;
    // Sizes no frame can have are named before a CRC that does not match them.
    f.impossible_sizes = s.implausible_sizes != 0;
    return f;
}

const char *table_state(const Figures &f) {
    return f.table_usable ? "usable" : f.impossible_sizes ? "unusable (impossible frame sizes)" : "unusable (CRC mismatch)";
}

// Returns whether the stream looks whole: a usable seek table and all the
// frames it lists (the frames themselves are checked by pelk test).
bool info_one(const std::string &input) {
    const std::string name = display_name(input);
    // A Failure thrown from here on goes up to run_info, which reports it and continues with the
    // next input.
    InputStream in(input);
    const StreamReader stream(in);
    const Figures f = measure(in, stream);
    const tta_format &i = f.stream.format;

    std::printf("%s:\n", name.c_str());
    char line[256];
    std::snprintf(line, sizeof line, "%u Hz, %u bit, %u channel%s%s", i.sample_rate, i.bits_per_sample, i.channels,
                  i.channels == 1 ? "" : "s", f.stream.keyed ? ", password-protected" : "");
    show("stream", line);
    std::snprintf(line, sizeof line, "%s (%u samples per channel)", format_time(f.seconds).c_str(), i.sample_count);
    show("duration", line);
    std::snprintf(line, sizeof line, "%u of %u samples (%.3f s)", f.frame_count, f.frame_length,
                  double(f.frame_length) / i.sample_rate);
    show("frames", line);
    std::snprintf(line, sizeof line, "%s (%llu bytes)", format_bytes(double(f.file_bytes)).c_str(),
                  static_cast<unsigned long long>(f.file_bytes));
    show("file size", line);
    // kbits() and ratio() return 0 when there is nothing to divide by; those lines are left out
    // rather than shown as 0.
    if (f.seconds > 0) {
        std::snprintf(line, sizeof line, "%.0f kbit/s", f.kbits());
        show("bit rate", line);
    }
    if (f.pcm_bytes > 0) {
        std::snprintf(line, sizeof line, "%.1f%% of the PCM size (%s)", f.ratio(), format_bytes(f.pcm_bytes).c_str());
        show("compression", line);
    }
    show("ID3v2 tag", f.tag_bytes ? "yes, " + std::to_string(f.tag_bytes) + " bytes" : std::string("no"));
    show("seek table", table_state(f));
    const std::uint64_t tag_tail = print_info_tags(input, StreamSpan{i.sample_rate, i.sample_count});  // tag bytes after the last frame
    // Tags at the end are expected and are taken off before anything is noted: a file of 1,000,000
    // bytes with stream_end 990,000 and 4,128 tag bytes has 5,872 bytes following. The comparisons
    // also keep the unsigned subtractions from wrapping, and no note comes without a usable table.
    if (f.truncated())
        show("note", "the file is " + std::to_string(f.stream_end - f.file_bytes) + " bytes shorter than its frames (truncated)");
    else if (f.table_usable && f.file_bytes > f.stream_end + tag_tail)
        show("note", std::to_string(f.file_bytes - f.stream_end - tag_tail) + " bytes follow the last frame" +
                         (tag_tail ? " besides the tags" : ""));
    // Lines still buffered for this file go out before report_error speaks about it.
    std::fflush(stdout);
    if (!f.table_usable) report_error(name, "the seek table is damaged; run 'pelk test' to check the frames");
    if (f.truncated()) report_error(name, "the file is truncated");
    return f.table_usable && !f.truncated();
}

// The tags of a file into the object open in w, and its cue sheet laid on
// the stream; returns the bytes its tags after the last frame take.
std::uint64_t json_tags(JsonWriter &w, const std::string &input, const tta_format &info) {
    // "tags_error" is written only when "tags" is null, and "audio_md5" only when the tags were
    // read.
    w.key("tags");
    // Tags are read by opening the path a second time, which standard input does not allow. The 0
    // returned means that tags at its end count in "bytes_after_frames".
    if (input == "-") {
        w.null();
        w.key("tags_error").value("not read from standard input");
        w.key("cue_sheet").null();
        return 0;
    }
    tta_tags *read = nullptr;
    const tta_status status = tta_tags_read_path(&read, input.c_str());
    if (status != TTA_OK) {
        w.null();
        w.key("tags_error").value(tta_strerror(status));
        w.key("cue_sheet").null();
        return 0;
    }
    const tta::tag_set tags = tta::tag_set::adopt(read);
    tta_tags_layout l{};
    tta_tags_layout_of(tags.get(), &l);
    w.begin_object();
    std::vector<std::string> kinds;
    // The kinds are bits, and a file may carry several at once, hence a list.
    if (l.kinds & TTA_TAG_ID3V2) kinds.push_back("id3v2");
    if (l.kinds & TTA_TAG_APEV2) kinds.push_back("apev2");
    if (l.kinds & TTA_TAG_ID3V1) kinds.push_back("id3v1");
    w.key("kinds").value(kinds);
    w.key("id3v2_version").value(l.id3v2_version);
    w.key("id3v2_bytes").value(std::uint64_t{l.id3v2_size});
    w.key("apev2_bytes").value(std::uint64_t{l.apev2_size});
    write_tag_members(w, tags.get());
    w.end_object();
    w.key("cue_sheet");
    if (const char *cue = tta_tags_get(tags.get(), "CUESHEET"))
        write_cue_sheet_json(w, cue, info.sample_rate, info.sample_count);
    else
        w.null();
    std::uint8_t md5[16] = {};
    // Any status but TTA_OK becomes null, so the document does not tell why there is no digest.
    const tta_status md5_status = tta_tags_audio_md5(tags.get(), md5);
    w.key("audio_md5");
    if (md5_status == TTA_OK) {
        AudioMd5 shown;
        shown.present = true;
        std::copy(md5, md5 + 16, shown.digest);
        w.value(shown.hex());
    } else {
        w.null();
    }
    // An ID3v1 tag always takes 128 bytes, and offset 0 means there is none. The ID3v2 tag lies in
    // front of the frames and is not counted: 500 bytes of APEv2 with an ID3v1 tag give 628.
    return l.apev2_size + (l.id3v1_offset ? 128 : 0);
}

// The object is opened before the try and closed after the catch, so an unreadable input still
// gives a complete object. When opening or measuring fails, it holds the three keys written first,
// then "ok" and "error".
bool info_json(JsonWriter &w, const std::string &input) {
    w.begin_object();
    w.key("schema").value("pelk-info");
    w.key("schema_version").value(1);
    w.key("file").value(input);
    bool whole = false;
    try {
        InputStream in(input);
        const StreamReader stream(in);
        const Figures f = measure(in, stream);
        const tta_format &i = f.stream.format;
        w.key("sample_rate").value(i.sample_rate);
        w.key("bits_per_sample").value(i.bits_per_sample);
        w.key("channels").value(i.channels);
        w.key("password_protected").value(f.stream.keyed != 0);
        w.key("samples").value(i.sample_count);
        w.key("seconds").value(f.seconds);
        w.key("frames").value(f.frame_count);
        w.key("frame_samples").value(f.frame_length);
        w.key("file_bytes").value(f.file_bytes);
        w.key("frame_bytes").value(f.frame_bytes);
        w.key("pcm_bytes").value(static_cast<std::uint64_t>(f.pcm_bytes));
        w.key("kbit_per_second");
        // null rather than the 0 that kbits() and ratio() return when there is no duration or no
        // PCM.
        if (f.seconds > 0) w.value(f.kbits()); else w.null();
        w.key("percent_of_pcm");
        if (f.pcm_bytes > 0) w.value(f.ratio()); else w.null();
        w.key("id3v2_tag_bytes").value(f.tag_bytes);
        w.key("seek_table").value(f.table_usable ? "usable" : f.impossible_sizes ? "impossible_sizes" : "crc_mismatch");
        const std::uint64_t tail = json_tags(w, input, i);
        w.key("truncated_bytes").value(f.truncated() ? f.stream_end - f.file_bytes : 0);
        w.key("bytes_after_frames")
            .value(f.table_usable && f.file_bytes > f.stream_end + tail ? f.file_bytes - f.stream_end - tail : 0);
        whole = f.table_usable && !f.truncated();
        w.key("ok").value(whole);
        // "error" stays null for a damaged table or a truncated file, though "ok" is false: it is
        // for inputs whose reading failed, and the other members tell the rest.
        w.key("error").null();
        if (!f.table_usable) report_error(display_name(input), "the seek table is damaged; run 'pelk test' to check the frames");
        if (f.truncated()) report_error(display_name(input), "the file is truncated");
    } catch (const Failure &e) {
        w.key("ok").value(false);
        w.key("error").value(e.what());
        report_error(display_name(input), e.what());
    }
    w.end_object();
    return whole;
}

}  // namespace

int run_info(const InfoOptions &options) {
    // One bad input makes the status 1 but does not stop the others.
    int status = 0;
    if (options.json) {
        JsonWriter w;
        // A single input gives a bare object and several give an array, so a reader of the
        // document must accept both. The text is collected in w and printed once at the end.
        const bool several = options.inputs.size() > 1;
        if (several) w.begin_array();
        for (const std::string &input : options.inputs)
            if (!info_json(w, input)) status = 1;
        if (several) w.end_array();
        std::fputs(w.text().c_str(), stdout);
        std::fflush(stdout);
        return status;
    }
    for (const std::string &input : options.inputs) {
        try {
            if (!info_one(input)) status = 1;
        } catch (const Failure &e) {
            // What info_one printed before it failed must come out ahead of the error.
            std::fflush(stdout);
            report_error(display_name(input), e.what());
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}

}  // namespace pelk
