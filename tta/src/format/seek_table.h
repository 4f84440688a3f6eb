// Ownership of a codec object's seek table: a zero-filled heap block of one
// unsigned 64-bit entry per frame.
#ifndef TTA_SEEK_TABLE_H
#define TTA_SEEK_TABLE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tta {

// Zero-filled block, or null when it cannot be had. Sizes that do not fit
// the address space fail rather than wrap.
inline std::uint64_t *allocate_seek_entries(std::uint64_t count) {
    if (count > SIZE_MAX / sizeof(std::uint64_t)) return nullptr;
    return static_cast<std::uint64_t *>(std::calloc(count ? static_cast<std::size_t>(count) : 1, sizeof(std::uint64_t)));
}

inline void release_seek_entries(std::uint64_t *&entries) {
    std::free(entries);
    entries = nullptr;
}

// Independent copy for copy construction and assignment; null stays null.
inline std::uint64_t *duplicate_seek_entries(const std::uint64_t *entries, std::uint64_t count) {
    if (!entries) return nullptr;
    std::uint64_t *copy = allocate_seek_entries(count);
    if (copy && count) std::memcpy(copy, entries, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
    return copy;
}

}  // namespace tta

#endif  // TTA_SEEK_TABLE_H
