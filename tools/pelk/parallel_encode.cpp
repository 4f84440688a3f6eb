// The frame loop of pelk encode on several threads: samples are read and
// coded frames written in order on the calling thread; each worker codes
// (and, with --verify, decodes back) whole frames with its own codec objects.
#include <tta/codec.h>

#include <cstring>
#include <memory>

#include "audio_input.h"
#include "crc32.h"
#include "frame_codec.h"
#include "output_file.h"
#include "parallel.h"
#include "report.h"

namespace pelk {
namespace {

// One frame on its way from audio.read through a worker to the output. Places are reused, so
// produce and work set again what the last frame left behind.
struct EncodeSlot {
    std::vector<std::uint8_t> pcm;
    std::vector<std::uint8_t> coded;
    std::uint32_t frame = 0;
    std::uint32_t samples = 0;
    std::uint32_t pcm_crc = 0;
    std::string read_error;  // reported when the frame's turn comes, as the one-thread loop would
    bool verified = true;
};

// The codec objects of one thread, made before the threads start and not shared between them.
// Without verify, checker is null and decoded stays empty.
struct Worker {
    Worker(const TTA_info &info, const std::string &password, bool verify, std::size_t pcm_bytes)
        : encoder(info, password),
          checker(verify ? std::make_unique<FrameDecoder>(std::vector<std::uint8_t>{}, info, password) : nullptr),
          decoded(verify ? pcm_bytes + 4 : 0) {}
    FrameEncoder encoder;
    std::unique_ptr<FrameDecoder> checker;
    std::vector<std::uint8_t> decoded;
};

}  // namespace

// Codes layout.frame_count frames and writes them to out in order. table must already hold 4 bytes
// a frame, as consume stores into it without resizing; pcm_crcs gains one entry a frame when
// verify is set.
void encode_frames_parallel(AudioInput &audio, const TTA_info &info, const std::string &password, bool verify,
                            OutputFile &out, std::vector<std::uint8_t> &table, std::vector<std::uint32_t> &pcm_crcs,
                            Progress &progress) {
    const FrameLayout layout = FrameLayout::of(info);
    const std::uint32_t fb = info.channels * layout.sample_bytes;
    const std::size_t pcm_bytes = std::size_t{layout.frame_length} * fb;
    // A coded frame is rarely larger than its samples; the window reckons with twice.
    const WindowSize window = window_for(3 * pcm_bytes, worker_threads());
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned w = 0; w < window.workers; ++w)
        workers.push_back(std::make_unique<Worker>(info, password, verify, pcm_bytes));
    std::vector<EncodeSlot> slots(window.slots);
    std::uint64_t done = 0;

    auto produce = [&](std::uint32_t k, std::uint32_t place) {
        EncodeSlot &s = slots[place];
        s.frame = k;
        s.samples = layout.samples_in(k);
        s.read_error.clear();
        if (s.pcm.size() < pcm_bytes) s.pcm.resize(pcm_bytes);
        const std::uint32_t got = audio.read(s.pcm.data(), s.samples);
        if (got != s.samples) {
            // done still holds just the earlier frames' samples here: with 100000 declared, 46080
            // read before and 3920 got now, the message says 50000 of the 100000.
            s.read_error = "ends after " + std::to_string(done + got) + " of the " + std::to_string(info.sample_count) +
                           " samples its header declares (truncated?)";
            s.samples = 0;
        }
        done += got;
    };
    auto work = [&](unsigned w, std::uint32_t place) {
        EncodeSlot &s = slots[place];
        if (!s.read_error.empty()) return;
        Worker &worker = *workers[w];
        std::uint32_t size = 0;
        const std::uint8_t *frame = worker.encoder.encode(s.pcm.data(), s.samples, &size);
        // Copied into the slot, since this worker's encoder may take another frame before consume
        // writes this one.
        s.coded.assign(frame, frame + size);
        s.verified = true;
        if (worker.checker) {
            const std::size_t n = std::size_t{s.samples} * fb;
            // The count is compared first, so memcmp runs only when the decoder gave the whole
            // frame.
            s.verified = worker.checker->decode(s.frame, s.coded.data(), size, worker.decoded.data(), s.samples) == s.samples &&
                         std::memcmp(worker.decoded.data(), s.pcm.data(), n) == 0;
            s.pcm_crc = crc32(s.pcm.data(), n);
        }
    };
    std::uint64_t written = 0;
    auto consume = [&](std::uint32_t k, std::uint32_t place) {
        EncodeSlot &s = slots[place];
        // Tested before verified, which work does not set for a frame that was not read whole.
        if (!s.read_error.empty()) throw Failure(s.read_error);
        if (!s.verified)
            throw Failure("verification failed: frame " + std::to_string(k) +
                          " does not decode to its input; nothing was written");
        if (verify) pcm_crcs.push_back(s.pcm_crc);
        out.write(s.coded.data(), s.coded.size());
        // Entry k is the frame's coded size, stored at byte 4 * k: frame 3 fills bytes 12 to 15.
        store_le32(table.data() + 4 * std::size_t{k}, static_cast<std::uint32_t>(s.coded.size()));
        written += s.samples;
        progress.update(written);
    };
    run_window(layout.frame_count, window.slots, window.workers, produce, work, consume);
}

}  // namespace pelk
