// Kernel templates, included by one source file per instruction set with its
// own filter. That file names the namespace (TTA_KERNEL_NAMESPACE), so that no
// function built for one instruction set can stand in for another's at link
// time; the shared helpers used here are all forced inline.
#ifndef TTA_FRAME_KERNELS_H
#define TTA_FRAME_KERNELS_H

#include <cstring>
#include <type_traits>
#if defined(__BMI__) && (defined(__x86_64__) || defined(_M_X64))
#include <immintrin.h>
#endif

#include "format/byte_buffer.h"
#include "kernels/filter.h"
#include "kernels/kernels.h"
#include "format/pcm.h"
#include "kernels/rice_coder.h"

namespace tta {
#ifndef TTA_KERNEL_NAMESPACE
#error "define TTA_KERNEL_NAMESPACE before including frame_kernels.h"
#endif
namespace TTA_KERNEL_NAMESPACE {

TTA_INLINE void store_le32w(std::uint8_t *p, std::uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

// Trailing zero bits of v: at most 63, or 64 for zero where one
// instruction counts that (the readers send every count that long to their
// slow path anyway).
TTA_INLINE unsigned trailing_zeros64(std::uint64_t v) {
#if defined(__BMI__) && (defined(__x86_64__) || defined(_M_X64))
    return static_cast<unsigned>(_tzcnt_u64(v));
#elif defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(v | (std::uint64_t{1} << 63)));
#else
    const std::uint64_t z = v | (std::uint64_t{1} << 63);
    unsigned n = 0;
    while (!(z >> n & 1u)) ++n;
    return n;
#endif
}

// when_nonzero if u is not zero, else otherwise, without a branch: which
// stage a code belongs to is as good as random. On x86 one conditional move;
// elsewhere a mask that the compiler cannot see through (it would turn the
// choice back into a branch).
TTA_INLINE std::uint32_t choose(unsigned u, std::uint32_t when_nonzero, std::uint32_t otherwise) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __asm__("test %1, %1\n\tcmovnz %2, %0" : "+r"(otherwise) : "r"(u), "rm"(when_nonzero) : "cc");
    return otherwise;
#else
    std::uint32_t m = 0u - static_cast<std::uint32_t>(u != 0);
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(m));
#endif
    return (when_nonzero & m) | (otherwise & ~m);
#endif
}

TTA_INLINE std::uint32_t low_bits(std::uint32_t k) { return (std::uint32_t{1} << k) - 1u; }

// unfold_residual in five operations: (v + 1 or -v) >> 1, with -v = ~v + 1.
TTA_INLINE std::int32_t unfold(std::uint32_t v) {
    const std::uint32_t even = (v & 1u) - 1u;  // all ones for even v
    return static_cast<std::int32_t>((v ^ even) + 1u) >> 1;
}

// The codes of a block to residuals, in place, in a loop of its own that
// compilers turn into vector code.
TTA_INLINE void unfold_run(std::int32_t *v, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) v[i] = unfold(static_cast<std::uint32_t>(v[i]));
}

// Thresholds of adapt_parameter by parameter value: a sum below the first
// lowers the parameter, one above the second raises it. The parameter stays
// within 0..max_rice_parameter, so neither move can happen at the ends.
struct adapt_limits {
    std::uint32_t down[max_rice_parameter + 1];
    std::uint32_t up[max_rice_parameter + 1];
};
constexpr adapt_limits make_adapt_limits() {
    adapt_limits t{};
    for (std::uint32_t k = 0; k <= max_rice_parameter; ++k) {
        t.down[k] = k ? power_table[k + 4] : 0u;
        t.up[k] = k < max_rice_parameter ? power_table[k + 5] : 0xFFFFFFFFu;
    }
    return t;
}
inline constexpr adapt_limits adapt_table = make_adapt_limits();

// One stage of a channel's Rice parameters: the parameter k with the values
// the codes need of it, and adapt_parameter with a fast test for its common
// case. A sum in [2^(k+4), 2^(k+5)) moves no parameter (the ends of the range
// of k included), and that holds for about 19 values in 20; any other sum
// takes a branch to the exact rule.
struct rice_stage {
    std::uint32_t sum;
    std::uint32_t k;
    std::uint32_t skip;  // k + 1: the closing zero and the binary part
    std::uint32_t unit;  // 2^k

