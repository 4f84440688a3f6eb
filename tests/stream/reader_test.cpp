// The C interface's reader: the same samples for every thread count and call
// size, exact seeking, damaged frames silenced alone and reported, one code
// per header problem, truncated inputs ended (or padded on request), and
// memory that follows the input rather than the header.
#include <tta/tta.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec_test_support.h"
#include "io/source_io.h"

namespace {

using codec_test::bytes;

// Two sizes are easily mixed up here: frame_bytes is the size of one sample frame, a sample of
// each channel, while frame_length is the number of sample frames in one coded frame. For 2
// channels of 16 bits at 1000 Hz they are 4 and 1044.
struct material {
    TTA_info info;
    bytes pcm;
    bytes stream;
    std::uint32_t frame_bytes() const { return info.channels * codec_test::sample_bytes_of(info); }
    std::uint32_t frame_length() const { return codec_test::frame_length_of(info); }
};

// A few frames of the given shape at a low rate (1044-sample frames), so
// that a stream of several frames stays small.
material make_material(std::uint32_t channels, std::uint32_t bits, std::uint32_t samples, std::uint32_t rate = 1000,
                       codec_test::waveform kind = codec_test::waveform::noise, const codec_test::password &pw = {}) {
    material m;
    // The first field is the stream format: 2 for a stream with a password, 1 for a plain one. The
    // frame length follows from the rate: 256 * 1000 / 245 gives 1044, and a rate of 1 gives
    // frames of a single sample.
    m.info = TTA_info{pw.set ? 2u : 1u, channels, bits, rate, samples};
    // The last argument is the signal's seed, taken from the shape: 2 channels of 16 bits give 30.
    // The same shape thus gives the same samples on each run.
    m.pcm = codec_test::pack_pcm(codec_test::make_signal(kind, channels, bits, samples, channels * 7 + bits),
                                 codec_test::sample_bytes_of(m.info));
    m.stream = codec_test::encode_stream(m.info, m.pcm, pw);
    return m;
}

// Owns one reader, which a test opens through &r.r and the destructor closes, whichever way the
// test ends. A failed open has to leave r null, and closing null has to do nothing. It must not be
// copied, as both copies would close the same handle.
struct reader_ptr {
    tta_reader *r = nullptr;
    ~reader_ptr() { tta_reader_close(r); }
    tta_reader *operator->() const { return r; }
    operator tta_reader *() const { return r; }
};

// Gathers damage reports in the order they come. record has the plain function form the C
// interface takes, finds its log through the user pointer, and copies the report, so nothing
// depends on the pointed-to data after the callback returns.
struct damage_log {
    std::vector<tta_damage> reports;
    static void record(void *user, const tta_damage *d) { static_cast<damage_log *>(user)->reports.push_back(*d); }
};

// Reads to the end in calls of `call` sample frames (0: the whole stream at once).
bytes read_all(tta_reader *r, std::size_t call, std::uint32_t frame_bytes, tta_status *last = nullptr) {
    bytes out;
    tta_stream_info info{};
    tta_reader_info(r, &info);
    // For call 0 the area holds one sample frame more than the header claims, so a reader that
    // delivered too many would show it in the result. The count is widened before the + 1, which
    // would wrap to 0 at 0xFFFFFFFF.
    const std::size_t per_call = call ? call : std::size_t{info.format.sample_count} + 1;
    bytes area(per_call * frame_bytes);
    for (;;) {
        std::size_t got = 0;
        const tta_status status = tta_reader_read_pcm(r, area.data(), area.size(), &got);
        // What a call delivered is kept before its status is looked at, because a failing read may
        // still have handed out the frames in front of the failure.
        out.insert(out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(got * frame_bytes));
        if (last) *last = status;
        // A read of no samples with TTA_OK is the end of the stream, so a stream takes one more
        // call than its samples need. The status of that final call is what last holds.
        if (status != TTA_OK || got == 0) break;
    }
    return out;
}

std::vector<unsigned> thread_counts() {
    // 0 is passed as a setting of its own beside the counts 1 to 8. The machine's own count is
    // added when it is above 8; a lower one is in the list already, and an unknown one is reported
    // as 0.
    std::vector<unsigned> counts = {1, 2, 3, 4, 5, 6, 7, 8, 0};
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores > 8) counts.push_back(cores);
    return counts;
}

TEST(Reader, SameSamplesForEveryThreadCount) {
    for (std::uint32_t channels : {1u, 2u, 6u}) {
        for (std::uint32_t bits : {16u, 24u}) {
            // 20 full frames and a last one of 17 samples, so that the threads have enough frames
            // to share and the short frame at the end has to come out last and at its own length.
            const material m = make_material(channels, bits, 20 * 1044 + 17);
            for (unsigned threads : thread_counts()) {
                reader_ptr r;
                ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
                ASSERT_EQ(tta_reader_set_threads(r, threads), TTA_OK);
                // 4096 is no multiple of 1044, so calls end inside frames and the next one has to
                // go on from the middle of a frame already decoded.
                const bytes got = read_all(r, 4096, m.frame_bytes());
                ASSERT_EQ(got, m.pcm) << channels << " channels, " << bits << " bits, " << threads << " threads";
                EXPECT_EQ(tta_reader_position(r), m.info.sample_count);
                EXPECT_EQ(tta_reader_damaged_frames(r), 0u);
            }
            // The same values as 32-bit integers.
            reader_ptr r;
            ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
            tta_reader_set_threads(r, 3);
            // The 32-bit samples are taken in one call for the whole stream, then packed to bytes
            // again, so that both kinds of read are compared with the same PCM.
            std::vector<std::int32_t> values(std::size_t{m.info.sample_count} * channels);
            std::size_t got = 0;
            ASSERT_EQ(tta_reader_read_s32(r, values.data(), m.info.sample_count, &got), TTA_OK);
            ASSERT_EQ(got, m.info.sample_count);
            EXPECT_EQ(codec_test::pack_pcm(values, codec_test::sample_bytes_of(m.info)), m.pcm);
        }
    }
}

TEST(Reader, OneHertzStreamOfTinyFramesIsTheSameWithThreads) {
    // One sample per frame: many frames go to a worker together.
    const material m = make_material(2, 16, 150000, 1, codec_test::waveform::sine);
    for (unsigned threads : {1u, 4u}) {
        reader_ptr r;
        ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
        tta_stream_info info{};
        tta_reader_info(r, &info);
        // At 1 Hz the frame length is 256 / 245, rounded down to 1. If it were not, the stream
        // would have fewer frames and the test would miss its point, so it stops here.
        ASSERT_EQ(info.frame_length, 1u);
        ASSERT_EQ(info.frame_count, 150000u);
        tta_reader_set_threads(r, threads);
        EXPECT_EQ(read_all(r, 5000, m.frame_bytes()), m.pcm) << threads;
    }
}

TEST(Reader, SeeksToExactSamples) {
    const material m = make_material(2, 24, 9 * 1044 + 500);
    const std::uint32_t fl = m.frame_length();
    std::vector<std::uint64_t> targets;
    for (std::uint32_t frame : {0u, 1u, 4u, 9u}) {
        // For each chosen frame the first, middle and last sample are targets. Frame 4 gives 4176,
        // 4698 and 5219; the short frame 9 gives 9396, 9646 and 9895, the last sample of the
        // stream.
        const std::uint64_t first = std::uint64_t{frame} * fl;
        const std::uint64_t length = frame == 9 ? 500 : fl;
        for (std::uint64_t t : {first, first + length / 2, first + length - 1}) targets.push_back(t);
    }
    for (unsigned threads : {1u, 3u}) {
        reader_ptr r;
        ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
        tta_reader_set_threads(r, threads);
        // Backwards and forwards, with reads in between.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < targets.size(); ++i) {
                // The second pass takes the targets from the last to the first, so most seeks
                // there go back behind what has been read.
                const std::uint64_t t = pass ? targets[targets.size() - 1 - i] : targets[i];
                ASSERT_EQ(tta_reader_seek(r, t), TTA_OK);
                EXPECT_EQ(tta_reader_position(r), t);
                // 1500 samples are more than a frame, so a read not cut by the end of the stream
                // goes over at least one frame boundary after the seek.
                bytes area(std::size_t{1500} * m.frame_bytes());
                std::size_t got = 0;
                ASSERT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_OK);
                // Near the end fewer samples are left than asked for: from 9396 there are 500,
                // from 9895 there is one.
                const std::size_t expect = static_cast<std::size_t>(std::min<std::uint64_t>(1500, m.info.sample_count - t));
                ASSERT_EQ(got, expect) << t;
                EXPECT_EQ(0, std::memcmp(area.data(), m.pcm.data() + t * m.frame_bytes(), got * m.frame_bytes())) << t;
                EXPECT_EQ(tta_reader_position(r), t + got);
            }
        }
        // The end is a place to seek to; past it is not.
        ASSERT_EQ(tta_reader_seek(r, m.info.sample_count), TTA_OK);
        std::uint8_t area[64];
        // Set to 1 so that the 0 expected below must have been written by the call.
        std::size_t got = 1;
        EXPECT_EQ(tta_reader_read_pcm(r, area, sizeof area, &got), TTA_OK);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(tta_reader_seek(r, m.info.sample_count + 1), TTA_E_OUT_OF_RANGE);
        // And back to the start after the end.
        ASSERT_EQ(tta_reader_seek(r, 0), TTA_OK);
        EXPECT_EQ(read_all(r, 777, m.frame_bytes()), m.pcm);
    }
}

// A bit flipped in the middle of frame k's coded bytes.
bytes with_damaged_frame(const bytes &stream, std::uint32_t k) {
    bytes out = stream;
    // Half the frame's coded size past its start keeps the flipped bit away from both ends of the
    // frame, so that its neighbours stay whole. The sizes come from the stream's own seek table.
    const std::size_t at = codec_test::frame_offset(stream, k) + codec_test::frame_sizes_of(stream)[k] / 2;
    out[at] ^= 0x10;
    return out;
}

