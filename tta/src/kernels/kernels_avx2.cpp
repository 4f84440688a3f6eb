// Frame kernels with the filter built for AVX2 (the SSE4.1 form, with the
// wider encoding and BMI instructions the compiler then uses, and two
// channels' filters in one 256-bit register); used only when the processor
// has AVX2.
#define TTA_KERNEL_NAMESPACE kernels_avx2
#include "kernels/frame_kernels.h"
#include "kernels/filter_simd_x86.h"

namespace tta {
const kernel_table avx2_kernels = kernels_avx2::kernels_of<kernels_avx2::x86_filter>::table;
}  // namespace tta