    TTA_INLINE void set(std::uint32_t parameter) {
        k = parameter;
        skip = k + 1;
        unit = std::uint32_t{1} << k;
    }
    TTA_INLINE void load(std::uint32_t parameter, std::uint32_t s) {
        sum = s;
        set(parameter);
    }
    // sum >> k in [16, 32), with k itself rather than a register more for
    // the range's start.
    TTA_INLINE bool steady() const { return (sum >> k) - 16u < 16u; }
    TTA_INLINE void adapt(std::uint32_t amount) {
        sum = sum - (sum >> 4) + amount;
        if (TTA_UNLIKELY(!steady())) step();
    }
    // adapt when `taken`; otherwise sum and k stay.
    TTA_INLINE void adapt_if(std::uint32_t amount, unsigned taken) {
        sum = choose(taken, sum - (sum >> 4) + amount, sum);
        if (TTA_UNLIKELY(!steady()) && taken) step();
    }
    TTA_INLINE void step() {
        set(k + static_cast<std::uint32_t>(sum > adapt_table.up[k]) - static_cast<std::uint32_t>(sum < adapt_table.down[k]));
    }
};

// A channel's two stages.
struct rice_pair {
    rice_stage base, excess;
    TTA_INLINE void load(const TTA_rice_state &r) {
        base.load(r.base_k, r.base_sum);
        excess.load(r.excess_k, r.excess_sum);
    }
    TTA_INLINE void store(TTA_rice_state &r) const {
        r.base_k = base.k;
        r.base_sum = base.sum;
        r.excess_k = excess.k;
        r.excess_sum = excess.sum;
    }
};

// Reads codes from the buffer through a 64-bit window. The stream position
// of the value-by-value reader is kept implicitly: the bytes it would have
// taken are those up to the last bit used, so byte_count, the CRC and the
// reservoir can be recovered exactly at any value boundary. Bytes are only
// peeked ahead inside the buffer; CRC and count are brought up to date when
// the reader closes.
struct bit_reader {
    std::uint8_t *p;         // next byte not yet in the window
    std::uint8_t *last8;     // the last place where 8 bytes can be loaded (the buffer holds 5120)
    std::uint8_t *crc_from;  // bytes from here to the read position are not yet in CRC and count
    // The window's complement, next bit lowest, so that a unary part is the
    // count of trailing zeros; bits above `avail` are complemented stream
    // bits or 0.
    std::uint64_t inverse;
    unsigned avail;  // valid bits in the window

