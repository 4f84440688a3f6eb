// The audio's MD5: the digest itself (RFC 1321's vectors, however the bytes
// are cut), the writer's and the reader's digests of the same PCM on every
// path (PCM or 32-bit samples, any call size, threads), when the reader's
// digest covers the whole stream, and the verdict against the tag's field.
#include <tta/tta.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "format/md5.h"
#include "stream/md5_feed.h"
#include "writer_support.h"

namespace {

using codec_test::bytes;

// Turns the 16 raw digest bytes into 32 lowercase digits, the high half of each byte first: 0xd4
// becomes "d4". Order and case matter, since the result is compared as text with the vectors and
// with the tag's field.
std::string hex(const std::uint8_t d[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
    return s;
}

// The digest of data added in one call, with no feed in between. The feed's and the writer's
// digests are held against it directly, the reader's through the writer's.
std::string md5_of(const bytes &data) {
    tta::md5 sum;
    sum.add(data.data(), data.size());
    std::uint8_t d[16];
    sum.digest(d);
    return hex(d);
}

TEST(Md5, KnownVectorsWhateverTheCuts) {
    // MD5 pads with a 0x80 byte and an 8-byte length. 55 bytes of text therefore fill one 64-byte
    // block exactly, 56 push the length into a second block, and 64 leave the padding a block of
    // its own.
    const struct {
        const char *text, *digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // 55, 56 and 64 bytes: the padding's edges.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ef1772b6dff9a122358552954ad0df65"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "3b0c8ac703f828b04c6c197006d17218"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "014842d480b571495a4a0363793f7367"},
    };
    for (const auto &v : vectors) {
        const std::size_t n = std::strlen(v.text);
        // Pieces of 7 straddle the 64-byte blocks, pieces of 64 meet them exactly, and n + 1 takes
        // the text in one call. The empty text runs no step, so its digest is taken with nothing
        // added.
        for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{64}, n + 1}) {
            tta::md5 sum;
            for (std::size_t at = 0; at < n; at += cut)
                sum.add(reinterpret_cast<const std::uint8_t *>(v.text) + at, std::min(cut, n - at));
            std::uint8_t d[16];
            sum.digest(d);
            EXPECT_EQ(hex(d), v.digest) << '"' << v.text << "\" in pieces of " << cut;
        }
    }
}

// More than the pieces in flight, so that the caller waits for the thread.
TEST(Md5, FeedGivesTheDigestOfEverythingAddedAndStartsAgainOnReset) {
    bytes data(5u << 20);
    std::uint32_t state = 1;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    // The fixed start value gives the same data on each run.
    for (auto &b : data) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    tta::md5_feed feed;
    // 5,242,880 bytes in steps of 100,000: 52 full pieces and a last one of 42,880, which std::min
    // cuts to what is left.
    for (std::size_t at = 0; at < data.size(); at += 100000) feed.add(data.data() + at, std::min<std::size_t>(100000, data.size() - at));
    std::uint8_t d[16];
    feed.digest(d);
    EXPECT_EQ(hex(d), md5_of(data));
    // After 5 MiB and a digest, three bytes must give the digest of those three alone, so reset
    // has to drop what was summed before.
    feed.reset();
    feed.add(data.data(), 3);
    feed.digest(d);
    EXPECT_EQ(hex(d), md5_of(bytes(data.begin(), data.begin() + 3)));
}

// Owns one reader: a test opens into r, and the destructor closes it even when an ASSERT leaves
// the test early. It must not be copied, as both copies would close the same reader.
struct reader_ptr {
    tta_reader *r = nullptr;
    ~reader_ptr() { tta_reader_close(r); }
    operator tta_reader *() const { return r; }
};

struct tags_ptr {
    tta_tags *t = nullptr;
    tags_ptr() { tta_tags_create(&t); }
    ~tags_ptr() { tta_tags_free(t); }
    operator tta_tags *() const { return t; }
};

