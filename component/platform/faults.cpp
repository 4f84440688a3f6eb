/*
 * Keeps two atomic counters per fault point: arm_fault and clear_faults set them, and fault_now
 * uses them up, pass before fail. Without PELK_TEST_HOOKS the same functions do nothing and no
 * call is told to fail.
 */
#include "faults.h"

#include <atomic>

namespace pelk_platform {

#if defined(PELK_TEST_HOOKS)
namespace {

struct fault_state {
    std::atomic<int> pass{0};
    std::atomic<int> fail{0};
};

fault_state faults[PELK_FAULT_COUNT];

}  // namespace

void arm_fault(pelk_fault_point point, int pass, int fail) {
    if (point < 0 || point >= PELK_FAULT_COUNT) return;
    faults[point].pass.store(pass < 0 ? 0 : pass);
    faults[point].fail.store(fail);
}

void clear_faults() {
    for (auto &f : faults) {
        f.fail.store(0);
        f.pass.store(0);
    }
}

bool fault_now(pelk_fault_point point) {
    fault_state &f = faults[point];
    if (f.fail.load(std::memory_order_relaxed) == 0) return false;
    // Each call takes one unit of `pass`, then one of `fail`; concurrent
    // callers never share a unit.
    int pass = f.pass.load();
    // With pass 2 and fail 1, two calls return false, the third true and the fourth false. A
    // failed exchange reloads the counter, so the loop tests its current value.
    while (pass > 0) {
        if (f.pass.compare_exchange_weak(pass, pass - 1)) return false;
    }
    int fail = f.fail.load();
    while (fail != 0) {
        if (fail < 0) return true;
        if (f.fail.compare_exchange_weak(fail, fail - 1)) return true;
    }
    return false;
}
#else
void arm_fault(pelk_fault_point, int, int) {}
void clear_faults() {}
bool fault_now(pelk_fault_point) { return false; }
#endif

}  // namespace pelk_platform
