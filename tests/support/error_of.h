// The code of the codec exception a call throws, for tables of expected
// failures.
#ifndef PELK_TEST_SUPPORT_ERROR_OF_H
#define PELK_TEST_SUPPORT_ERROR_OF_H

#include <tta/codec.h>

#include <cstdint>
#include <functional>

namespace test_support {

// Runs f and returns the code of the tta_exception it throws, 0 when it
// throws nothing and -1 for any other exception.
inline std::int32_t error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const tta::tta_exception &e) {
        return e.code();
    } catch (...) {
        return -1;
    }
    return 0;
}

}  // namespace test_support

#endif  // PELK_TEST_SUPPORT_ERROR_OF_H
