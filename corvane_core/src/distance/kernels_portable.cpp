// The kernels built for the x86-64 baseline (two 128-bit halves per 8-lane group).
#include "distance/kernel_body.h"
#include "distance/kernel_sets.h"

namespace corvane_core::detail {

constinit const KernelSet kPortableKernels{
    "portable",         &kernel_dot,     &kernel_squared_l2, &kernel_sum_squares, &kernel_cosine_sums,
    &kernel_hamming,    &kernel_bit_counts,
};

}  // namespace corvane_core::detail