struct material {
    tta_format format;
    bytes pcm, stream;
    std::string digest;
};

// A stream written with the writer's digest on, in calls of `call` sample
// frames as PCM or as 32-bit samples.
material written(std::uint32_t channels, std::uint32_t bits, std::uint32_t samples, bool s32, std::size_t call,
                 const char *password = nullptr) {
    material m;
    m.format = tta_format{channels, bits, 44100, samples};
    m.pcm = writer_test::make_pcm(m.format);
    writer_test::memory_sink sink;
    const tta_io io = sink.io();
    tta_writer *w = nullptr;
    // EXPECT and not ASSERT here and below: the ASSERT macros return without a value, which a
    // function that returns one does not allow.
    EXPECT_EQ(tta_writer_open(&w, &io, &sink, &m.format), TTA_OK);
    if (password) tta_writer_set_password(w, password, std::strlen(password));
    EXPECT_EQ(tta_writer_set_md5(w, 1), TTA_OK);
    std::uint8_t d[16];
    const std::size_t fb = writer_test::frame_bytes_of(m.format), sb = writer_test::sample_bytes_of(m.format);
    if (!s32) {
        // More than the stream holds: turned down, and kept out of the digest.
        const bytes too_many((samples + 1) * fb, 0x5a);
        EXPECT_EQ(tta_writer_write_pcm(w, too_many.data(), samples + 1), TTA_E_SAMPLE_COUNT);
    }
    for (std::size_t at = 0; at < samples; at += call) {
        const std::size_t n = std::min<std::size_t>(call, samples - at);
        if (!s32) {
            EXPECT_EQ(tta_writer_write_pcm(w, m.pcm.data() + at * fb, n), TTA_OK);
            continue;
        }
        std::vector<std::int32_t> values(n * channels);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::uint8_t *p = m.pcm.data() + at * fb + i * sb;
            // Little-endian bytes to a signed value, for samples of two or three bytes. The sign
            // bit is moved to bit 31 and back: 00 80 gives 0x8000, then 0x80000000, then -32768.
            const std::uint32_t u = p[0] | p[1] << 8 | (sb == 3 ? p[2] << 16 : 0);
            values[i] = static_cast<std::int32_t>(u << (32 - 8 * sb)) >> (32 - 8 * sb);
        }
        EXPECT_EQ(tta_writer_write_s32(w, values.data(), n), TTA_OK);
    }
    EXPECT_EQ(tta_writer_md5(w, d), TTA_E_STATE);  // not before the end
    // Once samples are written the digest can no longer be switched, as it would cover a part of
    // the stream.
    EXPECT_EQ(tta_writer_set_md5(w, 0), TTA_E_STATE);
    EXPECT_EQ(tta_writer_finish(w), TTA_OK);
    EXPECT_EQ(tta_writer_md5(w, d), TTA_OK);
    tta_writer_close(w);
    m.digest = hex(d);
    m.stream = sink.data;
    return m;
}

// The reader's digest after reading the whole stream in calls of `call`.
std::string read_digest(const bytes &stream, unsigned threads, std::size_t call, bool s32, const char *password = nullptr) {
    reader_ptr r;
    EXPECT_EQ(tta_reader_open_memory(&r.r, stream.data(), stream.size()), TTA_OK);
    tta_stream_info info{};
    tta_reader_info(r, &info);
    tta_reader_set_threads(r, threads);
    if (password) tta_reader_set_password(r, password, std::strlen(password));
    EXPECT_EQ(tta_reader_set_md5(r, 1), TTA_OK);
    // One 32-bit place per value serves both kinds of read, since a packed sample takes fewer
    // bytes than that.
    std::vector<std::int32_t> area(call * info.format.channels);
    std::uint8_t d[16];
    for (std::size_t got = 1; got;) {
        // The refusal is checked while samples are still to come. At the end position the loop
        // asks nothing, as one more read follows there that delivers none.
        if (tta_reader_position(r) < info.format.sample_count) {
            EXPECT_EQ(tta_reader_md5(r, d), TTA_E_STATE);
        }
        const tta_status status = s32 ? tta_reader_read_s32(r, area.data(), call, &got)
                                      : tta_reader_read_pcm(r, area.data(), call * info.format.channels * info.sample_bytes, &got);
        EXPECT_EQ(status, TTA_OK);
        // A failed read that left got above zero would keep the loop running.
        if (status != TTA_OK) break;
    }
    EXPECT_EQ(tta_reader_md5(r, d), TTA_OK);
    return hex(d);
}

