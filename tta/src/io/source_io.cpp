// Large files on 32-bit systems too.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "io/source_io.h"

#include "common/file_names.h"

#include <cstring>
#include <utility>
#include <vector>

namespace tta {

std::int64_t byte_source::read_full(void *buffer, std::size_t size) {
    auto *out = static_cast<std::uint8_t *>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t got = read_some(out + done, size - done);
        if (got < 0) return -1;
        if (got == 0) break;
        // A source that claims more than it was asked for is taken at its word
        // for no more than the request.
        done += static_cast<std::size_t>(got) < size - done ? static_cast<std::size_t>(got) : size - done;
    }
    return static_cast<std::int64_t>(done);
}

tta_status byte_source::read_at(std::uint64_t offset, void *buffer, std::size_t n) {
    if (!seek(offset)) return TTA_E_SEEK;
    const std::int64_t got = read_full(buffer, n);
    return got >= 0 && static_cast<std::uint64_t>(got) == n ? TTA_OK : TTA_E_READ;
}

namespace {

class callback_reader final : public byte_source {
public:
    callback_reader(const tta_io &io, void *user) : io_(io), user_(user) {}
    std::int64_t read_some(void *buffer, std::size_t size) override { return io_.read(user_, buffer, size); }
    bool can_seek() const override { return io_.seek != nullptr; }
    bool seek(std::uint64_t offset) override { return io_.seek && io_.seek(user_, offset) == 0; }
    std::int64_t size() override { return io_.size ? io_.size(user_) : -1; }

private:
    tta_io io_;
    void *user_;
};

// Reads ahead of another source in pieces of a fixed size, reused across
// frames, so that a stream of tiny frames costs one read of the source per
// piece rather than one (or more) per frame. Requests of a piece or more
// go straight to the source. Only bytes the source delivered are held; a
// failure is reported once the bytes read before it have been handed out.
// A seek into the piece held (the tag code's reads at places near one
// another) moves inside it.
class read_ahead final : public byte_source {
public:
    explicit read_ahead(std::unique_ptr<byte_source> inner) : inner_(std::move(inner)) {}
    std::int64_t read_some(void *buffer, std::size_t size) override {
        if (at_ == held_) {
            if (size >= piece_bytes) {
                piece_at_ += held_;
                at_ = held_ = 0;
                const std::int64_t got = inner_->read_some(buffer, size);
                if (got < 0 || static_cast<std::uint64_t>(got) > size) placed_ = false;
                else piece_at_ += static_cast<std::uint64_t>(got);
                return got;
            }
            if (!fill()) return -1;
        }
        const std::size_t n = size < held_ - at_ ? size : held_ - at_;
        if (n) std::memcpy(buffer, piece_.data() + at_, n);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool can_seek() const override { return inner_->can_seek(); }
    bool seek(std::uint64_t offset) override {
        if (placed_ && offset >= piece_at_ && offset - piece_at_ <= held_) {
            at_ = static_cast<std::size_t>(offset - piece_at_);
            return true;
        }
        at_ = held_ = 0;
        placed_ = inner_->seek(offset);
        piece_at_ = offset;
        return placed_;
    }
    std::int64_t size() override { return inner_->size(); }

private:
    static constexpr std::size_t piece_bytes = std::size_t{256} << 10;

    bool fill() {
        piece_at_ += held_;
        at_ = held_ = 0;
        if (piece_.empty()) piece_.resize(piece_bytes);
        const std::int64_t got = inner_->read_some(piece_.data(), piece_bytes);
        if (got < 0) {
            placed_ = false;
            return false;
        }
        // A source that claims more than it was asked for gives no more than
        // that, and where it stands is no longer known.
        if (static_cast<std::uint64_t>(got) > piece_bytes) placed_ = false;
        held_ = static_cast<std::uint64_t>(got) < piece_bytes ? static_cast<std::size_t>(got) : piece_bytes;
        return true;
    }

    std::unique_ptr<byte_source> inner_;
    std::vector<std::uint8_t> piece_;
    std::size_t at_ = 0, held_ = 0;
    // Where the piece lies in the source, when known: after a seek that
    // worked, until a read fails.
    std::uint64_t piece_at_ = 0;
    bool placed_ = false;
};

class memory_reader final : public byte_source {
public:
    memory_reader(const void *data, std::size_t size) : data_(static_cast<const std::uint8_t *>(data)), size_(size) {}
    std::int64_t read_some(void *buffer, std::size_t size) override {
        const std::size_t n = size < size_ - at_ ? size : size_ - at_;
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool can_seek() const override { return true; }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        at_ = static_cast<std::size_t>(offset);
        return true;
    }
    std::int64_t size() override { return static_cast<std::int64_t>(size_); }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class file_reader final : public byte_source {
public:
    explicit file_reader(std::FILE *file) : file_(file) {}
    ~file_reader() override { std::fclose(file_); }
    std::int64_t read_some(void *buffer, std::size_t size) override {
        const std::size_t got = std::fread(buffer, 1, size, file_);
        if (got == 0 && std::ferror(file_)) return -1;
        return static_cast<std::int64_t>(got);
    }
    bool can_seek() const override { return true; }
    bool seek(std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
#if defined(_WIN32)
        return _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
        return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    }
    std::int64_t size() override {
        if (known_size_ >= -1) return known_size_;
#if defined(_WIN32)
        const long long here = _ftelli64(file_);
        if (here < 0 || _fseeki64(file_, 0, SEEK_END) != 0) return known_size_ = -1;
        const long long end = _ftelli64(file_);
        _fseeki64(file_, here, SEEK_SET);
#else
        const off_t here = ftello(file_);
        if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) return known_size_ = -1;
        const off_t end = ftello(file_);
        fseeko(file_, here, SEEK_SET);
#endif
        return known_size_ = end < 0 ? -1 : static_cast<std::int64_t>(end);
    }

private:
    std::FILE *file_;
    std::int64_t known_size_ = -2;  // -2: not asked yet
};

}  // namespace

std::unique_ptr<byte_source> callback_source(const tta_io &io, void *user) {
    return std::make_unique<read_ahead>(std::make_unique<callback_reader>(io, user));
}

std::unique_ptr<byte_source> exact_callback_source(const tta_io &io, void *user) {
    return std::make_unique<callback_reader>(io, user);
}

std::unique_ptr<byte_source> memory_source(const void *data, std::size_t size) {
    return std::make_unique<memory_reader>(data, size);
}

std::unique_ptr<byte_source> file_source(const char *path) {
    std::FILE *file = open_file(path, "rb");
    if (!file) return nullptr;
    // The reader reads ahead in large pieces itself: a second buffer would
    // only copy them again.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::make_unique<read_ahead>(std::make_unique<file_reader>(file));
}

}  // namespace tta
