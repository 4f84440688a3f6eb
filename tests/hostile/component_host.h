// The host side of the hostile component suites: the log sink and the
// reading of returned arrays.
#ifndef PELK_HOSTILE_COMPONENT_HOST_H
#define PELK_HOSTILE_COMPONENT_HOST_H

#include <pelk/pelk_native.h>

#include "support/log_sink.h"

#include <cstdint>
#include <vector>

namespace hostile {

using test_support::test_sink;

// The bytes of a returned array.
inline std::vector<std::uint8_t> array_bytes(SAFEARRAY *array) {
    std::vector<std::uint8_t> out;
    void *data = nullptr;
    if (array == nullptr || FAILED(SafeArrayAccessData(array, &data))) return out;
    const auto *p = static_cast<const std::uint8_t *>(data);
    out.assign(p, p + array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    return out;
}

}  // namespace hostile

#endif  // PELK_HOSTILE_COMPONENT_HOST_H
