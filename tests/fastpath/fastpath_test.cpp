// Every fast path against the plain one: the kernels of each instruction set
// this processor has (and the portable ones) must give the same streams, the
// same PCM, the same byte counts, CRCs, bit reservoirs and callback traffic
// as the value-by-value loops, on music-like, extreme, damaged and random
// input, for any split of the work into calls.
#include <gtest/gtest.h>
#include <tta/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/byte_buffer.h"
#include "frames/frame_encode.h"
#include "kernels/filter.h"
#include "kernels/kernels.h"
#include "plain_codec.h"
#include "support/memory_io.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using fastpath::plain_decoder;
using fastpath::plain_encoder;

using test_support::memory_io;

// The kinds differ in how well prediction works on them: silence and music leave small residuals,
// noise cannot be predicted, and full-scale jumps push the arithmetic towards its limits.
enum class signal { music, noise, extremes, silence, impulses, square };

// The rate matters only through the length of a codec frame, rate * 256 / 245 sample frames. At
// 44100 that is 46080, so 100000 sample frames make three codec frames, the last one short.
struct material {
    const char *name;
    signal kind;
    unsigned channels;
    unsigned bits;
    std::uint32_t rate;
    std::uint32_t frames;
};

// Interleaved PCM bytes of the material.
bytes make_pcm(const material &m, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // For 16 bits this gives 32767 and -32768. Samples of 20 bits keep their own smaller range but
    // take up three bytes.
    const std::int64_t top = (std::int64_t{1} << (m.bits - 1)) - 1, bottom = -top - 1;
    const unsigned width = (m.bits + 7) / 8;
    bytes pcm;
    pcm.reserve(std::size_t{m.frames} * m.channels * width);
    std::vector<double> phase(m.channels, 0.0);
    for (std::uint32_t i = 0; i < m.frames; ++i) {
        for (unsigned c = 0; c < m.channels; ++c) {
            std::int64_t v = 0;
            switch (m.kind) {
            case signal::music: {
                // Each channel advances at a slightly different pace, so the channels are alike
                // but not equal. The amplitudes add up to at most 0.72 of full scale, which keeps
                // this kind clear of the clamp below.
                phase[c] += 0.031 + 0.004 * c;
                const double s = 0.5 * std::sin(phase[c]) + 0.2 * std::sin(phase[c] * 2.7 + c) +
                                 0.02 * (static_cast<double>(rng() % 2001) / 1000.0 - 1.0);
                v = static_cast<std::int64_t>(s * static_cast<double>(top));
                break;
            }
            case signal::noise:
                // The divisor is the number of possible values, 65536 for 16 bits, so both ends of
                // the range can occur.
                v = bottom + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(top - bottom + 1));
                break;
            case signal::extremes:
                // Full-scale values alternate in time and between neighbouring channels. About one
                // in seven is drawn again at random, which breaks the pattern the predictor would
                // otherwise settle on.
                v = ((i + c) % 2) ? top : bottom;
                if (rng() % 7 == 0) v = (rng() % 2) ? top : bottom;
                break;
            case signal::silence:
                v = 0;
                break;
            case signal::impulses:
                // About one value in 97 is a full-scale spike; the others lie between -2 and 2, so
                // the adaptive state has settled on tiny values when a spike arrives.
                v = (rng() % 97 == 0) ? ((rng() % 2) ? top : bottom) : static_cast<std::int64_t>(rng() % 5) - 2;
                break;
            case signal::square:
                // The half period is 37 sample frames for the first channel and one more for each
                // further channel, so the edges drift apart.
                v = ((i / (37 + c)) % 2) ? top : bottom;
                break;
            }
            v = std::max(bottom, std::min(top, v));
            // Low byte first. The cast to unsigned keeps the two's complement bits of a negative
            // sample: -2 in 16 bits becomes FE FF.
            for (unsigned b = 0; b < width; ++b) pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * b)));
        }
    }
    return pcm;
}

TTA_info info_of(const material &m) { return TTA_info{1, m.channels, m.bits, m.rate, m.frames}; }

