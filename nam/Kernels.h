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

// One step of an LSTM cell. The gate rows i, f, g, o are blocks of hiddenPad = padRows (H) rows
// each (zero weights and biases in the padding), column j of the weights at
// weights + j * 4 * hiddenPad:
//   z = bias + W xh,  c = sigmoid (z_f) c + sigmoid (z_i) tanh (z_g),  hOut = sigmoid (z_o) tanh (c)
// xh holds cols values (the layer input, then the old h); cell and hOut hold hiddenPad values.
struct LstmArgs
{
    const float* weights = nullptr;
    const float* bias = nullptr;
    int hiddenPad = 0;
    int cols = 0;
    const float* xh = nullptr;
    float* cell = nullptr;
    float* hOut = nullptr;
};

// Activations come in two forms: over a contiguous span of n floats, and over rows 0..rows-1
// of cols columns spaced ld floats apart (only those rows are touched; padding rows keep their
// values).
struct KernelTable
{
    void (*conv) (const ConvArgs&) noexcept;
    void (*tanh) (float*, std::size_t) noexcept;        // to float rounding
    void (*fastTanh) (float*, std::size_t) noexcept;    // the rational approximation, exactly
    void (*sigmoid) (float*, std::size_t) noexcept;     // to float rounding
    void (*silu) (float*, std::size_t) noexcept;
    void (*tanhRows) (float*, int rows, int cols, int ld) noexcept;
    void (*fastTanhRows) (float*, int rows, int cols, int ld) noexcept;
    void (*sigmoidRows) (float*, int rows, int cols, int ld) noexcept;
    void (*siluRows) (float*, int rows, int cols, int ld) noexcept;
    void (*lstmCell) (const LstmArgs&) noexcept;     // tanh and sigmoid to float rounding
    void (*lstmCellFast) (const LstmArgs&) noexcept; // fastTanh and 0.5 (fastTanh (x / 2) + 1)
};

const KernelTable& baselineKernels() noexcept;
const KernelTable& avx2Kernels() noexcept;
bool cpuHasAvx2Fma() noexcept;

// The table models use: AVX2+FMA when the CPU has it, unless forced to the baseline (tests).
const KernelTable& kernels() noexcept;
void forceBaselineKernels (bool force) noexcept;
} // namespace nam::detail
