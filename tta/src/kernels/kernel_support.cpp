// Shared support of the frame kernels, built for the baseline instruction
// set: CRC-32 over runs (and the choice of its form), the value-by-value
// fall-backs, and the choice of kernels for this processor.
#include <atomic>

#include "format/byte_buffer.h"
#include "kernels/kernels.h"
#include "kernels/rice_coder.h"

#if defined(TTA_HAVE_NEON_KERNELS) && defined(__linux__) && defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tta {

// Extends a CRC-32 over runs of bytes, by carry-less multiplication where the processor offers it
// and by tables otherwise, gives the kernels out-of-line forms of the value coder, and holds the
// process-wide choice of kernel table. That choice is made on first use: the best available
// instruction set is detected and kept with its table in atomics, which active_kernels reads and
// use_kernel_isa can replace later.
std::uint32_t crc32_update_sliced(std::uint32_t crc, const std::uint8_t *data, std::size_t n) {
    const auto &t = crc32_slice_table;
    for (; n >= 8; n -= 8, data += 8) {
        // The running CRC is folded into the first four bytes, put together by shifts so that host
        // byte order doesn't matter. Byte 0 has seven more bytes after it in the block and goes
        // through t[7], byte 7 through t[0].
        const std::uint32_t lo = crc ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                        std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    return crc32_update_bytewise(crc, data, n);
}

std::uint32_t crc32_update_runs(std::uint32_t crc, const std::uint8_t *data, std::size_t n) {
#if defined(__x86_64__) || defined(_M_X64)
    // The processor is asked once, on the first call; both features must be there.
    static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (clmul) return crc32_update_clmul(crc, data, n);
#endif
    return crc32_update_sliced(crc, data, n);
}

std::uint32_t read_coded_value_plain(TTA_byte_buffer &b, TTA_rice_state &rice) { return read_coded_value(b, rice); }

void write_code_plain(TTA_byte_buffer &b, std::uint32_t unary, std::uint32_t k, std::uint32_t bits) {
    write_code(b, unary, k, bits);
}

void put_bytes_plain(TTA_byte_buffer &b, std::uint32_t word, unsigned n) {
    // Lowest byte first: 0x0201 with n = 2 puts 01, then 02. n may be at most 4, the bytes of
    // word.
    for (unsigned i = 0; i < n; ++i) put_byte(b, static_cast<std::uint8_t>(word >> (8 * i)));
}

namespace {

bool isa_available(kernel_isa isa) {
    switch (isa) {
    case kernel_isa::portable:
        return true;
#if defined(__x86_64__) || defined(_M_X64)
    case kernel_isa::sse41:
        return __builtin_cpu_supports("sse4.1");
    case kernel_isa::avx2:
        return __builtin_cpu_supports("avx2");
#endif
#if defined(TTA_HAVE_NEON_KERNELS)
    case kernel_isa::neon:
#if defined(__aarch64__)
        return true;
#elif defined(__linux__)
        return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
        return false;
#endif
#endif
    default:
        return false;
    }
}

const kernel_table *table_of(kernel_isa isa) {
    switch (isa) {
#if defined(__x86_64__) || defined(_M_X64)
    case kernel_isa::sse41:
        return &sse41_kernels;
    case kernel_isa::avx2:
        return &avx2_kernels;
#endif
#if defined(TTA_HAVE_NEON_KERNELS)
    case kernel_isa::neon:
        return &neon_kernels;
#endif
    default:
        // A set this build lacks also lands here, so callers check isa_available first.
        return &portable_kernels;
    }
}

kernel_isa detect_best() {
    // Best first; sets not in this build are refused by isa_available, so the list needs no
    // conditions.
    for (kernel_isa isa : {kernel_isa::avx2, kernel_isa::sse41, kernel_isa::neon})
        if (isa_available(isa)) return isa;
    return kernel_isa::portable;
}

struct kernel_choice {
    std::atomic<const kernel_table *> table;
    std::atomic<kernel_isa> isa;
    kernel_isa best;
    kernel_choice() : table(nullptr), isa(kernel_isa::portable), best(detect_best()) {
        isa.store(best);
        table.store(table_of(best));
    }
};

kernel_choice &choice() {
    // Built at the first call, so static initialisers elsewhere may already ask for kernels.
    static kernel_choice c;
    return c;
}

}  // namespace

const kernel_table &active_kernels() { return *choice().table.load(std::memory_order_relaxed); }

bool use_kernel_isa(kernel_isa isa) {
    if (!isa_available(isa)) return false;
    choice().isa.store(isa);
    choice().table.store(table_of(isa));
    return true;
}

kernel_isa active_kernel_isa() { return choice().isa.load(); }
kernel_isa best_kernel_isa() { return choice().best; }

}  // namespace tta