    TTA_INLINE void open(const TTA_byte_buffer &b) {
        p = b.position;
        last8 = b.end - 8;
        crc_from = p;
        avail = b.reservoir_bits;
        inverse = ~std::uint64_t{b.bit_reservoir} & ((std::uint64_t{1} << avail) - 1u);
        // byte_count >= byte_stop exactly when the bytes read since here,
        // (p - crc_from) - avail / 8, reach byte_stop - byte_count.
        stop_bits = 7 - 8 * (static_cast<std::int64_t>(byte_stop) - static_cast<std::int64_t>(b.byte_count));
    }
    TTA_INLINE std::uint8_t *read_position() const { return p - (avail >> 3); }
    // process_frame's byte rule: byte_count >= byte_stop exactly when
    // avail <= stop_bits, which every top-up keeps up to date, so that the
    // rule costs one compare a value.
    std::uint32_t byte_stop = 0xFFFFFFFFu;
    std::int64_t stop_bits = 0;
    TTA_INLINE bool stop_reached() const { return static_cast<std::int64_t>(avail) <= stop_bits; }
    TTA_INLINE std::uint32_t byte_count(const TTA_byte_buffer &b) const {
        return b.byte_count + static_cast<std::uint32_t>(read_position() - crc_from);
    }
    TTA_INLINE void close(TTA_byte_buffer &b) {
        std::uint8_t *const at = read_position();
        const auto n = static_cast<std::size_t>(at - crc_from);
        b.crc_register = crc32_update(b.crc_register, crc_from, n);
        b.byte_count += static_cast<std::uint32_t>(n);
        b.position = at;
        b.reservoir_bits = avail & 7u;
        b.bit_reservoir = static_cast<std::uint32_t>(~inverse) & bit_mask_table[avail & 7u];
    }
    // The window filled to at least 56 bits, from the next 8 bytes; done
    // once per sample frame, not once per code.
    TTA_INLINE void top_up() {
        if (TTA_LIKELY(p <= last8)) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            inverse |= ~word << avail;
            const unsigned step = (63 - avail) >> 3;
            p += step;
            stop_bits += 8 * static_cast<std::int64_t>(step);
            avail |= 56;
        }
    }

    // A code the window does not hold takes a refill, and when that is not
    // enough (the buffer's last bytes, very long codes) the plain reader. The
    // window moves by two shifts, past the unary part and then past the
    // closing zero and the binary part, whose length is chosen meanwhile:
    // that is the only chain from one code to the next.
    TTA_INLINE std::uint32_t read(TTA_byte_buffer &b, rice_pair &rice) {
        unsigned u = trailing_zeros64(inverse);
        std::uint32_t skip = choose(u, rice.excess.skip, rice.base.skip);
        if (TTA_UNLIKELY(u + skip > avail)) {
            top_up();
            u = trailing_zeros64(inverse);
            skip = choose(u, rice.excess.skip, rice.base.skip);
            if (TTA_UNLIKELY(u + skip > avail)) return read_plain(b, rice);
        }
        const std::uint32_t k = skip - 1;
        const std::uint64_t rest = inverse >> u;
        inverse = rest >> skip;
        avail -= u + skip;
        const std::uint32_t low = static_cast<std::uint32_t>(~rest >> 1) & low_bits(k);
        // Without a unary part k is base_k, so that excess + 2^base_k wraps
        // to low: one sum gives the value of both stages.
        const std::uint32_t excess = ((static_cast<std::uint32_t>(u) - 1u) << k) + low;
        rice.excess.adapt_if(excess, u);
        const std::uint32_t value = excess + rice.base.unit;
        rice.base.adapt(value);
        return value;
    }

    // Near the end of the buffer and for codes longer than the window. The
    // channel's parameters go through a copy, so that neither they nor the
    // reader need an address in the fast path.
    TTA_INLINE std::uint32_t read_plain(TTA_byte_buffer &b, rice_pair &rice) {
        close(b);
        TTA_rice_state copy;
        rice.store(copy);
        const std::uint32_t v = read_coded_value_plain(b, copy);
        rice.load(copy);
        open(b);
        return v;
    }
};

// Writes codes into the buffer through a 64-bit accumulator. Whole bytes
// leave at the same code boundaries as with the value-by-value writer, four
// at a time; closing writes what that writer would have written by then, so
// the buffer, byte_count, the CRC and the reservoir come out the same.
//
// The area is the buffer's position to its end: the classes' 5120 bytes,
// handed to their sink by the value-by-value writer whenever they are full,
// or a frame's own memory, which `room` enlarges before that writer would
// reach its end. The fast paths never write past the end; the slow ones ask
// for room for what they write.
struct bit_writer {
    std::uint8_t *p;
    std::uint8_t *end;
    std::uint8_t *last8;  // the last place where 8 bytes can be stored
    std::uint8_t *crc_from;  // bytes from here to p are not yet in CRC and count
    std::uint64_t acc;
    unsigned n;     // pending bits
    unsigned keep;  // the last binary part's bits, which stay pending at a close
    const write_room *room = nullptr;

