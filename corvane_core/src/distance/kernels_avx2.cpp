// The kernels built for AVX2 (one 256-bit register per 8-lane group). Compiled with
// -mavx2 and without FMA; only reached after the processor reported AVX2.
#if defined(__x86_64__)
#include "distance/kernel_body.h"
#include "distance/kernel_sets.h"

namespace corvane_core::detail {

constinit const KernelSet kAvx2Kernels{
    "avx2",          &kernel_dot,     &kernel_squared_l2, &kernel_sum_squares, &kernel_cosine_sums,
    &kernel_hamming, &kernel_bit_counts,
};

}  // namespace corvane_core::detail
#endif
