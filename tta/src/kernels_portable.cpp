// Frame kernels with the portable filter, for every target.
#define TTA_KERNEL_NAMESPACE kernels_portable
#include "frame_kernels.h"

namespace tta {
namespace kernels_portable {
namespace {

struct portable_filter {
    TTA_filter_state s;
    TTA_INLINE void load(const TTA_filter_state &f) { s = f; }
    TTA_INLINE void store(TTA_filter_state &f) const { f = s; }
    TTA_INLINE std::int32_t decode(std::int32_t r) {
        filter_decode_step(s, r);
        return r;
    }
    TTA_INLINE std::int32_t encode(std::int32_t x) {
        filter_encode_step(s, x);
        return x;
    }
};

}  // namespace
}  // namespace kernels_portable

const kernel_table portable_kernels = kernels_portable::kernels_of<kernels_portable::portable_filter>::table;

}  // namespace tta