// Blocks of whole sample frames of varying size, the same for both sides.
std::vector<std::uint32_t> block_sizes(std::uint32_t total_frames, std::uint32_t frame_width, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> sizes;
    // The mix runs from blocks of a few sample frames to thousands, so calls begin and end at many
    // places within a codec frame. The results are sizes in bytes.
    for (std::uint32_t left = total_frames; left;) {
        std::uint32_t n = 1;
        switch (rng() % 4) {
        case 0: n = 1 + rng() % 3; break;
        case 1: n = 1 + rng() % 700; break;
        case 2: n = 1 + rng() % 9000; break;
        default: n = 5120; break;
        }
        // The last block is cut to what is left, so the sizes add up to exactly the whole PCM.
        n = std::min(n, left);
        sizes.push_back(n * frame_width);
        left -= n;
    }
    return sizes;
}

// The size limit test below picks entries 1, 5 and 12 by position, so moving rows changes what it
// covers.
const material materials[] = {
    {"music_stereo16", signal::music, 2, 16, 44100, 100000},
    {"music_mono16", signal::music, 1, 16, 8000, 20000},
    {"music_six24", signal::music, 6, 24, 22050, 30000},
    {"music_three20", signal::music, 3, 20, 11025, 20000},
    {"noise_stereo16", signal::noise, 2, 16, 11025, 25000},
    {"noise_stereo24", signal::noise, 2, 24, 11025, 25000},
    {"extremes_stereo24", signal::extremes, 2, 24, 8000, 20000},
    {"extremes_six16", signal::extremes, 6, 16, 8000, 12000},
    {"noise_six16", signal::noise, 6, 16, 8000, 12000},
    {"noise_five24", signal::noise, 5, 24, 8000, 12000},
    {"extremes_three16", signal::extremes, 3, 16, 8000, 12000},
    {"silence_stereo16", signal::silence, 2, 16, 8000, 20000},
    {"impulses_mono24", signal::impulses, 1, 24, 8000, 30000},
    {"square_stereo16", signal::square, 2, 16, 8000, 20000},
};

// The result also becomes part of the test names, where googletest accepts only letters, digits
// and underscores.
std::string isa_name(tta::kernel_isa isa) {
    switch (isa) {
    case tta::kernel_isa::portable: return "portable";
    case tta::kernel_isa::sse41: return "sse41";
    case tta::kernel_isa::avx2: return "avx2";
    case tta::kernel_isa::neon: return "neon";
    }
    return "unknown";
}

// Runs each test with one instruction set. The selected kernels are shared by the whole process,
// so they are switched before a test and put back after it.
class fastpath : public ::testing::TestWithParam<tta::kernel_isa> {
protected:
    void SetUp() override {
        if (!tta::use_kernel_isa(GetParam())) GTEST_SKIP() << isa_name(GetParam()) << " is not available here";
    }
    // This also runs after a skipped test. Without it, a later test would work with whichever
    // kernels the previous one had chosen.
    void TearDown() override { tta::use_kernel_isa(tta::best_kernel_isa()); }
};

struct encoded {
    bytes stream;
    std::vector<std::uint32_t> writes;
};

