// Samples between the library's 32-bit integers and numpy's dtypes, scaled as
// soundfile scales PCM: integers keep the sample's top bits, floats are the
// sample over 2^(bits-1); floats written are clipped to the 32-bit range,
// rounded to nearest (ties to even) and cut to the width.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace pelk_python {

enum class sample_type { int16, int32, float32, float64 };

inline std::size_t sample_size(sample_type t) {
    return t == sample_type::int16 ? 2 : t == sample_type::float64 ? 8 : 4;
}

// n samples of a stream of `bits` bits into out (of type t).
inline void from_s32(const int32_t *in, void *out, std::size_t n, sample_type t, unsigned bits) {
    switch (t) {
    case sample_type::int16: {
        auto *o = static_cast<int16_t *>(out);
        const unsigned shift = bits - 16;
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<int16_t>(in[i] >> shift);
        break;
    }
    case sample_type::int32: {
        auto *o = static_cast<int32_t *>(out);
        const unsigned shift = 32 - bits;
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<int32_t>(static_cast<uint32_t>(in[i]) << shift);
        break;
    }
    case sample_type::float32: {
        auto *o = static_cast<float *>(out);
        const float scale = std::ldexp(1.0f, -static_cast<int>(bits - 1));
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<float>(in[i]) * scale;
        break;
    }
    case sample_type::float64: {
        auto *o = static_cast<double *>(out);
        const double scale = std::ldexp(1.0, -static_cast<int>(bits - 1));
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<double>(in[i]) * scale;
        break;
    }
    }
}

// A float as a 32-bit sample: NaN gives the lowest value, as soundfile's
// conversion does on x86.
inline int32_t float_to_s32(double x) {
    const double s = x * 2147483648.0;
    if (s >= 2147483647.0) return INT32_MAX;
    if (!(s > -2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(s));
}

// n samples of type t into samples of `bits` bits.
inline void to_s32(const void *in, int32_t *out, std::size_t n, sample_type t, unsigned bits) {
    switch (t) {
    case sample_type::int16: {
        const auto *p = static_cast<const int16_t *>(in);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i]) << (bits - 16));
        break;
    }
    case sample_type::int32: {
        const auto *p = static_cast<const int32_t *>(in);
        for (std::size_t i = 0; i < n; ++i) out[i] = p[i] >> (32 - bits);
        break;
    }
    case sample_type::float32: {
        const auto *p = static_cast<const float *>(in);
        for (std::size_t i = 0; i < n; ++i) out[i] = float_to_s32(p[i]) >> (32 - bits);
        break;
    }
    case sample_type::float64: {
        const auto *p = static_cast<const double *>(in);
        for (std::size_t i = 0; i < n; ++i) out[i] = float_to_s32(p[i]) >> (32 - bits);
        break;
    }
    }
}

}  // namespace pelk_python
