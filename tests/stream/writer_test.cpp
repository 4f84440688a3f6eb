// The C interface's stream writer: the bytes of tta_encoder for every
// format, password, call pattern and thread count; verification, progress
// and cancelling, sink failures, sample counts and file outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>

#include "stream/stream_writer.h"
#include "support/stream_bytes.h"
#include "stream/work_window.h"
#include "writer_support.h"

using namespace writer_test;

namespace {

tta_format format_of(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate, std::uint32_t count) {
    return tta_format{channels, bits, rate, count};
}

// Each case goes through written_stream and reference_stream with the same PCM and password, and
// the two streams must match byte for byte. Threads stay at 1 here, so a difference points at
// framing, sample conversion or the password, not at the order of results.
TEST(StreamWriter, SameBytesAsTheEncoderClass) {
    struct sample_case {
        const char *name;
        tta_format format;
        write_options options;
    };
    // 8 kHz gives frames of 8359 sample frames.
    const sample_case cases[] = {
        {"mono16 whole", format_of(1, 16, 8000, 30000), {}},
        {"stereo16 333 a call", format_of(2, 16, 8000, 30000), {"", 1, false, 333, false}},
        {"stereo24 one a call", format_of(2, 24, 8000, 9000), {"", 1, false, 1, false}},
        {"six24 keyed 5120 s32", format_of(6, 24, 8000, 25077), {"secret", 1, false, 5120, true}},
        {"mono20 keyed", format_of(1, 20, 8000, 17000), {"pass", 1, false, 0, false}},
        {"exact frames", format_of(2, 16, 8000, 8359 * 3), {"", 1, false, 8359, false}},
        {"one frame past", format_of(2, 16, 8000, 8359 * 2 + 1), {}},
        {"single sample", format_of(3, 18, 44100, 1), {}},
        {"empty", format_of(2, 16, 44100, 0), {}},
        {"44.1k stereo", format_of(2, 16, 44100, 100000), {"", 1, false, 4096, false}},
        {"one-sample frames", format_of(1, 16, 1, 70000), {"", 1, false, 1000, false}},
    };
    for (const sample_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bytes pcm = make_pcm(c.format);
        // Starts at a value other than TTA_OK, so a status that was not filled in fails the check.
        tta_status status = -1;
        const bytes got = written_stream(c.format, pcm, c.options, &status);
        ASSERT_EQ(status, TTA_OK) << tta_strerror(status);
        EXPECT_EQ(got, reference_stream(c.format, pcm, c.options.password));
    }
}

TEST(StreamWriter, SameBytesForEveryThreadCount) {
    // processor_count() may repeat one of the fixed counts, which only costs another run.
    std::vector<unsigned> counts = {1, 2, 3, 4, 5, 6, 7, 8, tta::processor_count(), 0};
    const tta_format formats[] = {
        format_of(1, 16, 8000, 60000), format_of(2, 16, 8000, 70001), format_of(6, 16, 8000, 40000),
        format_of(1, 24, 8000, 60000), format_of(2, 24, 8000, 70001), format_of(6, 24, 8000, 40000),
        // Many frames a batch.
        format_of(2, 16, 20, 100000),
    };
    for (const tta_format &f : formats) {
        // The seed varies with the format, for example 2 * 31 + 16 = 78 for 16-bit stereo, so the
        // noise is not the same for all of them.
        const bytes pcm = make_pcm(f, f.channels * 31 + f.bits_per_sample);
        const bytes expected = reference_stream(f, pcm);
        for (unsigned threads : counts) {
            SCOPED_TRACE(std::to_string(f.channels) + " channels, " + std::to_string(f.bits_per_sample) + " bits, " +
                         std::to_string(threads) + " threads");
            tta_status status = -1;
            write_options o;
            o.threads = threads;
            // 3000 does not divide the 8359 sample frames of a frame at 8 kHz, so the writer has
            // to gather frames across calls: the first one ends inside the third call.
            o.call_frames = 3000;
            // Odd thread counts also verify, which must leave the bytes as they are. One reference
            // stream therefore serves both settings.
            o.verify = threads % 2 == 1;
            EXPECT_EQ(written_stream(f, pcm, o, &status), expected);
            EXPECT_EQ(status, TTA_OK);
        }
    }
}

TEST(StreamWriter, RefusesWhatTheFormatCannotHold) {
    memory_sink sink;
    const tta_io io = sink.io();
    // One step outside 1 to 6 channels and 16 to 24 bits on either side, and a sample rate of 0.
    const tta_format bad[] = {format_of(0, 16, 44100, 10), format_of(7, 16, 44100, 10), format_of(2, 15, 44100, 10),
                              format_of(2, 25, 44100, 10), format_of(2, 16, 0, 10)};
    for (const tta_format &f : bad) {
        // Starts as a pointer that is not null, so the check below shows that a refused open
        // itself sets it to null. It is not used as a writer.
        tta_writer *w = reinterpret_cast<tta_writer *>(&sink);
        EXPECT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_E_FORMAT);
        EXPECT_EQ(w, nullptr);
    }
    const tta_format good = format_of(2, 16, 44100, 10);
    tta_writer *w = nullptr;
    EXPECT_EQ(tta_writer_open(&w, &io, &sink, nullptr), TTA_E_INVALID_ARGUMENT);
    EXPECT_EQ(tta_writer_open(nullptr, &io, &sink, &good), TTA_E_INVALID_ARGUMENT);
    // A sink that cannot seek could not take the final seek table.
    tta_io no_seek = io;
    no_seek.seek = nullptr;
    EXPECT_EQ(tta_writer_open(&w, &no_seek, &sink, &good), TTA_E_SEEK);
    EXPECT_EQ(w, nullptr);
    // Refusals come before any output: not one of the opens above has written a byte to the sink.
    EXPECT_TRUE(sink.data.empty());
}

