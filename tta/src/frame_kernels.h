// Kernel templates, included by one source file per instruction set with its
// own filter. That file names the namespace (TTA_KERNEL_NAMESPACE), so that no
// function built for one instruction set can stand in for another's at link
// time; the shared helpers used here are all forced inline.
#ifndef TTA_FRAME_KERNELS_H
#define TTA_FRAME_KERNELS_H

#include <cstring>

#include "byte_buffer.h"
#include "filter.h"
#include "kernels.h"
#include "pcm.h"
#include "rice_coder.h"

namespace tta {
#ifndef TTA_KERNEL_NAMESPACE
#error "define TTA_KERNEL_NAMESPACE before including frame_kernels.h"
#endif
namespace TTA_KERNEL_NAMESPACE {

TTA_INLINE std::uint64_t load_le64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

TTA_INLINE void store_le32w(std::uint8_t *p, std::uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

// Trailing one bits of v, at most 63.
TTA_INLINE unsigned trailing_ones64(std::uint64_t v) {
    const std::uint64_t z = ~v | (std::uint64_t{1} << 63);
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(z));
#else
    unsigned n = 0;
    while (!(z >> n & 1u)) ++n;
    return n;
#endif
}

// Reads codes from the buffer through a 64-bit window. The stream position
// of the value-by-value reader is kept implicitly: the bytes it would have
// taken are those up to the last bit used, so byte_count, the CRC and the
// reservoir can be recovered exactly at any value boundary. Bytes are only
// peeked ahead inside the buffer; CRC and count are brought up to date when
// the reader closes.
struct bit_reader {
    std::uint8_t *p;         // next byte not yet in the window
    std::uint8_t *end;
    std::uint8_t *crc_from;  // bytes from here to the read position are not yet in CRC and count
    std::uint64_t bits;      // window, next bit lowest; bits above `avail` are stream bits or 0
    unsigned avail;          // valid bits in the window

    TTA_INLINE void open(const TTA_byte_buffer &b) {
        p = b.position;
        end = b.end;
        crc_from = p;
        bits = b.bit_reservoir;
        avail = b.reservoir_bits;
    }
    TTA_INLINE std::uint8_t *read_position() const { return p - (avail >> 3); }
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
        b.bit_reservoir = static_cast<std::uint32_t>(bits) & bit_mask_table[avail & 7u];
    }
    TTA_INLINE void refill() {
        bits |= load_le64(p) << avail;
        p += (63 - avail) >> 3;
        avail |= 56;
    }

    TTA_INLINE std::uint32_t read(TTA_byte_buffer &b, TTA_rice_state &rice) {
        if (TTA_LIKELY(end - p >= 8)) refill();
        const unsigned u = trailing_ones64(bits);
        const std::uint32_t k = u ? rice.excess_k : rice.base_k;
        const unsigned need = u + 1 + k;
        if (TTA_UNLIKELY(need > avail)) return read_plain(b, rice);
        std::uint32_t value = static_cast<std::uint32_t>(bits >> (u + 1)) & bit_mask_table[k];
        bits >>= need;
        avail -= need;
        if (u) {
            value += (u - 1) << k;
            adapt_parameter(rice.excess_k, rice.excess_sum, value);
            value += power_table[rice.base_k];
        }
        adapt_parameter(rice.base_k, rice.base_sum, value);
        return value;
    }

    // Near the end of the buffer and for codes longer than the window.
    std::uint32_t read_plain(TTA_byte_buffer &b, TTA_rice_state &rice) {
        close(b);
        const std::uint32_t v = read_coded_value_plain(b, rice);
        open(b);
        return v;
    }
};

// Writes codes into the buffer through a 64-bit accumulator. Whole bytes
// leave at the same code boundaries as with the value-by-value writer, four
// at a time; closing writes what that writer would have written by then, so
// the buffer, byte_count, the CRC and the reservoir come out the same.
struct bit_writer {
    std::uint8_t *p;
    std::uint8_t *end;
    std::uint8_t *crc_from;  // bytes from here to p are not yet in CRC and count
    std::uint64_t acc;
    unsigned n;     // pending bits
    unsigned keep;  // the last binary part's bits, which stay pending at a close

