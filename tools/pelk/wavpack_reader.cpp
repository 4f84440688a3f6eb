/*
 * Decodes WavPack input into the packed little-endian PCM the TTA codec takes, and gathers the
 * header, trailer, tags and MD5 kept with it. The constructor does everything but the decoding: it
 * opens the stream once to test its format and collect those extras, then closes it and opens it
 * again at the first block for read(). libwavpack reaches the files through a table of callbacks,
 * each given a FileSource that holds its own position. The Context owns the library handle and
 * both sources, so a Failure thrown halfway through construction still releases them.
 */
#include "wavpack_reader.h"

#include <sys/stat.h>
#include <wavpack/wavpack.h>

#include <tta/tta.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "le_bytes.h"
#include "os/files.h"
#include "os/identity.h"
#include "pcm_reader.h"
#include "report.h"

namespace pelk {

// The size is tested first, so fewer than 4 bytes are never compared.
bool is_wavpack_magic(const std::uint8_t *bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "wvpk", 4) == 0;
}

namespace {

// libwavpack's stream reader over a descriptor, read with positioned reads
// (the input's own offset is left alone).
struct FileSource {
    int fd = -1;
    std::int64_t at = 0;
    std::int64_t size = 0;
    bool owned = false;

    static FileSource &of(void *id) { return *static_cast<FileSource *>(id); }
    static int32_t read_bytes(void *id, void *data, int32_t count) {
        FileSource &f = of(id);
        // Reading stops at the size measured when the file was opened, even if the file has grown
        // since.
        if (count <= 0 || f.at >= f.size) return 0;
        const std::int64_t got =
            os::read_at(f.fd, data, static_cast<std::size_t>(count), static_cast<std::uint64_t>(f.at));
        // A failed read and the end of the file both reach the library as 0 bytes, and the
        // position stays where it was.
        if (got <= 0) return 0;
        f.at += got;
        return static_cast<int32_t>(got);
    }
    static int32_t write_bytes(void *, void *, int32_t) { return 0; }
    static int64_t get_pos(void *id) { return of(id).at; }
    static int set_pos_abs(void *id, int64_t pos) {
        if (pos < 0) return -1;
        // A position past the end is accepted; the next read there simply delivers 0 bytes.
        of(id).at = pos;
        return 0;
    }
    static int set_pos_rel(void *id, int64_t delta, int mode) {
        FileSource &f = of(id);
        // With a size of 1000, a delta of -128 from the end gives 872; a target before byte 0 is
        // refused and the position kept.
        const std::int64_t base = mode == SEEK_SET ? 0 : mode == SEEK_CUR ? f.at : f.size;
        if (base + delta < 0) return -1;
        f.at = base + delta;
        return 0;
    }
    // The byte pushed back is the one just read: stepping back gives it again.
    static int push_back_byte(void *id, int c) {
        FileSource &f = of(id);
        // At offset 0 there is no byte before the position to give back, so EOF reports the
        // refusal.
        if (f.at == 0) return EOF;
        --f.at;
        return c;
    }
    static int64_t get_length(void *id) { return of(id).size; }
    static int can_seek(void *) { return 1; }
    static int truncate_here(void *) { return -1; }
    // Closing is left to the Context, because the same descriptors serve the second opening after
    // WavpackCloseFile.
    static int close(void *) { return 0; }
};

// The entries are matched by position to the members of WavpackStreamReader64, so their order must
// not change.
WavpackStreamReader64 file_reader = {
    FileSource::read_bytes,    FileSource::write_bytes,    FileSource::get_pos,    FileSource::set_pos_abs,
    FileSource::set_pos_rel,   FileSource::push_back_byte, FileSource::get_length, FileSource::can_seek,
    FileSource::truncate_here, FileSource::close,
};

// Gives 0 when fstat fails, and read_bytes then treats the file as empty.
std::int64_t file_size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// The tail that holds the tags: 64 KiB reaches a tag of text; a larger one
// (pictures) is read whole, up to the most the library reads after a stream.
std::vector<std::uint8_t> read_tail(int fd, std::int64_t size) {
    std::vector<std::uint8_t> tail;
    // A file of 10485760 bytes is first read from 10420224 on; if a tag there claims more than
    // those 65536 bytes, the second pass takes the whole file, as it is below the 32 MiB limit.
    for (std::int64_t want : {std::int64_t{1} << 16, std::int64_t{TTA_TRAILING_BYTES_MAX}}) {
        const std::int64_t n = want < size ? want : size;
        tail.resize(static_cast<std::size_t>(n));
        if (n && os::read_at(fd, tail.data(), tail.size(), static_cast<std::uint64_t>(size - n)) != n)
            throw Failure("cannot read: " + system_error_text(errno));
        // The parse into a throwaway set only tells whether the tail is long enough. Only
        // TTA_E_TAG_SIZE asks for more bytes; any other status ends the loop and is not reported
        // here.
        tta_tags *probe = nullptr;
        tta_tags_create(&probe);
        const tta_status status = tta_tags_read_trailing(probe, tail.data(), tail.size());
        tta_tags_free(probe);
        if (status != TTA_E_TAG_SIZE || n == size) break;
    }
    return tail;
}

}  // namespace