TEST(StreamWriter, SampleCountsAndArgumentsAreChecked) {
    const tta_format f = format_of(2, 16, 8000, 10000);
    const bytes pcm = make_pcm(f);
    memory_sink sink;
    const tta_io io = sink.io();
    tta_writer *w = nullptr;
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
    // One sample frame more than the 10000 announced. The call is refused as a whole; it does not
    // take the first 10000.
    EXPECT_EQ(tta_writer_write_pcm(w, pcm.data(), 10001), TTA_E_SAMPLE_COUNT);
    EXPECT_EQ(tta_writer_write_pcm(w, nullptr, 5), TTA_E_INVALID_ARGUMENT);
    // 40000 does not fit in 16 bits, whose largest value is 32767. It is the second channel of the
    // first sample frame, so the values have to be checked before that frame is taken.
    const std::int32_t too_loud[4] = {0, 40000, 0, 0};
    EXPECT_EQ(tta_writer_write_s32(w, too_loud, 2), TTA_E_INVALID_ARGUMENT);
    // None of those took a sample, and the writer goes on.
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), 4000), TTA_OK);
    // Settings are fixed once samples have been accepted. The refused calls above did not count as
    // a start, but the 4000 sample frames did.
    EXPECT_EQ(tta_writer_set_password(w, "x", 1), TTA_E_STATE);
    EXPECT_EQ(tta_writer_set_threads(w, 4), TTA_E_STATE);
    EXPECT_EQ(tta_writer_set_verify(w, 1), TTA_E_STATE);
    // 4000 + 6001 = 10001, so the limit applies to the running total and not to the single call.
    EXPECT_EQ(tta_writer_write_pcm(w, pcm.data(), 6001), TTA_E_SAMPLE_COUNT);
    // Too few at the end fails, and stays failed.
    EXPECT_EQ(tta_writer_finish(w), TTA_E_SAMPLE_COUNT);
    // One sample frame would still fit into the 10000, but the writer keeps returning the error
    // that ended it.
    EXPECT_EQ(tta_writer_write_pcm(w, pcm.data(), 1), TTA_E_SAMPLE_COUNT);
    tta_writer_close(w);

    // The sink is used again as the first writer left it, so the length is checked through
    // tta_writer_bytes and not through sink.data.
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), 10000), TTA_OK);
    ASSERT_EQ(tta_writer_finish(w), TTA_OK);
    // After a success a second finish is a call in the wrong state. After a failure it would
    // return the earlier error, as the verification test checks.
    EXPECT_EQ(tta_writer_finish(w), TTA_E_STATE);
    // The byte count can still be read after finish, but has to be read before close.
    EXPECT_EQ(tta_writer_bytes(w), reference_stream(f, pcm).size());
    tta_writer_close(w);
    tta_writer_close(nullptr);
}

