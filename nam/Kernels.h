#pragma once

#include <cstddef>

// Hot loops of the runtime, compiled twice: once for baseline x86-64 and once for AVX2+FMA.
// The table to use is chosen once, at first use, from what the CPU supports.
namespace nam::detail
{
// Signals are column-major: column t (one time step) holds the channels contiguously, and the
// stride between columns is a multiple of kRowPad. Weight matrices are stored with the same
// padded row count and zero padding, so a kernel always works on whole 8-float panels.
inline constexpr int kRowPad = 8;

constexpr int padRows (int rows) noexcept { return (rows + kRowPad - 1) / kRowPad * kRowPad; }

// out[:, t] = (accumulate ? out[:, t] : 0) + bias + sum_k W_k * in[:, t - (taps - 1 - k) * dilation]
// for t < frames. W_k column j lives at weights + (k * cols + j) * rowsPad. Only the first
// `cols` rows of the input are read; all rowsPad rows of the output are written.
struct ConvArgs
{
    const float* weights = nullptr;
    const float* bias = nullptr; // rowsPad values, or null
    int rowsPad = 0;
    int cols = 0;
    int taps = 1;
    int dilation = 1;
    const float* input = nullptr; // column 0 of the newest tap
    int inputStride = 0;
    float* output = nullptr;
    int outputStride = 0;
    int frames = 0;
    bool accumulate = false;
};

struct KernelTable
{
    void (*conv) (const ConvArgs&) noexcept;
    void (*tanh) (float*, std::size_t) noexcept;     // to float rounding
    void (*fastTanh) (float*, std::size_t) noexcept; // the rational approximation, exactly
    void (*sigmoid) (float*, std::size_t) noexcept;
    void (*silu) (float*, std::size_t) noexcept;
};

const KernelTable& baselineKernels() noexcept;
const KernelTable& avx2Kernels() noexcept;
bool cpuHasAvx2Fma() noexcept;

// The table models use: AVX2+FMA when the CPU has it, unless forced to the baseline (tests).
const KernelTable& kernels() noexcept;
void forceBaselineKernels (bool force) noexcept;
} // namespace nam::detail
