#include "nam/Kernels.h"

#include <atomic>

namespace nam::detail
{
namespace
{
std::atomic<bool> baselineForced { false };
}

// The compiler's own CPU check: JUCE 7.0.5's SystemStats::hasAVX2() answers false on every
// CPU in a MinGW build (its inline cpuid leaves ECX stale for leaf 7), so it is not used here.
bool cpuHasAvx2Fma() noexcept
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return has;
}

const KernelTable& kernels() noexcept
{
    if (! baselineForced.load (std::memory_order_relaxed) && cpuHasAvx2Fma())
        return avx2Kernels();
    return baselineKernels();
}

void forceBaselineKernels (bool force) noexcept { baselineForced.store (force, std::memory_order_relaxed); }
} // namespace nam::detail
