// Every read_bytes, write_bytes and seek_to failing at every call index of
// a small encode and decode: the documented code every time, nothing
// crashes or leaks (the sanitizer build watches), nothing written after a
// failed write, and what was decoded before a failure is exact.
#include <gtest/gtest.h>

#include "hostile_support.h"

namespace {

using namespace hostile;

// Stereo 16-bit at 490 Hz with loud noise: about 10 KB, so the encoder
// hands over two full buffers and a remainder, and the decoder refills
// three times.
const TTA_info stream_info{1, 2, 16, 490, 3000};

const bytes &pcm() {
    static const bytes p = make_pcm(2, 16, 3000, 5, 12);
    return p;
}

struct encode_run {
    int error = 0;
    bytes written;
    int writes = 0, seeks = 0, writes_after_failure = 0;
};

encode_run run_encoder(std::uint64_t start, int fail_write_at, std::int32_t write_failure, int fail_seek_at) {
    memory_io out;
    out.fail_write_at = fail_write_at;
    out.write_failure = write_failure;
    out.fail_seek_at = fail_seek_at;
    encode_run r;
    r.error = error_of([&] {
        tta::tta_encoder encoder(out.io());
        TTA_info info = stream_info;
        encoder.init_set_info(&info, start);
        const bytes &p = pcm();
        for (std::size_t at = 0; at < p.size(); at += 4 * 700)
            encoder.process_stream(const_cast<std::uint8_t *>(p.data() + at),
                                   static_cast<std::uint32_t>(std::min<std::size_t>(4 * 700, p.size() - at)));
        encoder.finalize();
    });
    r.written = out.data;
    r.writes = out.writes();
    r.seeks = out.seek_calls();
    r.writes_after_failure = out.writes_after_failure;
    return r;
}

TEST(CallbackFaults, EveryWriteFailing) {
    for (std::uint64_t start : {0u, 1000u}) {
        const encode_run good = run_encoder(start, -1, 0, -1);
        ASSERT_EQ(good.error, 0);
        ASSERT_GE(good.writes, 3);
        int faults = 0;
        for (int at = 0; at < good.writes; ++at) {
            for (std::int32_t answer : {0, -1, 1, 5119, 5121}) {
                const encode_run r = run_encoder(start, at, answer, -1);
                ++faults;
                EXPECT_EQ(r.error, TTA_ERROR_WRITE) << "write " << at << " answering " << answer;
                // The encoder stops at the failed write; its pending bytes
                // never follow, not even from its destructor.
                EXPECT_EQ(r.writes, at + 1) << "write " << at;
                EXPECT_EQ(r.writes_after_failure, 0);
                // What reached the output before is the stream's own bytes,
                // but for the seek table, which is still zero.
                ASSERT_LE(r.written.size(), good.written.size());
                bytes expected(good.written.begin(), good.written.begin() + static_cast<std::ptrdiff_t>(r.written.size()));
                const std::size_t table = start + 22;
                for (std::size_t i = table; i < table + 4 * (6 + 1) && i < expected.size(); ++i) expected[i] = 0;
                EXPECT_EQ(r.written, expected) << "write " << at << " answering " << answer;
            }
        }
        RecordProperty(start ? "write_faults_at_1000" : "write_faults", faults);
    }
}

TEST(CallbackFaults, EverySeekFailing) {
    const encode_run good = run_encoder(1000, -1, 0, -1);
    ASSERT_EQ(good.seeks, 2);  // to the start, then back to the seek table
    for (int at = 0; at < good.seeks; ++at) {
        const encode_run r = run_encoder(1000, -1, 0, at);
        EXPECT_EQ(r.error, TTA_ERROR_SEEK) << "seek " << at;
        if (at == 0) {
            EXPECT_EQ(r.writes, 0);  // the header never went out
        } else {
            // Everything but the seek table's sizes is there.
            ASSERT_EQ(r.written.size(), good.written.size());
            const std::ptrdiff_t frames_at = 1000 + 22 + 4 * (6 + 1);  // six frames
            EXPECT_TRUE(std::equal(r.written.begin() + frames_at, r.written.end(), good.written.begin() + frames_at));
            EXPECT_TRUE(all_zero(bytes(r.written.begin() + 1022, r.written.begin() + frames_at)));
        }
    }
}

// The stream the decoding faults read, and its PCM frame by frame.
const bytes &stream() {
    static const bytes s = run_encoder(0, -1, 0, -1).written;
    return s;
}

// Opens, decodes to the end, seeks to frames 1 and 0 and decodes again,
// and resynchronises past a damaged frame; counts every callback.
struct decode_run {
    int error = 0;
    std::vector<bytes> calls;
    int reads = 0, seeks = 0;
};

decode_run run_decoder(const bytes &data, int fail_read_at, std::int32_t read_failure, int fail_seek_at) {
    memory_io source(data);
    source.fail_read_at = fail_read_at;
    source.read_failure = read_failure;
    source.fail_seek_at = fail_seek_at;
    decode_run r;
    r.error = error_of([&] {
        tta::tta_decoder decoder(source.io());
        TTA_info info{};
        decoder.init_get_info(&info, 0);
        bytes area(4 * frame_length_of(info.sample_rate));
        auto to_end = [&] {
            for (std::int32_t n; (n = decoder.process_stream(area.data(), static_cast<std::uint32_t>(area.size()))) > 0;)
                r.calls.emplace_back(area.begin(), area.begin() + 4 * n);
        };
        to_end();
        std::uint32_t reached = 0;
        decoder.set_position(2, &reached);
        to_end();
        decoder.set_position(0, &reached);
        to_end();
    });
    r.reads = source.reads();
    r.seeks = source.seek_calls();
    return r;
}

void expect_prefix(const decode_run &r, const decode_run &good, const std::string &where) {
    ASSERT_LE(r.calls.size(), good.calls.size()) << where;
    for (std::size_t k = 0; k < r.calls.size(); ++k) EXPECT_EQ(r.calls[k], good.calls[k]) << where << " call " << k;
}

TEST(CallbackFaults, EveryReadAndSeekFailingWhileDecoding) {
    bytes damaged = stream();
    damaged[stream().size() / 2] ^= 0x10;  // a frame in the middle, to make it resynchronise
    int faults = 0;
    for (const bytes *data : {&stream(), static_cast<const bytes *>(&damaged)}) {
        const decode_run good = run_decoder(*data, -1, 0, -1);
        ASSERT_EQ(good.error, 0);
        ASSERT_GE(good.reads, 4);
        ASSERT_GE(good.seeks, 2);
        for (int at = 0; at < good.reads; ++at) {
            for (std::int32_t answer : {0, -1, -5120}) {
                const decode_run r = run_decoder(*data, at, answer, -1);
                ++faults;
                EXPECT_EQ(r.error, TTA_ERROR_READ) << "read " << at;
                expect_prefix(r, good, "read " + std::to_string(at));
            }
        }
        for (int at = 0; at < good.seeks; ++at) {
            const decode_run r = run_decoder(*data, -1, 0, at);
            ++faults;
            EXPECT_EQ(r.error, TTA_ERROR_SEEK) << "seek " << at;
            expect_prefix(r, good, "seek " + std::to_string(at));
        }
    }
    RecordProperty("decode_faults", faults);
}

// A source that answers every 5120-byte request with a few bytes: the
// reader takes the rest of its buffer as it stands, so frames come out
// silenced or exact, never anything else, and decoding ends.
TEST(CallbackFaults, ShortReads) {
    for (std::uint32_t chunk : {1u, 30u, 100u, 4096u, 5119u}) {
        memory_io source(stream());
        source.read_chunk = chunk;
        const decoded d = decode_by_frames(source);
        if (d.open_error) {
            EXPECT_TRUE(d.open_error == TTA_ERROR_FORMAT || d.open_error == TTA_ERROR_FILE ||
                        d.open_error == TTA_ERROR_READ)
                << chunk;
            continue;
        }
        EXPECT_TRUE(d.error == 0 || d.error == TTA_ERROR_READ) << chunk << ": " << d.error;
        for (std::size_t k = 0; k < d.calls.size(); ++k) {
            const bytes want = frame_pcm(pcm(), 4, frame_length_of(stream_info.sample_rate), k);
            EXPECT_TRUE(d.calls[k] == want || all_zero(d.calls[k])) << chunk << " frame " << k;
        }
    }
}

}  // namespace
