// Frame kernels with the portable filter, for every target.
#define TTA_KERNEL_NAMESPACE kernels_portable
#include "kernels/frame_kernels.h"

namespace tta {
namespace kernels_portable {
namespace {

// Filters one value at a time through the per-value steps, on a copy of the channel's state that
// load takes and store gives back.
struct portable_filter {
    TTA_filter_state s;
    TTA_INLINE void load(const TTA_filter_state &f) { s = f; }
    TTA_INLINE void store(TTA_filter_state &f) const { f = s; }
    TTA_INLINE void decode_run(std::int32_t *v, std::uint32_t n, std::int32_t &previous) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t x = v[i];
            filter_decode_step(s, x);
            // Decoding undoes the adaptive filter first and the fixed predictor second, the
            // reverse of encode_run.
            previous = wrap_add(x, fixed_prediction(previous));
            v[i] = previous;
        }
    }
    TTA_INLINE void encode_run(std::int32_t *v, std::uint32_t n, std::int32_t &previous) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t x = wrap_sub(v[i], fixed_prediction(previous));
            // The sample is kept before v[i] becomes the residual, as the next prediction needs
            // it.
            previous = v[i];
            filter_encode_step(s, x);
            v[i] = x;
        }
    }
};

}  // namespace
}  // namespace kernels_portable

const kernel_table portable_kernels = kernels_portable::kernels_of<kernels_portable::portable_filter>::table;

}  // namespace tta