    TTA_INLINE void open(const TTA_byte_buffer &b) {
        p = b.position;
        end = b.end;
        crc_from = p;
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
    TTA_INLINE void put_word(TTA_byte_buffer &b) {
        if (TTA_LIKELY(end - p >= 4)) {
            store_le32w(p, static_cast<std::uint32_t>(acc));
            p += 4;
        } else {
            sync(b);
            put_bytes_plain(b, static_cast<std::uint32_t>(acc), 4);
            p = b.position;
            crc_from = p;
        }
        acc >>= 32;
        n -= 32;
    }
    TTA_INLINE void flush_words(TTA_byte_buffer &b) {
        if (n >= 32) put_word(b);
    }
    // Whole bytes out until fewer than 8 + `leave` bits are pending.
    void flush_bytes(TTA_byte_buffer &b, unsigned leave) {
        while (n >= 32 + leave) put_word(b);
        sync(b);
        while (n >= 8 + leave) {
            put_bytes_plain(b, static_cast<std::uint32_t>(acc), 1);
            acc >>= 8;
            n -= 8;
        }
        p = b.position;
        crc_from = p;
    }
    TTA_INLINE void close(TTA_byte_buffer &b) {
        flush_bytes(b, keep);
        b.reservoir_bits = n;
        b.bit_reservoir = static_cast<std::uint32_t>(acc);
    }

    TTA_INLINE void write(TTA_byte_buffer &b, TTA_rice_state &rice, std::uint32_t value) {
        const std::uint32_t a = rice.base_k;
        adapt_parameter(rice.base_k, rice.base_sum, value);
        std::uint32_t unary, k, bits;
        if (value < power_table[a]) {
            unary = 0;
            k = a;
            bits = value;
        } else {
            bits = value - power_table[a];
            k = rice.excess_k;
            adapt_parameter(rice.excess_k, rice.excess_sum, bits);
            unary = (bits >> k) + 1;
        }
        if (TTA_UNLIKELY(unary > 23)) return write_plain(b, unary, k, bits);
        flush_words(b);
        acc |= std::uint64_t{bit_mask_table[unary]} << n;
        n += unary + 1;
        flush_words(b);
        acc |= std::uint64_t{bits & bit_mask_table[k]} << n;
        n += k;
        keep = k;
    }

    void write_plain(TTA_byte_buffer &b, std::uint32_t unary, std::uint32_t k, std::uint32_t bits) {
        flush_bytes(b, 0);
        b.reservoir_bits = n;
        b.bit_reservoir = static_cast<std::uint32_t>(acc);
        write_code_plain(b, unary, k, bits);
        open(b);
        keep = k;
    }
};

template <unsigned CH>
TTA_INLINE unsigned channels_of(unsigned runtime) {
    return CH ? CH : runtime;
}

// Filter: load/store of TTA_filter_state, decode(residual) -> value and
// encode(value) -> residual, exactly as filter_decode_step/filter_encode_step.
template <class Filter, unsigned CH, unsigned SB, bool BYTE_STOP>
void decode_frames(decode_job &job) {
    constexpr unsigned slots = CH ? CH : TTA_MAX_CHANNELS;
    const unsigned channels = channels_of<CH>(job.channels);
    TTA_byte_buffer &b = *job.buffer;
    Filter filter[slots];
    TTA_rice_state rice[slots];
    std::int32_t previous[slots];
    for (unsigned c = 0; c < channels; ++c) {
        filter[c].load(job.states[c].filter);
        rice[c] = job.states[c].rice;
        previous[c] = job.states[c].previous_sample;
    }
    bit_reader r;
    r.open(b);
    std::uint8_t *out = job.out;
    const std::uint8_t *const out_end = job.out_end;
    std::int32_t v[slots];
    std::uint32_t done = 0;
    job.stopped = false;
    job.partial = 0;
    for (; done < job.frames;) {
        for (unsigned c = 0; c < channels; ++c) {
            std::int32_t x = filter[c].decode(unfold_residual(r.read(b, rice[c])));
            x = wrap_add(x, fixed_prediction(previous[c]));
            previous[c] = x;
            v[c] = x;
            if (c == channels - 1) {
                restore_channels(v, channels);
                if (SB == 2) {
                    for (unsigned i = 0; i < channels; ++i) store_le16(out + 2 * i, v[i]);
                } else {
                    for (unsigned i = 0; i < channels; ++i) {
                        if (TTA_LIKELY(out_end - (out + 3 * i) >= 4))
                            store_le32(out + 3 * i, v[i]);
                        else
                            store_le24(out + 3 * i, v[i]);
                    }
                }
                out += SB * channels;
                ++done;
            }
            if (BYTE_STOP && r.byte_count(b) >= job.byte_stop) {
                job.stopped = true;
                if (c != channels - 1) {
                    job.partial = c + 1;
                    for (unsigned i = 0; i <= c; ++i) job.values[i] = v[i];
                }
                goto finished;
            }
        }
    }
finished:
    r.close(b);
    job.done = done;
    for (unsigned c = 0; c < channels; ++c) {
        filter[c].store(job.states[c].filter);
        job.states[c].rice = rice[c];
        job.states[c].previous_sample = previous[c];
    }
}

template <class Filter, unsigned CH, unsigned SB>
void encode_frames(encode_job &job) {
    constexpr unsigned slots = CH ? CH : TTA_MAX_CHANNELS;
    const unsigned channels = channels_of<CH>(job.channels);
    TTA_byte_buffer &b = *job.buffer;
    Filter filter[slots];
    TTA_rice_state rice[slots];
    std::int32_t previous[slots];
    for (unsigned c = 0; c < channels; ++c) {
        filter[c].load(job.states[c].filter);
        rice[c] = job.states[c].rice;
        previous[c] = job.states[c].previous_sample;
    }
    bit_writer w;
    w.open(b);
    const std::uint8_t *in = job.in;
    std::int32_t v[slots];
    for (std::uint32_t n = 0; n < job.frames; ++n, in += SB * channels) {
        for (unsigned c = 0; c < channels; ++c) v[c] = SB == 2 ? load_le16(in + 2 * c) : load_le24(in + 3 * c);
        decorrelate_channels(v, channels);
        for (unsigned c = 0; c < channels; ++c) {
            const std::int32_t x = wrap_sub(v[c], fixed_prediction(previous[c]));
            previous[c] = v[c];
            w.write(b, rice[c], fold_residual(filter[c].encode(x)));
        }
    }
    w.close(b);
    for (unsigned c = 0; c < channels; ++c) {
        filter[c].store(job.states[c].filter);
        job.states[c].rice = rice[c];
        job.states[c].previous_sample = previous[c];
    }
}

// The kernel table of one filter: mono, stereo and any other channel count,
// for 2- and 3-byte samples.
template <class Filter>
struct kernels_of {
    template <unsigned CH, unsigned SB>
    static decode_kernel pick_decode(bool byte_stop) {
        return byte_stop ? &decode_frames<Filter, CH, SB, true> : &decode_frames<Filter, CH, SB, false>;
    }
    static decode_kernel decoder(unsigned channels, std::uint32_t sample_bytes, bool byte_stop) {
        if (sample_bytes == 2) {
            if (channels == 1) return pick_decode<1, 2>(byte_stop);
            if (channels == 2) return pick_decode<2, 2>(byte_stop);
            return pick_decode<0, 2>(byte_stop);
        }
        if (channels == 1) return pick_decode<1, 3>(byte_stop);
        if (channels == 2) return pick_decode<2, 3>(byte_stop);
        return pick_decode<0, 3>(byte_stop);
    }
    static encode_kernel encoder(unsigned channels, std::uint32_t sample_bytes) {
        if (sample_bytes == 2) {
            if (channels == 1) return &encode_frames<Filter, 1, 2>;
            if (channels == 2) return &encode_frames<Filter, 2, 2>;
            return &encode_frames<Filter, 0, 2>;
        }
        if (channels == 1) return &encode_frames<Filter, 1, 3>;
        if (channels == 2) return &encode_frames<Filter, 2, 3>;
        return &encode_frames<Filter, 0, 3>;
    }
    static void filter(TTA_filter_state &f, std::int32_t *values, std::uint32_t n, bool decode) {
        Filter k;
        k.load(f);
        for (std::uint32_t i = 0; i < n; ++i) values[i] = decode ? k.decode(values[i]) : k.encode(values[i]);
        k.store(f);
    }
    static constexpr kernel_table table{&decoder, &encoder, &filter};
};

}  // namespace TTA_KERNEL_NAMESPACE
}  // namespace tta

#endif  // TTA_FRAME_KERNELS_H