// Frames coded wrongly are made here by the tests' hook, which flips a bit
// of one frame before it is verified.
std::uint32_t tampered_frame = 0;
// The stored CRC is left alone, so it no longer matches. In a frame of 100 bytes, byte 50 changes
// and the CRC in bytes 96 to 99 stays.
void flip_a_bit(std::uint32_t frame, std::uint8_t *coded, std::size_t size) {
    if (frame == tampered_frame && size > 6) coded[size / 2] ^= 0x10;
}
// The same with the CRC made to match, so that only decoding shows it.
void flip_and_fix_crc(std::uint32_t frame, std::uint8_t *coded, std::size_t size) {
    if (frame != tampered_frame || size < 8) return;
    coded[0] ^= 0x01;
    // Computed after the flip and over all but the last four bytes, then stored there with the low
    // byte first. The CRC check alone would accept this frame.
    const std::uint32_t crc = test_support::crc32_of(coded, size - 4);
    for (int i = 0; i < 4; ++i) coded[size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Only the stored CRC wrong: the codes decode back to the input.
void flip_crc_only(std::uint32_t frame, std::uint8_t *coded, std::size_t size) {
    // The last byte is the high byte of the CRC, so the codes before it are untouched. Comparing
    // the decoded samples with the input would not notice this one.
    if (frame == tampered_frame && size > 4) coded[size - 1] ^= 0x01;
}

// The hook is one setting shared by all writers, so the destructor clears it. That also holds when
// an ASSERT leaves the test early, and later tests do not get damaged frames.
struct hook_guard {
    explicit hook_guard(tta::frame_tamper_hook h) { tta::set_frame_tamper_hook(h); }
    ~hook_guard() { tta::set_frame_tamper_hook(nullptr); }
};

TEST(StreamWriter, VerificationStopsAtTheFirstFrameThatDoesNotDecodeBack) {
    // Eight full frames, so frame 5, counted from 0, has good frames before it and two after it
    // that must not be written.
    const tta_format f = format_of(2, 16, 8000, 8359 * 8);
    const bytes pcm = make_pcm(f);
    const bytes good = reference_stream(f, pcm);
    for (auto hook : {&flip_a_bit, &flip_and_fix_crc, &flip_crc_only}) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            hook_guard guard(hook);
            // A plain variable that the hooks read while frames are coded, so it is set before the
            // writer is opened and not changed while one is at work.
            tampered_frame = 5;
            memory_sink sink;
            const tta_io io = sink.io();
            tta_writer *w = nullptr;
            ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
            tta_writer_set_threads(w, threads);
            tta_writer_set_verify(w, 1);
            tta_status st = TTA_OK;
            // The error may come out of a write call or only out of finish, depending on when the
            // frame's result is collected. The loop therefore stops at the first status that is
            // not TTA_OK.
            for (std::size_t at = 0; st == TTA_OK && at < f.sample_count; at += 1000)
                st = tta_writer_write_pcm(w, pcm.data() + at * 4, std::min<std::size_t>(1000, f.sample_count - at));
            if (st == TTA_OK) st = tta_writer_finish(w);
            EXPECT_EQ(st, TTA_E_VERIFY);
            // The frame number remains available after the failure and counts from 0, so 5 is the
            // sixth frame.
            EXPECT_EQ(tta_writer_failed_frame(w), 5u);
            EXPECT_EQ(tta_writer_finish(w), TTA_E_VERIFY);
            tta_writer_close(w);
            // What was written is the good stream's start, without the
            // frame that failed or any after it.
            const std::size_t frames_start = 22 + 4 * 9;
            // The frames start at 58: a header of 22 bytes, eight table entries of 4 bytes and the
            // table's CRC of 4. Adding the first five entries gives the offset of frame 5. The low
            // three bytes of an entry are enough, since these frames are far below 16 MB.
            std::size_t before = frames_start;
            for (int k = 0; k < 5; ++k)
                before += good[22 + 4 * k] | good[23 + 4 * k] << 8 | good[24 + 4 * k] << 16;
            // Fewer bytes than this are accepted too. The limit also keeps the comparison below
            // inside the good stream. It skips the first 58 bytes, because the final seek table is
            // only written by a successful finish.
            ASSERT_LE(sink.data.size(), before);
            EXPECT_TRUE(std::equal(sink.data.begin() + frames_start, sink.data.end(), good.begin() + frames_start));
        }
        // Without verification the bad frame goes out: the hook is what
        // verification caught.
        hook_guard guard(hook);
        // The guard of the inner loop has already cleared the hook, which is why it is set again
        // here. The default options leave verification off, so the writer reports success for a
        // stream that is wrong.
        tta_status st = -1;
        EXPECT_NE(written_stream(f, pcm, {}, &st), good);
        EXPECT_EQ(st, TTA_OK);
    }
}

// The length of done is also the number of calls so far. The default cancel_at cannot be reached,
// so a log left as it is only records.
struct progress_log {
    std::vector<std::uint64_t> done;
    std::size_t cancel_at = SIZE_MAX;
    std::uint64_t total = 0;
};

