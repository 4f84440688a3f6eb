// Damaged, truncated and crafted streams: every truncation point and every
// single-bit flip of small multi-frame streams, damaged and lying seek
// tables, headers with values at and past the limits, and bitstreams that
// drive the Rice parameters up. Every input gives a documented error code
// or a result in which each frame is either exact or silenced, and every
// frame that was intact comes back exactly.
#include <gtest/gtest.h>

#include <malloc.h>

#include "crafted_streams.h"
#include "hostile_support.h"

namespace {

using namespace hostile;

// A small multi-frame stream with the PCM it holds.
struct fixture {
    std::string name;
    TTA_info info;
    bytes pcm;
    bytes stream;
    std::vector<std::uint32_t> sizes;  // of the frames, CRC included
    std::vector<std::size_t> offsets;  // where each frame begins

    std::uint32_t frame_bytes() const { return info.channels * sample_bytes_of(info.bits_per_sample); }
    std::uint32_t frame_length() const { return frame_length_of(info.sample_rate); }
    std::size_t frames_start() const { return 22 + 4 * (sizes.size() + 1); }
    bytes expected(std::size_t k) const { return frame_pcm(pcm, frame_bytes(), frame_length(), k); }
    // Index of the frame holding byte `at`, or sizes.size() when none.
    std::size_t frame_at(std::size_t at) const {
        for (std::size_t k = 0; k < sizes.size(); ++k)
            if (at >= offsets[k] && at < offsets[k] + sizes[k]) return k;
        return sizes.size();
    }
};

fixture make_fixture(std::string name, std::uint32_t channels, std::uint32_t bits, std::uint32_t rate,
                     std::uint32_t samples) {
    fixture f{std::move(name), {1, channels, bits, rate, samples}, make_pcm(channels, bits, samples), {}, {}, {}};
    f.stream = encode(f.info, f.pcm);
    const std::uint32_t length = frame_length_of(rate);
    const std::uint32_t frames = samples / length + (samples % length ? 1 : 0);
    std::size_t at = 22 + 4 * (std::size_t{frames} + 1);
    for (std::uint32_t k = 0; k < frames; ++k) {
        f.sizes.push_back(get_le32(f.stream, 22 + 4 * k));
        f.offsets.push_back(at);
        at += f.sizes.back();
    }
    return f;
}

// A rate of 245 makes frames of 256 sample frames: three to five
// frames in one to four kilobytes.
const std::vector<fixture> &fixtures() {
    static const std::vector<fixture> all = {
        make_fixture("mono16", 1, 16, 245, 1100),
        make_fixture("stereo24", 2, 24, 245, 700),
        make_fixture("six20", 6, 20, 245, 600),
    };
    return all;
}

// Every call returned a whole frame that is exact or silenced; `intact`
// frames must be exact.
void expect_frames_exact_or_silent(const fixture &f, const decoded &d, const std::vector<bool> &intact,
                                   const std::string &where) {
    ASSERT_LE(d.calls.size(), f.sizes.size()) << where;
    for (std::size_t k = 0; k < d.calls.size(); ++k) {
        const bytes want = f.expected(k);
        ASSERT_EQ(d.calls[k].size(), want.size()) << where << " frame " << k;
        if (intact[k])
            EXPECT_EQ(d.calls[k], want) << where << ": intact frame " << k << " changed";
        else
            EXPECT_TRUE(d.calls[k] == want || all_zero(d.calls[k])) << where << ": damaged frame " << k;
    }
}

TEST(Corruption, EveryTruncationPoint) {
    int cuts = 0;
    for (const fixture &f : fixtures()) {
        for (std::size_t cut = 0; cut <= f.stream.size(); ++cut, ++cuts) {
            const bytes part(f.stream.begin(), f.stream.begin() + static_cast<std::ptrdiff_t>(cut));
            const decoded d = decode_by_frames(part);
            const std::string where = f.name + " cut at " + std::to_string(cut);
            if (d.open_error) {
                EXPECT_TRUE(d.open_error == TTA_ERROR_READ || d.open_error == TTA_ERROR_FILE ||
                            d.open_error == TTA_ERROR_FORMAT)
                    << where << ": " << d.open_error;
                EXPECT_LT(cut, f.frames_start()) << where << ": header and seek table were whole";
                continue;
            }
            EXPECT_TRUE(d.error == 0 || d.error == TTA_ERROR_READ) << where << ": " << d.error;
            // Frames that end before the cut are intact and all come back.
            std::vector<bool> intact(f.sizes.size());
            std::size_t whole = 0;
            for (std::size_t k = 0; k < f.sizes.size(); ++k)
                if ((intact[k] = f.offsets[k] + f.sizes[k] <= cut)) ++whole;
            EXPECT_GE(d.calls.size(), whole) << where;
            expect_frames_exact_or_silent(f, d, intact, where);
            if (cut == f.stream.size()) {
                EXPECT_EQ(d.calls.size(), f.sizes.size());
            }
        }
    }
    RecordProperty("truncations", cuts);
}

TEST(Corruption, EverySingleBitFlip) {
    int flips = 0;
    for (const fixture &f : {fixtures()[0], fixtures()[1]}) {
        for (std::size_t at = 0; at < f.stream.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit, ++flips) {
                bytes damaged = f.stream;
                damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
                const decoded d = decode_by_frames(damaged);
                const std::string where = f.name + " byte " + std::to_string(at) + " bit " + std::to_string(bit);
                if (at < 22) {
                    EXPECT_EQ(d.open_error, at < 4 ? TTA_ERROR_FORMAT : TTA_ERROR_FILE) << where;
                    continue;
                }
                ASSERT_EQ(d.open_error, 0) << where;
                EXPECT_EQ(d.error, 0) << where;
                ASSERT_EQ(d.calls.size(), f.sizes.size()) << where;
                // A damaged size only matters for seeking: every frame reads in order.
                const std::size_t hit = f.frame_at(at);
                for (std::size_t k = 0; k < f.sizes.size(); ++k) {
                    if (k == hit)
                        EXPECT_TRUE(all_zero(d.calls[k])) << where << ": the damaged frame is not silenced";
                    else
                        EXPECT_EQ(d.calls[k], f.expected(k)) << where << ": intact frame " << k << " changed";
                }
            }
        }
    }
    RecordProperty("bit_flips", flips);
}

