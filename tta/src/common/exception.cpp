#include "common/errors.h"

#include <tta/codec.h>

CPU_ARCH_TYPE tta_binary_version() { return CPU_ARCH_GENERIC; }

namespace tta {

// Out of line so that the class's type information lives in the library.
tta_exception::~tta_exception() {}

void raise_error(std::int32_t code) { throw tta_exception(code); }

}  // namespace tta
