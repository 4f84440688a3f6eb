// pelk encode: audio files to TTA streams.
#include <tta/codec.h>

#include <cstring>
#include <memory>

#include "audio_input.h"
#include "batch.h"
#include "commands.h"
#include "crc32.h"
#include "decode_core.h"
#include "frame_codec.h"
#include "output_file.h"
#include "parallel.h"
#include "paths.h"
#include "progress.h"
#include "report.h"
#include "summary.h"

namespace pelk {
namespace {

// Compares the decoded frames of the written file with the CRC-32 of the
// input's samples, frame by frame.
class VerifySink : public FrameSink {
public:
    VerifySink(const std::vector<std::uint32_t> &expected, std::uint32_t sample_frame_bytes)
        : expected_(expected), sample_frame_bytes_(sample_frame_bytes) {}
    void frame(std::uint32_t number, std::uint8_t *pcm, std::uint32_t sample_frames, FrameStatus status) override {
        if (status != FrameStatus::intact || number >= expected_.size() ||
            crc32(pcm, std::size_t{sample_frames} * sample_frame_bytes_) != expected_[number])
            mismatch_ = mismatch_ ? mismatch_ : number + 1;
    }
    // 1 + the first frame that differs; 0 when all match.
    std::uint32_t mismatch() const { return mismatch_; }

private:
    const std::vector<std::uint32_t> &expected_;
    std::uint32_t sample_frame_bytes_;
    std::uint32_t mismatch_ = 0;
};

void encode_one(const std::string &input, const std::string &target, const EncodeOptions &options,
                const std::string &password, Summary &summary) {
    const std::string name = display_name(input);
    AudioInput audio(input, options.input);
    TTA_info info = audio.info();
    info.stream_format = password.empty() ? 1 : 2;
    const FrameLayout layout = FrameLayout::of(info);
    const std::uint32_t fb = info.channels * layout.sample_bytes;

    OutputFile out(target, options.force, true, input == "-" ? nullptr : &audio.identity());

    const std::vector<std::uint8_t> header = encode_stream_header(info);
    out.write(header.data(), header.size());
    std::vector<std::uint8_t> table(4 * (std::size_t{layout.frame_count} + 1));
    out.write(table.data(), table.size());

    FrameEncoder encoder(info, password);
    std::unique_ptr<FrameDecoder> checker;
    if (options.verify) checker = std::make_unique<FrameDecoder>(std::vector<std::uint8_t>{}, info, password);
    std::vector<std::uint8_t> pcm(std::size_t{layout.frame_length} * fb);
    std::vector<std::uint8_t> decoded(options.verify ? pcm.size() + 4 : 0);
    std::vector<std::uint32_t> pcm_crcs;

    Progress progress(name, info.sample_count, double(info.sample_count) / info.sample_rate);
    std::uint64_t done = 0;
    if (worker_threads() > 1)
        encode_frames_parallel(audio, info, password, options.verify, out, table, pcm_crcs, progress);
    for (std::uint32_t k = 0; worker_threads() <= 1 && k < layout.frame_count; ++k) {
        const std::uint32_t n = layout.samples_in(k);
        const std::uint32_t got = audio.read(pcm.data(), n);
        if (got != n)
            throw Failure("ends after " + std::to_string(done + got) + " of the " + std::to_string(info.sample_count) +
                          " samples its header declares (truncated?)");
        std::uint32_t size = 0;
        const std::uint8_t *frame = encoder.encode(pcm.data(), n, &size);
        if (checker) {
            // The new frame decodes back to the very samples it was made of.
            if (checker->decode(k, frame, size, decoded.data(), n) != n ||
                std::memcmp(decoded.data(), pcm.data(), std::size_t{n} * fb) != 0)
                throw Failure("verification failed: frame " + std::to_string(k) +
                              " does not decode to its input; nothing was written");
            pcm_crcs.push_back(crc32(pcm.data(), std::size_t{n} * fb));
        }
        out.write(frame, size);
        store_le32(table.data() + 4 * std::size_t{k}, size);
        done += n;
        progress.update(done);
    }
    const std::size_t n = layout.frame_count;
    store_le32(table.data() + 4 * n, crc32(table.data(), 4 * n));
    out.write_at(tta_header_bytes, table.data(), table.size());

    if (checker) {
        // Then the file as written: header, seek table, every frame.
        const int fd = out.descriptor();
        InputStream written(fd, out.name());
        const StreamLayout stream = read_stream_layout(written);
        if (!stream.table_usable || stream.info.sample_count != info.sample_count)
            throw Failure("verification failed: the written header or seek table does not read back");
        VerifySink sink(pcm_crcs, fb);
        progress.finish();
        Progress checking(name + " (verifying)", info.sample_count, double(info.sample_count) / info.sample_rate);
        const DecodeOutcome outcome = decode_frames(written, stream, password, 0, sink, &checking);
        checking.finish();
        if (!outcome.intact() || sink.mismatch())
            throw Failure("verification failed: the written file does not decode to the input; nothing was kept");
    }
    const double work = progress.elapsed();
    progress.finish();
    out.commit();

    const double pcm_bytes = double(info.sample_count) * fb;
    const double seconds = double(info.sample_count) / info.sample_rate;
    summary.in_bytes += pcm_bytes;
    summary.out_bytes += double(out.size());
    summary.audio_seconds += seconds;
    summary.work_seconds += work;
    report_note(name + " -> " + display_name(target, true) + ": " + audio.description() + ", " +
                format_time(seconds) + ", " + size_and_speed(pcm_bytes, double(out.size()), seconds, work) +
                (options.verify ? ", verified" : ""));
}

}  // namespace

int run_encode(const EncodeOptions &options) {
    std::string password;
    try {
        password = obtain_password(options.password, true);
    } catch (const Failure &e) {
        report_error("", e.what());
        return 1;
    }
    Summary summary;
    RunOutputs outputs;
    for (const std::string &input : options.inputs) {
        ++summary.files;
        const std::string target = output_path(input, options.output, options.output_dir, ".tta");
        try {
            outputs.check(target);
            encode_one(input, target, options, password, summary);
            outputs.add(target, input);
            if (options.delete_input) delete_input(input, target, summary);
        } catch (const Failure &e) {
            report_error(display_name(input), e.what());
            summary.fail(input);
        } catch (const tta::tta_exception &e) {
            report_error(display_name(input), "encoding failed: " + codec_error_text(e.code()));
            summary.fail(input);
        }
    }
    wipe(password);
    summary.print("encoded");
    return summary.exit_status();
}

}  // namespace pelk