TEST(Md5, WriterAndReaderDigestThePcmOnEveryPath) {
    // 6 channels of 24 bits for 1.2 s: more bytes than the digest's pieces in flight.
    const struct {
        std::uint32_t channels, bits, samples;
    } shapes[] = {{1, 16, 1}, {2, 16, 44100 * 2 + 17}, {2, 20, 3001}, {6, 24, 53000}};
    for (const auto &s : shapes) {
        for (bool s32_in : {false, true}) {
            const material m = written(s.channels, s.bits, s.samples, s32_in, s32_in ? 999 : 65536);
            SCOPED_TRACE(std::to_string(s.channels) + " ch " + std::to_string(s.bits) + " bit, written as " +
                         (s32_in ? "s32" : "pcm"));
            // The writer's digest is first tied to an independent sum of the PCM, so that the
            // readers below can be compared with it alone.
            EXPECT_EQ(m.digest, md5_of(m.pcm));
            // Calls of a frame and a sample (at 44.1 kHz) start inside frames.
            for (unsigned threads : {1u, 4u})
                for (bool s32_out : {false, true})
                    for (std::size_t call : {std::size_t{1000}, std::size_t{46081}, std::size_t{1} << 20})
                        EXPECT_EQ(read_digest(m.stream, threads, call, s32_out), m.digest)
                            << threads << " threads, calls of " << call << (s32_out ? " as s32" : " as pcm");
        }
    }
}

TEST(Md5, ReaderDigestCoversOnlyAWholeReadFromTheStart) {
    const material m = written(2, 16, 5000, false, 5000);
    reader_ptr r;
    ASSERT_EQ(tta_reader_open_memory(&r.r, m.stream.data(), m.stream.size()), TTA_OK);
    std::uint8_t d[16];
    EXPECT_EQ(tta_reader_md5(r, d), TTA_E_STATE);  // off
    ASSERT_EQ(tta_reader_set_md5(r, 1), TTA_OK);
    std::vector<std::uint8_t> area(6000 * 4);
    std::size_t got = 0;
    // Reads r until a call delivers nothing. An ASSERT that fails in here leaves the lambda, not
    // the test.
    const auto read_rest = [&] {
        do {
            ASSERT_EQ(tta_reader_read_pcm(r, area.data(), area.size(), &got), TTA_OK);
        } while (got);
    };
    // A seek into the middle, or frames passed by a check, leave it incomplete.
    ASSERT_EQ(tta_reader_seek(r, 2500), TTA_OK);
    // Only samples 2500 to 4999 pass through the digest, so reaching the end is not enough for
    // one.
    read_rest();
    EXPECT_EQ(tta_reader_md5(r, d), TTA_E_STATE);
    ASSERT_EQ(tta_reader_seek(r, 0), TTA_OK);
    std::uint64_t passed = 0;
    // The check moves the position by 1500 samples without delivering them; the 3500 read
    // afterwards do not make up for those.
    ASSERT_EQ(tta_reader_check(r, 1500, &passed), TTA_OK);
    read_rest();
    EXPECT_EQ(tta_reader_md5(r, d), TTA_E_STATE);
    // A seek to 0 starts it again.
    ASSERT_EQ(tta_reader_seek(r, 0), TTA_OK);
    ASSERT_EQ(tta_reader_read_pcm(r, area.data(), 100 * 4, &got), TTA_OK);
    EXPECT_EQ(tta_reader_md5(r, d), TTA_E_STATE);  // not at the end yet
    read_rest();
    ASSERT_EQ(tta_reader_md5(r, d), TTA_OK);
    EXPECT_EQ(hex(d), m.digest);
    // Turned on after the first read: incomplete.
    reader_ptr late;
    ASSERT_EQ(tta_reader_open_memory(&late.r, m.stream.data(), m.stream.size()), TTA_OK);
    ASSERT_EQ(tta_reader_read_pcm(late, area.data(), 4, &got), TTA_OK);
    ASSERT_EQ(tta_reader_set_md5(late, 1), TTA_OK);
    read_rest();
    EXPECT_EQ(tta_reader_md5(late, d), TTA_E_STATE);
}