    TTA_INLINE void open(const TTA_byte_buffer &b) {
        p = b.position;
        crc_from = p;
        end = b.end;
        last8 = end - 8;
        acc = b.bit_reservoir;
        n = b.reservoir_bits;
        keep = n;
    }
    TTA_INLINE void sync(TTA_byte_buffer &b) {
        const auto count = static_cast<std::size_t>(p - crc_from);
        b.crc_register = crc32_update(b.crc_register, crc_from, count);
        b.byte_count += static_cast<std::uint32_t>(count);
        b.position = p;
    }
    // After sync: room for `bytes` more through the value-by-value writer.
    TTA_INLINE void make_room(TTA_byte_buffer &b, std::size_t bytes) {
        if (room) room->make(room->owner, b, bytes);
    }
    // Back from the value-by-value writer, whose area may have moved.
    TTA_INLINE void resume(const TTA_byte_buffer &b) {
        p = b.position;
        crc_from = p;
        end = b.end;
        last8 = end - 8;
    }
    TTA_INLINE void put_word(TTA_byte_buffer &b) {
        if (TTA_LIKELY(end - p >= 4)) {
            store_le32w(p, static_cast<std::uint32_t>(acc));
            p += 4;
        } else {
            sync(b);
            make_room(b, 4);
            put_bytes_plain(b, static_cast<std::uint32_t>(acc), 4);
            resume(b);
        }
        acc >>= 32;
        n -= 32;
    }
    // Whole bytes out until fewer than 8 + `leave` bits are pending.
    TTA_INLINE void flush_bytes(TTA_byte_buffer &b, unsigned leave) {
        while (n >= 32 + leave) put_word(b);
        sync(b);
        if (n >= 8 + leave) make_room(b, (n - leave) / 8);
        while (n >= 8 + leave) {
            put_bytes_plain(b, static_cast<std::uint32_t>(acc), 1);
            acc >>= 8;
            n -= 8;
        }
        resume(b);
    }
    TTA_INLINE void close(TTA_byte_buffer &b) {
        flush_bytes(b, keep);
        b.reservoir_bits = n;
        b.bit_reservoir = static_cast<std::uint32_t>(acc);
    }

    // The stage, binary part and parameter of a value without a branch:
    // which stage a value belongs to is as good as random.
    static TTA_INLINE void split(std::uint32_t value, std::uint32_t limit, std::uint32_t base_k, std::uint32_t &bits,
                                 std::uint32_t &k, std::uint32_t &second) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        // One subtraction's carry picks both and gives the mask.
        std::uint32_t first;
        __asm__("mov %[value], %[bits]\n\t"
                "sub %[limit], %[bits]\n\t"
                "cmovb %[value], %[bits]\n\t"
                "cmovb %[base_k], %[k]\n\t"
                "sbb %[first], %[first]"
                : [bits] "=&r"(bits), [k] "+r"(k), [first] "=r"(first)
                : [value] "r"(value), [limit] "rm"(limit), [base_k] "rm"(base_k)
                : "cc");
        second = ~first;
#else
        second = 0u - static_cast<std::uint32_t>(value >= limit);
        bits = value - (limit & second);
        k = (k & second) | (base_k & ~second);
#endif
    }

    TTA_INLINE void write(TTA_byte_buffer &b, rice_pair &rice, std::uint32_t value) {
        const std::uint32_t a = rice.base.k;
        const std::uint32_t first_limit = rice.base.unit;
        rice.base.adapt(value);
        const std::uint32_t b_k = rice.excess.k;
        std::uint32_t bits, k = b_k, second;
        split(value, first_limit, a, bits, k, second);
        rice.excess.adapt_if(bits, second);
        const std::uint32_t unary = ((bits >> b_k) + 1) & second;
        if (TTA_UNLIKELY(unary > 23)) return write_plain(b, unary, k, bits);
        // The whole code (at most 24 + 25 bits) joins fewer than 8 pending
        // bits: `unary` ones, a zero and the binary part, as
        // ((binary << 1 | 1) << unary) - 1.
        flush_to_byte(b);
        const std::uint64_t code = ((std::uint64_t{bits & low_bits(k)} << 1 | 1u) << unary) - 1u;
        acc |= code << n;
        n += unary + 1 + k;
        keep = k;
    }
    // Whole bytes out until fewer than 8 bits are pending: eight bytes stored
    // (those past the new position are not part of the stream yet and get
    // overwritten), the position moved by the whole bytes pending.
    TTA_INLINE void flush_to_byte(TTA_byte_buffer &b) {
        if (TTA_LIKELY(p <= last8)) {
            std::uint64_t word = acc;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            std::memcpy(p, &word, 8);
            p += n >> 3;
            acc >>= n & 56u;
            n &= 7u;
        } else {
            flush_bytes(b, 0);
        }
    }

    TTA_INLINE void write_plain(TTA_byte_buffer &b, std::uint32_t unary, std::uint32_t k, std::uint32_t bits) {
        flush_bytes(b, 0);
        b.reservoir_bits = n;
        b.bit_reservoir = static_cast<std::uint32_t>(acc);
        // Fewer than 8 bits pending, the unary part and its closing zero
        // leave in whole bytes; the binary part stays pending.
        make_room(b, unary / 8 + 2);
        write_code_plain(b, unary, k, bits);
        open(b);
        keep = k;
    }
};