// The library keeps pointers to wv and wvc, so a Context must stay at one address while wpc is
// open; holding it through context_ ensures that.
struct WavpackReader::Context {
    FileSource wv, wvc;
    WavpackContext *wpc = nullptr;
    std::vector<int32_t> samples;
    unsigned shift = 0;  // of the container's low bits the file's width leaves empty
    int errors = 0;

    // The library handle goes before the descriptor it reads through. The descriptor of the .wv
    // file is the caller's and stays open.
    ~Context() {
        if (wpc) WavpackCloseFile(wpc);
        if (wvc.owned) os::close_file(wvc.fd);
    }

    // Opens the file (and the correction file when there is one); the error
    // text is libwavpack's.
    WavpackContext *open(int flags, std::string &why) {
        char error[128] = {};
        // Both positions go back to 0 because an earlier opening leaves them wherever its last
        // read or seek ended.
        wv.at = 0;
        wvc.at = 0;
        WavpackContext *c = WavpackOpenFileInputEx64(&file_reader, &wv, wvc.fd >= 0 ? &wvc : nullptr, error, flags, 0);
        if (!c) why = error;
        return c;
    }
};

WavpackReader::WavpackReader(int fd, const std::string &correction) : context_(std::make_unique<Context>()) {
    Context &c = *context_;
    c.wv.fd = fd;
    c.wv.size = file_size(fd);
    // A correction path that names no regular file is passed over without an error: a purely
    // lossless file needs none, and a hybrid one is refused below.
    if (!correction.empty() && os::kind_of(correction) == os::Kind::regular) {
        c.wvc.fd = os::open_for_reading(correction);
        if (c.wvc.fd < 0)
            throw Failure("cannot open its correction file " + display_name(correction) + ": " +
                          system_error_text(errno));
        // Set only after a successful open, so the destructor never closes a descriptor of -1.
        c.wvc.owned = true;
        c.wvc.size = file_size(c.wvc.fd);
    }
    std::string why;
    c.wpc = c.open(OPEN_WVC | OPEN_WRAPPER, why);
    if (!c.wpc) throw Failure("cannot be read as WavPack: " + (why.empty() ? std::string("damaged") : why));

    const int mode = WavpackGetMode(c.wpc);
    const int bits = WavpackGetBitsPerSample(c.wpc);
    const int bytes = WavpackGetBytesPerSample(c.wpc);
    // A hybrid stream counts as lossless only when the library also reports the correction file in
    // use, not merely because one was found.
    const bool corrected = (mode & MODE_HYBRID) && (mode & MODE_WVC);
    description_ = "WavPack, " + std::to_string(bits) + "-bit " + ((mode & MODE_FLOAT) ? "float" : "PCM");
    if (corrected) description_ += " with its correction file";
    if (mode & MODE_FLOAT)
        throw Failure("has floating-point samples (" + description_ +
                      "); TTA holds 16- to 24-bit integer PCM only; not encoded");
    if ((mode & MODE_HYBRID) && !corrected)
        throw Failure(std::string("is a hybrid (lossy) WavPack file") +
                      (correction.empty() ? " read without its correction file"
                                          : " without its correction file " + display_name(correction)) +
                      ": its samples are not the original's, and pelk keeps lossless audio only; not encoded");
    if (!(mode & MODE_LOSSLESS)) throw Failure("is not lossless WavPack (" + description_ + "); not encoded");
    if (WavpackGetQualifyMode(c.wpc) & QMODE_DSD_AUDIO) throw Failure("holds DSD audio, not PCM; not encoded");
    check_codec_fit(static_cast<unsigned>(bits), WavpackGetNumChannels(c.wpc), WavpackGetSampleRate(c.wpc));
    // Keeps the shift computed below from going negative: 20 bits in 2 bytes are refused (16 <
    // 20), while 20 bits in 3 bytes pass and give a shift of 4.
    if (bytes * 8 < bits || bytes > 3) throw Failure("cannot be read: its sample width is inconsistent");
    const std::int64_t count = WavpackGetNumSamples64(c.wpc);
    if (count < 0) throw Failure("does not declare its length (TTA needs it up front); not encoded");
    // Past this test the count fits the 32-bit sample_count without loss.
    if (count > 0xFFFFFFFFll)
        throw Failure("is too long for one TTA stream (more than 4294967295 samples per channel); not encoded");
    c.shift = static_cast<unsigned>(bytes * 8 - bits);

    info_.channels = static_cast<std::uint32_t>(WavpackGetNumChannels(c.wpc));
    info_.bits_per_sample = static_cast<std::uint32_t>(bits);
    info_.sample_rate = WavpackGetSampleRate(c.wpc);
    info_.sample_count = static_cast<std::uint32_t>(count);
    channel_mask_ = static_cast<std::uint32_t>(WavpackGetChannelMask(c.wpc));

    // WavPack's MD5 is over the samples as its source stored them: the
    // same bytes as the codec's only for little-endian signed samples that
    // fill their bytes.
    const int qmode = WavpackGetQualifyMode(c.wpc);
    // A shift rules the MD5 out as well, since read() then hands out values other than the stored
    // ones.
    const bool same_bytes = !c.shift && !(qmode & (QMODE_BIG_ENDIAN | QMODE_UNSIGNED_WORDS | QMODE_SIGNED_BYTES));
    if ((mode & MODE_MD5) && same_bytes && WavpackGetMD5Sum(c.wpc, md5_)) has_md5_ = true;

    if (WavpackGetWrapperBytes(c.wpc)) {
        const unsigned char *data = WavpackGetWrapperData(c.wpc);
        header_.assign(data, data + WavpackGetWrapperBytes(c.wpc));
    }
    // The chunks after the samples are found at the file's end; decoding
    // then starts again from the first block.
    const std::size_t before = header_.size();
    // The library appends the trailing chunks to the wrapper bytes it already holds, so the
    // trailer is what lies past the old length: with a header of 44 bytes and 70 in total, it is
    // the last 26. The data pointer is fetched again because the buffer may have moved.
    WavpackSeekTrailingWrapper(c.wpc);
    if (WavpackGetWrapperBytes(c.wpc) > before) {
        const unsigned char *data = WavpackGetWrapperData(c.wpc);
        trailer_.assign(data + before, data + WavpackGetWrapperBytes(c.wpc));
    }
    tail_ = read_tail(fd, c.wv.size);
    WavpackCloseFile(c.wpc);
    // OPEN_WRAPPER is dropped, as header and trailer are already copied. If this opening fails,
    // wpc is null and the destructor has no handle to close.
    c.wpc = c.open(OPEN_WVC, why);
    if (!c.wpc) throw Failure("cannot be read as WavPack: " + why);
}

