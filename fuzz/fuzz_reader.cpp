// Target: the C interface's reader over fuzzed bytes, decoded once on the
// caller's thread and once on four workers, with fuzzed call sizes, seeks
// and settings, then checked without decoding. The two runs must agree
// sample for sample, and a check with the reads that ran straight through.
//
// Input: flags, call size (u16), seek count (u8, at most 4) and the seeks'
// targets (u32 each), password length (u8) and bytes, then the stream.
//   flags bit 0: set the password; bit 1: pad missing frames; bit 2: damage
//   as an error; bit 3: 32-bit integers instead of PCM; bit 4: read through
//   callbacks that cannot seek and know no size.
#include <tta/tta.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {

struct callback_source {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
    static std::int64_t read(void *user, void *buffer, std::size_t n) {
        auto *s = static_cast<callback_source *>(user);
        const std::size_t take = std::min(n, s->size - s->at);
        std::memcpy(buffer, s->data + s->at, take);
        s->at += take;
        return static_cast<std::int64_t>(take);
    }
};

struct run_result {
    tta_status open = TTA_OK;
    std::vector<std::uint8_t> out;
    std::vector<tta_status> statuses;
    std::uint64_t damaged = 0, reports = 0, missing = 0;
};

void count_report(void *user, const tta_damage *) { ++*static_cast<std::uint64_t *>(user); }

run_result run(const std::uint8_t *stream, std::size_t size, unsigned threads, std::uint8_t flags, std::size_t call,
               const std::vector<std::uint32_t> &seeks, const fuzz::bytes &password) {
    run_result r;
    tta_reader *reader = nullptr;
    callback_source source{stream, size};
    tta_io io{};
    io.read = &callback_source::read;
    r.open = (flags & 16u) ? tta_reader_open(&reader, &io, &source) : tta_reader_open_memory(&reader, stream, size);
    if (r.open != TTA_OK) {
        if (reader) fuzz::violated("a failed open left a reader");
        return r;
    }
    tta_stream_info info{};
    tta_reader_info(reader, &info);
    if (info.format.channels < 1 || info.format.channels > 6) fuzz::violated("reader opened a bad channel count");
    if (flags & 1u) tta_reader_set_password(reader, password.data(), password.size());
    if (tta_reader_set_threads(reader, threads) != TTA_OK) fuzz::violated("threads could not be set");
    tta_reader_set_pad_missing(reader, flags & 2u);
    tta_reader_set_damage_is_error(reader, flags & 4u);
    tta_reader_set_damage_callback(reader, &count_report, &r.reports);
    const bool s32 = flags & 8u;
    const std::size_t frame_bytes = info.format.channels * (s32 ? 4u : info.sample_bytes);
    std::vector<std::uint8_t> area(call * frame_bytes);
    std::size_t next_seek = 0;
    std::uint64_t delivered = 0;
    bool ended = false;
    for (int calls = 0; calls < 100000; ++calls) {
        if (next_seek < seeks.size() && calls % 3 == 1) {
            const tta_status s = tta_reader_seek(reader, seeks[next_seek++] % (std::uint64_t{info.format.sample_count} + 2));
            r.statuses.push_back(s);
        }
        std::size_t got = 0;
        const tta_status s = s32 ? tta_reader_read_s32(reader, reinterpret_cast<std::int32_t *>(area.data()), call, &got)
                                 : tta_reader_read_pcm(reader, area.data(), area.size(), &got);
        if (got > call) fuzz::violated("a read delivered more than asked");
        delivered += got;
        if (tta_reader_position(reader) > info.format.sample_count) fuzz::violated("position past the end");
        r.out.insert(r.out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(got * frame_bytes));
        r.statuses.push_back(s);
        if (s != TTA_OK && s != TTA_E_DAMAGED_FRAME) break;
        if (s == TTA_OK && got == 0 && next_seek >= seeks.size()) {
            ended = true;
            break;
        }
    }
    // Without padding, at most one value per bit of input comes out.
    if (!(flags & 2u) && seeks.empty() && delivered * info.format.channels > 8ull * size)
        fuzz::violated("more values delivered than the input has bits");
    r.damaged = tta_reader_damaged_frames(reader);
    r.missing = tta_reader_missing_samples(reader);
    if (r.damaged != r.reports) fuzz::violated("damage count and reports differ");
    tta_reader_close(reader);
    // The same stream checked without decoding: it passes what reads delivered
    // (when they ran straight through) and reports the same damage.
    if (flags & 16u) return r;
    tta_reader_open_memory(&reader, stream, size);
    if (tta_reader_set_threads(reader, threads) != TTA_OK) fuzz::violated("threads could not be set");
    tta_reader_set_pad_missing(reader, flags & 2u);
    std::uint64_t checked = 0, passed = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        const tta_status s = tta_reader_check(reader, call, &passed);
        if (passed > call) fuzz::violated("a check passed more than asked");
        checked += passed;
        r.statuses.push_back(s);
        if (s != TTA_OK || passed == 0) break;
    }
    const bool straight = ended && seeks.empty() && !(flags & 4u) && (!info.keyed || (flags & 1u));
    if (straight && (checked != delivered || tta_reader_damaged_frames(reader) != r.damaged))
        fuzz::violated("a check and a read disagree");
    tta_reader_close(reader);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::cursor in{data, size};
    const std::uint8_t flags = in.u8();
    const std::size_t call = (in.u16() % 6000) + 1;
    std::vector<std::uint32_t> seeks(in.u8() % 5);
    for (std::uint32_t &s : seeks) s = in.u32();
    fuzz::bytes password(in.u8() % 32);
    for (std::uint8_t &b : password) b = in.u8();
    const run_result one = run(in.rest(), in.left(), 1, flags, call, seeks, password);
    const run_result four = run(in.rest(), in.left(), 4, flags, call, seeks, password);
    if (one.open != four.open || one.out != four.out || one.statuses != four.statuses || one.damaged != four.damaged ||
        one.missing != four.missing)
        fuzz::violated("one thread and four threads disagree");
    return 0;
}