// The default per-step hook of the filters' runs: nothing.
struct no_hook {
    TTA_INLINE void operator()(std::uint32_t) const {}
};

template <unsigned CH>
TTA_INLINE unsigned channels_of(unsigned runtime) {
    return CH ? CH : runtime;
}

#if defined(__GNUC__) || defined(__clang__)
#define TTA_LAMBDA_INLINE __attribute__((always_inline))
#else
#define TTA_LAMBDA_INLINE
#endif

template <unsigned I, unsigned N, class F>
TTA_INLINE void unrolled(F &f) {
    if constexpr (I < N) {
        f(I);
        unrolled<I + 1, N>(f);
    }
}

// f(c) for every channel; written out for a known channel count, so that
// each channel's state can live in registers.
template <unsigned CH, class F>
TTA_INLINE void each_channel(unsigned channels, F &&f) {
    if constexpr (CH == 0) {
        for (unsigned c = 0; c < channels; ++c) f(c);
    } else {
        (void)channels;
        unrolled<0, CH>(f);
    }
}

// The channels' Rice parameters; for one and two channels as named
// variables, which compilers keep in registers more readily than an array.
template <unsigned CH>
struct rice_bank {
    rice_pair s[CH ? CH : TTA_MAX_CHANNELS];
    TTA_INLINE rice_pair &operator[](unsigned c) { return s[c]; }
};
template <>
struct rice_bank<1> {
    rice_pair a;
    TTA_INLINE rice_pair &operator[](unsigned) { return a; }
};
template <>
struct rice_bank<2> {
    rice_pair a, b;
    TTA_INLINE rice_pair &operator[](unsigned c) { return c ? b : a; }
};

// The Filter of a kernel build: load/store of TTA_filter_state; decode_run
// turns n residuals into values and encode_run n values into residuals, in
// place, exactly as n filter_decode_step/filter_encode_step would, each with
// the fixed predictor on the channel's previous sample after (decoding) or
// before (encoding) it.
//
// Filters with a `pair` type run two channels' filters at once: channels
// (0, 1), (2, 3) and (4, 5) take it, an odd last channel the single filter.
template <class Filter, class = void>
struct has_pair : std::false_type {};
template <class Filter>
struct has_pair<Filter, std::void_t<typename Filter::pair>> : std::true_type {};

constexpr unsigned block_frames = kernel_block_frames;

// Stereo with a paired filter codes inside the filter's loop, so that the
// scalar work on the codes overlaps the filter's vector work (the byte stop
// keeps the passes: it can end a block anywhere).
template <class Filter, unsigned CH, bool BYTE_STOP>
struct fused_stereo : std::bool_constant<CH == 2 && !BYTE_STOP && has_pair<Filter>::value> {};


// One channel's filter and fixed predictor over n values in place, decoding
// or encoding.
template <class Filter, bool DECODE>
TTA_INLINE void filter_channel(TTA_channel_state &s, std::int32_t *v, std::uint32_t n) {
    Filter filter;
    filter.load(s.filter);
    std::int32_t previous = s.previous_sample;
    if constexpr (DECODE)
        filter.decode_run(v, n, previous);
    else
        filter.encode_run(v, n, previous);
    filter.store(s.filter);
    s.previous_sample = previous;
}

// Every channel's filter over the first n values of its block; then, for the
// channels below `partial` (decoding a sample frame a byte stop cut short),
// over the one value more they hold. A filter's runs may be split anywhere,
// so the extra value can follow on its own.
template <class Filter, unsigned CH, bool DECODE>
TTA_INLINE void filter_block(TTA_channel_state *states, std::int32_t (*values)[block_frames], unsigned channels,
                             std::uint32_t n, unsigned partial) {
    if constexpr (has_pair<Filter>::value) {
        unsigned c = 0;
        for (; c + 1 < channels; c += 2) {
            TTA_channel_state &left = states[c], &right = states[c + 1];
            typename Filter::pair both;
            both.load(left.filter, right.filter);
            if constexpr (DECODE)
                both.decode_run(values[c], values[c + 1], n, &left.previous_sample, &right.previous_sample);
            else
                both.encode_run(values[c], values[c + 1], n, &left.previous_sample, &right.previous_sample);
            both.store(left.filter, right.filter);
        }
        if (c < channels) filter_channel<Filter, DECODE>(states[c], values[c], n);
    } else {
        each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE {
            filter_channel<Filter, DECODE>(states[c], values[c], n);
        });
    }
    for (unsigned c = 0; c < partial; ++c) filter_channel<Filter, DECODE>(states[c], values[c] + n, 1);
}

