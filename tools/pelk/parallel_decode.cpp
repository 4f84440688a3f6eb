// decode_frames on several threads: the same frames, checks and statuses as
// the one-thread loop, each frame on the worker's own decoder.
#include <tta/codec.h>

#include <cstring>
#include <memory>

#include "crc32.h"
#include "frame_codec.h"
#include "parallel.h"

namespace pelk {
namespace {

// What passes between the threads for one frame. run_window gives a place to one side at a time,
// so the fields need no lock of their own, and the buffers keep their size for the next frame put
// there.
struct DecodeSlot {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> pcm;
    std::uint32_t frame = 0;
    std::uint32_t samples = 0;
    FrameStatus status = FrameStatus::intact;
};

}  // namespace

DecodeOutcome decode_frames_parallel(InputStream &in, const StreamLayout &stream, const std::string &password,
                                     std::uint64_t start_sample, std::uint32_t stop, FrameSink &sink,
                                     Progress *progress) {
    DecodeOutcome outcome;
    const std::vector<std::uint8_t> image = header_image(stream);
    const std::uint32_t fb = stream.sample_frame_bytes();
    const std::size_t pcm_bytes = std::size_t{stream.layout.frame_length} * fb + 4;
    std::uint32_t largest = 0;
    for (std::uint32_t size : stream.frame_sizes) largest = std::max(largest, size);
    const WindowSize window = window_for(pcm_bytes + largest, worker_threads());

    std::vector<std::unique_ptr<FrameDecoder>> decoders;
    for (unsigned w = 0; w < window.workers; ++w)
        decoders.push_back(std::make_unique<FrameDecoder>(image, stream.info, password));
    std::vector<DecodeSlot> slots(window.slots);

    const std::uint32_t first = stream.frame_of_sample(start_sample);
    if (first > 0) decoders[0]->set_position(static_cast<std::uint32_t>(start_sample / stream.info.sample_rate));
    // A failed seek counts as the end of the input: the frames from first on come out as missing.
    bool ended = first > 0 && !in.seek(stream.frame_offset(first));
    std::uint64_t done = std::uint64_t{first} * stream.layout.frame_length;

    auto produce = [&](std::uint32_t item, std::uint32_t place) {
        DecodeSlot &s = slots[place];
        s.frame = first + item;
        s.samples = stream.layout.samples_in(s.frame);
        s.status = FrameStatus::intact;
        const std::uint32_t size = stream.frame_sizes[s.frame];
        if (!ended) {
            if (s.bytes.size() < size) s.bytes.resize(size);
            // A short read is final: this frame and the later ones are marked missing without
            // another read, while run_window still takes them through in order.
            if (in.read(s.bytes.data(), size) != size) ended = true;
        }
        if (ended) s.status = FrameStatus::missing;
    };
    auto work = [&](unsigned worker, std::uint32_t place) {
        DecodeSlot &s = slots[place];
        if (s.status != FrameStatus::intact) return;
        const std::uint32_t size = stream.frame_sizes[s.frame];
        if (s.pcm.size() < pcm_bytes) s.pcm.resize(pcm_bytes);
        // The last 4 bytes of a coded frame hold the CRC-32 of the bytes before them,
        // little-endian.
        if (crc32(s.bytes.data(), size - 4) != load_le32(s.bytes.data() + size - 4)) {
            s.status = FrameStatus::damaged;
            return;
        }
        try {
            if (decoders[worker]->decode(s.frame, s.bytes.data(), size, s.pcm.data(), s.samples) != s.samples)
                s.status = FrameStatus::damaged;
        } catch (const tta::tta_exception &e) {
            // A read error from the codec marks just this frame as damaged; other codes go back
            // through run_window and end the decode.
            if (e.code() != TTA_ERROR_READ) throw;
            s.status = FrameStatus::damaged;
        }
    };
    auto consume = [&](std::uint32_t, std::uint32_t place) {
        DecodeSlot &s = slots[place];
        // work leaves a missing frame before it sizes pcm, so the buffer may still be empty when
        // the zeros are written.
        if (s.pcm.size() < pcm_bytes) s.pcm.resize(pcm_bytes);
        if (s.status == FrameStatus::missing) {
            if (!outcome.missing_count) outcome.missing_from = s.frame;
            ++outcome.missing_count;
        }
        if (s.status == FrameStatus::damaged) outcome.damaged.push_back(s.frame);
        if (s.status != FrameStatus::intact) std::memset(s.pcm.data(), 0, std::size_t{s.samples} * fb);
        // As the one-thread loop: the first frame may start before start_sample.
        const std::uint64_t first_sample = std::uint64_t{s.frame} * stream.layout.frame_length;
        std::uint32_t skip = 0;
        // With frames of 1000 samples and start_sample 2500, frame 2 starts at 2000 and skip is
        // 500; frame 3 starts after the point and skip is 0. The cap at s.samples means a frame
        // wholly before the point gives the sink nothing.
        if (start_sample > first_sample) skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(start_sample - first_sample, s.samples));
        if (skip < s.samples) sink.frame(s.frame, s.pcm.data() + std::size_t{skip} * fb, s.samples - skip, s.status);
        done += s.samples;
        if (progress) progress->update(done);
    };
    // Compared first because the unsigned stop - first would wrap if stop lay before first.
    const std::uint32_t count = first < stop ? stop - first : 0;
    run_window(count, window.slots, window.workers, produce, work, consume);
    return outcome;
}

}  // namespace pelk
