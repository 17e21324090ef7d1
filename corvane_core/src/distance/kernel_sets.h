// The kernel sets built from kernel_body.h, one per instruction set.
#pragma once

#include "corvane_core/simd_kernels.h"

namespace corvane_core::detail {

extern const KernelSet kPortableKernels;
#if defined(__x86_64__)
extern const KernelSet kAvx2Kernels;
extern const KernelSet kAvx512Kernels;
#endif

}  // namespace corvane_core::detail
