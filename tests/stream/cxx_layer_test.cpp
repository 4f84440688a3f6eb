// The header-only C++ layer: handles that close themselves, tta::error with
// the C interface's code and text, and a stream written, read back and
// coded frame by frame through it.
#include <tta/tta.hpp>

#include <gtest/gtest.h>

#include <cstring>

#include "writer_support.h"

using namespace writer_test;

namespace {

// Both failures happen in a constructor, so there is no object to ask for a status: the exception
// has to carry it.
TEST(CxxLayer, ErrorsCarryTheCodeAndItsText) {
    memory_sink sink;
    const tta_io io = sink.io();
    const tta_format bad{7, 16, 44100, 10};
    try {
        tta::writer w(io, &sink, bad);
        FAIL() << "a format of 7 channels was taken";
    } catch (const tta::error &e) {
        EXPECT_EQ(e.status(), TTA_E_FORMAT);
        EXPECT_STREQ(e.what(), tta_strerror(TTA_E_FORMAT));
    }
    // The remaining 26 bytes are zero. The exact status is left open here; the test asks that it
    // is not TTA_OK and that the text belongs to it.
    const std::uint8_t junk[30] = {'n', 'o', 'p', 'e'};
    try {
        tta::reader r(junk, sizeof junk);
        FAIL() << "junk opened as a stream";
    } catch (const tta::error &e) {
        EXPECT_STREQ(e.what(), tta_strerror(e.status()));
        EXPECT_NE(e.status(), TTA_OK);
    }
}

// 20000 samples at 8000 Hz make frames of 8359, 8359 and 3282 samples. A sample frame is 2
// channels * 3 bytes = 6 bytes, the factor used throughout.
TEST(CxxLayer, WritesReadsAndCodesFrames) {
    const tta_format f{2, 24, 8000, 20000};
    const bytes pcm = make_pcm(f);
    memory_sink sink;
    const tta_io io = sink.io();
    {
        tta::writer w(io, &sink, f);
        w.password("pw", 2).threads(3).verify(true);
        // The settings made on w have to travel with the handle, and w has to end up empty, or two
        // objects would close the same writer.
        tta::writer moved = std::move(w);
        EXPECT_EQ(w.get(), nullptr);
        moved.write_pcm(pcm.data(), 12345);
        // The cut at 12345 lies inside the second codec frame, so the writer has to join samples
        // from two calls.
        moved.write_pcm(pcm.data() + 12345 * 6, f.sample_count - 12345);
        moved.finish();
        // A second finish is an error, not a silent repeat.
        EXPECT_THROW(moved.finish(), tta::error);
    }
    EXPECT_EQ(sink.data, reference_stream(f, pcm, "pw"));

    tta::reader checked(sink.data.data(), sink.data.size());
    // Returns the number of samples in the frames checked. The next call starts at the end and so
    // gives 0.
    EXPECT_EQ(checked.check_frames(), f.sample_count);  // without the password
    EXPECT_EQ(checked.check_frames(), 0u);
    EXPECT_EQ(checked.damaged_frames(), 0u);

    tta::reader r(sink.data.data(), sink.data.size());
    r.password("pw", 2);
    EXPECT_EQ(r.info().format.sample_count, f.sample_count);
    bytes back(pcm.size());
    std::size_t got = 0;
    // The room is given in bytes and the result in sample frames. A result of 0 marks the end,
    // which also stops the loop once back is full.
    for (std::size_t n; (n = r.read_pcm(back.data() + got * 6, back.size() - got * 6)) != 0;) got += n;
    EXPECT_EQ(got, f.sample_count);
    EXPECT_EQ(back, pcm);

    tta::frame_codec codec(f, "pw", 2);
    // 8359 samples are exactly one full frame at this rate.
    const bytes frame = codec.encode(pcm.data(), 8359, f);
    bytes out(8359 * 6);
    codec.decode(frame.data(), frame.size(), 8359, out.data(), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), pcm.begin()));
    bytes bad = frame;
    // One flipped bit is enough for the frame to be refused.
    bad[10] ^= 1;
    try {
        codec.decode(bad.data(), bad.size(), 8359, out.data(), out.size());
        FAIL() << "a damaged frame was decoded";
    } catch (const tta::error &e) {
        EXPECT_EQ(e.status(), TTA_E_DAMAGED_FRAME);
    }
    // One byte less than the finished frame, the closest size that must fail.
    bytes small(frame.size() - 1);
    try {
        codec.encode(pcm.data(), 8359, small.data(), small.size());
        FAIL() << "a frame went into too small a buffer";
    } catch (const tta::error &e) {
        EXPECT_EQ(e.status(), TTA_E_BUFFER_TOO_SMALL);
    }
}

// The audio's MD5 on both sides agrees, and the bytes after the frames come
// back once the reads reach the end.
TEST(CxxLayer, Md5AndTrailingBytes) {
    // 9000 samples at 8000 Hz make two frames, so the MD5 has to run across a frame boundary.
    const tta_format f{1, 16, 8000, 9000};
    const bytes pcm = make_pcm(f);
    memory_sink sink;
    const tta_io io = sink.io();
    std::uint8_t written[16] = {};
    {
        tta::writer w(io, &sink, f);
        w.md5(true);
        EXPECT_THROW(w.md5(written), tta::error);  // not before the end
        w.write_pcm(pcm.data(), f.sample_count);
        w.finish();
        w.md5(written);
    }
    const bytes after = {'A', 'F', 'T', 'E', 'R'};
    // Added after the writer is gone, so the stream's header knows nothing of them.
    sink.data.insert(sink.data.end(), after.begin(), after.end());

    tta::reader r(sink.data.data(), sink.data.size());
    r.md5(true);
    bytes back(pcm.size());
    // Each pass writes over back; the samples are not compared, since the reader's own MD5 stands
    // for them. The loop must run to the end before md5 and trailing_bytes are asked.
    while (r.read_pcm(back.data(), back.size()) != 0) {
    }
    std::uint8_t read[16] = {};
    r.md5(read);
    EXPECT_EQ(std::memcmp(read, written, 16), 0);
    const auto trailing = r.trailing_bytes();
    const auto *p = static_cast<const std::uint8_t *>(trailing.first);
    EXPECT_EQ(bytes(p, p + trailing.second), after);
}

}  // namespace
