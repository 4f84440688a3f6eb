// pelk info: what a TTA file holds, from its header and seek table.
#include <tta/codec.h>

#include <cstdio>

#include "commands.h"
#include "input_stream.h"
#include "report.h"
#include "tags.h"
#include "tta_container.h"

namespace pelk {
namespace {

void show(const std::string &key, const std::string &value) {
    std::printf("  %-14s %s\n", key.c_str(), value.c_str());
}

// Returns whether the stream looks whole: a usable seek table and all the
// frames it lists (the frames themselves are checked by pelk test).
bool info_one(const std::string &input) {
    const std::string name = display_name(input);
    InputStream in(input);
    const TtaStream stream(in);
    const StreamLayout &s = stream.layout();
    const TTA_info &i = s.info;
    const double seconds = s.seconds();
    const double pcm_bytes = double(i.sample_count) * s.sample_frame_bytes();
    std::uint64_t file_bytes = in.size();
    if (!file_bytes) {
        // A pipe: count what follows.
        std::uint8_t chunk[1 << 16];
        file_bytes = in.position();
        for (std::size_t n; (n = in.read(chunk, sizeof chunk)) > 0;) file_bytes += n;
    }
    // The frames' bytes: from the seek table, or what the file holds when the
    // table cannot be trusted.
    const std::uint64_t frame_bytes =
        s.table_usable ? s.frames_bytes : (file_bytes > s.frames_start ? file_bytes - s.frames_start : 0);
    const std::uint64_t stream_end = s.frames_start + frame_bytes;

    std::printf("%s:\n", name.c_str());
    char line[256];
    std::snprintf(line, sizeof line, "%u Hz, %u bit, %u channel%s%s", i.sample_rate, i.bits_per_sample, i.channels,
                  i.channels == 1 ? "" : "s", i.stream_format == 2 ? ", password-protected" : "");
    show("stream", line);
    std::snprintf(line, sizeof line, "%s (%u samples per channel)", format_time(seconds).c_str(), i.sample_count);
    show("duration", line);
    std::snprintf(line, sizeof line, "%u of %u samples (%.3f s)", s.layout.frame_count, s.layout.frame_length,
                  double(s.layout.frame_length) / i.sample_rate);
    show("frames", line);
    std::snprintf(line, sizeof line, "%s (%llu bytes)", format_bytes(double(file_bytes)).c_str(),
                  static_cast<unsigned long long>(file_bytes));
    show("file size", line);
    if (seconds > 0) {
        std::snprintf(line, sizeof line, "%.0f kbit/s", double(frame_bytes) * 8.0 / seconds / 1000.0);
        show("bit rate", line);
    }
    if (pcm_bytes > 0) {
        std::snprintf(line, sizeof line, "%.1f%% of the PCM size (%s)", 100.0 * double(stream_end - s.tag_bytes) / pcm_bytes,
                      format_bytes(pcm_bytes).c_str());
        show("compression", line);
    }
    show("ID3v2 tag", s.tag_bytes ? "yes, " + std::to_string(s.tag_bytes) + " bytes" : std::string("no"));
    show("seek table", s.table_usable ? "usable"
                       : s.table_crc_ok ? "unusable (impossible frame sizes)"
                                        : "unusable (CRC mismatch)");
    const std::uint64_t tag_tail = print_info_tags(input);  // tag bytes after the last frame
    const bool truncated = s.table_usable && file_bytes < stream_end;
    if (truncated)
        show("note", "the file is " + std::to_string(stream_end - file_bytes) + " bytes shorter than its frames (truncated)");
    else if (s.table_usable && file_bytes > stream_end + tag_tail)
        show("note", std::to_string(file_bytes - stream_end - tag_tail) + " bytes follow the last frame" +
                         (tag_tail ? " besides the tags" : ""));
    std::fflush(stdout);
    if (!s.table_usable) report_error(name, "the seek table is damaged; run 'pelk test' to check the frames");
    if (truncated) report_error(name, "the file is truncated");
    return s.table_usable && !truncated;
}

}  // namespace

int run_info(const InfoOptions &options) {
    int status = 0;
    for (const std::string &input : options.inputs) {
        try {
            if (!info_one(input)) status = 1;
        } catch (const Failure &e) {
            std::fflush(stdout);
            report_error(display_name(input), e.what());
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}

}  // namespace pelk