int log_progress(void *user, uint64_t done, uint64_t total) {
    auto &log = *static_cast<progress_log *>(user);
    log.done.push_back(done);
    log.total = total;
    // With cancel_at = 3 the first two calls return 0 and the third returns 1. Later calls would
    // be logged as well, so a writer that went on after the cancel would show in done.
    return log.done.size() >= log.cancel_at ? 1 : 0;
}

TEST(StreamWriter, ProgressCountsUpAndCanCancel) {
    // Frames of 44.1 kHz stereo are groups of their own.
    const tta_format f = format_of(2, 16, 44100, 46080 * 10 + 5);
    // Ten full frames and one of 5 sample frames. A full stereo frame has 46080 * 2 = 92160
    // values, more than the 65536 a group aims at, so frames are not combined.
    const bytes pcm = make_pcm(f);
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        progress_log log;
        memory_sink sink;
        const tta_io io = sink.io();
        tta_writer *w = nullptr;
        ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
        tta_writer_set_threads(w, threads);
        tta_writer_set_progress(w, &log_progress, &log);
        ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
        ASSERT_EQ(tta_writer_finish(w), TTA_OK);
        tta_writer_close(w);
        // Eleven groups give eleven reports, the short last frame included.
        ASSERT_EQ(log.done.size(), 11u);
        EXPECT_EQ(log.done.front(), 46080u);
        EXPECT_EQ(log.done.back(), f.sample_count);
        EXPECT_EQ(log.total, f.sample_count);
        // Reports follow the order of the stream also with three threads, where a later group may
        // be coded before an earlier one.
        EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()));

        // Cancelled after the third group: nothing more is written.
        progress_log cancel;
        // The third report comes at 3 * 46080 = 138240 of 460805 sample frames, so most of the
        // input is still to come.
        cancel.cancel_at = 3;
        memory_sink cut;
        const tta_io cut_io = cut.io();
        ASSERT_EQ(tta_writer_open(&w, &cut_io, &cut, &f), TTA_OK);
        tta_writer_set_threads(w, threads);
        tta_writer_set_progress(w, &log_progress, &cancel);
        tta_status st = TTA_OK;
        for (std::size_t at = 0; st == TTA_OK && at < f.sample_count; at += 20000)
            st = tta_writer_write_pcm(w, pcm.data() + at * 4, std::min<std::size_t>(20000, f.sample_count - at));
        // The cancel has to come out of a write call, since finish has not been called yet.
        EXPECT_EQ(st, TTA_E_CANCELLED);
        // Kept before the calls below, so that a write, a finish or a close that still sends bytes
        // to the sink shows as a difference.
        const std::uint64_t taken = cut.taken;
        EXPECT_EQ(tta_writer_write_pcm(w, pcm.data(), 1), TTA_E_CANCELLED);
        EXPECT_EQ(tta_writer_finish(w), TTA_E_CANCELLED);
        tta_writer_close(w);
        EXPECT_EQ(cancel.done.size(), 3u);
        EXPECT_EQ(cut.taken, taken);
    }
}

// Groups of frames are counted in sample values, channels included: six
// channels make groups of a sixth of the sample frames, not six times the
// memory.
TEST(StreamWriter, GroupsHoldAbout65536SampleValuesWhateverTheChannels) {
    // The full group is 65536 sample frames for one channel, 32768 for two and 10922 for six,
    // where the division drops the remainder.
    for (std::uint32_t channels : {1u, 2u, 6u}) {
        const std::uint32_t group = 65536 / channels;
        // At a rate of 1 a frame is a single sample frame, so a group can end at any of them and
        // hit its target exactly. Eight groups' worth of input leaves room for the growth to full
        // size, and the 5 extra make the end uneven.
        const tta_format f = format_of(channels, 24, 1, 8 * group + 5);
        const bytes pcm(std::size_t{f.sample_count} * frame_bytes_of(f), 0);
        for (unsigned threads : {1u, 4u}) {
            progress_log log;
            memory_sink sink;
            const tta_io io = sink.io();
            tta_writer *w = nullptr;
            ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
            tta_writer_set_threads(w, threads);
            tta_writer_set_progress(w, &log_progress, &log);
            ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
            ASSERT_EQ(tta_writer_finish(w), TTA_OK);
            tta_writer_close(w);
            // Groups start smaller and grow to the full size.
            std::uint64_t largest = 0;
            // Each report is a running total, so the difference from the one before is the size of
            // a group; the first report is a size already. Reports of 100 and 300 would mean
            // groups of 100 and 200.
            for (std::size_t i = 0; i < log.done.size(); ++i)
                largest = std::max(largest, log.done[i] - (i ? log.done[i - 1] : 0));
            // Equality checks both directions: no group is larger than the target, and at least
            // one reaches it.
            EXPECT_EQ(largest, group) << channels << " channels, " << threads << " threads";
            EXPECT_EQ(log.done.back(), f.sample_count);
        }
    }
}

