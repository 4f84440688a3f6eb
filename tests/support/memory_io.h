// One source and sink over a byte vector for the codec's callbacks: it logs
// its traffic and can be told to fail or answer oddly at a given call.
#ifndef PELK_TEST_SUPPORT_MEMORY_IO_H
#define PELK_TEST_SUPPORT_MEMORY_IO_H

#include <tta/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace test_support {

using bytes = std::vector<std::uint8_t>;

class memory_io {
public:
    explicit memory_io(bytes initial = {}) : data(std::move(initial)) {
        record_.io.read_bytes = &memory_io::read_cb;
        record_.io.write_bytes = &memory_io::write_cb;
        record_.io.seek_to = &memory_io::seek_cb;
        record_.owner = this;
    }
    memory_io(const memory_io &) = delete;
    memory_io &operator=(const memory_io &) = delete;

    // The record to hand to the codec; its slots may be replaced.
    TTA_io_callback *io() { return &record_.io; }

    bytes data;
    std::uint64_t offset = 0;
    // Largest number of bytes one read delivers (0: as many as asked).
    std::uint32_t read_chunk = 0;

    // Every call, in order: the sizes asked, the positions sought, and
    // where and what each write wrote.
    std::vector<std::uint32_t> read_sizes;
    std::vector<std::uint32_t> write_sizes;
    std::vector<std::uint64_t> seeks;
    std::vector<std::uint64_t> write_offsets;
    std::vector<bytes> write_blocks;

    // Every call of a kind: reads answer read_answer without delivering,
    // writes take the bytes but answer write_answer, seeks fail.
    std::optional<std::int32_t> read_answer;
    std::optional<std::int32_t> write_answer;
    bool fail_seek = false;

    // One call, by its 0-based index: it takes nothing and answers the
    // failure value (seeks answer -1).
    int fail_read_at = -1, fail_write_at = -1, fail_seek_at = -1;
    std::int32_t read_failure = 0;
    std::int32_t write_failure = 0;
    int failed_write = -1;          // index of the write that failed
    int writes_after_failure = 0;   // writes offered after that one

    int reads() const { return static_cast<int>(read_sizes.size()); }
    int writes() const { return static_cast<int>(write_sizes.size()); }
    int seek_calls() const { return static_cast<int>(seeks.size()); }

    static memory_io &of(TTA_io_callback *io) { return *reinterpret_cast<io_record *>(io)->owner; }

    static std::int32_t read_cb(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        memory_io &m = of(io);
        const int index = m.reads();
        m.read_sizes.push_back(size);
        if (index == m.fail_read_at) return m.read_failure;
        if (m.read_answer) return *m.read_answer;
        const std::uint64_t left = m.offset < m.data.size() ? m.data.size() - m.offset : 0;
        std::uint64_t n = std::min<std::uint64_t>(size, left);
        if (m.read_chunk) n = std::min<std::uint64_t>(n, m.read_chunk);
        if (n) std::memcpy(buffer, m.data.data() + m.offset, static_cast<std::size_t>(n));
        m.offset += n;
        return static_cast<std::int32_t>(n);
    }

    static std::int32_t write_cb(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) {
        memory_io &m = of(io);
        const int index = m.writes();
        m.write_sizes.push_back(size);
        m.write_offsets.push_back(m.offset);
        if (m.failed_write >= 0) ++m.writes_after_failure;
        if (index == m.fail_write_at) {
            m.failed_write = index;
            m.write_blocks.emplace_back();
            return m.write_failure;
        }
        m.write_blocks.emplace_back(buffer, buffer + size);
        if (m.data.size() < m.offset + size) m.data.resize(static_cast<std::size_t>(m.offset + size));
        std::memcpy(m.data.data() + m.offset, buffer, size);
        m.offset += size;
        return m.write_answer ? *m.write_answer : static_cast<std::int32_t>(size);
    }

    // Past the end: reads get nothing, writes extend.
    static std::int64_t seek_cb(TTA_io_callback *io, std::uint64_t position) {
        memory_io &m = of(io);
        const int index = m.seek_calls();
        m.seeks.push_back(position);
        if (m.fail_seek || index == m.fail_seek_at) return -1;
        m.offset = position;
        return static_cast<std::int64_t>(position);
    }

private:
    // The callback record at the head of a record that leads back to its
    // owner, as callers of the codec are told to do.
    struct io_record {
        TTA_io_callback io;
        memory_io *owner;
    } record_;
};

}  // namespace test_support

#endif  // PELK_TEST_SUPPORT_MEMORY_IO_H