// Every bit of a leading ID3v2 tag flipped: the tag is skipped as it now
// reads, so the stream either opens at its header and decodes exactly, or
// is refused with a documented code.
TEST(Corruption, EveryBitFlipOfAnId3Tag) {
    const fixture &f = fixtures()[0];
    bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tag.resize(30, 'x');
    const bytes tagged = cat(tag, f.stream);
    bytes whole;
    for (std::size_t k = 0; k < f.sizes.size(); ++k) {
        const bytes e = f.expected(k);
        whole.insert(whole.end(), e.begin(), e.end());
    }
    for (std::size_t at = 0; at < tag.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            bytes damaged = tagged;
            damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
            const decoded d = decode_by_frames(damaged);
            const std::string where = "tag byte " + std::to_string(at) + " bit " + std::to_string(bit);
            if (d.open_error) {
                EXPECT_TRUE(d.open_error == TTA_ERROR_FORMAT || d.open_error == TTA_ERROR_FILE ||
                            d.open_error == TTA_ERROR_READ)
                    << where << ": " << d.open_error;
                continue;
            }
            EXPECT_EQ(d.error, 0) << where;
            bytes got;
            for (const bytes &c : d.calls) got.insert(got.end(), c.begin(), c.end());
            EXPECT_EQ(got, whole) << where;
        }
    }
}

// The seek table with a bad CRC: decoding stops at the first damaged frame,
// which is silenced; everything before it is exact.
TEST(Corruption, UnusableSeekTableStopsAtTheFirstDamagedFrame) {
    for (const fixture &f : fixtures()) {
        for (std::size_t k = 0; k < f.sizes.size(); ++k) {
            bytes damaged = f.stream;
            damaged[22 + 4 * f.sizes.size()] ^= 0x40;  // the table's CRC
            damaged[f.offsets[k] + f.sizes[k] / 2] ^= 0x08;
            const decoded d = decode_by_frames(damaged);
            ASSERT_EQ(d.open_error, 0);
            EXPECT_EQ(d.error, 0);
            ASSERT_EQ(d.calls.size(), k + 1) << f.name << " frame " << k;
            for (std::size_t j = 0; j < k; ++j) EXPECT_EQ(d.calls[j], f.expected(j));
            EXPECT_TRUE(all_zero(d.calls[k]));

            // And no seeking on it.
            memory_io source(damaged);
            tta::tta_decoder decoder(source.io());
            TTA_info info{};
            decoder.init_get_info(&info, 0);
            std::uint32_t reached = 99;
            EXPECT_EQ(error_of([&] { decoder.set_position(0, &reached); }), TTA_ERROR_SEEK);
            EXPECT_EQ(reached, 0u);
        }
    }
}