// Encodes with the plain loop or the library's, checking after every call
// that the other side is in exactly the same state.
encoded encode_both(const material &m, const bytes &pcm, std::uint32_t seed, bool frame_by_frame = false) {
    memory_io fast_io, plain_io;
    // Both objects have the same type, which offers the library's calls and the plain loops. What
    // differs is which of them is called: process_stream and process_frame on one, plain_stream
    // and plain_frame on the other.
    plain_encoder fast(fast_io.io()), plain(plain_io.io());
    TTA_info a = info_of(m), b = info_of(m);
    fast.init_set_info(&a, 0);
    plain.init_set_info(&b, 0);
    const std::uint32_t width = m.channels * ((m.bits + 7) / 8);
    std::size_t at = 0;
    std::uint32_t frame = 0;
    const std::uint32_t frame_length = m.rate * 256 / 245;
    for (std::uint32_t size : block_sizes(m.frames, width, seed)) {
        if (frame_by_frame) {
            // Never more than the open frame's rest; the next frame opened by hand.
            const std::uint32_t room = (frame_length - static_cast<std::uint32_t>((at / width) % frame_length)) * width;
            // At 8000 Hz a codec frame holds 8359 sample frames, so after 8000 of them a larger
            // block is cut to 359. The loop takes its next size from the list all the same, so
            // this mode may stop before the end of the PCM.
            size = std::min(size, room);
        }
        bytes block(pcm.begin() + static_cast<std::ptrdiff_t>(at), pcm.begin() + static_cast<std::ptrdiff_t>(at + size));
        if (frame_by_frame) {
            fast.process_frame(block.data(), size);
            plain.plain_frame(block.data(), size);
        } else {
            fast.process_stream(block.data(), size);
            plain.plain_stream(block.data(), size, nullptr);
        }
        at += size;
        // Comparing the inner state as well as the output finds a difference at the call that
        // causes it, even while the bits concerned are still waiting in the reservoir.
        EXPECT_EQ(fast.byte_count(), plain.byte_count());
        EXPECT_EQ(fast.crc_register(), plain.crc_register());
        EXPECT_EQ(fast.reservoir_bits(), plain.reservoir_bits());
        EXPECT_EQ(fast.bit_reservoir(), plain.bit_reservoir());
        EXPECT_EQ(fast.pending_bytes(), plain.pending_bytes());
        EXPECT_EQ(fast.get_rate(), plain.get_rate());
        EXPECT_EQ(fast_io.write_sizes, plain_io.write_sizes);
        // Reached just when a block ends on a frame boundary, which the cut above makes certain to
        // happen before a boundary could be crossed. After the last PCM byte no new frame is
        // opened; finalize closes the stream.
        if (frame_by_frame && (at / width) % frame_length == 0 && at < pcm.size()) {
            ++frame;
            fast.frame_reset(frame, fast_io.io());
            plain.frame_reset(frame, plain_io.io());
        }
        if (::testing::Test::HasFailure()) break;
    }
    fast.finalize();
    plain.finalize();
    // The division rounds up, because a short last frame has a seek entry too.
    for (std::uint32_t k = 0; k < (m.frames + frame_length - 1) / frame_length; ++k)
        EXPECT_EQ(fast.seek_entry(k), plain.seek_entry(k)) << "frame " << k;
    EXPECT_EQ(fast_io.data, plain_io.data) << "streams differ";
    EXPECT_EQ(fast_io.write_sizes, plain_io.write_sizes);
    return {fast_io.data, fast_io.write_sizes};
}

// Runs a codec call; a tta_exception gives its code as a negative count
// (an object that has thrown is only destroyed, so comparing stops there).
template <class F>
std::int32_t guarded(F f) {
    try {
        return f();
    } catch (const tta::tta_exception &e) {
        // Code 2, for instance, becomes -1002. Normal counts are not negative, so callers can
        // compare both sides with one test and then use the sign to see that both threw.
        return -1000 - e.code();
    }
}

// Kept outside the functions because the callback receives no context pointer. It is set to 0
// before each call, so a call that reports no progress can be told apart.
std::uint32_t progress_seen;
void count_progress(std::uint32_t, std::uint32_t frames_done, std::uint32_t) { progress_seen = frames_done; }

