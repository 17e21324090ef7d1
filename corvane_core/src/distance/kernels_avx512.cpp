// The kernels built for AVX-512 (one 512-bit register holds two 8-lane accumulators).
// Compiled with -mavx512f and without FMA; only reached after the processor reported
// AVX-512F.
#if defined(__x86_64__)
#include "distance/kernel_body.h"
#include "distance/kernel_sets.h"

namespace corvane_core::detail {

constinit const KernelSet kAvx512Kernels{
    "avx512",        &kernel_dot,     &kernel_squared_l2, &kernel_sum_squares, &kernel_cosine_sums,
    &kernel_hamming, &kernel_bit_counts,
};

}  // namespace corvane_core::detail
#endif
