// The chunks of WAV and AIFF files kept by the PCM reader and laid out again
// around the samples: for each file of the table, read as a file and as a
// pipe, the kept chunks go through their binary item and back, and the
// layout with the samples gives the input byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include <fstream>

#include "chunk_check.h"
#include "container_chunks.h"
#include "pcm_fixtures.h"
#include "pcm_reader.h"
#include "report.h"
#include "wav_writer.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>

namespace {

using fixtures::bytes;
using namespace fixtures;

// Stands in for a file or a pipe over bytes in memory, so the same data can drive both ways
// PcmReader takes its input. As a pipe it only moves forward and does not know how much is left.
// It keeps a reference, so the bytes must outlive the reader.
class MemoryReader : public pelk::ByteReader {
public:
    MemoryReader(const bytes &data, bool file) : data_(data), file_(file) {}
    std::size_t read(void *buffer, std::size_t size) override {
        // At or past the end this gives 0, a short count rather than an error. The test on n below
        // also keeps memcpy away from the pointer of an empty vector.
        const std::size_t n = at_ < data_.size() ? std::min(size, data_.size() - at_) : 0;
        if (n) std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return n;
    }
    // A pipe refuses to go back or past its end. A file takes any position but stops at its end
    // and still reports success, so a chunk size running past the data shows only at the next
    // read, which gives 0 bytes.
    bool seek(std::uint64_t position) override {
        if (!file_ && (position < at_ || position > data_.size())) return false;
        at_ = static_cast<std::size_t>(std::min<std::uint64_t>(position, data_.size()));
        return true;
    }
    std::uint64_t position() const override { return at_; }
    std::uint64_t remaining() const override { return !file_ ? unknown : data_.size() - at_; }

private:
    const bytes &data_;
    bool file_;
    std::size_t at_ = 0;
};

// The decoded samples (packed: little-endian, right-aligned) as the
// container stores them: at the top of their bytes, in its byte order.
bytes stored(const bytes &packed, unsigned width, unsigned bits, bool big) {
    bytes out;
    // Bytes left over that do not fill a whole sample are dropped.
    for (std::size_t i = 0; i + width <= packed.size(); i += width) {
        std::uint32_t v = packed[i] | packed[i + 1] << 8 | (width == 3 ? packed[i + 2] << 16 : 0);
        // Moves the valid bits to the top of the sample's bytes: 20 bits in 3 bytes move up by 4,
        // so 0x12345 becomes 0x123450, while 16 bits in 2 bytes stay put. Sign bits pushed above
        // the width are not among the bytes written.
        v <<= width * 8 - bits;
        if (big)
            put_be(out, v, static_cast<int>(width));
        else
            put_le(out, v, static_cast<int>(width));
    }
    return out;
}

// What a round trip gave; file stays empty when the layout did not fit.
struct Laid {
    bool fits = false;
    bytes file;  // the layout with the samples
};

// Reads the file through PcmReader, keeping its chunks, and lays them out
// again (through the binary item) around its samples.
Laid read_and_lay_out(const bytes &file, bool as_file, bool keep_tag_chunks = true, std::int64_t data_change = 0) {
    MemoryReader in(file, as_file);
    std::uint8_t head[12];
    // The first 12 bytes are read here and handed to PcmReader, which goes on from position 12. It
    // must get them, as a pipe cannot go back for them.
    in.read(head, 12);
    pelk::ContainerChunks kept;
    pelk::PcmReader reader(in, head, false, &kept);
    reader.begin();
    const tta_format &info = reader.info();
    // PcmReader gives samples of 17 to 24 bits in 3 bytes and narrower ones in 2, and both the
    // buffer and the shape below count on that width.
    const unsigned width = info.bits_per_sample > 16 ? 3 : 2;
    bytes packed(std::size_t{info.sample_count} * info.channels * width);
    EXPECT_EQ(reader.read(packed.data(), info.sample_count), info.sample_count);

    pelk::ContainerChunks item;
    // The layout is made from the parsed copy, not from kept, so anything the binary item loses
    // shows up as a difference in the file.
    const bytes serialized = kept.serialize();
    EXPECT_TRUE(pelk::ContainerChunks::parse(serialized.data(), serialized.size(), item));
    // data_change makes the shape claim another length than was read: -4 on 1200 bytes claims
    // 1196. The sum is made in signed numbers so that a negative change works.
    const pelk::StreamShape shape{info.channels, info.bits_per_sample, info.sample_rate, width,
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(packed.size()) + data_change)};
    pelk::ContainerLayout layout;
    Laid laid;
    laid.fits = pelk::lay_out(item, shape, keep_tag_chunks, {}, layout);
    if (!laid.fits) return laid;
    // The layout holds only what surrounds the samples. They go between its two halves in the
    // container's own width and byte order, since the decoded form is always little-endian and
    // right-aligned.
    laid.file = layout.before + stored(packed, width, info.bits_per_sample, layout.big_endian) + layout.after;
    return laid;
}

