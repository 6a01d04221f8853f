/*
 * Exposes the shared kernel table as compiled for the baseline build.
 */
#include "nam/KernelsImpl.h"

namespace nam::detail
{
const KernelTable& baselineKernels() noexcept { return kTable; }
} // namespace nam::detail