TEST(Reader, DamagedFrameAloneIsSilencedAndReported) {
    const material m = make_material(2, 16, 7 * 1044 + 300);
    const std::uint32_t fl = m.frame_length();
    const std::uint32_t frames = 8;
    for (std::uint32_t k = 0; k < frames; ++k) {
        const bytes damaged = with_damaged_frame(m.stream, k);
        bytes expected = m.pcm;
        // The bytes of PCM that frame k covers. The last frame has 300 samples, so the end is held
        // to the size of the PCM: for frame 7 the range is 29232 to 30432, where a full frame
        // would reach 33408.
        const std::size_t from = std::size_t{k} * fl * m.frame_bytes();
        const std::size_t to = std::min(expected.size(), from + std::size_t{fl} * m.frame_bytes());
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(from), expected.begin() + static_cast<std::ptrdiff_t>(to), 0);
        // A call of one sample frame spreads the damaged frame over many reads, 5120 takes in
        // several frames at once, and 0 takes the whole stream. The silence and the report must
        // not depend on it.
        for (std::size_t call : {std::size_t{1}, std::size_t{333}, std::size_t{5120}, std::size_t{0}}) {
            for (unsigned threads : {1u, 4u}) {
                reader_ptr r;
                ASSERT_EQ(tta_reader_open_memory(&r.r, damaged.data(), damaged.size()), TTA_OK);
                tta_reader_set_threads(r, threads);
                damage_log log;
                tta_reader_set_damage_callback(r, &damage_log::record, &log);
                const bytes got = read_all(r, call, m.frame_bytes());
                ASSERT_EQ(got, expected) << "frame " << k << ", calls of " << call << ", " << threads << " threads";
                // One report for the damaged frame, however many calls its silence is delivered
                // in.
                ASSERT_EQ(log.reports.size(), 1u);
                EXPECT_EQ(log.reports[0].frame, k);
                EXPECT_EQ(log.reports[0].first_sample, std::uint64_t{k} * fl);
                EXPECT_EQ(log.reports[0].sample_count, k == frames - 1 ? 300u : fl);
                EXPECT_EQ(log.reports[0].kind, TTA_DAMAGE_CRC);
                EXPECT_EQ(tta_reader_damaged_frames(r), 1u);
                // Silenced samples are delivered ones. They keep their place in the output, so
                // they count as damaged but not as missing.
                EXPECT_EQ(tta_reader_missing_samples(r), 0u);
            }
        }
    }
}

TEST(Reader, DamageAsErrorDeliversTheFramesBeforeItAndGoesOnAfter) {
    const material m = make_material(1, 16, 5 * 1044);
    const std::uint32_t fl = m.frame_length();
    const bytes damaged = with_damaged_frame(m.stream, 2);
    for (unsigned threads : {1u, 2u}) {
        reader_ptr r;
        ASSERT_EQ(tta_reader_open_memory(&r.r, damaged.data(), damaged.size()), TTA_OK);
        tta_reader_set_threads(r, threads);
        tta_reader_set_damage_is_error(r, 1);
        // Room for the whole stream, so that it is the damage in frame 2 that ends the call and
        // not a full area.
        bytes area(std::size_t{5} * fl * m.frame_bytes());
        std::size_t got = 0;
        EXPECT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_E_DAMAGED_FRAME);
        // The frames 0 and 1, 2088 samples, come with the error, and the caller has to use them
        // although the status is not TTA_OK.
        EXPECT_EQ(got, 2u * fl);
        EXPECT_EQ(0, std::memcmp(area.data(), m.pcm.data(), got * m.frame_bytes()));
        // The position is already behind the damaged frame, at 3132. The next read therefore goes
        // on with frame 3, and a caller that simply reads again does not meet the same error
        // twice.
        EXPECT_EQ(tta_reader_position(r), 3u * fl);
        ASSERT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_OK);
        EXPECT_EQ(got, 2u * fl);
        EXPECT_EQ(0, std::memcmp(area.data(), m.pcm.data() + std::size_t{3} * fl * m.frame_bytes(), got * m.frame_bytes()));
    }
}

// The seek table's CRC spoiled: the table is not used.
bytes with_spoiled_table(const bytes &stream) {
    bytes out = stream;
    // The table's CRC is the last four bytes before the first frame. Spoiling it leaves the sizes
    // and the frames untouched, so the samples can still be decoded in full.
    const std::size_t crc_at = codec_test::frame_offset(stream, 0) - 4;
    out[crc_at] ^= 0xFF;
    return out;
}

TEST(Reader, WithoutUsableTableFramesAreFoundByDecoding) {
    const material m = make_material(2, 24, 6 * 1044 + 10);
    const bytes plain = with_spoiled_table(m.stream);
    for (unsigned threads : {1u, 4u}) {
        reader_ptr r;
        ASSERT_EQ(tta_reader_open_memory(&r.r, plain.data(), plain.size()), TTA_OK);
        tta_stream_info info{};
        tta_reader_info(r, &info);
        EXPECT_EQ(info.seek_table_usable, 0);
        EXPECT_EQ(info.seek_table_crc_ok, 0);
        // A table whose CRC fails is not judged entry by entry, and without it the total size of
        // the frames is not known, so both are 0.
        EXPECT_EQ(info.implausible_sizes, 0u);
        EXPECT_EQ(info.frames_size, 0u);
        tta_reader_set_threads(r, threads);
        // Refused although sample 5 lies in the first frame. The refusal must leave the position
        // at 0, as the read below expects the stream from its start.
        EXPECT_EQ(tta_reader_seek(r, 5), TTA_E_NO_SEEK_TABLE);
        EXPECT_EQ(read_all(r, 1000, m.frame_bytes()), m.pcm);
        EXPECT_EQ(tta_reader_damaged_frames(r), 0u);
    }
}

TEST(Reader, WithoutUsableTableNothingAfterADamagedFrameCanBeFound) {
    const material m = make_material(2, 16, 6 * 1044 + 10);
    const std::uint32_t fl = m.frame_length();
    // Both faults are needed. With the table, frame 3 would be found by its offset; without it,
    // the end of a frame is known only by decoding it properly, which the damage in frame 2
    // prevents.
    const bytes damaged = with_spoiled_table(with_damaged_frame(m.stream, 2));
    for (int pad = 0; pad < 2; ++pad) {
        reader_ptr r;
        ASSERT_EQ(tta_reader_open_memory(&r.r, damaged.data(), damaged.size()), TTA_OK);
        tta_reader_set_pad_missing(r, pad);
        damage_log log;
        tta_reader_set_damage_callback(r, &damage_log::record, &log);
        const bytes got = read_all(r, 999, m.frame_bytes());
        bytes expected(m.pcm.begin(), m.pcm.begin() + std::size_t{2} * fl * m.frame_bytes());
        // Frame 2 is delivered as silence in both cases, as its place and length are known.
        // Without padding the output ends there, after 3 frames; with padding silence goes on to
        // the 6274 samples the header promises.
        expected.resize(pad ? m.pcm.size() : std::size_t{3} * fl * m.frame_bytes(), 0);
        ASSERT_EQ(got, expected) << pad;
        // At least two reports are made sure of before the entries 0 and 1 are looked at. The
        // exact number is compared further down.
        ASSERT_GE(log.reports.size(), 2u);
        EXPECT_EQ(log.reports[0].frame, 2u);
        EXPECT_EQ(log.reports[0].kind, TTA_DAMAGE_CRC);
        EXPECT_EQ(log.reports[1].frame, 3u);
        EXPECT_EQ(log.reports[1].kind, TTA_DAMAGE_UNREADABLE);
        // With padding, frame 2 and the four behind it, 3 to 6, are reported. Without it, frame 3
        // stands for the whole rest.
        EXPECT_EQ(log.reports.size(), pad ? 5u : 2u);  // with padding, every lost frame
        // Without padding 6274 - 3132 = 3142 samples are not delivered. Padded samples are
        // delivered and count as none missing.
        EXPECT_EQ(tta_reader_missing_samples(r), pad ? 0u : m.info.sample_count - 3u * fl);
    }
}

TEST(Reader, TableSizesTooSmallForTheirFramesMakeItUnusable) {
    const material m = make_material(2, 16, 3 * 1044);
    bytes lying = m.stream;
    // Frames 0 and 1 said to be 5 and 100 bytes: fewer than one bit per
    // value; the CRC of the table made to match.
    const std::vector<std::uint32_t> sizes = codec_test::frame_sizes_of(m.stream);
    std::vector<std::uint32_t> told = sizes;
    // A frame here has 1044 * 2 = 2088 values, which at one bit each need 261 bytes. 5 and 100 lie
    // below that.
    told[0] = 5;
    told[1] = 100;
    // The third frame is given the bytes taken from the other two, so the sum stays that of the
    // real table and it is the single sizes that give the table away.
    told[2] += sizes[0] - 5 + sizes[1] - 100;
    const bytes table = codec_test::seek_table_bytes(told);
    // The table starts right behind the 22 bytes of the header and keeps its length, so nothing
    // behind it moves.
    std::copy(table.begin(), table.end(), lying.begin() + 22);
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_memory(&r.r, lying.data(), lying.size()), TTA_OK);
    tta_stream_info info{};
    tta_reader_info(r, &info);
    EXPECT_EQ(info.seek_table_usable, 0);
    // The CRC can hold while the table is still unusable: these are two separate answers, and
    // callers have to look at the usable one before they seek.
    EXPECT_NE(info.seek_table_crc_ok, 0);
    EXPECT_EQ(info.implausible_sizes, 2u);
    tta_frame_entry entry{};
    // The entry is returned as the table tells it, with the plausible mark to judge it by. The
    // size is not corrected.
    ASSERT_EQ(tta_reader_frame(r, 1, &entry), TTA_OK);
    EXPECT_EQ(entry.size, 100u);
    EXPECT_EQ(entry.plausible, 0);
    ASSERT_EQ(tta_reader_frame(r, 2, &entry), TTA_OK);
    EXPECT_EQ(entry.plausible, 1);
    // The sizes are passed over and the frames found by decoding, so the samples come out right in
    // spite of the table.
    EXPECT_EQ(read_all(r, 4096, m.frame_bytes()), m.pcm);
}

