// Frame kernels with the SSE4.1 filter; built with -msse4.1 and used only
// when the processor has it.
#define TTA_KERNEL_NAMESPACE kernels_sse41
#include "kernels/frame_kernels.h"
#include "kernels/filter_simd_x86.h"

namespace tta {
const kernel_table sse41_kernels = kernels_sse41::kernels_of<kernels_sse41::x86_filter>::table;
}  // namespace tta