// Decoding runs in blocks of sample frames and three passes: the codes of
// the block (the only pass that touches the bitstream, so the only one
// process_frame's byte rule can stop), then the channels' filters and fixed
// predictors (filter_block), then the inter-channel stage and the packing. Each
// pass keeps its few state values in registers.
template <class Filter, unsigned CH, unsigned SB, bool BYTE_STOP>
void decode_frames(decode_job &job) {
    constexpr unsigned slots = CH ? CH : TTA_MAX_CHANNELS;
    const unsigned channels = channels_of<CH>(job.channels);
    TTA_byte_buffer &b = *job.buffer;
    rice_bank<CH> rice;
    each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { rice[c].load(job.states[c].rice); });
    bit_reader r;
    r.byte_stop = job.byte_stop;
    r.open(b);
    std::uint8_t *out = job.out;
    const std::uint8_t *const out_end = job.out_end;
    std::int32_t values[slots][block_frames];
    std::uint32_t done = 0;
    job.stopped = false;
    job.partial = 0;
    while (done < job.frames) {
        const std::uint32_t frames = job.frames - done < block_frames ? job.frames - done : block_frames;
        std::uint32_t whole = frames;  // sample frames of the block with all their values
        unsigned partial = 0;          // values of the next sample frame, after a byte stop inside it
        if constexpr (fused_stereo<Filter, CH, BYTE_STOP>::value) {
            // Codes and filters in one loop.
            TTA_channel_state &left = job.states[0], &right = job.states[1];
            typename Filter::pair both;
            both.load(left.filter, right.filter);
            both.decode_codes_run(values[0], values[1], frames, &left.previous_sample, &right.previous_sample,
                                           [&](std::uint32_t i) TTA_LAMBDA_INLINE {
                                               r.top_up();
                                               values[0][i] = static_cast<std::int32_t>(r.read(b, rice[0]));
                                               values[1][i] = static_cast<std::int32_t>(r.read(b, rice[1]));
                                           });
            both.store(left.filter, right.filter);
        } else {
        for (std::uint32_t i = 0; i < frames; ++i) {
            unsigned decoded = 0;
            r.top_up();
            each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE {
                if (BYTE_STOP && decoded) return;
                values[c][i] = static_cast<std::int32_t>(r.read(b, rice[c]));
                if (BYTE_STOP && r.stop_reached()) decoded = c + 1;
            });
            if (BYTE_STOP && decoded) {
                job.stopped = true;
                whole = decoded == channels ? i + 1 : i;
                partial = decoded == channels ? 0 : decoded;
                break;
            }
        }
        // Channel c has one value more than `whole` when c < partial.
        each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE {
            unfold_run(values[c], whole + (c < partial ? 1 : 0));
        });
        filter_block<Filter, CH, true>(job.states, values, channels, whole, partial);
        }
        for (std::uint32_t i = 0; i < whole; ++i) {
            std::int32_t v[slots];
            each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { v[c] = values[c][i]; });
            restore_channels(v, channels);
            if (SB == 2) {
                each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { store_le16(out + 2 * c, v[c]); });
            } else {
                each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE {
                    if (TTA_LIKELY(out_end - (out + 3 * c) >= 4))
                        store_le32(out + 3 * c, v[c]);
                    else
                        store_le24(out + 3 * c, v[c]);
                });
            }
            out += SB * channels;
        }
        done += whole;
        if (BYTE_STOP && job.stopped) {
            job.partial = partial;
            for (unsigned c = 0; c < partial; ++c) job.values[c] = values[c][whole];
            break;
        }
    }
    r.close(b);
    job.done = done;
    each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { rice[c].store(job.states[c].rice); });
}