TEST(Reader, FrameIndexGivesEveryFramesPlace) {
    // One sample past four full frames makes a fifth frame of a single sample, the shortest a last
    // frame can be.
    const material m = make_material(6, 24, 4 * 1044 + 1);
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
    tta_stream_info info{};
    ASSERT_EQ(tta_reader_info(r, &info), TTA_OK);
    ASSERT_EQ(info.frame_count, 5u);
    EXPECT_EQ(info.last_frame_length, 1u);
    EXPECT_EQ(info.header_offset, 0u);
    EXPECT_EQ(info.seek_table_offset, 22u);
    // The table has 4 bytes for each of the 5 frames and 4 for its own CRC, so the frames start at
    // 46.
    EXPECT_EQ(info.frames_offset, 22u + 4 * 6);
    EXPECT_EQ(info.trailing_offset, m.stream.size());
    EXPECT_EQ(info.trailing_size, 0u);
    EXPECT_NE(info.seek_table_crc_ok, 0);
    EXPECT_EQ(info.implausible_sizes, 0u);
    const std::vector<std::uint32_t> sizes = codec_test::frame_sizes_of(m.stream);
    for (std::uint32_t k = 0; k < 5; ++k) {
        // A fresh entry on each turn, so that a field the call left alone would show as 0 and not
        // as the value of the frame before.
        tta_frame_entry e{};
        ASSERT_EQ(tta_reader_frame(r, k, &e), TTA_OK);
        EXPECT_EQ(e.offset, codec_test::frame_offset(m.stream, k));
        EXPECT_EQ(e.size, sizes[k]);
        EXPECT_EQ(e.first_sample, std::uint64_t{k} * 1044);
        EXPECT_EQ(e.sample_count, k == 4 ? 1u : 1044u);
        EXPECT_EQ(e.plausible, 1);
    }
    tta_frame_entry e{};
    EXPECT_EQ(tta_reader_frame(r, 5, &e), TTA_E_OUT_OF_RANGE);

    // The frame that holds a sample: at a frame's first and last sample, the
    // one-sample last frame, and nothing from the end on.
    const struct {
        // Both sides of a boundary are asked for: 1043 is the last sample of frame 0 and 1044 the
        // first of frame 1. 4176 is the one sample of frame 4.
        std::uint64_t sample;
        std::uint32_t frame;
    } holding[] = {{0, 0}, {1043, 0}, {1044, 1}, {3 * 1044 + 5, 3}, {4 * 1044, 4}};
    for (const auto &h : holding) {
        // 99 is no frame of this stream, so a call that wrote nothing could not pass for the right
        // answer.
        std::uint32_t frame = 99;
        tta_frame_entry at{};
        ASSERT_EQ(tta_reader_frame_at(r, h.sample, &frame, &at), TTA_OK) << h.sample;
        EXPECT_EQ(frame, h.frame) << h.sample;
        EXPECT_EQ(at.first_sample, std::uint64_t{h.frame} * 1044) << h.sample;
        EXPECT_EQ(at.offset, codec_test::frame_offset(m.stream, h.frame)) << h.sample;
        // The entry is optional and the frame number is not, as the last check of this test shows
        // with the two the other way round.
        EXPECT_EQ(tta_reader_frame_at(r, h.sample, &frame, nullptr), TTA_OK);
    }
    std::uint32_t frame = 0;
    // Sample 4177 is the count itself, one past the last sample. Seeking there is allowed, but no
    // frame holds it.
    EXPECT_EQ(tta_reader_frame_at(r, 4 * 1044 + 1, &frame, &e), TTA_E_OUT_OF_RANGE);
    EXPECT_EQ(tta_reader_frame_at(r, 0, nullptr, &e), TTA_E_INVALID_ARGUMENT);
}

TEST(Reader, EveryHeaderProblemHasItsCode) {
    const material m = make_material(2, 16, 2000);
    // Puts a whole new header over the stream's first bytes, with a CRC that fits it. That way the
    // reader gets past the CRC check and has to object to the field itself.
    const auto with_header = [&](TTA_info info) {
        bytes s = m.stream;
        const bytes h = codec_test::header_bytes(info);
        std::copy(h.begin(), h.end(), s.begin());
        return s;
    };
    // An ID3v2 header of 10 bytes that claims a body of 20, so the tag takes 30 bytes in all.
    bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tag.resize(30, 0);
    bytes tagged = tag;
    tagged.insert(tagged.end(), m.stream.begin(), m.stream.end());
    bytes spoiled_header = m.stream;
    // A changed byte under the old CRC. This has to be reported as a CRC failure, whatever field
    // the byte belongs to.
    spoiled_header[12] ^= 1;
    struct bad_case {
        const char *name;
        bytes input;
        tta_status status;
    };
    // The rate 1 << 24 is the first for which 256 * rate is 2 to the 32nd and wraps to 0 in 32
    // bits. The 2000 samples make two frames, so the table is 8 bytes and its CRC 4: one case cuts
    // it after 5 bytes, another after 2 bytes of the CRC. "TT" may still become the magic and
    // counts as truncated, while "RIFF" can not.
    const bad_case cases[] = {
        {"empty", {}, TTA_E_TRUNCATED_HEADER},
        {"riff", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TTA_E_NOT_TTA},
        {"magic_cut", {'T', 'T'}, TTA_E_TRUNCATED_HEADER},
        {"header_cut", bytes(m.stream.begin(), m.stream.begin() + 15), TTA_E_TRUNCATED_HEADER},
        {"header_crc", spoiled_header, TTA_E_HEADER_CRC},
        {"format_3", with_header({3, 2, 16, 1000, 2000}), TTA_E_BAD_STREAM_FORMAT},
        {"channels_0", with_header({1, 0, 16, 1000, 2000}), TTA_E_BAD_CHANNELS},
        {"channels_7", with_header({1, 7, 16, 1000, 2000}), TTA_E_BAD_CHANNELS},
        {"bits_8", with_header({1, 2, 8, 1000, 2000}), TTA_E_BAD_BITS},
        {"bits_25", with_header({1, 2, 25, 1000, 2000}), TTA_E_BAD_BITS},
        {"rate_0", with_header({1, 2, 16, 0, 2000}), TTA_E_BAD_RATE},
        {"rate_wraps", with_header({1, 2, 16, 1u << 24, 2000}), TTA_E_BAD_RATE},
        {"table_cut", bytes(m.stream.begin(), m.stream.begin() + 22 + 5), TTA_E_SEEK_TABLE},
        {"table_crc_cut", bytes(m.stream.begin(), m.stream.begin() + 22 + 8 + 2), TTA_E_SEEK_TABLE},
        {"tag_past_end", bytes(tag.begin(), tag.begin() + 25), TTA_E_BAD_TAG},
        {"tag_head_cut", {'I', 'D', '3', 4, 0}, TTA_E_BAD_TAG},
        {"tag_then_riff", [&] { bytes b = tag; b.insert(b.end(), 30, 'x'); return b; }(), TTA_E_NOT_TTA},
    };
    for (const bad_case &c : cases) {
        reader_ptr r;
        EXPECT_EQ(tta_reader_open_memory(&r.r, c.input.data(), c.input.size()), c.status) << c.name;
        // A failed open leaves the pointer null, so there is nothing to close and the caller can
        // use the same pointer for the next try.
        EXPECT_EQ(r.r, nullptr) << c.name;
        // Each code these cases produce must have a text of its own in the library, not the one
        // for unknown codes.
        EXPECT_STRNE(tta_strerror(c.status), "unknown error");
    }
    // A tag in front is skipped and placed.
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_memory(&r.r, tagged.data(), tagged.size()), TTA_OK);
    tta_stream_info info{};
    tta_reader_info(r, &info);
    // The offsets count from the start of the input, so the header stands at 30, behind the tag.
    EXPECT_EQ(info.tag_size, 30u);
    EXPECT_EQ(info.header_offset, 30u);
    EXPECT_EQ(read_all(r, 500, m.frame_bytes()), m.pcm);
}

// A source through the callbacks that hands out a few bytes at a time.
struct trickle {
    const bytes *data;
    std::size_t at = 0;
    // 7 divides neither the 22 bytes of the header nor the 4 of a table entry, so the fields
    // arrive in pieces and the reader has to ask again until it has what it needs.
    std::size_t chunk = 7;
    static std::int64_t read(void *user, void *buffer, std::size_t size) {
        auto *t = static_cast<trickle *>(user);
        // The smallest of the request, the piece size and what is left. At the end that is 0,
        // which tells the reader that the input is over.
        const std::size_t n = std::min({size, t->chunk, t->data->size() - t->at});
        if (n) std::memcpy(buffer, t->data->data() + t->at, n);
        t->at += n;
        return static_cast<std::int64_t>(n);
    }
    static int seek(void *user, std::uint64_t offset) {
        auto *t = static_cast<trickle *>(user);
        // An offset equal to the size is accepted and makes the next read return 0. One past it is
        // a failure and leaves the place as it was.
        if (offset > t->data->size()) return -1;
        t->at = static_cast<std::size_t>(offset);
        return 0;
    }
    // The callbacks, as a pipe (no seek) or as a source that can seek.
    static tta_io io(bool seekable) {
        // The structure starts zeroed, so without a seek callback the pointer stays null. That is
        // how the library learns that the source can not go back.
        tta_io io{};
        io.read = &trickle::read;
        if (seekable) io.seek = &trickle::seek;
        return io;
    }
};

TEST(Reader, CallbackSourceWithShortReads) {
    const material m = make_material(2, 16, 5 * 1044 + 3);
    for (bool seekable : {false, true}) {
        for (bool with_table : {true, false}) {
            const bytes stream = with_table ? m.stream : with_spoiled_table(m.stream);
            trickle t{&stream};
            tta_io io{};
            io.read = &trickle::read;
            if (seekable) io.seek = &trickle::seek;
            reader_ptr r;
            ASSERT_EQ(tta_reader_open(&r.r, &io, &t), TTA_OK);
            tta_reader_set_threads(r, 2);
            EXPECT_EQ(read_all(r, 1234, m.frame_bytes()), m.pcm) << seekable << with_table;
            // Seeking needs both halves: a source that can move and a table that says where to. If
            // either is missing the code is the same.
            EXPECT_EQ(tta_reader_seek(r, 10), seekable && with_table ? TTA_OK : TTA_E_NO_SEEK_TABLE);
        }
    }
}