TEST(StreamWriter, SinkFailuresEndTheStream) {
    const tta_format f = format_of(2, 16, 8000, 8359 * 6);
    const bytes pcm = make_pcm(f);
    // The limit full - 10 derived from this is below the size of the finished stream, so at least
    // one write is bound to fail.
    const std::size_t full = reference_stream(f, pcm).size();
    // Failing at the header, inside the frames and at the seek table's rewrite.
    for (std::uint64_t fail_after : {std::uint64_t{0}, std::uint64_t{30000}, std::uint64_t{full - 10}}) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(fail_after) + " bytes, " + std::to_string(threads) + " threads");
            memory_sink sink;
            sink.fail_after = fail_after;
            write_options o;
            o.threads = threads;
            o.call_frames = 1000;
            tta_status st = TTA_OK;
            // The calls go through the shared helper, which stops at the first error and then
            // closes the writer, so the close is covered by the check on later writes too.
            written_stream(f, pcm, o, &st, &sink);
            EXPECT_EQ(st, TTA_E_WRITE);
            // After the first failed write the sink must not be called again, even if other
            // threads have already coded the groups that follow.
            EXPECT_EQ(sink.writes_after_failure, 0);
        }
    }
    memory_sink sink;
    sink.fail_seek = false;
    const tta_io io = sink.io();
    tta_writer *w = nullptr;
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
    // Seeking breaks only after the samples are in, so open and write succeed. Finish, which has
    // to go back to the seek table, is the call that meets the error.
    sink.fail_seek = true;
    EXPECT_EQ(tta_writer_finish(w), TTA_E_SEEK);
    tta_writer_close(w);
}

TEST(StreamWriter, StartOffsetKeepsWhatLiesBefore) {
    const tta_format f = format_of(2, 16, 8000, 20000);
    const bytes pcm = make_pcm(f);
    memory_sink sink;
    // The sink is placed at byte 100 by hand, and set_start below gets the same number.
    // memory_sink::seek takes offsets from the start of the sink, so the way back to the seek
    // table, at 122 and not 22, depends on it.
    sink.data = bytes(100, 0xAB);
    sink.offset = 100;
    const tta_io io = sink.io();
    tta_writer *w = nullptr;
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
    ASSERT_EQ(tta_writer_set_start(w, 100), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
    ASSERT_EQ(tta_writer_finish(w), TTA_OK);
    tta_writer_close(w);
    bytes expected = reference_stream(f, pcm, "", 100);
    // reference_stream leaves zeros in front of its stream, so the first 100 bytes are replaced by
    // the filler before the whole sink is compared.
    std::fill(expected.begin(), expected.begin() + 100, 0xAB);
    EXPECT_EQ(sink.data, expected);
}

// A file that cannot be opened gives an empty vector and no error, so a missing file shows up in
// the comparison that follows.
bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(StreamWriter, FileIsReplacedOnlyByAFinishedStream) {
    const std::string path = ::testing::TempDir() + "writer_test_out.tta";
    {
        // The block closes this stream, so the old contents are in the file before a writer is
        // opened on the same path.
        std::ofstream old(path, std::ios::binary);
        old << "old contents";
    }
#ifndef _WIN32
    // Sets a mode that can be recognised, so that the check at the end shows the new file has kept
    // the permissions of the one it replaced.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
#endif
    const tta_format f = format_of(1, 16, 8000, 12000);
    const bytes pcm = make_pcm(f);
    tta_writer *w = nullptr;
    // Unfinished, failed and cancelled streams leave the old file as it was.
    ASSERT_EQ(tta_writer_open_path(&w, path.c_str(), &f), TTA_OK);
    // 5000 of the 12000 announced, so finish fails for the sample count.
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), 5000), TTA_OK);
    EXPECT_EQ(tta_writer_finish(w), TTA_E_SAMPLE_COUNT);
    tta_writer_close(w);
    // Read only after close, so this covers the failed finish as well as the cleanup that follows
    // it.
    EXPECT_EQ(read_file(path), bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));

    ASSERT_EQ(tta_writer_open_path(&w, path.c_str(), &f), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
    ASSERT_EQ(tta_writer_finish(w), TTA_OK);
    tta_writer_close(w);
    EXPECT_EQ(read_file(path), reference_stream(f, pcm));
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    std::remove(path.c_str());

    EXPECT_EQ(tta_writer_open_path(&w, "/nonexistent-folder/x.tta", &f), TTA_E_OPEN);
    // w still held the pointer of the closed writer before this open, so null here was set by the
    // failed call.
    EXPECT_EQ(w, nullptr);
}

