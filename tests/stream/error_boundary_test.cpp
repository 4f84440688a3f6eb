// The one boundary of the C entry points: whatever the library throws comes
// out as the status the C interface gives for it, and nothing gets past.
#include "common/status_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include "tags/tag_model.h"

namespace {

// raise throws one kind of failure and expected is the status it must turn into; what labels the
// row in a failure message.
struct thrown {
    const char *what;
    std::function<void()> raise;
    tta_status expected;
};

TEST(ErrorBoundary, EveryKindOfFailureBecomesItsStatus) {
    // The last two rows fix the fallbacks: a codec error number the C interface does not know
    // gives TTA_E_FORMAT, and an exception of no listed type gives TTA_E_MEMORY.
    const thrown cases[] = {
        {"a status", [] { throw tta::status_error(TTA_E_VERIFY, 3); }, TTA_E_VERIFY},
        {"a tag failure", [] { tta::tags::fail(TTA_E_TAG_SIZE); }, TTA_E_TAG_SIZE},
        {"out of memory", [] { throw std::bad_alloc(); }, TTA_E_MEMORY},
        {"a thread that cannot start",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         TTA_E_THREAD},
        {"a codec error", [] { throw tta::tta_exception(TTA_ERROR_READ); }, TTA_E_READ},
        {"a codec error without a C code", [] { throw tta::tta_exception(99); }, TTA_E_FORMAT},
        {"anything else", [] { throw std::runtime_error("?"); }, TTA_E_MEMORY},
    };
    for (const thrown &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tta::guarded([&] { c.raise(); }), c.expected);
        // The same throw from a body that returns a status; the lambda above returns nothing.
        // guarded accepts both shapes, and the result must not depend on which one is used.
        EXPECT_EQ(tta::guarded([&]() -> tta_status {
                      c.raise();
                      return TTA_OK;
                  }),
                  c.expected);
    }
}

// Without a throw, a body that returns nothing counts as success, and a returned status passes
// through unchanged.
TEST(ErrorBoundary, ABodyGivesItsOwnStatus) {
    EXPECT_EQ(tta::guarded([] {}), TTA_OK);
    EXPECT_EQ(tta::guarded([] { return TTA_E_SEEK; }), TTA_E_SEEK);
}

}  // namespace