TEST(Md5, VerdictAgainstTheStoredField) {
    const material m = written(2, 24, 4000, false, 4000, "right");
    std::uint8_t digest[16];
    // The reverse of hex: two digits a byte, so "d4" gives 212.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(std::stoi(m.digest.substr(2 * i, 2), nullptr, 16));
    tags_ptr tags;
    ASSERT_EQ(tta_tags_set_audio_md5(tags, digest), TTA_OK);
    EXPECT_STREQ(tta_tags_get(tags, TTA_TAG_AUDIO_MD5), m.digest.c_str());
    std::uint8_t back[16];
    ASSERT_EQ(tta_tags_audio_md5(tags, back), TTA_OK);
    EXPECT_EQ(std::memcmp(back, digest, 16), 0);

    // Reads a stream to its end with the digest on and returns the verdict against the given tags.
    // The read statuses are left aside, because the verdict is what the cases below compare.
    const auto verdict = [&](const bytes &stream, const char *password, const tta_tags *with) {
        reader_ptr r;
        EXPECT_EQ(tta_reader_open_memory(&r.r, stream.data(), stream.size()), TTA_OK);
        tta_reader_set_password(r, password, std::strlen(password));
        tta_reader_set_md5(r, 1);
        std::vector<std::uint8_t> area(1 << 16);
        for (std::size_t got = 1; got;) tta_reader_read_pcm(r, area.data(), area.size(), &got);
        return tta_reader_md5_check(r, with);
    };
    EXPECT_EQ(verdict(m.stream, "right", tags), TTA_OK);
    // A wrong password gives other samples, not a read error, so the digest is what tells the
    // difference.
    EXPECT_EQ(verdict(m.stream, "wrong", tags), TTA_E_MD5);
    // Damage that a frame's CRC catches still gives other audio (silence).
    bytes damaged = m.stream;
    // 4000 samples are less than one frame at 44.1 kHz, so the stream is a single frame and its
    // middle byte lies in the coded data.
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_EQ(verdict(damaged, "right", tags), TTA_E_MD5);
    // Cut short: the digest of what the input holds.
    EXPECT_EQ(verdict(bytes(m.stream.begin(), m.stream.end() - 100), "right", tags), TTA_E_MD5);

    tags_ptr none;
    EXPECT_EQ(verdict(m.stream, "right", none), TTA_E_TAG_NO_FIELD);
    // Among these are a value too short, one of the right 32 characters with a last one that is no
    // hex digit, and one of 33 characters.
    for (const char *bad : {"", "00", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef0"}) {
        tags_ptr malformed;
        tta_tags_set(malformed, TTA_TAG_AUDIO_MD5, bad);
        EXPECT_EQ(tta_tags_audio_md5(malformed, back), TTA_E_TAG_TEXT) << '"' << bad << '"';
    }
    // A null digest takes the field out of the set.
    ASSERT_EQ(tta_tags_set_audio_md5(tags, nullptr), TTA_OK);
    EXPECT_EQ(tta_tags_get(tags, TTA_TAG_AUDIO_MD5), nullptr);
}

}  // namespace
