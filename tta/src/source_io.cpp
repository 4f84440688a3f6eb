// Large files on 32-bit systems too.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "source_io.h"

#include <cstring>

namespace tta {

// Calls read_some until size bytes are in or it returns 0, so a short result means the source
// ended, not that one read came up short. Asked for 10 with reads of 4, 4 and 0, it returns 8. A
// failure returns -1 even when earlier reads delivered bytes.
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

namespace {

// Keeps its own copy of the tta_io, while user_ is only a pointer that has to stay valid as long
// as the reader is used. A null seek or size is allowed; read is called without a check.
class callback_reader final : public byte_source {
public:
    callback_reader(const tta_io &io, void *user) : io_(io), user_(user) {}
    std::int64_t read_some(void *buffer, std::size_t size) override { return io_.read(user_, buffer, size); }
    bool can_seek() const override { return io_.seek != nullptr; }
    bool seek(std::uint64_t offset) override { return io_.seek && io_.seek(user_, offset) == 0; }
    // -1 stands for an unknown size; open_stream then leaves out its checks against it.
    std::int64_t size() override { return io_.size ? io_.size(user_) : -1; }

private:
    tta_io io_;
    void *user_;
};

class memory_reader final : public byte_source {
public:
    memory_reader(const void *data, std::size_t size) : data_(static_cast<const std::uint8_t *>(data)), size_(size) {}
    std::int64_t read_some(void *buffer, std::size_t size) override {
        // at_ never passes size_, since seek refuses larger offsets and n is capped here, so the
        // subtraction cannot wrap. With 10 bytes and at_ at 8, a request for 5 gives 2.
        const std::size_t n = size < size_ - at_ ? size : size_ - at_;
        // memcpy may not be given a null pointer even for no bytes, and an empty source may have
        // one.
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
        // fread returns 0 both at the end and on an error; bytes that came before an error are
        // still returned.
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
    // Goes to the end and back once, then answers from known_size_. The position matters because
    // open_stream asks after reading the header and reads on from there.
    std::int64_t size() override {
        // -1 is a remembered answer too, so a failed attempt is not repeated.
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
    return std::make_unique<callback_reader>(io, user);
}

std::unique_ptr<byte_source> memory_source(const void *data, std::size_t size) {
    return std::make_unique<memory_reader>(data, size);
}

std::unique_ptr<byte_source> file_source(const char *path) {
    std::FILE *file = std::fopen(path, "rb");
    if (!file) return nullptr;
    return std::make_unique<file_reader>(file);
}

}  // namespace tta
