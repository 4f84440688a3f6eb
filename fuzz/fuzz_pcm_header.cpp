// pelk's own reader of WAV, RF64 and AIFF headers and samples, on the
// fuzzer's bytes as a file (size known, seekable) and as a pipe (read once,
// front to back). Invariants: no crash or sanitizer report; the same verdict
// and message, or the same samples, either way; with --ignore-length too;
// what is accepted fits a TTA stream and never counts more samples than the
// bytes hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pcm_digest.h"
#include "fuzz_support.h"
#include "pcm_reader.h"
#include "report.h"

namespace {

using pelk::ByteReader;

// The bytes as a file or as a pipe (forward only, length unknown).
class MemoryReader : public ByteReader {
public:
    MemoryReader(const std::uint8_t *data, std::size_t size, bool file) : data_(data), size_(size), file_(file) {}
    std::size_t read(void *buffer, std::size_t size) override {
        const std::size_t n = at_ < size_ ? std::min(size, size_ - at_) : 0;
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return n;
    }
    bool seek(std::uint64_t position) override {
        if (file_) {
            at_ = static_cast<std::size_t>(std::min<std::uint64_t>(position, size_ + 1));
            return true;
        }
        if (position < at_ || position > size_) {
            at_ = size_;
            return false;
        }
        at_ = static_cast<std::size_t>(position);
        return true;
    }
    std::uint64_t position() const override { return at_; }
    std::uint64_t remaining() const override { return !file_ ? unknown : at_ < size_ ? size_ - at_ : 0; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    bool file_;
    std::size_t at_ = 0;
};

std::string verdict(const std::uint8_t *data, std::size_t size, bool file, bool ignore_length) {
    if (size < 12 || !pelk::is_pcm_header(data)) return "not read here";
    MemoryReader in(data, size, file);
    std::uint8_t head[12];
    in.read(head, sizeof head);
    try {
        // The chunks kept for a decode to the same container: the same either way too.
        pelk::ContainerChunks kept;
        pelk::PcmReader reader(in, head, ignore_length, &kept);
        // What pelk does with a pipe it must see whole: read its copy.
        MemoryReader copy(data + in.position(), size - static_cast<std::size_t>(in.position()), true);
        if (reader.needs_whole_input()) reader.set_source(copy);
        reader.begin();
        const tta_format &info = reader.info();
        if (info.channels < 1 || info.channels > TTA_MAX_CHANNELS || info.bits_per_sample < 16 ||
            info.bits_per_sample > 24 || info.sample_rate < 1 || info.sample_rate > 16777215)
            fuzz::violated("accepted a format a TTA stream cannot hold");
        const std::uint32_t packed_bytes = info.bits_per_sample > 16 ? 3 : 2;
        std::vector<std::uint8_t> packed(std::size_t{4096} * info.channels * packed_bytes);
        std::uint64_t total = 0;
        pelk::PcmDigest digest;
        while (total < info.sample_count) {
            const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(4096, info.sample_count - total));
            const std::uint32_t got = reader.read(packed.data(), want);
            if (got != want) fuzz::violated("a short read without a failure");
            digest.add(packed.data(), std::size_t{got} * info.channels * packed_bytes);
            total += got;
        }
        if (total * info.channels > size) fuzz::violated("more samples than the input has bytes");
        std::string warnings;
        for (const std::string &w : reader.warnings()) warnings += " " + w;
        const std::vector<std::uint8_t> item = kept.serialize();
        pelk::ContainerChunks parsed;
        if (reader.keeps_chunks() && !pelk::ContainerChunks::parse(item.data(), item.size(), parsed))
            fuzz::violated("the kept chunks do not read back");
        warnings += " chunks " + std::to_string(pelk::fields_digest({{"ITEM", std::string(item.begin(), item.end())}}));
        return "ok " + std::to_string(total) + " " + std::to_string(digest.value()) + " " + reader.description() + " " +
               reader.note() + warnings;
    } catch (const pelk::Failure &e) {
        return e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    for (bool ignore_length : {false, true})
        if (verdict(data, size, true, ignore_length) != verdict(data, size, false, ignore_length))
            fuzz::violated("a file and a pipe of the same bytes get different verdicts");
    return 0;
}