// The library's sources at places chosen as the tag code and the reader
// choose them: near one another (inside what was read ahead), back and
// forth, straight after reads of a read-ahead piece or more, up to the end
// and past it; the bytes are those there, whatever the source.
TEST(Reader, ReadsAtPlacesOfEverySourceGiveTheBytesThere) {
    // The bytes look random, so that a piece taken from the wrong place would not match by chance,
    // as it could with a constant or a short pattern.
    bytes data(700000);
    std::uint32_t x = 12345;
    for (auto &b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const std::string path = ::testing::TempDir() + "reader_places_test.bin";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    // 262144 is 256 KiB. Several places start where the one before ended, as 562184 + 7 = 562191,
    // others overlap or go back, some end exactly at 700000, and one asks for no bytes at all.
    const struct {
        std::uint64_t offset;
        std::size_t size;
    } places[] = {{0, 10},       {300, 10},     {10, 5000},    {699872, 128}, {699968, 32},  {0, 262144},
                  {262144, 40},  {262184, 300000}, {562184, 7}, {100, 1},     {562191, 137809}, {5, 300000},
                  {300005, 300000}, {262144, 0}, {699999, 1}, {0, 300000}, {0, 16}};
    // Pieces of 4099 bytes do not line up with sizes that are powers of two, so larger reads are
    // put together from uneven parts.
    trickle t{&data, 0, 4099};
    tta_io io{};
    io.read = &trickle::read;
    io.seek = &trickle::seek;
    {
    const struct {
        const char *name;
        std::unique_ptr<tta::byte_source> source;
    } sources[] = {{"callbacks", tta::callback_source(io, &t)},
                   {"memory", tta::memory_source(data.data(), data.size())},
                   {"file", tta::file_source(path.c_str())}};
    for (const auto &s : sources) {
        ASSERT_NE(s.source, nullptr) << s.name;
        for (const auto &p : places) {
            // Filled with 0xCC first, so that bytes a read claimed but did not deliver would
            // differ from the data.
            bytes got(p.size, 0xCC);
            ASSERT_EQ(s.source->read_at(p.offset, got.data(), p.size), TTA_OK) << s.name << " at " << p.offset;
            ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin() + static_cast<std::ptrdiff_t>(p.offset)))
                << s.name << " at " << p.offset;
        }
        bytes past(2);
        // One byte is there and one is not. The read fails as a whole and does not report a short
        // count, and the source must still serve the last byte afterwards.
        EXPECT_EQ(s.source->read_at(data.size() - 1, past.data(), 2), TTA_E_READ) << s.name;
        EXPECT_EQ(s.source->read_at(data.size() - 1, past.data(), 1), TTA_OK) << s.name;
        EXPECT_EQ(past[0], data.back()) << s.name;
    }
    }  // the file closed: Windows removes no open file
    std::remove(path.c_str());
}

// A leading ID3v2 tag of body bytes (a footer flag adds 10 more) before the rest.
bytes with_id3(std::uint32_t body, const bytes &rest, bool footer = false) {
    // The tag's size is written in four groups of 7 bits, the highest first: 300 gives 0, 0, 2 and
    // 44. The footer's 10 bytes are not part of that number, so a reader has to add them when the
    // flag 0x10 is set.
    bytes out = {'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0),
                 static_cast<std::uint8_t>(body >> 21 & 0x7F), static_cast<std::uint8_t>(body >> 14 & 0x7F),
                 static_cast<std::uint8_t>(body >> 7 & 0x7F), static_cast<std::uint8_t>(body & 0x7F)};
    out.resize(out.size() + body + (footer ? 10 : 0), 0);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(Reader, ProbeFindsTheHeaderAfterAnOptionalTag) {
    const material m = make_material(1, 16, 100);
    const bytes tta1 = {'T', 'T', 'A', '1'};
    bytes cut_tag = with_id3(300, {});
    // The tag claims 310 bytes with its header and the input ends after 100, so the place where
    // the stream would start does not exist.
    cut_tag.resize(100);
    const struct {
        const char *name;
        bytes input;
        tta_status expect;
    } cases[] = {
        {"stream", m.stream, TTA_OK},
        {"magic alone", tta1, TTA_OK},
        {"tagged stream", with_id3(300, m.stream), TTA_OK},
        {"tag with footer", with_id3(5, tta1, true), TTA_OK},
        {"empty", {}, TTA_E_NOT_TTA},
        {"WAV", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TTA_E_NOT_TTA},
        {"magic cut short", {'T', 'T', 'A'}, TTA_E_NOT_TTA},
        {"tag then other bytes", with_id3(20, {'f', 'L', 'a', 'C'}), TTA_E_NOT_TTA},
        {"tag then nothing", with_id3(20, {}), TTA_E_NOT_TTA},
        {"tag past the end", cut_tag, TTA_E_BAD_TAG},
    };
    for (const auto &c : cases) {
        // Each input goes through a pipe, through a source that can seek, and through a file, and
        // the answer must be the same for the three.
        for (bool seekable : {false, true}) {
            trickle t{&c.input};
            tta_io io{};
            io.read = &trickle::read;
            if (seekable) io.seek = &trickle::seek;
            EXPECT_EQ(tta_probe(&io, &t), c.expect) << c.name << (seekable ? ", seekable" : "");
        }
        const std::string path = ::testing::TempDir() + "reader_probe_test.bin";
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), f);
        std::fclose(f);
        EXPECT_EQ(tta_probe_path(path.c_str()), c.expect) << c.name << ", path";
        std::remove(path.c_str());
    }
    // A source that cannot go back loses no more than the tag and the magic.
    for (const bytes &input : {m.stream, with_id3(300, m.stream)}) {
        // Pieces of up to 1 MiB let the source hand over whatever is asked for. The place it
        // stands at afterwards then shows how much the probe asked for, not how much the source
        // gave.
        trickle t{&input, 0, 1 << 20};
        tta_io io{};
        io.read = &trickle::read;
        EXPECT_EQ(tta_probe(&io, &t), TTA_OK);
        // The difference of the sizes is the tag, so the bound is 10 bytes for the plain stream
        // and 320 for the one with a tag of 310.
        EXPECT_LE(t.at, input.size() - m.stream.size() + 10);
    }
    EXPECT_EQ(tta_probe_path("/no/such/file.tta"), TTA_E_OPEN);
    EXPECT_EQ(tta_probe(nullptr, nullptr), TTA_E_INVALID_ARGUMENT);
}

TEST(Reader, PathSource) {
    const material m = make_material(1, 24, 3000);
    const std::string path = ::testing::TempDir() + "reader_path_test.tta";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(m.stream.data(), 1, m.stream.size(), f);
    std::fclose(f);
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_path(&r.r, path.c_str()), TTA_OK);
    ASSERT_EQ(tta_reader_seek(r, 1500), TTA_OK);
    // 3 bytes to a sample frame, one channel of 24 bits, so sample 1500 starts at byte 4500.
    bytes rest(m.pcm.begin() + 1500 * 3, m.pcm.end());
    EXPECT_EQ(read_all(r, 100, m.frame_bytes()), rest);
    tta_reader_close(r.r);  // Windows removes no open file
    // Cleared because the destructor closes r as well, and the reader is gone by now.
    r.r = nullptr;
    std::remove(path.c_str());
    reader_ptr missing;
    // The file has just been removed, so the path is known to lead nowhere.
    EXPECT_EQ(tta_reader_open_path(&missing.r, path.c_str()), TTA_E_OPEN);
}

TEST(Reader, TruncatedInputEndsThereUnlessPaddingIsAsked) {
    const material m = make_material(2, 16, 6 * 1044);
    const std::uint32_t fl = m.frame_length();
    // Cut inside frame 3.
    const bytes cut(m.stream.begin(), m.stream.begin() + static_cast<std::ptrdiff_t>(codec_test::frame_offset(m.stream, 3) + 20));
    for (bool table : {true, false}) {
        // Spoiling the CRC after the cut is possible because the cut lies in frame 3, far behind
        // the table.
        const bytes input = table ? cut : with_spoiled_table(cut);
        for (int pad = 0; pad < 2; ++pad) {
            for (unsigned threads : {1u, 3u}) {
                reader_ptr r;
                ASSERT_EQ(tta_reader_open_memory(&r.r, input.data(), input.size()), TTA_OK);
                tta_reader_set_threads(r, threads);
                tta_reader_set_pad_missing(r, pad);
                damage_log log;
                tta_reader_set_damage_callback(r, &damage_log::record, &log);
                const bytes got = read_all(r, 1000, m.frame_bytes());
                bytes expected(m.pcm.begin(), m.pcm.begin() + std::size_t{3} * fl * m.frame_bytes());
                // Silence takes the place of the rest of the stream. None of frame 3 is delivered
                // as sound, although its first 20 bytes are there.
                if (pad) expected.resize(m.pcm.size(), 0);
                ASSERT_EQ(got, expected) << table << pad << threads;
                ASSERT_GE(log.reports.size(), 1u);
                EXPECT_EQ(log.reports[0].frame, 3u);
                EXPECT_EQ(log.reports[0].kind, TTA_DAMAGE_TRUNCATED);
                // With padding the frames 3, 4 and 5 are reported one by one. Without it the frame
                // the input ends in is the only one.
                EXPECT_EQ(log.reports.size(), pad ? 3u : 1u);
                EXPECT_EQ(tta_reader_missing_samples(r), pad ? 0u : 3u * fl);
                // Without padding the position stays at 3132, the end of what was delivered, and
                // does not jump to the count in the header.
                EXPECT_EQ(tta_reader_position(r), pad ? 6u * fl : 3u * fl);
            }
        }
    }
}