// The text includes its terminating zero, so "Four" makes an odd chunk of 5 bytes and "x" an even
// one of 2.
bytes info_list(const char *title) {
    bytes text(title, title + std::strlen(title) + 1);
    return riff_chunk("LIST", bytes{'I', 'N', 'F', 'O'} + riff_chunk("INAM", text));
}

// The container width is the bit depth rounded up to whole bytes: 20 valid bits give (20 + 7) / 8
// * 8 = 24.
bytes fmt_mask(unsigned channels, unsigned bits, std::uint32_t mask) {
    bytes f = fmt_extensible(channels, 8000, (bits + 7) / 8 * 8, bits);
    // The channel mask lies 20 bytes into the extensible format, behind the 8-byte chunk head, low
    // byte first: 0x603 is written as 03 06 00 00.
    for (int i = 0; i < 4; ++i) f[8 + 20 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
    return f;
}

struct Case {
    const char *name;
    bytes file;
};

// Builds each file whole, with its name for the failure message. Other tests take the first entry
// and reach into it by fixed offsets, or count on its bext before the data and its LIST after, so
// it must keep its place and its shape.
std::vector<Case> cases() {
    const bytes s16 = samples(2, 300, 2, 16);
    const bytes odd24 = samples(1, 301, 3, 24);  // an odd number of bytes
    bytes fmt18 = fmt_pcm(2, 8000, 16);          // a fmt chunk with its cbSize
    // The low byte of the chunk's size goes from 16 to 18 to cover the two zero bytes added next.
    fmt18[4] = 18;
    fmt18.insert(fmt18.end(), {0, 0});
    // One marker: a count of 1, then its id 1, position 10 and the name "one" behind its length
    // byte, all big-endian.
    const bytes mark = aiff_chunk("MARK", bytes{0, 1, 0, 1, 0, 0, 0, 10, 3, 'o', 'n', 'e'});
    // Three bytes would be padded to four. With the pad taken off again, the LIST chunk that
    // follows it in the table starts at an odd offset.
    bytes no_pad = riff_chunk("JUNK", bytes(3, 'j'));
    no_pad.pop_back();
    return {
        {"extensible 0x603, bext before, LIST/INFO after",
         wav(fmt_mask(4, 16, 0x603) + riff_chunk("bext", bytes(602, 'b')) + riff_chunk("data", samples(4, 100, 2, 16)) +
             info_list("Four"))},
        {"extensible 0x103, cue and smpl", wav(fmt_mask(3, 24, 0x103) + riff_chunk("cue ", bytes(28, 'c')) +
                                               riff_chunk("data", samples(3, 100, 3, 24)) + riff_chunk("smpl", bytes(36, 's')))},
        {"extensible 0x4, 20 valid bits", wav(fmt_mask(2, 20, 0x4) + riff_chunk("data", samples(2, 100, 3, 20)))},
        {"odd chunks and an odd data chunk",
         wav(fmt_pcm(1, 8000, 24) + riff_chunk("JUNK", bytes(3, 'j')) + riff_chunk("data", odd24) + info_list("Odd") +
             riff_chunk("id3 ", bytes(5, 'i')))},
        {"18-byte fmt, chunk without its pad byte, stray bytes at the end",
         wav(fmt18 + riff_chunk("data", s16) + no_pad + info_list("x")) + bytes{'z', 'z', 'z'}},
        {"RF64 with bext before, LIST/INFO after", rf64(fmt_pcm(2, 8000, 16) + riff_chunk("bext", bytes(5, 'b')), s16,
                                                       s16.size(), info_list("Big"))},
        {"AIFF with NAME, ANNO and MARK",
         aiff(aiff_chunk("NAME", bytes(5, 'n')) + comm(2, 300, 16, extended(8000)) + mark + ssnd(samples(2, 300, 2, 16, true)) +
              aiff_chunk("ANNO", bytes(3, 'a')))},
        {"AIFF-C sowt", aiff(comm(2, 300, 16, extended(8000), "sowt") + ssnd(s16) + aiff_chunk("APPL", bytes(9, 'p')), true)},
        {"AIFF 20-bit, odd SSND", aiff(comm(1, 301, 20, extended(8000)) + ssnd(samples(1, 301, 3, 20, true)) +
                                       aiff_chunk("COMT", bytes(4, 'c')))},
    };
}

// Each file is read both ways because a pipe can neither seek back nor tell its length, so chunks
// behind the samples are reached differently. The first layout that does not fit ends the whole
// test.
TEST(ContainerChunks, FilesComeBackByteForByteFromFilesAndPipes) {
    for (const Case &c : cases()) {
        for (bool as_file : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (as_file ? " (file)" : " (pipe)"));
            const Laid laid = read_and_lay_out(c.file, as_file);
            ASSERT_TRUE(laid.fits);
            EXPECT_TRUE(laid.file == c.file);
        }
    }
}

