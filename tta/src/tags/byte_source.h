// Random access to a stream's bytes for the tag code: memory, a tta_io
// with seek and size, or a file.
#ifndef TTA_TAGS_BYTE_SOURCE_H
#define TTA_TAGS_BYTE_SOURCE_H

#include <tta/tta.h>

#include <cstdint>
#include <cstdio>

#include "tags/tag_model.h"

namespace tta::tags {

class byte_source {
public:
    virtual ~byte_source() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly n bytes at offset, or TTA_E_READ / TTA_E_SEEK.
    virtual void read_at(std::uint64_t offset, void *buffer, std::size_t n) = 0;
    // n bytes at offset into a new buffer (n is within size()).
    bytes read(std::uint64_t offset, std::size_t n);
};

class memory_source final : public byte_source {
public:
    memory_source(const void *data, std::size_t size) : data_(static_cast<const std::uint8_t *>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    void read_at(std::uint64_t offset, void *buffer, std::size_t n) override;

private:
    const std::uint8_t *data_;
    std::size_t size_;
};

class io_source final : public byte_source {
public:
    // TTA_E_INVALID_ARGUMENT without read, TTA_E_SEEK without seek or size.
    io_source(const tta_io *io, void *user);
    std::uint64_t size() const override { return size_; }
    void read_at(std::uint64_t offset, void *buffer, std::size_t n) override;

private:
    const tta_io *io_;
    void *user_;
    std::uint64_t size_;
};

class file_source final : public byte_source {
public:
    explicit file_source(const char *path);  // TTA_E_OPEN
    ~file_source() override;
    file_source(const file_source &) = delete;
    file_source &operator=(const file_source &) = delete;
    std::uint64_t size() const override { return size_; }
    void read_at(std::uint64_t offset, void *buffer, std::size_t n) override;

private:
    std::FILE *file_;
    std::uint64_t size_;
};

}  // namespace tta::tags

#endif  // TTA_TAGS_BYTE_SOURCE_H