TEST(Reader, LyingHeadersCostNoMoreThanTheInput) {
    // Four billion one-sample frames claimed by a 40-byte input: the table is
    // cut short, found without reserving room for it.
    bytes lie = codec_test::header_bytes({1, 2, 16, 1, 0xFFFFFFFFu});
    lie.resize(lie.size() + 18, 0);
    reader_ptr r;
    EXPECT_EQ(tta_reader_open_memory(&r.r, lie.data(), lie.size()), TTA_E_SEEK_TABLE);
    // The same through callbacks that know no size: read until it ends.
    trickle t{&lie, 0, 4096};
    tta_io io{};
    io.read = &trickle::read;
    EXPECT_EQ(tta_reader_open(&r.r, &io, &t), TTA_E_SEEK_TABLE);

    // A usable table whose one frame claims a size far beyond the input, at
    // a rate whose single frame holds 4 billion samples: the frame is
    // truncated; nothing is delivered and nothing near its size is held.
    const std::uint32_t rate = 16777215u;  // 17,530,477-sample frames
    // 256 * 16777215 / 245 gives 17,530,477, and this rate is the highest for which the product
    // stays within 32 bits. Three such frames are 52,591,431 samples, which still fits the
    // header's count.
    const std::uint32_t length = tta::frame_length_of(rate);
    bytes big = codec_test::header_bytes({1, 6, 24, rate, 3 * length});
    // 6 channels make 105,182,862 values a frame. At one bit each that is about 13 MB, so 1 GiB is
    // enough to count as plausible and the table stays usable.
    std::vector<std::uint32_t> sizes(3, 0x40000000u);  // plausible for 105 million values
    const bytes table = codec_test::seek_table_bytes(sizes);
    big.insert(big.end(), table.begin(), table.end());
    // 1000 bytes stand where 3 GiB are claimed, so the input ends in the first frame.
    big.resize(big.size() + 1000, 0x55);
    // From memory the size of the input is known beforehand. Through the callbacks the reader
    // finds the end only by reading, and must not reserve the claimed size first.
    for (bool sized : {true, false}) {
        trickle b{&big, 0, 4096};
        tta_io bio{};
        bio.read = &trickle::read;
        reader_ptr br;
        if (sized) {
            ASSERT_EQ(tta_reader_open_memory(&br.r, big.data(), big.size()), TTA_OK);
        } else {
            ASSERT_EQ(tta_reader_open(&br.r, &bio, &b), TTA_OK);
        }
        tta_stream_info info{};
        tta_reader_info(br, &info);
        std::vector<std::uint8_t> area(1 << 16);
        std::size_t got = 1;
        // A truncated stream is no error by default: the read returns TTA_OK with nothing
        // delivered, and the counters below tell the loss.
        EXPECT_EQ(tta_reader_read_pcm(br, area.data(), area.size(), &got), TTA_OK);
        EXPECT_EQ(got, 0u);
        // Only the frame the input ends in counts as damaged, while the samples of all three count
        // as missing.
        EXPECT_EQ(tta_reader_damaged_frames(br), 1u);
        EXPECT_EQ(tta_reader_missing_samples(br), 3u * length);
        EXPECT_NE(info.seek_table_usable, 0);
    }
}

TEST(Reader, KeyedStreamNeedsItsPassword) {
    const material m = make_material(2, 16, 3000, 1000, codec_test::waveform::sine, {true, "secret"});
    reader_ptr r;
    // Opening works without the password, since header and table are readable. The keyed field
    // lets a caller find out that it has to ask for one.
    ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
    tta_stream_info info{};
    tta_reader_info(r, &info);
    EXPECT_NE(info.keyed, 0);
    std::uint8_t area[400];
    std::size_t got = 0;
    // The refused read takes nothing from the stream. Once the password is set, reading starts at
    // the first sample with no seek in between.
    EXPECT_EQ(tta_reader_read_pcm(r, area, sizeof area, &got), TTA_E_PASSWORD);
    ASSERT_EQ(tta_reader_set_password(r, "secret", 6), TTA_OK);
    EXPECT_EQ(read_all(r, 512, m.frame_bytes()), m.pcm);
}

// The check walks the frames without the key: a keyed stream with a bit
// flipped in frame k reports exactly frame k, whatever the threads and the
// amount checked a call; samples stay behind the password.
TEST(Reader, CheckFindsTheDamagedFrameOfAKeyedStreamWithoutItsPassword) {
    const material m = make_material(2, 24, 6 * 1044 + 100, 1000, codec_test::waveform::noise, {true, "secret"});
    const std::uint32_t fl = m.frame_length();
    // ~0u stands for no damage at all. The other values are the first frame, one in the middle,
    // and the last one, which has 100 samples.
    for (std::uint32_t k : {0u, 3u, 6u, ~0u}) {
        const bytes input = k == ~0u ? m.stream : with_damaged_frame(m.stream, k);
        // Calls of 1 and 333 samples stop inside frames, while a frame's CRC covers the whole
        // frame. The largest value must mean everything, with no overflow when it is added to a
        // position.
        for (std::uint64_t call : {std::uint64_t{1}, std::uint64_t{333}, ~std::uint64_t{0}}) {
            for (unsigned threads : {1u, 4u}) {
                reader_ptr r;
                ASSERT_EQ(tta_reader_open_memory(&r.r, input.data(), input.size()), TTA_OK);
                tta_reader_set_threads(r, threads);
                damage_log log;
                tta_reader_set_damage_callback(r, &damage_log::record, &log);
                std::uint64_t total = 0, got = 0;
                // Runs until a call passes no samples. The damaged frame's samples are counted
                // too, so the total is the whole stream with or without damage.
                do {
                    ASSERT_EQ(tta_reader_check(r, call, &got), TTA_OK);
                    ASSERT_LE(got, call);
                    total += got;
                } while (got);
                EXPECT_EQ(total, m.info.sample_count) << k << ", calls of " << call << ", " << threads << " threads";
                EXPECT_EQ(tta_reader_position(r), m.info.sample_count);
                if (k == ~0u) {
                    EXPECT_TRUE(log.reports.empty());
                    // Nothing to compare in the log for a whole stream; the lines below would look
                    // at a report that is not there.
                    continue;
                }
                ASSERT_EQ(log.reports.size(), 1u) << k << ", calls of " << call << ", " << threads << " threads";
                EXPECT_EQ(log.reports[0].frame, k);
                EXPECT_EQ(log.reports[0].first_sample, std::uint64_t{k} * fl);
                EXPECT_EQ(log.reports[0].kind, TTA_DAMAGE_CRC);
                EXPECT_EQ(tta_reader_damaged_frames(r), 1u);
            }
        }
    }
    // A cut stream: the frame it ends in is reported, and samples still need the password.
    const bytes cut(m.stream.begin(), m.stream.begin() + static_cast<std::ptrdiff_t>(codec_test::frame_offset(m.stream, 4) + 10));
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_memory(&r.r, cut.data(), cut.size()), TTA_OK);
    damage_log log;
    tta_reader_set_damage_callback(r, &damage_log::record, &log);
    std::uint64_t got = 0;
    ASSERT_EQ(tta_reader_check(r, ~std::uint64_t{0}, &got), TTA_OK);
    // The four whole frames are passed, 4176 samples. Frame 4 is cut after 10 bytes and adds
    // nothing, so 2188 samples are missing.
    EXPECT_EQ(got, 4u * fl);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].frame, 4u);
    EXPECT_EQ(log.reports[0].kind, TTA_DAMAGE_TRUNCATED);
    EXPECT_EQ(tta_reader_missing_samples(r), m.info.sample_count - 4u * fl);
    // Back to the start, where frames are whole. At the end of the input a read could return no
    // samples for another reason than the missing password.
    ASSERT_EQ(tta_reader_seek(r, 0), TTA_OK);
    std::uint8_t area[64];
    std::size_t frames = 0;
    EXPECT_EQ(tta_reader_read_pcm(r, area, sizeof area, &frames), TTA_E_PASSWORD);
    // The count is required here, since without it the caller could not tell the end.
    EXPECT_EQ(tta_reader_check(r, 1, nullptr), TTA_E_INVALID_ARGUMENT);
}