// Encoding in blocks the other way round: samples and the inter-channel
// stage, then each channel's fixed predictor and filter, then the codes.
template <class Filter, unsigned CH, unsigned SB>
void encode_frames(encode_job &job) {
    constexpr unsigned slots = CH ? CH : TTA_MAX_CHANNELS;
    const unsigned channels = channels_of<CH>(job.channels);
    TTA_byte_buffer &b = *job.buffer;
    rice_bank<CH> rice;
    each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { rice[c].load(job.states[c].rice); });
    bit_writer w;
    w.room = job.room;
    w.open(b);
    const std::uint8_t *in = job.in;
    std::int32_t values[slots][block_frames];
    for (std::uint32_t done = 0; done < job.frames;) {
        const std::uint32_t frames = job.frames - done < block_frames ? job.frames - done : block_frames;
        for (std::uint32_t i = 0; i < frames; ++i, in += SB * channels) {
            std::int32_t v[slots];
            each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE {
                v[c] = SB == 2 ? load_le16(in + 2 * c) : load_le24(in + 3 * c);
            });
            decorrelate_channels(v, channels);
            each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { values[c][i] = v[c]; });
        }
        if constexpr (fused_stereo<Filter, CH, false>::value) {
            // Filters and codes in one loop.
            TTA_channel_state &left = job.states[0], &right = job.states[1];
            typename Filter::pair both;
            both.load(left.filter, right.filter);
            both.template encode_run<true>(values[0], values[1], frames, &left.previous_sample, &right.previous_sample,
                                           [&](std::uint32_t code_v, std::uint32_t code_w) TTA_LAMBDA_INLINE {
                                               w.write(b, rice[0], code_v);
                                               w.write(b, rice[1], code_w);
                                           });
            both.store(left.filter, right.filter);
        } else {
            filter_block<Filter, CH, false>(job.states, values, channels, frames, 0);
            for (std::uint32_t i = 0; i < frames; ++i)
                each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE {
                    w.write(b, rice[c], fold_residual(values[c][i]));
                });
        }
        done += frames;
    }
    w.close(b);
    each_channel<CH>(channels, [&](unsigned c) TTA_LAMBDA_INLINE { rice[c].store(job.states[c].rice); });
}

// The kernel table of one filter: mono, stereo, six and any other channel
// count, for 2- and 3-byte samples. The byte stop (process_frame's rule) is
// built for any channel count only: written out per channel count it took
// about 230 KB of machine code in the three builds, for a path that whole
// streams never take.
template <class Filter>
struct kernels_of {
    template <unsigned CH, unsigned SB>
    static decode_kernel pick_decode() {
        return &decode_frames<Filter, CH, SB, false>;
    }
    static decode_kernel decoder(unsigned channels, std::uint32_t sample_bytes, bool byte_stop) {
        if (byte_stop) return sample_bytes == 2 ? &decode_frames<Filter, 0, 2, true> : &decode_frames<Filter, 0, 3, true>;
        if (sample_bytes == 2) {
            if (channels == 1) return pick_decode<1, 2>();
            if (channels == 2) return pick_decode<2, 2>();
            if (channels == 6) return pick_decode<6, 2>();
            return pick_decode<0, 2>();
        }
        if (channels == 1) return pick_decode<1, 3>();
        if (channels == 2) return pick_decode<2, 3>();
        if (channels == 6) return pick_decode<6, 3>();
        return pick_decode<0, 3>();
    }
    static encode_kernel encoder(unsigned channels, std::uint32_t sample_bytes) {
        if (sample_bytes == 2) {
            if (channels == 1) return &encode_frames<Filter, 1, 2>;
            if (channels == 2) return &encode_frames<Filter, 2, 2>;
            if (channels == 6) return &encode_frames<Filter, 6, 2>;
            return &encode_frames<Filter, 0, 2>;
        }
        if (channels == 1) return &encode_frames<Filter, 1, 3>;
        if (channels == 2) return &encode_frames<Filter, 2, 3>;
        if (channels == 6) return &encode_frames<Filter, 6, 3>;
        return &encode_frames<Filter, 0, 3>;
    }
    static void filter(TTA_channel_state *states, unsigned channels, std::int32_t (*values)[kernel_block_frames],
                       std::uint32_t n, bool decode) {
        if (decode)
            filter_block<Filter, 0, true>(states, values, channels, n, 0);
        else
            filter_block<Filter, 0, false>(states, values, channels, n, 0);
    }
    static constexpr kernel_table table{&decoder, &encoder, &filter};
};

}  // namespace TTA_KERNEL_NAMESPACE
}  // namespace tta

#endif  // TTA_FRAME_KERNELS_H