// Without the text chunks the rest keeps its order and the form's size
// follows; a stream of another length is not laid out at all.
TEST(ContainerChunks, TextChunksLeftOutAndOtherLengths) {
    // 300 frames of two 16-bit channels, 1200 bytes, which the refused length further down and the
    // RF64 file both rest on.
    const bytes data = riff_chunk("data", samples(2, 300, 2, 16));
    const bytes file = wav(fmt_pcm(2, 8000, 16) + riff_chunk("bext", bytes(4, 'b')) + info_list("T") + data +
                           riff_chunk("cue ", bytes(4, 'c')));
    // With keep_tag_chunks false only LIST/INFO goes. bext and cue are not text chunks in this
    // sense and must stay, on their own sides of the data.
    const Laid laid = read_and_lay_out(file, true, false);
    ASSERT_TRUE(laid.fits);
    EXPECT_TRUE(laid.file == wav(fmt_pcm(2, 8000, 16) + riff_chunk("bext", bytes(4, 'b')) + data +
                                 riff_chunk("cue ", bytes(4, 'c'))));
    // Claims 1196 bytes for a file that holds 1200, one stereo frame less. Chunks kept from one
    // stream must not be wrapped around another of a different length.
    EXPECT_FALSE(read_and_lay_out(file, true, true, -4).fits);

    // RF64 keeps its sizes in ds64: the file's follows, the data chunk's and
    // the sample frames stay, and the 32-bit fields stay placeholders.
    const bytes big = rf64(fmt_pcm(2, 8000, 16) + riff_chunk("bext", bytes(4, 'b')) + info_list("T"),
                           samples(2, 300, 2, 16), 1200, riff_chunk("cue ", bytes(4, 'c')));
    const Laid without = read_and_lay_out(big, true, false);
    ASSERT_TRUE(without.fits);
    // The file as it should come out, built without the LIST. The two ds64 fields patched below
    // are set by hand, so the expectation does not hang on what rf64() puts there.
    bytes want = rf64(fmt_pcm(2, 8000, 16) + riff_chunk("bext", bytes(4, 'b')), samples(2, 300, 2, 16), 1200,
                      riff_chunk("cue ", bytes(4, 'c')));
    // Put_le only appends, so the value is written at the end, copied into place and cut off
    // again. The form's size leaves out its own 8-byte head, hence the size less 8, taken before
    // the scratch bytes are added.
    put_le(want, want.size() - 8, 8);
    // Offset 20 is the first field of ds64: 12 bytes of form head, then 8 of chunk head.
    std::copy(want.end() - 8, want.end(), want.begin() + 20);
    want.resize(want.size() - 8);
    put_le(want, 300, 8);
    // The sample count is the third 8-byte field of ds64, at 20 + 8 + 8 = 36.
    std::copy(want.end() - 8, want.end(), want.begin() + 36);
    want.resize(want.size() - 8);
    EXPECT_TRUE(without.file == want);
}

