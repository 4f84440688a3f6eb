// pelk with several threads writes exactly what it writes with one: the same
// streams, the same WAV files, the same reports and exit statuses, also for
// damaged, truncated and seek-table-less streams and decodes from a start
// time. The files span more frames than the window of frames in flight.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "pelk_test_util.h"

namespace {

using pelk_test::Result;
using pelk_test::ScratchDir;
using pelk_test::read_file;
using pelk_test::run_pelk;

const char *const thread_counts[] = {"1", "2", "3", "8", "16"};

struct Run {
    int status;
    std::string err;
    std::vector<std::uint8_t> output;
};

// Runs `pelk -j N <args> -o OUT` for every thread count and checks that
// all agree with the one-thread run.
void expect_same_for_all_thread_counts(const ScratchDir &dir, const std::vector<std::string> &args,
                                       const std::string &ext, int expected_status) {
    std::vector<Run> runs;
    for (const char *j : thread_counts) {
        const std::string out = dir / (std::string("out_j") + j + ext);
        std::vector<std::string> full = {"-j", j};
        full.insert(full.end(), args.begin(), args.end());
        if (!ext.empty()) full.insert(full.end(), {"-f", "-o", out});
        const Result r = run_pelk(full);
        runs.push_back({r.status, r.err, ext.empty() ? std::vector<std::uint8_t>{} : read_file(out)});
        // Reports name the output file, which differs by thread count.
        std::string &err = runs.back().err;
        for (std::size_t at; (at = err.find(out)) != std::string::npos;) err.replace(at, out.size(), "OUT");
    }
    if (expected_status >= 0) {
        EXPECT_EQ(runs[0].status, expected_status) << runs[0].err;
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(std::string("-j ") + thread_counts[i]);
        EXPECT_EQ(runs[i].status, runs[0].status);
        EXPECT_EQ(runs[i].err, runs[0].err);
        EXPECT_TRUE(runs[i].output == runs[0].output) << "output differs from the one-thread run";
    }
}

class parallel_pelk : public ::testing::Test {
protected:
    void SetUp() override {
        // 40 frames of 16-bit stereo and 25 of 24-bit six-channel audio.
        ASSERT_TRUE(pelk_test::write_audio(dir / "stereo.wav", pelk_test::make_audio(2, 8000, 8000 * 42, 16, 3),
                                           SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        ASSERT_TRUE(pelk_test::write_audio(dir / "six.wav", pelk_test::make_audio(6, 11025, 11025 * 26, 24, 4),
                                           SF_FORMAT_WAV | SF_FORMAT_PCM_24));
        for (const char *name : {"stereo", "six"}) {
            const Result r = run_pelk({"-q", "-j", "1", "encode", "-f", "-o", dir / (std::string(name) + ".tta"),
                                       dir / (std::string(name) + ".wav")});
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    // The file's bytes with `change` applied, under a new name.
    std::string altered(const std::string &name, const std::string &as,
                        void (*change)(std::vector<std::uint8_t> &bytes)) {
        std::vector<std::uint8_t> bytes = read_file(dir / name);
        change(bytes);
        pelk_test::write_file(dir / as, bytes);
        return dir / as;
    }
    ScratchDir dir;
};

TEST_F(parallel_pelk, encoding_is_the_same_for_every_thread_count) {
    expect_same_for_all_thread_counts(dir, {"-q", "encode", dir / "stereo.wav"}, ".tta", 0);
    expect_same_for_all_thread_counts(dir, {"-q", "encode", "--verify", dir / "six.wav"}, ".tta", 0);
    pelk_test::write_file(dir / "pw", {'k', 'e', 'y', '\n'});
    expect_same_for_all_thread_counts(dir, {"-q", "encode", "--password-file", dir / "pw", dir / "stereo.wav"}, ".tta",
                                      0);
}

TEST_F(parallel_pelk, decoding_and_testing_are_the_same_for_every_thread_count) {
    expect_same_for_all_thread_counts(dir, {"-q", "decode", dir / "stereo.tta"}, ".wav", 0);
    expect_same_for_all_thread_counts(dir, {"-q", "decode", dir / "six.tta"}, ".wav", 0);
    expect_same_for_all_thread_counts(dir, {"-q", "decode", "--start", "7.3", dir / "stereo.tta"}, ".wav", 0);
    expect_same_for_all_thread_counts(dir, {"-q", "decode", "--raw", dir / "six.tta"}, ".raw", 0);
    expect_same_for_all_thread_counts(dir, {"test", dir / "stereo.tta", dir / "six.tta"}, "", 0);
}

TEST_F(parallel_pelk, damaged_truncated_and_tableless_streams_are_the_same_for_every_thread_count) {
    // Two frames with a flipped byte each.
    const std::string damaged = altered("stereo.tta", "damaged.tta", [](std::vector<std::uint8_t> &b) {
        b[b.size() / 5] ^= 0x10;
        b[b.size() * 3 / 4] ^= 0x01;
    });
    expect_same_for_all_thread_counts(dir, {"-q", "decode", damaged}, ".wav", 1);
    expect_same_for_all_thread_counts(dir, {"test", damaged}, "", 1);
    // Cut inside a frame past the middle.
    const std::string cut = altered("six.tta", "cut.tta", [](std::vector<std::uint8_t> &b) { b.resize(b.size() * 2 / 3); });
    expect_same_for_all_thread_counts(dir, {"-q", "decode", cut}, ".wav", 1);
    // A seek table that fails its CRC: decoded in a row on one thread.
    const std::string tableless = altered("stereo.tta", "tableless.tta", [](std::vector<std::uint8_t> &b) { b[30] ^= 0x01; });
    expect_same_for_all_thread_counts(dir, {"-q", "decode", tableless}, ".wav", -1);
}

}  // namespace
