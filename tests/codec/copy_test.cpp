// Copies of decoders and encoders carry the whole state and stay independent
// of their source: own buffer position, own channel states, own seek table.
#include <gtest/gtest.h>

#include <memory>

#include "codec_test_support.h"
#include "golden_streams.h"

using namespace codec_test;

namespace {

bytes decode_rest(tta::tta_decoder &dec, std::uint32_t frame_bytes) {
    bytes out;
    bytes area(4 * frame_bytes + 1);
    for (;;) {
        const std::int32_t n = dec.process_stream(area.data(), 4 * frame_bytes);
        if (n <= 0) return out;
        out.insert(out.end(), area.begin(), area.begin() + n * frame_bytes);
    }
}

// A copy made mid-frame goes on exactly where its source was, also once the
// source is gone; the source is not disturbed by the copy either.
TEST(DecoderCopy, ContinuesLikeItsSourceAndOutlivesIt) {
    memory_io source(golden_stereo_keyed_stream());
    auto original = std::make_unique<decoder_probe>(source.io());
    original->set_password(golden_stereo_password, 9);
    TTA_info info{};
    original->init_get_info(&info, 0);
    bytes head(3 * 6);
    ASSERT_EQ(original->process_stream(head.data(), 18), 3);

    decoder_probe copy(*original);
    EXPECT_TRUE(copy.keyed());
    EXPECT_EQ(std::memcmp(copy.key(), original->key(), 8), 0);
    EXPECT_EQ(copy.last(), copy.channel(1));
    EXPECT_NE(copy.entries(), original->entries());
    EXPECT_EQ(copy.buffer().position - copy.buffer().bytes, original->buffer().position - original->buffer().bytes);

    const bytes expected = pack_pcm(golden_stereo_samples(), 3);
    const bytes rest(expected.begin() + 18, expected.end());
    EXPECT_EQ(decode_rest(*original, 6), rest);
    original.reset();
    EXPECT_EQ(decode_rest(copy, 6), rest);

    // The copy's own seek table still serves set_position.
    std::uint32_t reached = 0;
    copy.set_position(1, &reached);
    EXPECT_EQ(decode_rest(copy, 6), expected);
}

// Assignment replaces the target's whole state (its earlier table is
// released) and leaves the source usable; self-assignment changes nothing.
TEST(DecoderCopy, AssignmentReplacesTheTarget) {
    memory_io first(golden_stereo_keyed_stream());
    decoder_probe source(first.io());
    source.set_password(golden_stereo_password, 9);
    TTA_info info{};
    source.init_get_info(&info, 0);

    memory_io other(golden_mono_stream());
    decoder_probe target(other.io());
    target.init_get_info(&info, 0);
    bytes area(8);
    ASSERT_EQ(target.process_stream(area.data(), 8), 4);

    target = source;
    const decoder_probe &alias = target;
    target = alias;
    EXPECT_EQ(target.frames(), 2u);
    EXPECT_EQ(target.last(), target.channel(1));
    EXPECT_TRUE(target.keyed());
    const bytes expected = pack_pcm(golden_stereo_samples(), 3);
    EXPECT_EQ(decode_rest(target, 6), expected);
    EXPECT_EQ(decode_rest(source, 6), expected);

    // An unopened decoder copies too.
    tta::tta_decoder blank(nullptr);
    tta::tta_decoder blank_copy(blank);
    static_cast<tta::tta_decoder &>(target) = blank;
    EXPECT_EQ(target.process_stream(area.data(), 8), 0);
}

// An encoder copied mid-stream, with header and frame bytes still pending,
// finishes the same stream as its source, after the source is destroyed.
TEST(EncoderCopy, FinishesTheSameStreamAsItsSource) {
    const bytes pcm = pack_pcm(golden_mono_samples(), 2);
    memory_io sink;
    auto original = std::make_unique<encoder_probe>(sink.io());
    TTA_info info = golden_mono_info;
    original->init_set_info(&info, 0);
    original->process_stream(const_cast<std::uint8_t *>(pcm.data()), 2 * 13);

    encoder_probe copy(*original);
    EXPECT_EQ(copy.last(), copy.channel(0));
    EXPECT_NE(copy.entries(), original->entries());
    // Assignment over an encoder that has a stream of its own.
    memory_io other;
    tta::tta_encoder target(other.io());
    TTA_info big = {1, 2, 24, 10, 500};
    target.init_set_info(&big, 0);
    target = copy;

    original->process_stream(const_cast<std::uint8_t *>(pcm.data()) + 26, 2 * 12);
    original->finalize();
    EXPECT_EQ(sink.data, golden_mono_stream());
    original.reset();

    for (tta::tta_encoder *enc : {static_cast<tta::tta_encoder *>(&copy), &target}) {
        sink.data.clear();
        sink.offset = 0;
        enc->process_stream(const_cast<std::uint8_t *>(pcm.data()) + 26, 2 * 12);
        enc->finalize();
        EXPECT_EQ(sink.data, golden_mono_stream());
    }
    EXPECT_TRUE(other.write_sizes.empty());
}

}  // namespace
