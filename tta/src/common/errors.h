// Raising codec errors.
#ifndef TTA_ERRORS_H
#define TTA_ERRORS_H

#include <cstdint>

namespace tta {

// Throws tta::tta_exception with the given TTA_ERROR_* code. Out of line, so
// the hot loops carry only a call.
[[noreturn]] void raise_error(std::int32_t code);

}  // namespace tta

#endif  // TTA_ERRORS_H