// A path writer that is closed unfinished, fails, or is cancelled leaves no
// temporary file beside its target.
TEST(StreamWriter, UnfinishedPathWriterLeavesNoTemporaryFile) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "writer_part_test";
    // Files left by an earlier run would be counted as leftovers below, so the folder starts out
    // empty.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "out.tta").string();
    const tta_format f = format_of(2, 16, 8000, 8359 * 4);
    const bytes pcm = make_pcm(f);
    const struct {
        const char *name;
        int samples;      // sample frames given
        bool finish;
        int cancel_at;    // progress call that cancels (0: none)
    } cases[] = {
        {"closed before any sample", 0, false, 0},
        {"closed unfinished", 10000, false, 0},
        {"too few samples", 10000, true, 0},
        {"cancelled", static_cast<int>(f.sample_count), true, 2},
    };
    for (const auto &c : cases) {
        for (unsigned threads : {1u, 4u}) {
            tta_writer *w = nullptr;
            ASSERT_EQ(tta_writer_open_path(&w, path.c_str(), &f), TTA_OK);
            tta_writer_set_threads(w, threads);
            progress_log log;
            // 0 cannot be passed on as it is: log_progress compares with >=, so it would cancel at
            // the first report. SIZE_MAX stands for no cancelling.
            log.cancel_at = c.cancel_at ? static_cast<std::size_t>(c.cancel_at) : SIZE_MAX;
            tta_writer_set_progress(w, &log_progress, &log);
            tta_status st = TTA_OK;
            for (int at = 0; st == TTA_OK && at < c.samples; at += 3000)
                st = tta_writer_write_pcm(w, pcm.data() + std::size_t(at) * 4, std::min(3000, c.samples - at));
            if (st == TTA_OK && c.finish) st = tta_writer_finish(w);
            // Two conditions, each for one kind of case: one that does not call finish must have
            // had no error before the close, and one that does must have ended in an error.
            EXPECT_TRUE(c.finish || st == TTA_OK) << c.name;
            EXPECT_TRUE(!c.finish || st != TTA_OK) << c.name;
            tta_writer_close(w);
            std::vector<std::string> left;
            for (const auto &entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
            // No case completes a stream, so the target must be missing too. The folder has to be
            // entirely empty, not just free of temporary names.
            EXPECT_TRUE(left.empty()) << c.name << ", " << threads << " threads: " << (left.empty() ? "" : left[0]);
        }
    }
    fs::remove_all(folder);
}

// A writer not told the length writes the bytes of one that was, for every
// shape of stream, call pattern and thread count, to callbacks and to a file.
TEST(StreamWriter, UnknownLengthGivesTheBytesOfTheKnownLength) {
    struct length_case {
        const char *name;
        tta_format format;
        write_options options;
    };
    // The options are, in order, password, threads, verify, sample frames a call and s32 input.
    // The keyed case combines them: 3 threads, verification, and calls of 777 that do not line up
    // with frames.
    const length_case cases[] = {
        {"empty", format_of(2, 16, 44100, 0), {}},
        {"single sample", format_of(1, 16, 8000, 1), {}},
        {"exact frames, calls of a frame", format_of(2, 16, 8000, 8359 * 3), {"", 1, false, 8359, false}},
        {"partial last frame, 4 threads", format_of(2, 24, 8000, 8359 * 5 + 7), {"", 4, false, 1000, false}},
        {"six channels keyed s32", format_of(6, 24, 8000, 20000), {"secret", 3, true, 777, true}},
        {"one-sample frames", format_of(1, 16, 1, 70001), {"", 2, false, 4096, false}},
    };
    for (const length_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bytes pcm = make_pcm(c.format);
        const bytes expected = reference_stream(c.format, pcm, c.options.password);
        write_options o = c.options;
        // Makes the helper announce an unknown count and offer a sink with read. The seek table in
        // front grows with the number of frames, so the frames can only be moved to their final
        // place, by reading them back, once the length is known.
        o.unknown_length = true;
        tta_status status = -1;
        EXPECT_EQ(written_stream(c.format, pcm, o, &status), expected);
        EXPECT_EQ(status, TTA_OK) << tta_strerror(status);
    }
    // To a file, whose temporary is read back; and after something kept in front.
    const tta_format f = format_of(2, 16, 8000, 8359 * 2 + 100);
    const bytes pcm = make_pcm(f);
    const std::string path = ::testing::TempDir() + "writer_unknown_length.tta";
    // Only the count differs from the real format, which is still used for the PCM and the
    // reference stream.
    tta_format told = f;
    told.sample_count = TTA_SAMPLE_COUNT_UNKNOWN;
    tta_writer *w = nullptr;
    ASSERT_EQ(tta_writer_open_path(&w, path.c_str(), &told), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
    ASSERT_EQ(tta_writer_finish(w), TTA_OK);
    EXPECT_EQ(tta_writer_bytes(w), reference_stream(f, pcm).size());
    tta_writer_close(w);
    EXPECT_EQ(read_file(path), reference_stream(f, pcm));
    std::remove(path.c_str());

    memory_sink sink;
    sink.data = bytes(50, 0xAB);
    sink.offset = 50;
    const tta_io io = sink.io_with_read();
    // The same start offset as in the test for a known length, but here the frames are also read
    // back and moved, and the 50 bytes in front must survive that.
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &told), TTA_OK);
    ASSERT_EQ(tta_writer_set_start(w, 50), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
    ASSERT_EQ(tta_writer_finish(w), TTA_OK);
    tta_writer_close(w);
    bytes expected = reference_stream(f, pcm, "", 50);
    std::fill(expected.begin(), expected.begin() + 50, 0xAB);
    EXPECT_EQ(sink.data, expected);
}

