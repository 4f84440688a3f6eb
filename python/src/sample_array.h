// The sample type of a numpy array, and whether the host's integers are laid
// out as the stream's little-endian PCM.
#pragma once

#include "sample_convert.h"

#include <pybind11/numpy.h>

namespace pelk_python {

inline sample_type type_of(const pybind11::array &a) {
    const pybind11::dtype d = a.dtype();
    if (d.kind() == 'i' && d.itemsize() == 2) return sample_type::int16;
    if (d.kind() == 'i' && d.itemsize() == 4) return sample_type::int32;
    if (d.kind() == 'f' && d.itemsize() == 4) return sample_type::float32;
    if (d.kind() == 'f' && d.itemsize() == 8) return sample_type::float64;
    throw pybind11::value_error("dtype must be one of int16, int32, float32, float64");
}

constexpr bool little_endian_host() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

}  // namespace pelk_python