TEST(Reader, ArgumentsAreChecked) {
    const material m = make_material(2, 16, 100);
    reader_ptr r;
    EXPECT_EQ(tta_reader_open_memory(nullptr, m.stream.data(), m.stream.size()), TTA_E_INVALID_ARGUMENT);
    EXPECT_EQ(tta_reader_open(&r.r, nullptr, nullptr), TTA_E_INVALID_ARGUMENT);
    ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
    // One sample frame takes 4 bytes, so 3 can not hold even one. That is an error and not a read
    // of zero samples, which would look like the end of the stream.
    std::uint8_t small[3];
    std::size_t got = 9;
    EXPECT_EQ(tta_reader_read_pcm(r, small, sizeof small, &got), TTA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(got, 0u);
    // No room at all is a valid request for nothing, and a null area goes with it.
    EXPECT_EQ(tta_reader_read_pcm(r, nullptr, 0, &got), TTA_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(tta_reader_info(r, nullptr), TTA_E_INVALID_ARGUMENT);
    tta_reader_close(nullptr);
}

// A callback source that counts the reads asked of it.
struct counting_source {
    const bytes *data;
    std::size_t at = 0;
    std::size_t reads = 0;
    static std::int64_t read(void *user, void *buffer, std::size_t size) {
        auto *c = static_cast<counting_source *>(user);
        ++c->reads;
        const std::size_t n = std::min(size, c->data->size() - c->at);
        std::memcpy(buffer, c->data->data() + c->at, n);
        c->at += n;
        return static_cast<std::int64_t>(n);
    }
    static int seek(void *user, std::uint64_t offset) {
        auto *c = static_cast<counting_source *>(user);
        if (offset > c->data->size()) return -1;
        c->at = static_cast<std::size_t>(offset);
        return 0;
    }
};

TEST(Reader, TinyFramesCostFewReadsOfTheSourceAndTheSameResults) {
    // 150,000 one-sample frames with a damaged one, with and without a usable
    // table: the source is read in large pieces (the bound allows 64 KiB a
    // read, a few more at the edges), and samples, damage reports and seeks
    // match the memory source's.
    const material m = make_material(2, 16, 150000, 1, codec_test::waveform::sine);
    const bytes damaged = with_damaged_frame(m.stream, 90000);
    for (bool table : {true, false}) {
        const bytes input = table ? damaged : with_spoiled_table(damaged);
        for (unsigned threads : {1u, 4u}) {
            // The reader over memory gives the reference for samples, reports and missing counts,
            // so the test need not work out by hand what is lost without a table.
            reader_ptr mem;
            ASSERT_EQ(tta_reader_open_memory(&mem.r, input.data(), input.size()), TTA_OK);
            tta_reader_set_threads(mem, threads);
            damage_log mem_log;
            tta_reader_set_damage_callback(mem, &damage_log::record, &mem_log);
            const bytes expected = read_all(mem, 5000, m.frame_bytes());

            counting_source c{&input};
            tta_io io{};
            io.read = &counting_source::read;
            io.seek = &counting_source::seek;
            reader_ptr r;
            ASSERT_EQ(tta_reader_open(&r.r, &io, &c), TTA_OK);
            tta_reader_set_threads(r, threads);
            damage_log log;
            tta_reader_set_damage_callback(r, &damage_log::record, &log);
            EXPECT_EQ(read_all(r, 5000, m.frame_bytes()), expected) << table << threads;
            // One read a frame would be 150,000. The count is taken before the seeks below, which
            // start new reads and are not covered by the bound.
            EXPECT_LE(c.reads, input.size() / (64 * 1024) + 8) << table << threads;
            ASSERT_EQ(log.reports.size(), mem_log.reports.size()) << table << threads;
            ASSERT_GE(log.reports.size(), 1u);
            for (std::size_t i = 0; i < log.reports.size(); ++i) {
                EXPECT_EQ(log.reports[i].frame, mem_log.reports[i].frame);
                EXPECT_EQ(log.reports[i].kind, mem_log.reports[i].kind);
                EXPECT_EQ(log.reports[i].first_sample, mem_log.reports[i].first_sample);
            }
            EXPECT_EQ(log.reports[0].frame, 90000u);
            EXPECT_EQ(tta_reader_missing_samples(r), tta_reader_missing_samples(mem));
            // Without a usable table there is nothing to seek by.
            if (!table) continue;
            // Back before the damage and forward after it: what was read ahead
            // is dropped.
            for (std::uint64_t to : {std::uint64_t{1234}, std::uint64_t{120000}, std::uint64_t{17}}) {
                ASSERT_EQ(tta_reader_seek(r, to), TTA_OK);
                const bytes tail = read_all(r, 3000, m.frame_bytes());
                // The damaged frame's sample is delivered as silence, so the length is that of the
                // undamaged PCM from this place on. The contents are compared with the reference,
                // which has the same silence.
                ASSERT_EQ(tail.size(), m.pcm.size() - to * m.frame_bytes());
                EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.begin() + static_cast<std::ptrdiff_t>(to * m.frame_bytes())))
                    << to << " " << threads;
            }
        }
    }
}

// A source through the callbacks, with or without seek, that can fail from a
// given byte on or claim more bytes than it was asked for.
struct scripted_source {
    const bytes *data;
    std::size_t at = 0;
    // SIZE_MAX lies beyond the data, so a source left at this value does not fail.
    std::size_t fail_from = SIZE_MAX;  // bytes from here on are a failure
    std::int64_t overclaim = 0;        // added to every count returned
    static std::int64_t read(void *user, void *buffer, std::size_t size) {
        auto *s = static_cast<scripted_source *>(user);
        // Fails from fail_from on as long as bytes remain there. At the end of the data it falls
        // through and returns 0, so that end and failure stay apart.
        if (s->at >= s->fail_from && s->at < s->data->size()) return -1;
        // A read that starts before fail_from is cut short there: with fail_from 120, a request
        // for 64 bytes at 100 gets 20, and the next one fails. The bytes in front of the failure
        // are thus handed over first.
        const std::size_t n = std::min({size, s->data->size() - s->at, s->fail_from - s->at});
        if (n) std::memcpy(buffer, s->data->data() + s->at, n);
        s->at += n;
        // The number of bytes copied is honest, only the count returned is too high. 0 is returned
        // as it is, since a larger value would hide the end of the data.
        return n ? static_cast<std::int64_t>(n) + s->overclaim : 0;
    }
    static int seek(void *user, std::uint64_t offset) {
        auto *s = static_cast<scripted_source *>(user);
        if (offset > s->data->size()) return -1;
        s->at = static_cast<std::size_t>(offset);
        return 0;
    }
    tta_io io(bool seekable) const {
        tta_io io{};
        io.read = &scripted_source::read;
        if (seekable) io.seek = &scripted_source::seek;
        return io;
    }
};

// What a reader with this password makes of the whole stream.
bytes decoded_with(const bytes &stream, const std::string &password, std::uint32_t frame_bytes) {
    // The output under a wrong password is fixed by the stream and the password, so it can serve
    // as a reference like the PCM itself.
    reader_ptr r;
    EXPECT_EQ(tta_reader_open_memory(&r.r, stream.data(), stream.size()), TTA_OK);
    tta_reader_set_password(r, password.data(), password.size());
    return read_all(r, 0, frame_bytes);
}

// A password changed between reads applies from the position on, to every
// sample not yet delivered, for every source and thread count: frames
// decoded ahead with the old key are decoded again, never delivered.
TEST(Reader, PasswordChangedBetweenReadsAppliesFromThePosition) {
    // 80 frames of 1044 samples: several batches of frames a worker.
    const material m = make_material(2, 16, 80 * 1044 + 77, 1000, codec_test::waveform::noise, {true, "right"});
    const bytes spoiled = with_spoiled_table(m.stream);
    const bytes wrong = decoded_with(m.stream, "wrong", m.frame_bytes());
    // If both keys gave the same samples, the comparisons below would pass without showing which
    // key was in use.
    ASSERT_NE(wrong, m.pcm);
    const struct {
        const char *name;
        const bytes *input;
        bool seekable;
    } sources[] = {{"seekable", &m.stream, true}, {"no seek", &m.stream, false}, {"no usable table", &spoiled, true}};
    for (const auto &source : sources) {
        for (unsigned threads : {1u, 2u, 4u, 8u}) {
            // Key changes mid-frame, at a frame's start and after a partial
            // read of one sample, in both directions.
            for (std::size_t split : {std::size_t{2500}, std::size_t{2 * 1044}, std::size_t{1}}) {
                for (bool to_right : {true, false}) {
                    SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(threads) + " threads, split " +
                                 std::to_string(split) + (to_right ? ", to the right key" : ", to a wrong key"));
                    scripted_source s{source.input};
                    const tta_io io = s.io(source.seekable);
                    reader_ptr r;
                    ASSERT_EQ(tta_reader_open(&r.r, &io, &s), TTA_OK);
                    ASSERT_EQ(tta_reader_set_threads(r, threads), TTA_OK);
                    // The two directions need different references for the head and for the rest,
                    // which are chosen below from the same flag.
                    const std::string first = to_right ? "wrong" : "right", second = to_right ? "right" : "wrong";
                    ASSERT_EQ(tta_reader_set_password(r, first.data(), first.size()), TTA_OK);
                    bytes head(split * m.frame_bytes());
                    std::size_t got = 0;
                    ASSERT_EQ(tta_reader_read_pcm(r, head.data(), head.size(), &got), TTA_OK);
                    ASSERT_EQ(got, split);
                    // Nothing but the password changes between the two reads. There is no seek, so
                    // the position must stay at split.
                    ASSERT_EQ(tta_reader_set_password(r, second.data(), second.size()), TTA_OK);
                    // The rest starts in the middle of a frame for two of the splits. After 2500
                    // the remaining 632 samples of frame 2 must already follow the second
                    // password, although the first part was delivered under the other.
                    const bytes rest = read_all(r, 3000, m.frame_bytes());
                    const bytes &expected = to_right ? m.pcm : wrong;
                    const bytes &before = to_right ? wrong : m.pcm;
                    EXPECT_TRUE(std::equal(head.begin(), head.end(), before.begin()));
                    ASSERT_EQ(rest.size(), m.pcm.size() - head.size());
                    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + static_cast<std::ptrdiff_t>(head.size())));
                }
            }
        }
    }
}

// Frames of more than 4 MiB of PCM (6 channels, 24 bits, 384 kHz: 401,240
// sample frames, 7.2 MB) are not decoded ahead but as they are read.
material huge_frames(const codec_test::password &pw = {}) {
    return make_material(6, 24, 2 * 401240 + 999, 384000, codec_test::waveform::noise, pw);
}