TEST(StreamWriter, UnknownLengthNeedsASinkThatSeeksAndReadsBack) {
    const tta_format told = format_of(2, 16, 44100, TTA_SAMPLE_COUNT_UNKNOWN);
    memory_sink sink;
    tta_io io = sink.io();  // no read
    // Not null at first, so that the check after the refused open means something.
    tta_writer *w = reinterpret_cast<tta_writer *>(&sink);
    EXPECT_EQ(tta_writer_open(&w, &io, &sink, &told), TTA_E_INVALID_ARGUMENT);
    EXPECT_EQ(w, nullptr);
    io = sink.io_with_read();
    // Now read is there and seek is missing, which is reported as a different error from the
    // missing read.
    io.seek = nullptr;
    EXPECT_EQ(tta_writer_open(&w, &io, &sink, &told), TTA_E_SEEK);
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(sink.data.empty());
    // A sink whose read fails when the frames are moved fails the finish.
    struct failing_read {
        static std::int64_t read(void *, void *, size_t) { return -1; }
    };
    io = sink.io_with_read();
    io.read = &failing_read::read;
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &told), TTA_OK);
    // 50000 sample frames are one full frame of 46080 and one of 3920, so finish has coded frames
    // to move.
    const bytes pcm = make_pcm(format_of(2, 16, 44100, 50000));
    // Writing succeeds with the broken read, because reading back is left to finish.
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), 50000), TTA_OK);
    EXPECT_EQ(tta_writer_finish(w), TTA_E_READ);
    tta_writer_close(w);
}