// Decodes a stream with process_stream and the plain loop over the same
// sequence of output areas; both must agree call by call.
void decode_both(const bytes &stream, std::uint32_t seed, std::uint32_t read_chunk = 0) {
    memory_io fast_io(stream), plain_io(stream);
    fast_io.read_chunk = plain_io.read_chunk = read_chunk;
    plain_decoder fast(fast_io.io()), plain(plain_io.io());
    TTA_info a{}, b{};
    fast.init_get_info(&a, 0);
    plain.init_get_info(&b, 0);
    const std::uint32_t width = a.channels * ((a.bits_per_sample + 7) / 8);
    std::mt19937 rng(seed);
    // The bound turns a decoder that never reports its end into a failure instead of a hang.
    for (int call = 0; call < 100000; ++call) {
        std::uint32_t frames = 1;
        switch (rng() % 3) {
        case 0: frames = 1 + rng() % 4; break;
        case 1: frames = 1 + rng() % 3000; break;
        default: frames = 5120; break;
        }
        // The four bytes after the area are guards, and both areas start with the same fill.
        // Comparing them whole therefore shows a write past the end as well as a difference in
        // which bytes were left untouched.
        bytes out_fast(std::size_t{frames} * width + 4, 0xA5), out_plain(out_fast);
        progress_seen = 0;
        const std::int32_t n_fast =
            guarded([&] { return fast.process_stream(out_fast.data(), frames * width, &count_progress); });
        const std::uint32_t fast_progress = progress_seen;
        progress_seen = 0;
        const std::int32_t n_plain =
            guarded([&] { return plain.plain_stream(out_plain.data(), frames * width, &count_progress); });
        ASSERT_EQ(n_fast, n_plain) << "call " << call;
        // Both sides threw the same code, which is a valid end for damaged input. The state after
        // a throw is not compared.
        if (n_plain < 0) return;
        ASSERT_EQ(fast_progress, progress_seen) << "call " << call;
        ASSERT_EQ(out_fast, out_plain) << "call " << call;
        ASSERT_EQ(fast.byte_count(), plain.byte_count()) << "call " << call;
        ASSERT_EQ(fast.crc_register(), plain.crc_register()) << "call " << call;
        ASSERT_EQ(fast.reservoir_bits(), plain.reservoir_bits()) << "call " << call;
        ASSERT_EQ(fast.bit_reservoir(), plain.bit_reservoir()) << "call " << call;
        ASSERT_TRUE(fast.same_channel_states(plain)) << "call " << call;
        ASSERT_EQ(fast.get_rate(), plain.get_rate());
        ASSERT_EQ(fast_io.offset, plain_io.offset);
        // Tested after the comparisons, so the state left by the final, empty call is checked too.
        if (n_plain == 0) return;
    }
    FAIL() << "decoding did not end";
}

TEST_P(fastpath, encoding_matches_the_plain_loop_for_any_split_into_calls) {
    std::uint32_t seed = 1;
    for (const material &m : materials) {
        SCOPED_TRACE(m.name);
        const bytes pcm = make_pcm(m, seed);
        // The same PCM is encoded twice with different seeds, hence with different splits: first
        // as a stream that may cross frame boundaries inside a call, then with frames opened by
        // hand.
        encode_both(m, pcm, seed++);
        encode_both(m, pcm, seed++, true);
        // A fatal assertion inside a helper leaves only that helper, so the loop has to look for
        // failures itself.
        if (HasFailure()) return;
    }
}

TEST_P(fastpath, decoding_matches_the_plain_loop_for_any_split_into_calls) {
    std::uint32_t seed = 100;
    for (const material &m : materials) {
        SCOPED_TRACE(m.name);
        const encoded e = encode_both(m, make_pcm(m, seed), seed);
        // The first material is decoded with seed 100, then with seed 101 and a read_chunk of 1 +
        // 101 % 4000 = 102.
        decode_both(e.stream, seed++);
        // Short reads leave stale bytes in the buffer that are decoded as
        // stream data: the same stale bytes on both sides.
        decode_both(e.stream, seed, 1 + seed % 4000);
        ++seed;
        if (HasFailure()) return;
    }
}