// The item refuses bytes that are not one: cut anywhere, a piece running
// past the end, a wrong magic.
TEST(ContainerChunks, DamagedItemsAreRefused) {
    const bytes file = cases()[0].file;
    MemoryReader in(file, true);
    std::uint8_t head[12];
    in.read(head, 12);
    pelk::ContainerChunks kept;
    pelk::PcmReader reader(in, head, false, &kept);
    // The chunks are gathered by begin() here; no samples are read.
    reader.begin();
    const bytes item = kept.serialize();
    pelk::ContainerChunks out;
    ASSERT_TRUE(pelk::ContainerChunks::parse(item.data(), item.size(), out));
    // Tries each shorter length, from nothing up to one byte less than the whole, so a cut between
    // two pieces must be noticed as well as one inside a piece.
    for (std::size_t size = 0; size < item.size(); ++size) EXPECT_FALSE(pelk::ContainerChunks::parse(item.data(), size, out));
    bytes bad = item;
    bad[0] = 'X';
    EXPECT_FALSE(pelk::ContainerChunks::parse(bad.data(), bad.size(), out));
    bad = item;
    // The offset is tied to the item's binary layout. If that changes, this must move with it, or
    // it damages some other field.
    bad[40 + 8] = 0xFF;  // the first piece's size
    EXPECT_FALSE(pelk::ContainerChunks::parse(bad.data(), bad.size(), out));
}

// The check --delete-input can make of an output: its chunks read back and
// compared with those kept; a missing or changed chunk fails it.
TEST(ContainerChunks, OutputsReadBackHoldThemOrNot) {
    const Case c = cases()[0];
    MemoryReader in(c.file, true);
    std::uint8_t head[12];
    in.read(head, 12);
    pelk::ContainerChunks kept;
    pelk::PcmReader reader(in, head, false, &kept);
    // begin() alone must have gathered the LIST behind the samples too, as this input can seek:
    // the file without it is expected to fail below.
    reader.begin();
    const std::string path = testing::TempDir() + "pelk-chunk-check.wav";
    // Each call writes over the same path. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before file_holds_chunks opens it.
    const auto check = [&](const bytes &file, bool text = true) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        return pelk::file_holds_chunks(path, kept, text);
    };
    EXPECT_TRUE(check(c.file));
    bytes changed = c.file;
    // Passes the 12-byte form head, the fmt chunk of 8 + 40 bytes and the head of bext, to land on
    // byte 68, the first of its body. The chunk's size stays right, so only a comparison of
    // contents can tell.
    changed[12 + 8 + 40 + 8] ^= 1;  // a byte of bext
    EXPECT_FALSE(check(changed));
    const bytes plain = wav(fmt_mask(4, 16, 0x603) + riff_chunk("data", samples(4, 100, 2, 16)));
    EXPECT_FALSE(check(plain));
    // Lacks only the LIST, so it fails when text chunks count and passes when they are left out of
    // the comparison.
    const bytes no_text = wav(fmt_mask(4, 16, 0x603) + riff_chunk("bext", bytes(602, 'b')) + riff_chunk("data", samples(4, 100, 2, 16)));
    EXPECT_FALSE(check(no_text));
    EXPECT_TRUE(check(no_text, false));
    std::remove(path.c_str());
}