// Seek tables whose CRC is right but whose sizes lie (0, 0xFFFFFFFF, too
// small, too large), with a damaged frame that makes the decoder use them,
// and seeking through them: documented codes only, nothing beyond the
// stream's frames, and the frames before the damage exact.
TEST(Corruption, LyingSeekTables) {
    const fixture &f = fixtures()[1];
    const std::size_t n = f.sizes.size();
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> tables = {
        {"zero sizes", std::vector<std::uint32_t>(n, 0)},
        {"largest sizes", std::vector<std::uint32_t>(n, 0xFFFFFFFFu)},
        {"one byte each", std::vector<std::uint32_t>(n, 1)},
        {"shifted", [&] {
             std::vector<std::uint32_t> s = f.sizes;
             std::rotate(s.begin(), s.begin() + 1, s.end());
             return s;
         }()},
        {"beyond the end", [&] {
             std::vector<std::uint32_t> s = f.sizes;
             s[0] += 100000;
             return s;
         }()},
    };
    for (const auto &[name, sizes] : tables) {
        bytes lying = cat(bytes(f.stream.begin(), f.stream.begin() + 22), seek_table_bytes(sizes));
        lying.insert(lying.end(), f.stream.begin() + static_cast<std::ptrdiff_t>(f.frames_start()), f.stream.end());
        for (std::size_t k = 0; k < n; ++k) {
            bytes damaged = lying;
            damaged[f.offsets[k] + 7] ^= 0x21;
            const decoded d = decode_by_frames(damaged);
            ASSERT_EQ(d.open_error, 0) << name;
            EXPECT_TRUE(d.error == 0 || d.error == TTA_ERROR_READ) << name << ": " << d.error;
            ASSERT_LE(d.calls.size(), n) << name;
            ASSERT_GE(d.calls.size(), k) << name;
            for (std::size_t j = 0; j < k; ++j) EXPECT_EQ(d.calls[j], f.expected(j)) << name;
            for (std::size_t j = 0; j < d.calls.size(); ++j) EXPECT_EQ(d.calls[j].size(), f.expected(j).size());
        }
        for (std::uint32_t seconds = 0; seconds < 6; ++seconds) {
            memory_io source(lying);
            tta::tta_decoder decoder(source.io());
            TTA_info info{};
            decoder.init_get_info(&info, 0);
            std::uint32_t reached = 0;
            const int code = error_of([&] {
                decoder.set_position(seconds, &reached);
                bytes area(f.frame_bytes() * f.frame_length());
                while (decoder.process_stream(area.data(), static_cast<std::uint32_t>(area.size())) > 0) {
                }
            });
            EXPECT_TRUE(code == 0 || code == TTA_ERROR_SEEK || code == TTA_ERROR_READ) << name << " " << code;
        }
    }
}

// Heap in use, where the allocator can tell (not under the sanitizers'
// allocators, which keep their own books).
#if defined(__SANITIZE_ADDRESS__)
#define PELK_HEAP_KNOWN 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PELK_HEAP_KNOWN 0
#endif
#endif
#ifndef PELK_HEAP_KNOWN
#define PELK_HEAP_KNOWN 1
#endif