// Stream of `m`'s header and seek table, with frames of damaged or random bytes.
bytes damage(bytes stream, const material &m, std::uint32_t seed, bool random_frames) {
    std::mt19937 rng(seed);
    const std::uint32_t frame_length = m.rate * 256 / 245;
    const std::size_t frames = (m.frames + frame_length - 1) / frame_length;
    // The frames start after a 22-byte header, four bytes for each frame's size and four more that
    // close the table. Three frames give 22 + 16 = 38. Damage starts here, so the header and the
    // table stay valid.
    const std::size_t data = 22 + 4 * (frames + 1);
    if (random_frames) {
        for (std::size_t i = data; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(rng());
        // Runs of ones: very long unary parts.
        for (int r = 0; r < 20; ++r) {
            const std::size_t at = data + rng() % (stream.size() - data);
            // The end of the run is drawn again at each step, so a run stops once a draw falls at
            // or before the current byte. It has at least one byte and at most 40.
            for (std::size_t i = at; i < std::min(stream.size(), at + 1 + rng() % 40); ++i) stream[i] = 0xFF;
        }
    } else {
        // The mask is between 1 and 255, never 0, so each hit changes the byte it lands on.
        for (int flips = 0; flips < 12; ++flips) stream[data + rng() % (stream.size() - data)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    }
    return stream;
}

TEST_P(fastpath, damaged_and_random_frames_decode_the_same) {
    std::uint32_t seed = 200;
    for (const material &m : materials) {
        SCOPED_TRACE(m.name);
        const encoded e = encode_both(m, make_pcm(m, seed), seed);
        decode_both(damage(e.stream, m, seed, false), seed + 1);
        decode_both(damage(e.stream, m, seed, true), seed + 2);
        // A damaged seek table: decoding stops at the first bad frame.
        bytes no_table = damage(e.stream, m, seed, false);
        // Byte 23 is the second byte of the first table entry, so this bit changes the recorded
        // size of the first frame by 16384.
        no_table[23] ^= 0x40;
        decode_both(no_table, seed + 3);
        // The calls above used seed to seed + 3; a step of 4 gives the next material fresh ones.
        seed += 4;
        if (HasFailure()) return;
    }
}

// process_frame with the frame's true size and with sizes that make its
// byte rule stop early, late, or never, over areas of varying size.
TEST_P(fastpath, process_frame_stops_exactly_where_the_plain_loop_does) {
    std::uint32_t seed = 300;
    for (const material &m : materials) {
        SCOPED_TRACE(m.name);
        const encoded e = encode_both(m, make_pcm(m, seed), seed);
        for (int variant = 0; variant < 2; ++variant) {
            const bytes stream = variant ? damage(e.stream, m, seed, true) : e.stream;
            memory_io fast_io(stream), plain_io(stream);
            plain_decoder fast(fast_io.io()), plain(plain_io.io());
            TTA_info a{}, b{};
            fast.init_get_info(&a, 0);
            plain.init_get_info(&b, 0);
            const std::uint32_t width = a.channels * ((a.bits_per_sample + 7) / 8);
            const std::uint32_t frame_length = m.rate * 256 / 245;
            const std::uint32_t frames = (m.frames + frame_length - 1) / frame_length;
            std::size_t position = 22 + 4 * (std::size_t{frames} + 1);
            std::mt19937 rng(seed);
            for (std::uint32_t k = 0; k < frames; ++k) {
                std::uint32_t size = 0;
                // The true size is read, low byte first, from the undamaged stream. The damaged
                // variant has the same table, so it holds for both.
                for (int i = 0; i < 4; ++i) size |= std::uint32_t{e.stream[22 + 4 * k + i]} << (8 * i);
                const std::uint32_t offsets[] = {0, 1, 4, 5, 9, 0, 0};
                const std::uint32_t choice = rng() % 9;
                std::uint32_t frame_bytes;
                // The first five choices give the true size or 1, 4, 5 or 9 bytes less, which
                // places the stop around the end of the codes and the four checksum bytes. The
                // others give a little more than the true size, almost nothing, the largest
                // possible value, or any size within the frame.
                if (choice < 5) frame_bytes = size - offsets[choice];
                else if (choice == 5) frame_bytes = size + 1 + rng() % 7;
                else if (choice == 6) frame_bytes = rng() % 4;
                else if (choice == 7) frame_bytes = 0xFFFFFFFFu;
                else frame_bytes = 1 + rng() % size;
                // The previous frame may have been left early or read too far, so both inputs are
                // placed at the start of this one before frame_reset.
                fast_io.offset = plain_io.offset = position;
                fast.frame_reset(k, fast_io.io());
                plain.frame_reset(k, plain_io.io());
                for (int call = 0; call < 8; ++call) {
                    // Half of the areas hold 1 to 5 sample frames. The others reach up to 10 more
                    // than a whole codec frame, so the decoder must also stop with room left over.
                    const std::uint32_t area = (1 + (rng() % 2 ? rng() % 5 : rng() % (frame_length + 10))) * width;
                    bytes out_fast(area + 4, 0x5A), out_plain(out_fast);
                    const std::int32_t n_fast = guarded([&] { return fast.process_frame(frame_bytes, out_fast.data(), area); });
                    const std::int32_t n_plain = guarded([&] { return plain.plain_frame(frame_bytes, out_plain.data(), area); });
                    ASSERT_EQ(n_fast, n_plain) << "frame " << k << " size " << frame_bytes << " call " << call;
                    if (n_plain < 0) break;
                    ASSERT_EQ(out_fast, out_plain) << "frame " << k << " call " << call;
                    ASSERT_EQ(fast.byte_count(), plain.byte_count());
                    ASSERT_EQ(fast.crc_register(), plain.crc_register());
                    ASSERT_EQ(fast.reservoir_bits(), plain.reservoir_bits());
                    ASSERT_EQ(fast.bit_reservoir(), plain.bit_reservoir());
                    ASSERT_TRUE(fast.same_channel_states(plain)) << "frame " << k << " call " << call;
                    ASSERT_EQ(fast.get_rate(), plain.get_rate());
                    if (n_plain == 0) break;
                }
                // Advances by the size in the table and not by what was consumed, which differs
                // when the chosen byte count is wrong.
                position += size;
            }
        }
        ++seed;
    }
}

// The kernels' filters and fixed predictors, one to six channels (single and
// paired filters), against the per-value steps from random and extreme
// states, over random and extreme values.
TEST_P(fastpath, filter_matches_the_portable_steps) {
    const tta::kernel_table &kernels = tta::active_kernels();
    std::mt19937 rng(7);
    // Values at and next to the limits of 32 bits, where sums and products wrap around. Kernels
    // and per-value steps must wrap in the same way.
    const std::int32_t extremes[] = {0, 1, -1, 2, -2, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 1 << 30, -(1 << 30)};
    auto pick = [&](int mode) -> std::int32_t {
        switch (mode) {
        case 0: return static_cast<std::int32_t>(rng());
        case 1: return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
        default: return static_cast<std::int32_t>(rng() % 2001) - 1000;
        }
    };
    using block = std::int32_t[tta::kernel_block_frames];
    for (int round = 0; round < 600; ++round) {
        const int mode = round % 3;
        // One to six channels: single filters and pairs of them.
        const unsigned channels = 1 + static_cast<unsigned>(round) % TTA_MAX_CHANNELS;
        TTA_channel_state start[TTA_MAX_CHANNELS]{};
        for (unsigned c = 0; c < channels; ++c) {
            TTA_filter_state &f = start[c].filter;
            // Neighbouring channels get different shifts, so a kernel that filters two at once
            // cannot use one shift for both. The rounding term is half the divisor: 256 for a
            // shift of 9 and 512 for 10.
            f.sum_shift = (round + c) % 2 ? 9 : 10;
            f.rounding = 1 << (f.sum_shift - 1);
            f.previous_residual = pick(mode);
            start[c].previous_sample = pick(mode);
            if (round % 5) {  // some rounds start from a fresh frame's state
                for (int i = 0; i < 8; ++i) {
                    f.coefficients[i] = pick(mode);
                    f.steps[i] = pick(mode);
                    f.history[i] = pick(mode);
                }
            }
        }
        // Any length from 1 to a full block, so lengths that do not fill a whole vector occur as
        // well.
        const auto n = static_cast<std::uint32_t>(1 + rng() % tta::kernel_block_frames);
        block values[TTA_MAX_CHANNELS];
        for (unsigned c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < n; ++i) values[c][i] = pick(mode);
        for (bool decode : {true, false}) {
            TTA_channel_state plain[TTA_MAX_CHANNELS], fast[TTA_MAX_CHANNELS];
            // Copying bytes from one start state makes any padding equal on both sides, which the
            // comparison of whole structures below depends on.
            std::memcpy(plain, start, sizeof start);
            std::memcpy(fast, start, sizeof start);
            block expected[TTA_MAX_CHANNELS], got[TTA_MAX_CHANNELS];
            std::memcpy(expected, values, sizeof values);
            std::memcpy(got, values, sizeof values);
            for (unsigned c = 0; c < channels; ++c) {
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::int32_t &v = expected[c][i];
                    std::int32_t &previous = plain[c].previous_sample;
                    if (decode) {
                        // Decoding undoes the encoder's stages in reverse: first the adaptive
                        // filter, then the fixed prediction, which needs the previous finished
                        // sample. The new sample must be stored before the next step.
                        tta::filter_decode_step(plain[c].filter, v);
                        v = tta::wrap_add(v, tta::fixed_prediction(previous));
                        previous = v;
                    } else {
                        // The input is kept because v is overwritten with the difference, while
                        // the next prediction must start from the sample itself, as it does in the
                        // decoder.
                        const std::int32_t sample = v;
                        v = tta::wrap_sub(v, tta::fixed_prediction(previous));
                        previous = sample;
                        tta::filter_encode_step(plain[c].filter, v);
                    }
                }
            }
            // One call handles all channels in place, where the loop above took them one value at
            // a time.
            kernels.filter(fast, channels, got, n, decode);
            for (unsigned c = 0; c < channels; ++c) {
                // Just the first n values of a channel were set for this round, so the comparison
                // ends there.
                ASSERT_EQ(0, std::memcmp(got[c], expected[c], n * sizeof(std::int32_t)))
                    << "round " << round << " channel " << c << (decode ? " decode" : " encode");
                ASSERT_EQ(0, std::memcmp(&plain[c], &fast[c], sizeof plain[c])) << "round " << round << " channel " << c;
            }
        }
    }
}

// Frames coded in place, one after another into one area, are the plain
// loop's frames: into an area with no room to spare (it grows for the first
// frame and inside every frame whose codes pass its PCM, long codes
// included) and into one with room for all of them.
TEST_P(fastpath, frames_coded_in_place_are_the_plain_loops_frames) {
    std::uint32_t seed = 400;
    for (const material &m : materials) {
        SCOPED_TRACE(m.name);
        const bytes pcm = make_pcm(m, seed);
        const encoded e = encode_both(m, pcm, seed++);
        const std::uint32_t width = m.channels * ((m.bits + 7) / 8);
        const std::uint32_t frame_length = m.rate * 256 / 245;
        const std::uint32_t count = (m.frames + frame_length - 1) / frame_length;
        tta::frame_format format;
        format.channels = m.channels;
        format.sample_bytes = (m.bits + 7) / 8;
        tta::frame_encoder encoder(format);
        for (bool roomy : {false, true}) {
            tta::coded_bytes out(3, 0xEE);  // bytes before the frames stay as they are
            out.shrink_to_fit();
            // Twice the PCM size and 1024 bytes more are reserved up front, as against an area
            // that begins with only its three marker bytes.
            if (roomy) out.reserve(2 * pcm.size() + 1024);
            std::size_t stream_at = 22 + 4 * (std::size_t{count} + 1);
            for (std::uint32_t k = 0; k < count; ++k) {
                // The last frame takes what remains: 100000 - 2 * 46080 = 7840 sample frames for
                // the first material.
                const std::uint32_t n = k + 1 < count ? frame_length : m.frames - k * frame_length;
                std::uint32_t size = 0;
                for (int i = 0; i < 4; ++i) size |= std::uint32_t{e.stream[22 + 4 * k + i]} << (8 * i);
                const std::size_t at = out.size();
                // Appends to the area, and one encoder codes all frames of both passes. Adaptive
                // state carried over from the previous frame would make the bytes differ from the
                // stream's.
                ASSERT_EQ(encoder.encode(pcm.data() + std::size_t{k} * frame_length * width, n, out), TTA_OK);
                ASSERT_EQ(out.size() - at, size) << "frame " << k;
                ASSERT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(),
                                       e.stream.begin() + static_cast<std::ptrdiff_t>(stream_at)))
                    << "frame " << k << (roomy ? " with room" : " growing");
                stream_at += size;
            }
            // The markers must survive each growth of the area, which may move its contents.
            EXPECT_EQ(out[0], 0xEE);
            EXPECT_EQ(out[2], 0xEE);
        }
        if (HasFailure()) return;
    }
}