// Tags given to the writer land where a rewrite puts them: the stream is
// the untagged one's rewritten with the same set, and reads back.
TEST(StreamWriter, TagsGivenToTheWriterReadBack) {
    const tta_format f = format_of(2, 16, 8000, 8359 * 2 + 100);
    const bytes pcm = make_pcm(f);
    const bytes plain = reference_stream(f, pcm);
    tta_tags *tags = nullptr;
    ASSERT_EQ(tta_tags_create(&tags), TTA_OK);
    ASSERT_EQ(tta_tags_set(tags, "TITLE", "Écoute"), TTA_OK);
    ASSERT_EQ(tta_tags_add(tags, "ARTIST", "One"), TTA_OK);
    ASSERT_EQ(tta_tags_add(tags, "ARTIST", "Two"), TTA_OK);
    const unsigned char cover[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    const tta_picture picture{3, "image/jpeg", "front", cover, sizeof cover};
    ASSERT_EQ(tta_tags_add_picture(tags, &picture), TTA_OK);
    const unsigned all = TTA_TAG_ID3V2 | TTA_TAG_APEV2 | TTA_TAG_ID3V1;
    // The kinds are flags that can be combined. The list has the two main kinds alone, one pair
    // and all three, so tags are tried in front, at the end and on both sides.
    for (unsigned kinds : {unsigned{TTA_TAG_ID3V2}, unsigned{TTA_TAG_APEV2}, unsigned{TTA_TAG_APEV2 | TTA_TAG_ID3V1}, all}) {
        for (bool unknown : {false, true}) {
            SCOPED_TRACE(std::to_string(kinds) + (unknown ? ", unknown length" : ""));
            memory_sink sink;
            const tta_io io = sink.io_with_read();
            tta_format told = f;
            if (unknown) told.sample_count = TTA_SAMPLE_COUNT_UNKNOWN;
            tta_writer *w = nullptr;
            ASSERT_EQ(tta_writer_open(&w, &io, &sink, &told), TTA_OK);
            ASSERT_EQ(tta_writer_set_tags(w, tags, kinds), TTA_OK);
            tta_writer_set_threads(w, 2);
            ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
            ASSERT_EQ(tta_writer_finish(w), TTA_OK);
            // The writer's count covers the whole output, tags included, and not just the audio
            // stream.
            EXPECT_EQ(tta_writer_bytes(w), sink.data.size());
            tta_writer_close(w);

            // The expected bytes are made another way: tta_tags_rewrite copies the untagged
            // reference stream with the same tags and kinds into a second sink.
            memory_sink rewritten;
            const tta_io out = rewritten.io();
            struct plain_source {
                const bytes *data;
                std::size_t at = 0;
                static std::int64_t read(void *u, void *b, size_t n) {
                    auto &p = *static_cast<plain_source *>(u);
                    // Gives what is left when less than n remains, and 0 at the end, which tells
                    // the reader that the source is finished.
                    const std::size_t k = std::min(n, p.data->size() - p.at);
                    std::memcpy(b, p.data->data() + p.at, k);
                    p.at += k;
                    return static_cast<std::int64_t>(k);
                }
                static int seek(void *u, uint64_t o) {
                    static_cast<plain_source *>(u)->at = static_cast<std::size_t>(o);
                    return 0;
                }
                static int64_t size(void *u) { return static_cast<int64_t>(static_cast<plain_source *>(u)->data->size()); }
            } source{&plain};
            // The order of the members is read, write, seek, size. There is no write because the
            // rewrite sends its output to the other interface.
            const tta_io in{&plain_source::read, nullptr, &plain_source::seek, &plain_source::size};
            ASSERT_EQ(tta_tags_rewrite(tags, kinds, &in, &source, &out, &rewritten), TTA_OK);
            EXPECT_EQ(sink.data, rewritten.data);

            tta_tags *back = nullptr;
            ASSERT_EQ(tta_tags_read_memory(&back, sink.data.data(), sink.data.size()), TTA_OK);
            tta_tags_layout layout{};
            tta_tags_layout_of(back, &layout);
            // Exactly the kinds asked for must be found, so a missing kind fails and so does an
            // extra one.
            EXPECT_EQ(layout.kinds, kinds);
            EXPECT_STREQ(tta_tags_get(back, "TITLE"), "Écoute");
            EXPECT_EQ(tta_tags_picture_count(back), 1u);
            tta_tags_free(back);
            tta_reader *r = nullptr;
            // The reader is given the tagged bytes as they are and has to find the audio among the
            // tags by itself.
            ASSERT_EQ(tta_reader_open_memory(&r, sink.data.data(), sink.data.size()), TTA_OK);
            bytes decoded(pcm.size());
            std::size_t got = 0;
            EXPECT_EQ(tta_reader_read_pcm(r, decoded.data(), decoded.size(), &got), TTA_OK);
            EXPECT_EQ(decoded, pcm);
            tta_reader_close(r);
        }
    }
    // Settings come before the samples; unknown kinds are refused; no set, no tags.
    memory_sink sink;
    const tta_io io = sink.io();
    tta_writer *w = nullptr;
    ASSERT_EQ(tta_writer_open(&w, &io, &sink, &f), TTA_OK);
    EXPECT_EQ(tta_writer_set_tags(w, tags, 8), TTA_E_INVALID_ARGUMENT);
    ASSERT_EQ(tta_writer_set_tags(w, tags, all), TTA_OK);
    // A null set takes back the tags given just before, which is why the stream at the end must
    // equal the untagged one.
    ASSERT_EQ(tta_writer_set_tags(w, nullptr, all), TTA_OK);
    ASSERT_EQ(tta_writer_write_pcm(w, pcm.data(), f.sample_count), TTA_OK);
    EXPECT_EQ(tta_writer_set_tags(w, tags, all), TTA_E_STATE);
    ASSERT_EQ(tta_writer_finish(w), TTA_OK);
    tta_writer_close(w);
    EXPECT_EQ(sink.data, plain);
    // One set serves all the writers and rewrites of this test, so it is freed only after the last
    // of them is done.
    tta_tags_free(tags);
}

}  // namespace