// pelk's own W64 reader and writer (the Windows build's, which has no
// libsndfile) against libsndfile's: the same samples both ways, for plain and
// extensible formats and data chunks that end off the 8-byte grid.
namespace w64 {

// Each case has its own frame count because the end of the data is what matters: 4004, 2331, 3078
// and 1170 bytes, none a multiple of 8.
struct Case {
    unsigned channels, bits;
    std::uint32_t frames;
};
const Case cases[] = {{2, 16, 1001}, {1, 24, 777}, {3, 16, 513}, {6, 24, 65}};

// Gives repeatable values over the full signed range. At 16 bits frame 0 of channel 0 is -32768,
// and of channel 1 it is 104729 % 65536 - 32768 = 6425. The product may wrap around in unsigned
// arithmetic, which does no harm here.
std::int32_t sample(std::uint32_t i, unsigned c, unsigned bits) {
    const std::int64_t range = std::int64_t{1} << bits;
    return static_cast<std::int32_t>((i * 7919u + c * 104729u) % range - range / 2);
}

// mkstemp writes the chosen letters into the string itself and creates the file, so the name is
// taken from then on. The caller removes it.
std::string temp_path() {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/pelk-w64-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    close(fd);
    return path;
}

bytes file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace w64

TEST(OwnW64, ReadsWhatLibsndfileWrites) {
    for (const w64::Case &c : w64::cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        const std::string path = w64::temp_path();
        SF_INFO info{};
        info.channels = static_cast<int>(c.channels);
        info.samplerate = 48000;
        info.format = SF_FORMAT_W64 | (c.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        std::vector<int> values;
        bytes expected;
        for (std::uint32_t i = 0; i < c.frames; ++i)
            for (unsigned ch = 0; ch < c.channels; ++ch) {
                const std::int32_t v = w64::sample(i, ch, c.bits);
                // The int calls of libsndfile take samples at the top of 32 bits. The shift is
                // made unsigned so that negative values move without trouble.
                values.push_back(static_cast<int>(static_cast<std::uint32_t>(v) << (32 - c.bits)));
                // The same value as PcmReader should hand it out: little-endian, in its own number
                // of bytes.
                put_le(expected, static_cast<std::uint32_t>(v), static_cast<int>(c.bits / 8));
            }
        ASSERT_EQ(sf_writef_int(sf, values.data(), c.frames), c.frames);
        // The file must be closed before it is read back, as libsndfile brings the sizes in its
        // header up to date then.
        sf_close(sf);
        const bytes file = w64::file_bytes(path);
        std::remove(path.c_str());
        ASSERT_TRUE(pelk::is_w64_header(file.data()));
        // One small file is enough for the damaged copies, each of which is read twice.
        if (&c == &w64::cases[0]) {
            // Cut anywhere, or with a chunk size too small to hold its own
            // head, it is refused (never read out of bounds), from a file
            // and from a pipe.
            std::vector<bytes> damaged;
            // Starts at 12 because the test itself reads a 12-byte head first. The headers are cut
            // at each byte up to 160, the samples only every 997 bytes, to keep the number of
            // copies down.
            for (std::size_t cut = 12; cut < file.size(); cut += cut < 160 ? 1 : 997)
                damaged.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            // A W64 chunk starts with a 16-byte GUID and an 8-byte size that counts these 24 bytes
            // too, so 0 and 23 are both too small. The chunks lie at 40, behind the form's head,
            // and at 80.
            for (const std::size_t size_at : {40u + 16u, 80u + 16u})
                for (const std::uint8_t small : {0, 23}) {
                    bytes b = file;
                    // Clears all 8 bytes of the size first, so that the small value is the whole
                    // of it.
                    std::fill(b.begin() + static_cast<std::ptrdiff_t>(size_at), b.begin() + static_cast<std::ptrdiff_t>(size_at + 8), 0);
                    b[size_at] = small;
                    damaged.push_back(b);
                }
            for (const bytes &b : damaged)
                for (const bool seekable : {true, false}) {
                    SCOPED_TRACE(std::to_string(b.size()) + " bytes");
                    MemoryReader in(b, seekable);
                    std::uint8_t head[12];
                    ASSERT_EQ(in.read(head, 12), 12u);
                    // The failure may come from the constructor, from begin() or only from a read:
                    // a cut among the samples is not known before they run out, least of all
                    // through a pipe. So all three run inside, and reading goes on until nothing
                    // comes.
                    EXPECT_THROW(
                        {
                            pelk::PcmReader reader(in, head, false);
                            reader.begin();
                            bytes packed(expected.size());
                            while (reader.read(packed.data(), c.frames)) {
                            }
                        },
                        pelk::Failure);
                }
        }
        for (const bool seekable : {true, false}) {
            MemoryReader in(file, seekable);
            std::uint8_t head[12];
            ASSERT_EQ(in.read(head, 12), 12u);
            pelk::PcmReader reader(in, head, false);
            reader.begin();
            EXPECT_EQ(reader.format().container, "W64");
            EXPECT_EQ(reader.info().channels, c.channels);
            EXPECT_EQ(reader.info().bits_per_sample, c.bits);
            EXPECT_EQ(reader.info().sample_rate, 48000u);
            // Must hold before the read below, whose buffer is sized for c.frames.
            ASSERT_EQ(reader.info().sample_count, c.frames);
            bytes packed(expected.size());
            EXPECT_EQ(reader.read(packed.data(), c.frames), c.frames);
            EXPECT_EQ(packed, expected);
        }
    }
}

TEST(OwnW64, LibsndfileReadsWhatItWrites) {
    for (const w64::Case &c : w64::cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        const pelk::PcmLayout layout{c.channels, c.bits, 44100, c.bits / 8};
        const std::uint64_t data_bytes = std::uint64_t{c.frames} * c.channels * (c.bits / 8);
        // The header needs the length of the data before any sample is written, and the samples
        // are appended right behind it.
        bytes file = pelk::w64_header(layout, data_bytes);
        for (std::uint32_t i = 0; i < c.frames; ++i)
            for (unsigned ch = 0; ch < c.channels; ++ch)
                put_le(file, static_cast<std::uint32_t>(w64::sample(i, ch, c.bits)), static_cast<int>(c.bits / 8));
        std::uint64_t riff_size = 0;  // the whole file: the data chunk ends it, unpadded
        // Reads the 8-byte size behind the first GUID from its highest byte down, as it is stored
        // little-endian. W64 counts the whole file here, while RIFF leaves out its first 8 bytes.
        for (int b = 7; b >= 0; --b) riff_size = riff_size << 8 | file[16 + b];
        EXPECT_EQ(riff_size, file.size());
        const std::string path = w64::temp_path();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
        SF_INFO info{};
        SNDFILE *sf = sf_open(path.c_str(), SFM_READ, &info);
        // The name can go while the file is open, and going now it leaves nothing behind if the
        // check below ends the test.
        std::remove(path.c_str());
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_W64);
        EXPECT_EQ(info.channels, static_cast<int>(c.channels));
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.frames, c.frames);
        std::vector<int> values(std::size_t{c.frames} * c.channels);
        EXPECT_EQ(sf_readf_int(sf, values.data(), c.frames), c.frames);
        sf_close(sf);
        for (std::uint32_t i = 0; i < c.frames; ++i)
            for (unsigned ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(values[i * c.channels + ch] >> (32 - c.bits), w64::sample(i, ch, c.bits))
                    << "frame " << i << ", channel " << ch;
    }
}

}  // namespace