// A frame larger than the encoder's limit is refused, whether the limit is
// met inside the first area or while it grows; the frames before it stay
// and the encoder codes the next frame as a fresh one does.
TEST_P(fastpath, a_frame_past_the_size_limit_is_refused_and_the_next_one_codes) {
    for (const material &m : {materials[1], materials[5], materials[12]}) {
        SCOPED_TRACE(m.name);
        const bytes pcm = make_pcm(m, 500);
        tta::frame_format format;
        format.channels = m.channels;
        format.sample_bytes = (m.bits + 7) / 8;
        const std::uint32_t n = std::min(m.frames, m.rate * 256 / 245);
        const std::uint32_t width = m.channels * format.sample_bytes;
        tta::coded_bytes whole, next;
        tta::frame_encoder free(format);
        ASSERT_EQ(free.encode(pcm.data(), n, whole), TTA_OK);
        // A short second frame that starts one sample frame later than the first. It is the
        // reference for what a limited encoder must produce after a refusal.
        ASSERT_EQ(free.encode(pcm.data() + width, 7, next), TTA_OK);
        const std::size_t size = whole.size();
        // The limit is inclusive: a frame of exactly that size passes and one byte less refuses
        // it. The smaller limits are met earlier in the frame.
        for (std::size_t limit : {size, size - 1, size / 2, std::size_t{1}}) {
            tta::frame_encoder limited(format, limit);
            tta::coded_bytes out(5, 0x11);
            const tta_status status = limited.encode(pcm.data(), n, out);
            if (limit >= size) {
                EXPECT_EQ(status, TTA_OK);
                EXPECT_TRUE(std::equal(out.begin() + 5, out.end(), whole.begin(), whole.end()));
            } else {
                EXPECT_EQ(status, TTA_E_FORMAT) << "limit " << limit;
                // A refusal must take back whatever was already written, leaving the five marker
                // bytes and the old size.
                EXPECT_EQ(out, tta::coded_bytes(5, 0x11)) << "limit " << limit;
            }
            out.resize(0);
            // The short frame has to fit the limit itself, so with a limit of 1 this check is left
            // out.
            if (next.size() <= limit) {
                ASSERT_EQ(limited.encode(pcm.data() + width, 7, out), TTA_OK);
                EXPECT_EQ(out, next) << "limit " << limit;
            }
        }
    }
}