WavpackReader::~WavpackReader() = default;

// packed must have room for sample_frames times the channels times 2 or 3 bytes. After a Failure
// it may already hold samples of the failed call, which must not be used.
std::uint32_t WavpackReader::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    Context &c = *context_;
    const unsigned channels = info_.channels;
    const bool three = info_.bits_per_sample > 16;
    // For a shift of 4 the mask is 15: a stored 0x50 passes and becomes 5, while 0x53 leaves a
    // stray 3.
    const std::uint32_t stray_mask = c.shift ? (1u << c.shift) - 1 : 0;
    std::uint32_t got = 0;
    while (got < sample_frames) {
        // Steps of at most 65536 sample frames bound the buffer, whatever the caller asks for:
        // 393216 values at 6 channels.
        const std::uint32_t want = sample_frames - got < (1u << 16) ? sample_frames - got : 1u << 16;
        if (c.samples.size() < std::size_t{want} * channels) c.samples.resize(std::size_t{want} * channels);
        const std::uint32_t n = WavpackUnpackSamples(c.wpc, c.samples.data(), want);
        // Tested before the end of the stream, so that damage which yields no samples is not taken
        // for a normal end. errors stays 0, hence a single bad block is enough.
        if (WavpackGetNumErrors(c.wpc) != c.errors)
            throw Failure("its WavPack data are damaged (a block fails its check or cannot be decoded)");
        if (n == 0) break;
        std::uint32_t stray = 0;
        for (std::size_t i = 0; i < std::size_t{n} * channels; ++i) {
            const std::int32_t v = c.samples[i];
            stray |= static_cast<std::uint32_t>(v) & stray_mask;
            packed = store_packed_sample(packed, static_cast<std::uint32_t>(v >> c.shift), three);
        }
        // Stray bits are gathered over the whole step and tested once; dropping them silently
        // would make the output lossy.
        if (stray)
            throw Failure("has sample values beyond its declared " + std::to_string(info_.bits_per_sample) +
                          " bits; not encoded");
        got += n;
    }
    return got;
}

}  // namespace pelk