TEST(Reader, SeeksAndPasswordsInsideFramesTooLargeToDecodeAhead) {
    const material m = huge_frames({true, "key"});
    // A frame takes 401240 * 18 = 7,222,320 bytes against a limit of 4,194,304. If the shape were
    // made smaller the test would run on the other path, so this is checked first.
    ASSERT_GT(std::uint64_t{m.frame_length()} * m.frame_bytes(), std::uint64_t{4} << 20);
    const bytes wrong = decoded_with(m.stream, "nope", m.frame_bytes());
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        reader_ptr r;
        ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
        tta_reader_set_threads(r, threads);
        tta_reader_set_password(r, "key", 3);
        // The first target lies inside frame 1, the second back in frame 0, the third on the first
        // sample of frame 1, and the last at sample 5 of the short frame 2, where 994 samples are
        // left of the 70000 asked for.
        for (std::uint64_t to : {std::uint64_t{401240 + 300000}, std::uint64_t{123457}, std::uint64_t{401240},
                                 std::uint64_t{2 * 401240 + 5}}) {
            ASSERT_EQ(tta_reader_seek(r, to), TTA_OK);
            bytes area(std::size_t{70000} * m.frame_bytes());
            std::size_t got = 0;
            ASSERT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_OK);
            const std::size_t expect = static_cast<std::size_t>(std::min<std::uint64_t>(70000, m.info.sample_count - to));
            ASSERT_EQ(got, expect) << to;
            EXPECT_EQ(0, std::memcmp(area.data(), m.pcm.data() + to * m.frame_bytes(), got * m.frame_bytes())) << to;
        }
        // A wrong key from the middle of a frame on, then the right one again.
        ASSERT_EQ(tta_reader_seek(r, 1000), TTA_OK);
        std::vector<std::int32_t> values(std::size_t{5000} * 6);
        std::size_t got = 0;
        // This part is read as 32-bit samples and the next as PCM, so the change of form in the
        // middle of a frame is covered as well.
        ASSERT_EQ(tta_reader_read_s32(r, values.data(), 5000, &got), TTA_OK);
        tta_reader_set_password(r, "nope", 4);
        bytes area(std::size_t{5000} * m.frame_bytes());
        ASSERT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_OK);
        EXPECT_EQ(0, std::memcmp(area.data(), wrong.data() + std::size_t{6000} * m.frame_bytes(), area.size()));
        tta_reader_set_password(r, "key", 3);
        ASSERT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_OK);
        EXPECT_EQ(0, std::memcmp(area.data(), m.pcm.data() + std::size_t{11000} * m.frame_bytes(), area.size()));

        // The same from a source without seek, where the frame being read
        // is decoded again from the bytes held.
        scripted_source s{&m.stream};
        // Without seek the bytes of the frame can not be fetched a second time from the source, so
        // a change of password inside it has to work from memory.
        const tta_io io = s.io(false);
        reader_ptr pipe;
        ASSERT_EQ(tta_reader_open(&pipe.r, &io, &s), TTA_OK);
        tta_reader_set_threads(pipe, threads);
        tta_reader_set_password(pipe, "key", 3);
        ASSERT_EQ(tta_reader_read_pcm(pipe, area.data(), area.size(), &got), TTA_OK);
        tta_reader_set_password(pipe, "nope", 4);
        ASSERT_EQ(tta_reader_read_pcm(pipe, area.data(), area.size(), &got), TTA_OK);
        EXPECT_EQ(0, std::memcmp(area.data(), wrong.data() + std::size_t{5000} * m.frame_bytes(), area.size()));
        tta_reader_set_password(pipe, "key", 3);
        // The wrong key was used for samples 5000 to 9999. The rest of the frame and the frames
        // behind it are compared from sample 10000 on.
        const bytes rest = read_all(pipe, 100000, m.frame_bytes());
        ASSERT_EQ(rest.size(), m.pcm.size() - std::size_t{10000} * m.frame_bytes());
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), m.pcm.begin() + std::ptrdiff_t{10000} * m.frame_bytes()));
    }
}

// A damaged frame read as 32-bit samples is wholly zero, whatever the area
// held before and however it is read.
TEST(Reader, DamagedFrameAsIntegersIsWhollyZero) {
    const material m = make_material(2, 24, 4 * 1044 + 10);
    const bytes damaged = with_damaged_frame(m.stream, 1);
    for (unsigned threads : {1u, 4u}) {
        // 4186 is the whole stream in one call, while 100 takes frame 1 in more than ten parts,
        // the first and last of them shared with its neighbours.
        for (std::size_t call : {std::size_t{100}, std::size_t{4 * 1044 + 10}}) {
            reader_ptr r;
            ASSERT_EQ(tta_reader_open_memory(&r.r, damaged.data(), damaged.size()), TTA_OK);
            tta_reader_set_threads(r, threads);
            std::vector<std::int32_t> all;
            std::vector<std::int32_t> area(call * 2);
            for (std::size_t got = 1; got;) {
                // The pattern is put back before each call, so a place that the reader passed over
                // and did not set to zero would show.
                std::fill(area.begin(), area.end(), 0x5A5A5A5A);
                ASSERT_EQ(tta_reader_read_s32(r, area.data(), call, &got), TTA_OK);
                all.insert(all.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(got * 2));
            }
            ASSERT_EQ(all.size(), std::size_t{m.info.sample_count} * 2);
            // Frame 1 covers the samples 1044 to 2087, with two values each.
            for (std::size_t i = 1044 * 2; i < 2088 * 2; ++i) ASSERT_EQ(all[i], 0) << i << ", " << threads << " threads";
            EXPECT_EQ(codec_test::pack_pcm(std::vector<std::int32_t>(all.begin(), all.begin() + 1044 * 2), 3),
                      bytes(m.pcm.begin(), m.pcm.begin() + 1044 * 6));
        }
    }
}

// A source that fails mid-stream is TTA_E_READ, padding or not, table or
// not; the frames before the failure are delivered.
TEST(Reader, FailingSourceIsAnErrorEvenWithPadding) {
    const material m = make_material(2, 16, 6 * 1044);
    const bytes spoiled = with_spoiled_table(m.stream);
    for (const bytes *input : {&m.stream, &spoiled}) {
        for (int pad = 0; pad < 2; ++pad) {
            for (unsigned threads : {1u, 3u}) {
                scripted_source s{input};
                // 50 bytes into frame 3. The offset is taken from the unspoiled stream and holds
                // for both inputs, as spoiling the table changes one byte and moves none.
                s.fail_from = codec_test::frame_offset(m.stream, 3) + 50;
                const tta_io io = s.io(false);
                reader_ptr r;
                // Opening succeeds, since header and table lie before the failure.
                ASSERT_EQ(tta_reader_open(&r.r, &io, &s), TTA_OK);
                tta_reader_set_threads(r, threads);
                tta_reader_set_pad_missing(r, pad);
                tta_status last = TTA_OK;
                const bytes got = read_all(r, 1000, m.frame_bytes(), &last);
                // Padding is for input that has ended. A failing source may have more, so silence
                // in its place would pass an error off as sound.
                EXPECT_EQ(last, TTA_E_READ) << pad << threads;
                // Three whole frames lie before the failure, so no more than that can come, and
                // what comes must be the true samples from the start.
                EXPECT_LE(got.size(), std::size_t{3} * 1044 * m.frame_bytes());
                EXPECT_TRUE(std::equal(got.begin(), got.end(), m.pcm.begin()));
                std::uint8_t more[64];
                std::size_t n = 1;
                // The error stays: reading again must not turn it into an end of the stream, and
                // no samples are reported with it.
                EXPECT_EQ(tta_reader_read_pcm(r, more, sizeof more, &n), TTA_E_READ);
                EXPECT_EQ(n, 0u);
            }
        }
    }
}

// A read callback that claims more bytes than it was asked for is taken for
// no more than the request, on small reads and on reads of 256 KiB and more.
TEST(Reader, CallbackClaimingMoreThanAskedIsTakenAtTheRequest) {
    const material small = make_material(2, 16, 5 * 1044 + 3);
    // A frame holds 46080 * 18 = 829,440 bytes of PCM, so the coded frames are large enough to be
    // fetched in big reads, while those of the small stream are not.
    const material large = make_material(6, 24, 3 * 46080, 44100);  // 830 KB frames
    for (const material *m : {&small, &large}) {
        for (bool table : {true, false}) {
            const bytes input = table ? m->stream : with_spoiled_table(m->stream);
            scripted_source s{&input};
            // Each read that returns bytes claims 100000 more than it wrote. Taken at its word,
            // the reader would go past its own buffer and lose its place in the stream.
            s.overclaim = 100000;
            const tta_io io = s.io(true);
            reader_ptr r;
            ASSERT_EQ(tta_reader_open(&r.r, &io, &s), TTA_OK);
            tta_reader_set_threads(r, 2);
            EXPECT_EQ(read_all(r, 4096, m->frame_bytes()), m->pcm) << m->info.channels << table;
        }
    }
}

// Thread counts past the cap start no more than TTA_MAX_THREADS threads,
// at once and with the same results.
TEST(Reader, ThreadCountsPastTheCapAreCapped) {
    const material m = make_material(2, 16, 20 * 1044);
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
    // A count far too high is accepted with TTA_OK and limited inside, so a caller need not know
    // the limit.
    ASSERT_EQ(tta_reader_set_threads(r, 100000), TTA_OK);
    EXPECT_EQ(read_all(r, 3000, m.frame_bytes()), m.pcm);
#ifdef __linux__
    std::size_t tasks = 0;
    // The threads are counted after the read, while the reader is still open and its threads can
    // still be there. If the file can not be opened, tasks stays 0.
    if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Threads: %zu", &tasks) == 1) break;
        std::fclose(status);
    }
    // The 8 leave room for threads the process has beside the reader's, the main one among them.
    EXPECT_LE(tasks, TTA_MAX_THREADS + 8);
#endif
}


// Every field of a set, "NAME=value" in order, for comparing two sets.
std::vector<std::string> fields_of(const tta_tags *tags) {
    // The texts are copied into strings, so the list can be compared after the set has been freed.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tta_tags_count(tags); ++i) {
        const char *name = nullptr, *value = nullptr;
        tta_tags_field(tags, i, &name, &value);
        out.push_back(std::string(name) + "=" + value);
    }
    return out;
}

bytes rendered(const tta_tags *tags, unsigned kind) {
    // Rendered twice: the first call has no area and tells the size, the second fills an area of
    // just that size.
    std::size_t size = 0;
    EXPECT_EQ(tta_tags_render(tags, kind, nullptr, 0, &size), TTA_OK);
    bytes out(size);
    EXPECT_EQ(tta_tags_render(tags, kind, out.data(), out.size(), &size), TTA_OK);
    return out;
}

