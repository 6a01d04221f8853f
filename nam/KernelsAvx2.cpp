// Compiled with -mavx2 -mfma (and FMA contraction); only called after a CPU check.
#include "nam/KernelsImpl.h"

namespace nam::detail
{
const KernelTable& avx2Kernels() noexcept { return kTable; }
} // namespace nam::detail