std::size_t heap_in_use() {
#if PELK_HEAP_KNOWN && defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// A source that notes the most heap in use seen at any of its reads.
struct watched_source : memory_io {
    std::size_t base = heap_in_use();
    std::size_t peak = 0;
    explicit watched_source(bytes data) : memory_io(std::move(data)) { io()->read_bytes = watched_read; }
    static std::int32_t watched_read(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        auto &self = static_cast<watched_source &>(of(io));
        const std::size_t now = heap_in_use();
        if (now > self.base) self.peak = std::max(self.peak, now - self.base);
        return read_cb(io, buffer, size);
    }
};

TEST(Crafted, HeadersGiveTheirDocumentedCodes) {
    for (const crafted_case &c : crafted_cases()) {
        watched_source source(c.stream);
        const decoded d = decode_by_frames(source);
        EXPECT_EQ(d.open_error, c.open_error) << c.name;
        if (d.open_error == 0) {
            EXPECT_TRUE(d.error == 0 || d.error == TTA_ERROR_READ) << c.name << ": " << d.error;
            EXPECT_LE(d.calls.size(), std::max<std::size_t>(1, c.stream.size() * 8)) << c.name;
        }
        // The decoder's memory follows the bytes the source holds: its seek
        // table starts at 512 KiB at most and grows with the sizes read.
        EXPECT_LE(source.peak, (1u << 20) + 16 * c.stream.size()) << c.name;
    }
}

// Frames without header, decoded by frame_reset and process_frame with the
// same crafted parameters: the same refusals, and areas of odd sizes
// (3-byte samples without the spare byte) are never overrun (the sanitizers
// watch the exact-size areas).
TEST(Crafted, HeaderlessParametersAndOddAreas) {
    const struct {
        TTA_info info;
        int error;
    } cases[] = {
        {{1, 0, 16, 8000, 100}, TTA_ERROR_FORMAT},  {{1, 7, 16, 8000, 100}, TTA_ERROR_FORMAT},
        {{1, 2, 8, 8000, 100}, TTA_ERROR_FORMAT},   {{1, 2, 25, 8000, 100}, TTA_ERROR_FORMAT},
        {{3, 2, 16, 8000, 100}, TTA_ERROR_FORMAT},  {{1, 2, 16, 0, 100}, TTA_ERROR_FORMAT},
        {{1, 2, 16, 1u << 24, 100}, TTA_ERROR_FORMAT}, {{1, 2, 16, 1, 0xFFFFFFFFu}, 0},
        {{2, 6, 24, 245, 1000}, 0},                 {{1, 1, 17, 245, 300}, 0},
    };
    const fixture &f = fixtures()[1];  // stereo 24-bit frames
    const bytes frames(f.stream.begin() + static_cast<std::ptrdiff_t>(f.frames_start()), f.stream.end());
    for (const auto &c : cases) {
        memory_io source(frames);
        tta::tta_decoder decoder(source.io());
        TTA_info info = c.info;
        ASSERT_EQ(error_of([&] { decoder.init_set_info(&info); }), c.error);
        if (c.error) continue;
        const std::uint32_t frame_bytes = info.channels * sample_bytes_of(info.bits_per_sample);
        for (std::uint32_t room : {0u, 1u, frame_bytes - 1, frame_bytes, frame_bytes + 1, 7 * frame_bytes + 2}) {
            for (std::uint32_t size : {0u, 3u, 4u, 5u, f.sizes[0], 0xFFFFFFFFu}) {
                source.offset = 0;
                decoder.frame_reset(0, source.io());
                bytes area(room);
                const int code = error_of([&] {
                    for (int call = 0; call < 4096; ++call) {
                        const std::int32_t n = decoder.process_frame(size, area.data(), room);
                        ASSERT_LE(static_cast<std::uint64_t>(n) * frame_bytes, room);
                        if (n == 0) break;
                    }
                });
                EXPECT_TRUE(code == 0 || code == TTA_ERROR_READ) << code;
            }
        }
    }
}

// Reaches the decoder's channel states.
struct probe : tta::tta_decoder {
    using tta::tta_decoder::tta_decoder;
    using tta::tta_decoder::channel_states;
};

// Frames made of runs of 0xFF bytes and of long unary parts push both Rice
// parameters up; they stay at 25 or below, and every pattern decodes to
// some values or a silenced frame without undefined arithmetic.
TEST(Crafted, RunsOfOnesKeepTheRiceParametersBounded) {
    const std::vector<std::pair<std::string, bytes>> patterns = {
        {"0xFF run", bytes(3000, 0xFF)},
        {"31 ones and a zero", [] {
             bytes b;
             for (int i = 0; i < 800; ++i) b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0x7F});
             return b;
         }()},
        {"7 ones and a zero", bytes(3000, 0x7F)},
        {"alternating", [] {
             bytes b;
             for (int i = 0; i < 1500; ++i) b.insert(b.end(), {0xFF, 0x00});
             return b;
         }()},
    };
    for (const auto &[name, data] : patterns) {
        for (std::uint32_t channels : {1u, 6u}) {
            for (std::uint32_t bits : {16u, 24u}) {
                // One frame of 256 sample frames whose CRC is right: the
                // values are taken as they are.
                bytes frame = data;
                put_le(frame, crc32_of(frame.data(), frame.size()), 4);
                const bytes stream = cat(cat(header_bytes(1, channels, bits, 245, 256),
                                             seek_table_bytes({static_cast<std::uint32_t>(frame.size())})),
                                         frame);
                memory_io source(stream);
                probe decoder(source.io());
                TTA_info info{};
                decoder.init_get_info(&info, 0);
                bytes area(std::size_t{256} * channels * sample_bytes_of(bits));
                const int code = error_of([&] {
                    while (decoder.process_stream(area.data(), static_cast<std::uint32_t>(area.size())) > 0) {
                    }
                });
                EXPECT_TRUE(code == 0 || code == TTA_ERROR_READ) << name << ": " << code;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    EXPECT_LE(decoder.channel_states[c].rice.base_k, 25u) << name;
                    EXPECT_LE(decoder.channel_states[c].rice.excess_k, 25u) << name;
                }
            }
        }
    }
}

// A 20-sample stream at 1 Hz: twenty frames of one sample frame, encoded
// and decoded exactly.
TEST(Crafted, OneSampleFramesRoundTrip) {
    const TTA_info info{1, 2, 16, 1, 20};
    const bytes pcm = make_pcm(2, 16, 20);
    const bytes stream = encode(info, pcm);
    const decoded d = decode_by_frames(stream);
    ASSERT_EQ(d.open_error, 0);
    EXPECT_EQ(d.error, 0);
    bytes all;
    for (const bytes &c : d.calls) all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(d.calls.size(), 20u);
    EXPECT_EQ(all, pcm);
}

}  // namespace