// All four sets are listed on every platform; those the processor lacks are skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(kernels, fastpath,
                         ::testing::Values(tta::kernel_isa::portable, tta::kernel_isa::sse41, tta::kernel_isa::avx2,
                                           tta::kernel_isa::neon),
                         [](const ::testing::TestParamInfo<tta::kernel_isa> &info) { return isa_name(info.param); });

TEST(crc32, runs_match_the_byte_at_a_time_register) {
    std::mt19937 rng(11);
    bytes data(4096);
    for (auto &b : data) b = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < 2000; ++i) {
        // The first 200 rounds take each length from 0 to 199 once, which covers the empty run and
        // the short tails. Offsets up to 63 vary the alignment, and 63 + 3999 stays within the
        // 4096 bytes.
        const std::size_t at = rng() % 64, n = i < 200 ? static_cast<std::size_t>(i) : rng() % 4000;
        // A random register stands for a checksum already under way, so the variants must be able
        // to continue from any value.
        const std::uint32_t start = static_cast<std::uint32_t>(rng());
        const std::uint32_t expected = tta::crc32_update_bytewise(start, data.data() + at, n);
        ASSERT_EQ(tta::crc32_update(start, data.data() + at, n), expected) << "offset " << at << " length " << n;
        ASSERT_EQ(tta::crc32_update_sliced(start, data.data() + at, n), expected) << "offset " << at << " length " << n;
#if defined(__x86_64__) || defined(_M_X64)
        // The instructions are tested for at run time, since being built for x86-64 does not mean
        // the processor has them.
        if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
            ASSERT_EQ(tta::crc32_update_clmul(start, data.data() + at, n), expected) << "offset " << at << " length " << n;
        }
#endif
    }
    // The published check value of CRC-32 ties the variants to the standard; the comparisons above
    // only show that they agree with each other.
    EXPECT_EQ(tta::crc32_of("123456789", 9), 0xCBF43926u);
}

TEST(kernels, the_best_instruction_set_is_the_default) {
    // Holds in any test order because the fixture above restores the best set after each test. The
    // last line here does the same for whatever runs next.
    EXPECT_EQ(tta::active_kernel_isa(), tta::best_kernel_isa());
    EXPECT_TRUE(tta::use_kernel_isa(tta::kernel_isa::portable));
    EXPECT_EQ(tta::active_kernel_isa(), tta::kernel_isa::portable);
    EXPECT_TRUE(tta::use_kernel_isa(tta::best_kernel_isa()));
}

}  // namespace