// The bytes after the frames, read from a source that cannot go back once
// the frames are delivered, give the tags a read of the whole file gives.
TEST(Reader, TrailingBytesGiveTheTagsAfterTheFrames) {
    const material m = make_material(2, 16, 5 * 1044 + 3);
    tta_tags *front_set = nullptr, *back_set = nullptr;
    ASSERT_EQ(tta_tags_create(&front_set), TTA_OK);
    ASSERT_EQ(tta_tags_create(&back_set), TTA_OK);
    // The title stands on both sides and the other two fields only at the back. This shows that
    // the front wins where both have a field and that the back still adds the rest.
    tta_tags_set(front_set, "TITLE", "front title");
    tta_tags_set(back_set, "TITLE", "not taken: the front gave it");
    tta_tags_set(back_set, "ARTIST", "Artist");
    tta_tags_set(back_set, "COMMENT", "from the back");
    const bytes front = rendered(front_set, TTA_TAG_ID3V2);
    // An ID3v1 tag is looked for in the last 128 bytes of a file, so it has to come after the
    // APEv2 tag.
    const bytes tail = test_support::cat(rendered(back_set, TTA_TAG_APEV2), rendered(back_set, TTA_TAG_ID3V1));
    tta_tags_free(front_set);
    tta_tags_free(back_set);
    const bytes whole = test_support::cat(test_support::cat(front, m.stream), tail);
    tta_tags *expected = nullptr;
    ASSERT_EQ(tta_tags_read_memory(&expected, whole.data(), whole.size()), TTA_OK);
    const std::vector<std::string> want = fields_of(expected);
    tta_tags_free(expected);
    // TITLE, ARTIST and COMMENT. A repeated title, or a back tag that was not found, would give
    // another number and make the comparisons below pointless.
    ASSERT_EQ(want.size(), 3u);

    enum class source { memory, seekable, pipe };
    for (source kind : {source::memory, source::seekable, source::pipe}) {
        for (unsigned threads : {1u, 4u}) {
            // Source and thread count in one number: 24 is the pipe with 4 threads.
            SCOPED_TRACE(int(kind) * 10 + int(threads));
            trickle t{&whole};
            t.chunk = 1000;
            tta_io io{};
            io.read = &trickle::read;
            if (kind == source::seekable) io.seek = &trickle::seek;
            reader_ptr r;
            ASSERT_EQ(kind == source::memory ? tta_reader_open_memory(&r.r, whole.data(), whole.size())
                                             : tta_reader_open(&r.r, &io, &t),
                      TTA_OK);
            tta_reader_set_threads(r, threads);
            const void *data = nullptr;
            std::size_t size = 0;
            EXPECT_EQ(tta_reader_trailing_bytes(r, &data, &size), TTA_E_STATE);  // the frames come first
            tta_tags *early = nullptr;
            EXPECT_EQ(tta_reader_tags(r, &early), TTA_E_STATE);
            EXPECT_EQ(read_all(r, 1234, m.frame_bytes()), m.pcm);
            ASSERT_EQ(tta_reader_trailing_bytes(r, &data, &size), TTA_OK);
            ASSERT_EQ(bytes(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size),
                      tail);
            tta_tags *got = nullptr;
            // The front tag is parsed first, because the trailing bytes are then added to that set
            // and give way to the fields it has.
            ASSERT_EQ(tta_tags_parse(&got, front.data(), front.size()), TTA_OK);
            EXPECT_EQ(tta_tags_read_trailing(got, data, size), TTA_OK);
            EXPECT_EQ(fields_of(got), want);
            tta_tags_free(got);
            // A pipe stands past them now; a seekable source reads them again.
            EXPECT_EQ(tta_reader_trailing_bytes(r, &data, &size), kind == source::pipe ? TTA_E_STATE : TTA_OK);
            // The reader's own tags: the tag in front it kept, those bytes after
            // the frames, as often as asked.
            for (int call = 0; call < 2; ++call) {
                ASSERT_EQ(tta_reader_tags(r, &got), TTA_OK);
                EXPECT_EQ(fields_of(got), want);
                tta_tags_layout layout{};
                tta_tags_layout_of(got, &layout);
                // The set made by the reader also knows which kinds of tag it came from, one in
                // front and two behind.
                EXPECT_EQ(layout.kinds, TTA_TAG_ID3V2 | TTA_TAG_APEV2 | TTA_TAG_ID3V1);
                tta_tags_free(got);
            }
        }
    }
}

// An APEv2 tag of one title.
bytes rendered_title(const char *title) {
    tta_tags *set = nullptr;
    EXPECT_EQ(tta_tags_create(&set), TTA_OK);
    tta_tags_set(set, "TITLE", title);
    const bytes out = rendered(set, TTA_TAG_APEV2);
    tta_tags_free(set);
    return out;
}

TEST(Reader, TrailingBytesNeedTheEndOfTheFramesAndABound) {
    const material m = make_material(1, 16, 3 * 1044);
    // Reads a stream to its end and asks for the trailing bytes. Only the status and the size are
    // handed out, as the reader is closed on return and the bytes may not be used after that.
    const auto trailing_of = [&](const bytes &stream, bool seekable, std::size_t *size) {
        trickle t{&stream};
        t.chunk = 4096;
        tta_io io{};
        io.read = &trickle::read;
        if (seekable) io.seek = &trickle::seek;
        reader_ptr r;
        EXPECT_EQ(tta_reader_open(&r.r, &io, &t), TTA_OK);
        // With padding the cut stream also reaches its full number of samples. The refusal then
        // comes from the unknown end of the frames and not from samples still unread.
        tta_reader_set_pad_missing(r, 1);
        read_all(r, 0, m.frame_bytes());
        const void *data = nullptr;
        *size = 7;
        return tta_reader_trailing_bytes(r, &data, size);
    };
    std::size_t size = 0;
    // No usable table, or a stream cut inside its frames: where they end is not known.
    EXPECT_EQ(trailing_of(with_spoiled_table(m.stream), false, &size), TTA_E_TAG_FRAMES);
    EXPECT_EQ(trailing_of(bytes(m.stream.begin(), m.stream.end() - 5), false, &size), TTA_E_TAG_FRAMES);
    // Nothing after the frames: no bytes.
    EXPECT_EQ(trailing_of(m.stream, false, &size), TTA_OK);
    EXPECT_EQ(size, 0u);
    // A pipe that goes on past the bound is refused, not held.
    bytes endless = m.stream;
    // One byte more than the bound first, then exactly the bound after pop_back, so that both
    // sides of the limit are tried.
    endless.resize(endless.size() + TTA_TRAILING_BYTES_MAX + 1, 'x');
    EXPECT_EQ(trailing_of(endless, false, &size), TTA_E_TAG_TOO_LARGE);
    EXPECT_EQ(size, 0u);
    endless.pop_back();
    EXPECT_EQ(trailing_of(endless, true, &size), TTA_OK);
    EXPECT_EQ(size, std::size_t{TTA_TRAILING_BYTES_MAX});

    // The reader's tags: a pipe's before the trailing bytes (which it then
    // shares), and a tag in front past the bound, held neither from a pipe
    // nor from a source that can seek.
    {
        // On a pipe the order matters: the reader's own tags are asked for first, and the bytes
        // they were made from must still be there for the caller afterwards.
        bytes tagged = m.stream;
        const bytes tail = rendered_title("after");
        tagged.insert(tagged.end(), tail.begin(), tail.end());
        trickle t{&tagged};
        const tta_io io = trickle::io(false);
        reader_ptr r;
        ASSERT_EQ(tta_reader_open(&r.r, &io, &t), TTA_OK);
        read_all(r, 0, m.frame_bytes());
        tta_tags *got = nullptr;
        ASSERT_EQ(tta_reader_tags(r, &got), TTA_OK);
        EXPECT_EQ(fields_of(got), std::vector<std::string>{"TITLE=after"});
        tta_tags_free(got);
        const void *data = nullptr;
        ASSERT_EQ(tta_reader_trailing_bytes(r, &data, &size), TTA_OK);
        EXPECT_EQ(size, tail.size());
    }
    bytes huge = {'I', 'D', '3', 4, 0, 0};
    const std::uint32_t body = TTA_TRAILING_BYTES_MAX;  // with its 10 bytes of header, 10 past the bound
    // The size goes out in four groups of 7 bits, from the highest down, as in with_id3. A plain
    // 32-bit number would be read as a different size.
    for (int shift : {21, 14, 7, 0}) huge.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
    huge.resize(huge.size() + body, 0);
    huge.insert(huge.end(), m.stream.begin(), m.stream.end());
    for (bool seekable : {false, true}) {
        trickle t{&huge};
        // The tag is passed in large pieces, since 7 bytes at a time would take a great many
        // calls.
        t.chunk = 1 << 20;
        const tta_io io = trickle::io(seekable);
        reader_ptr r;
        ASSERT_EQ(tta_reader_open(&r.r, &io, &t), TTA_OK);
        // The large tag does not keep the samples from being read. It is the request for the tags
        // that is refused.
        EXPECT_EQ(read_all(r, 0, m.frame_bytes()), m.pcm);
        tta_tags *got = nullptr;
        EXPECT_EQ(tta_reader_tags(r, &got), TTA_E_TAG_TOO_LARGE) << seekable;
        EXPECT_EQ(got, nullptr);
    }
    // The end of the frames unknown: no tags either.
    {
        const bytes spoiled = with_spoiled_table(m.stream);
        trickle t{&spoiled};
        const tta_io io = trickle::io(false);
        reader_ptr r;
        ASSERT_EQ(tta_reader_open(&r.r, &io, &t), TTA_OK);
        read_all(r, 0, m.frame_bytes());
        tta_tags *got = nullptr;
        EXPECT_EQ(tta_reader_tags(r, &got), TTA_E_TAG_FRAMES);
    }

    // A damaged tag there leaves the set as it was.
    tta_tags *set = nullptr;
    ASSERT_EQ(tta_tags_create(&set), TTA_OK);
    tta_tags_set(set, "TITLE", "kept");
    bytes ape = rendered(set, TTA_TAG_APEV2);
    // The footer is the last 32 bytes and its size field starts at byte 12, lowest byte first. 255
    // or more is beyond what a tag with one short title takes.
    ape[ape.size() - 32 + 12] = 0xFF;  // the footer's size runs past the bytes
    // Set after the rendering, so the set has a field the bytes do not. A failed read that emptied
    // or replaced the set would lose it.
    tta_tags_set(set, "ARTIST", "kept too");
    EXPECT_EQ(tta_tags_read_trailing(set, ape.data(), ape.size()), TTA_E_TAG_SIZE);
    EXPECT_EQ(fields_of(set), (std::vector<std::string>{"TITLE=kept", "ARTIST=kept too"}));
    // No bytes at all means no tags after the frames, which is no error, and a null pointer is
    // accepted with a size of 0.
    EXPECT_EQ(tta_tags_read_trailing(set, nullptr, 0), TTA_OK);
    EXPECT_EQ(tta_tags_read_trailing(nullptr, ape.data(), ape.size()), TTA_E_INVALID_ARGUMENT);
    tta_tags_free(set);
}

}  // namespace
