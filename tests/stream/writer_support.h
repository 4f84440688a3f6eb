// Helpers of the writer suites: a memory sink for the C interface that can
// fail on cue, PCM of any format, and the reference stream of tta_encoder.
#ifndef STREAM_WRITER_SUPPORT_H
#define STREAM_WRITER_SUPPORT_H

#include <tta/codec.h>
#include <tta/tta.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_io.h"

namespace writer_test {

using bytes = std::vector<std::uint8_t>;

// A seekable sink over a vector; writes past fail_after bytes in total, and
// seeks once fail_seek is set, fail.
struct memory_sink {
    bytes data;
    std::uint64_t offset = 0;
    std::uint64_t fail_after = UINT64_MAX;
    std::uint64_t taken = 0;
    bool fail_seek = false;
    int writes_after_failure = 0;
    bool failed = false;

    tta_io io() const {
        tta_io io{};
        io.write = &memory_sink::write;
        io.seek = &memory_sink::seek;
        return io;
    }
    // The same with read, for a stream of unknown length.
    tta_io io_with_read() const {
        tta_io io = this->io();
        io.read = &memory_sink::read;
        return io;
    }
    static std::int64_t read(void *user, void *buffer, size_t size) {
        auto &s = *static_cast<memory_sink *>(user);
        const std::size_t n = s.offset < s.data.size() ? std::min<std::size_t>(size, s.data.size() - s.offset) : 0;
        if (n) std::memcpy(buffer, s.data.data() + s.offset, n);
        s.offset += n;
        return static_cast<std::int64_t>(n);
    }
    static int write(void *user, const void *data, size_t size) {
        auto &s = *static_cast<memory_sink *>(user);
        if (s.failed) ++s.writes_after_failure;
        if (s.taken + size > s.fail_after) {
            s.failed = true;
            return -1;
        }
        s.taken += size;
        if (s.data.size() < s.offset + size) s.data.resize(static_cast<std::size_t>(s.offset + size));
        std::memcpy(s.data.data() + s.offset, data, size);
        s.offset += size;
        return 0;
    }
    static int seek(void *user, uint64_t offset) {
        auto &s = *static_cast<memory_sink *>(user);
        if (s.fail_seek) return -1;
        s.offset = offset;
        return 0;
    }
};

inline std::uint32_t sample_bytes_of(const tta_format &f) { return (f.bits_per_sample + 7) / 8; }
inline std::size_t frame_bytes_of(const tta_format &f) { return f.channels * sample_bytes_of(f); }

// A sine per channel with noise, full scale now and then, so that the
// codes range from a few bits to long ones.
inline bytes make_pcm(const tta_format &f, std::uint32_t seed = 7) {
    const std::uint32_t sb = sample_bytes_of(f);
    const std::int32_t top = (std::int32_t{1} << (f.bits_per_sample - 1)) - 1;
    bytes out;
    out.reserve(std::size_t{f.sample_count} * frame_bytes_of(f));
    std::uint32_t state = seed;
    for (std::uint32_t i = 0; i < f.sample_count; ++i)
        for (std::uint32_t c = 0; c < f.channels; ++c) {
            state = state * 1664525u + 1013904223u;
            std::int32_t v = static_cast<std::int32_t>((i * (c + 3) * 37u) % 2000u) * (top / 4000) +
                             static_cast<std::int32_t>(state >> 24) - 128;
            if ((state >> 8) % 997 == 0) v = (state & 1) ? top : -top - 1;
            if (v > top) v = top;
            if (v < -top - 1) v = -top - 1;
            for (std::uint32_t b = 0; b < sb; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    return out;
}

// What tta_encoder writes for this input, in one call.
inline bytes reference_stream(const tta_format &f, const bytes &pcm, const std::string &password = "",
                              std::uint64_t start = 0) {
    test_support::memory_io sink(bytes(static_cast<std::size_t>(start)));
    tta::tta_encoder encoder(sink.io());
    if (!password.empty()) encoder.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    TTA_info info{};
    info.stream_format = password.empty() ? 1 : 2;
    info.channels = f.channels;
    info.bits_per_sample = f.bits_per_sample;
    info.sample_rate = f.sample_rate;
    info.sample_count = f.sample_count;
    encoder.init_set_info(&info, start);
    bytes copy = pcm;
    if (!copy.empty()) encoder.process_stream(copy.data(), static_cast<std::uint32_t>(copy.size()));
    encoder.finalize();
    return sink.data;
}

struct write_options {
    std::string password;
    unsigned threads = 1;
    bool verify = false;
    std::size_t call_frames = 0;  // sample frames a call (0: all at once)
    bool as_s32 = false;
    bool unknown_length = false;  // the writer is not told sample_count
};

// The C writer's stream for this input; status gets the first failure.
inline bytes written_stream(const tta_format &f, const bytes &pcm, const write_options &o,
                            tta_status *status = nullptr, memory_sink *sink_out = nullptr) {
    memory_sink local;
    memory_sink &sink = sink_out ? *sink_out : local;
    const tta_io io = o.unknown_length ? sink.io_with_read() : sink.io();
    tta_writer *w = nullptr;
    tta_format told = f;
    if (o.unknown_length) told.sample_count = TTA_SAMPLE_COUNT_UNKNOWN;
    tta_status st = tta_writer_open(&w, &io, &sink, &told);
    if (st == TTA_OK && !o.password.empty()) st = tta_writer_set_password(w, o.password.data(), o.password.size());
    if (st == TTA_OK) st = tta_writer_set_threads(w, o.threads);
    if (st == TTA_OK) st = tta_writer_set_verify(w, o.verify);
    const std::size_t fb = frame_bytes_of(f);
    const std::uint32_t sb = sample_bytes_of(f);
    const std::size_t total = fb ? pcm.size() / fb : 0;
    for (std::size_t at = 0; st == TTA_OK && at < total;) {
        const std::size_t n = o.call_frames ? std::min(o.call_frames, total - at) : total - at;
        if (o.as_s32) {
            std::vector<std::int32_t> values(n * f.channels);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::uint8_t *p = pcm.data() + at * fb + i * sb;
                std::uint32_t u = p[0] | (p[1] << 8) | (sb == 3 ? p[2] << 16 : 0);
                const unsigned shift = 32 - 8 * sb;
                values[i] = static_cast<std::int32_t>(u << shift) >> shift;
            }
            st = tta_writer_write_s32(w, values.data(), n);
        } else {
            st = tta_writer_write_pcm(w, pcm.data() + at * fb, n);
        }
        at += n;
    }
    if (st == TTA_OK) st = tta_writer_finish(w);
    tta_writer_close(w);
    if (status) *status = st;
    return sink.data;
}

}  // namespace writer_test

#endif  // STREAM_WRITER_SUPPORT_H
