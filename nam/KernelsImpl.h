#pragma once

// The kernels' one source, included by KernelsBaseline.cpp and KernelsAvx2.cpp, which compile it
// for different instruction sets. Everything here has internal linkage and calls nothing but
// compiler builtins: an inline function shared with another translation unit could otherwise
// be merged by the linker with its AVX2 copy and run on a CPU without AVX2.

#include "nam/Kernels.h"

// 32-byte vectors passed between these internal functions change no exported ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace nam::detail
{
namespace
{
typedef float Vf __attribute__ ((vector_size (32)));
typedef int Vi __attribute__ ((vector_size (32)));
constexpr int kLanes = 8;

inline Vf load (const float* p) noexcept
{
    Vf v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Vf v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

inline Vf splat (float s) noexcept { return Vf {} + s; }

inline Vf select (Vi mask, Vf a, Vf b) noexcept { return (Vf) ((mask & (Vi) a) | (~mask & (Vi) b)); }

inline Vf absOf (Vf x) noexcept { return (Vf) ((Vi) x & 0x7fffffff); }

// Both keep a NaN in `a`, so a NaN input still comes out as NaN.
inline Vf minOf (Vf a, Vf b) noexcept { return select (a > b, b, a); }
inline Vf maxOf (Vf a, Vf b) noexcept { return select (a < b, b, a); }

// e^x to about one unit in the last place: x = n ln2 + r with |r| <= ln2 / 2, a degree-6
// polynomial for e^r, and 2^n built in the exponent bits. The clamp keeps 2^n a normal float;
// the sigmoid and tanh built on it are then within 1e-38 of their limits out there.
inline Vf expOf (Vf x) noexcept
{
    x = minOf (maxOf (x, splat (-87.0f)), splat (88.0f));
    const Vf magic = splat (12582912.0f); // 1.5 * 2^23: adding it rounds to an integer
    const Vf n = (x * 1.44269504088896341f + magic) - magic;
    Vf r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    Vf p = splat (1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * (r * r) + r + 1.0f;
    const Vi bits = (__builtin_convertvector (n, Vi) + 127) << 23;
    return p * (Vf) bits;
}

// tanh to float rounding: an odd polynomial near zero, where 1 - 2 / (e^2x + 1) would cancel.
inline Vf tanhOf (Vf x) noexcept
{
    const Vf ax = absOf (x);
    const Vf z = x * x;
    Vf p = splat (-5.70498872745e-3f);
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const Vf small = p * z * x + x;
    const Vf e = expOf (ax + ax);
    Vf large = 1.0f - 2.0f / (e + 1.0f);
    large = (Vf) ((Vi) large | ((Vi) x & (Vi {} - 0x7fffffff - 1)));
    return select (ax < 0.625f, small, large);
}

inline Vf fastTanhOf (Vf x) noexcept
{
    const Vf ax = absOf (x);
    const Vf x2 = x * x;
    const Vf num = x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2);
    const Vf den = 2.44506634652299f + (2.44506634652299f + x2) * absOf (x + 0.814642734961073f * x * ax);
    return num / den;
}

inline Vf sigmoidOf (Vf x) noexcept { return 1.0f / (1.0f + expOf (-x)); }

inline Vf fastSigmoidOf (Vf x) noexcept { return 0.5f * (fastTanhOf (0.5f * x) + 1.0f); }

inline Vf siluOf (Vf x) noexcept { return x * sigmoidOf (x); }

template <Vf (*F) (Vf) noexcept>
void applySpan (float* data, std::size_t count) noexcept
{
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        store (data + i, F (load (data + i)));
    if (i < count)
    {
        const std::size_t rest = count - i;
        Vf v {};
        __builtin_memcpy (&v, data + i, rest * sizeof (float));
        v = F (v);
        __builtin_memcpy (data + i, &v, rest * sizeof (float));
    }
}

// The R (< 8) rows left over at the foot of each column, packed with those of the next columns
// so that every vector is full: eight columns' leftovers make exactly R vectors. The copies have
// a constant size, so they compile to a few moves instead of library calls.
template <Vf (*F) (Vf) noexcept, int R>
void packedRows (float* data, int cols, std::ptrdiff_t ld) noexcept
{
    float buf[R * kLanes];
    int c = 0;
    for (; c + kLanes <= cols; c += kLanes)
    {
        float* col = data + c * ld;
        for (int q = 0; q < kLanes; ++q)
            __builtin_memcpy (buf + q * R, col + q * ld, R * sizeof (float));
        for (int v = 0; v < R; ++v)
            store (buf + v * kLanes, F (load (buf + v * kLanes)));
        for (int q = 0; q < kLanes; ++q)
            __builtin_memcpy (col + q * ld, buf + q * R, R * sizeof (float));
    }
    if (c == cols)
        return;
    const int left = cols - c;
    float* col = data + c * ld;
    for (int i = left * R; i < R * kLanes; ++i)
        buf[i] = 0.0f;
    for (int q = 0; q < left; ++q)
        __builtin_memcpy (buf + q * R, col + q * ld, R * sizeof (float));
    for (int v = 0; v * kLanes < left * R; ++v)
        store (buf + v * kLanes, F (load (buf + v * kLanes)));
    for (int q = 0; q < left; ++q)
        __builtin_memcpy (col + q * ld, buf + q * R, R * sizeof (float));
}

// Rows 0..rows-1 of cols columns spaced ld floats apart. Columns that follow each other without
// a gap are one span; otherwise whole 8-row panels are done in place and the rest packed.
template <Vf (*F) (Vf) noexcept>
void applyRows (float* data, int rows, int cols, int ld) noexcept
{
    if (rows <= 0 || cols <= 0)
        return;
    if (rows == ld || cols == 1)
    {
        applySpan<F> (data, static_cast<std::size_t> (rows) * static_cast<std::size_t> (cols));
        return;
    }
    const std::ptrdiff_t stride = ld;
    const int full = rows / kLanes * kLanes;
    if (full > 0)
        for (int c = 0; c < cols; ++c)
        {
            float* col = data + c * stride;
            for (int i = 0; i < full; i += kLanes)
                store (col + i, F (load (col + i)));
        }
    float* rest = data + full;
    switch (rows - full)
    {
        case 1: return packedRows<F, 1> (rest, cols, stride);
        case 2: return packedRows<F, 2> (rest, cols, stride);
        case 3: return packedRows<F, 3> (rest, cols, stride);
        case 4: return packedRows<F, 4> (rest, cols, stride);
        case 5: return packedRows<F, 5> (rest, cols, stride);
        case 6: return packedRows<F, 6> (rest, cols, stride);
        case 7: return packedRows<F, 7> (rest, cols, stride);
        default: return;
    }
}

void tanhSpan (float* d, std::size_t n) noexcept { applySpan<tanhOf> (d, n); }
void fastTanhSpan (float* d, std::size_t n) noexcept { applySpan<fastTanhOf> (d, n); }
void sigmoidSpan (float* d, std::size_t n) noexcept { applySpan<sigmoidOf> (d, n); }
void siluSpan (float* d, std::size_t n) noexcept { applySpan<siluOf> (d, n); }

void tanhRows (float* d, int rows, int cols, int ld) noexcept { applyRows<tanhOf> (d, rows, cols, ld); }
void fastTanhRows (float* d, int rows, int cols, int ld) noexcept { applyRows<fastTanhOf> (d, rows, cols, ld); }
void sigmoidRows (float* d, int rows, int cols, int ld) noexcept { applyRows<sigmoidOf> (d, rows, cols, ld); }
void siluRows (float* d, int rows, int cols, int ld) noexcept { applyRows<siluOf> (d, rows, cols, ld); }

// P panels of 8 rows starting at `row`, NT columns starting at t0: the accumulators stay in
// registers across all taps and inputs.
template <int P, int NT>
inline void convTile (const ConvArgs& a, int row, int t0) noexcept
{
    // Locals, so that stores to the output cannot force reloads of the arguments.
    const int taps = a.taps, cols = a.cols, rowsPad = a.rowsPad, inStride = a.inputStride, outStride = a.outputStride;
    const float* const bias = a.bias;
    const float* const weights = a.weights;
    float* const out = a.output + t0 * outStride + row;
    Vf acc[P][NT];
    for (int q = 0; q < NT; ++q)
    {
        for (int p = 0; p < P; ++p)
        {
            Vf v = a.accumulate ? load (out + q * outStride + p * kLanes) : Vf {};
            if (bias != nullptr)
                v += load (bias + row + p * kLanes);
            acc[p][q] = v;
        }
    }
    for (int k = 0; k < taps; ++k)
    {
        const float* x = a.input + (t0 - (taps - 1 - k) * a.dilation) * inStride;
        const float* w = weights + k * cols * rowsPad + row;
        for (int j = 0; j < cols; ++j, w += rowsPad)
        {
            Vf wp[P];
            for (int p = 0; p < P; ++p)
                wp[p] = load (w + p * kLanes);
            for (int q = 0; q < NT; ++q)
            {
                const float xv = x[q * inStride + j];
                for (int p = 0; p < P; ++p)
                    acc[p][q] += wp[p] * xv;
            }
        }
    }
    for (int q = 0; q < NT; ++q)
        for (int p = 0; p < P; ++p)
            store (out + q * outStride + p * kLanes, acc[p][q]);
}

template <int P, int NT>
inline void convPanels (const ConvArgs& a, int row) noexcept
{
    int t = 0;
    for (; t + NT <= a.frames; t += NT)
        convTile<P, NT> (a, row, t);
    for (; t < a.frames; ++t)
        convTile<P, 1> (a, row, t);
}

void convKernel (const ConvArgs& a) noexcept
{
    const int panels = a.rowsPad / kLanes;
    int p = 0;
    for (; p + 3 <= panels; p += 3)
        convPanels<3, 4> (a, p * kLanes);
    if (panels - p == 2)
        convPanels<2, 4> (a, p * kLanes);
    else if (panels - p == 1)
        convPanels<1, 8> (a, p * kLanes);
}

// Eight hidden units at a time: their four gate rows stay in registers from the product through
// the cell update, so one sample costs one pass over the weights and one call per layer.
template <bool Fast>
void lstmCellKernel (const LstmArgs& a) noexcept
{
    const int cols = a.cols, hPad = a.hiddenPad;
    const std::ptrdiff_t rows = 4 * static_cast<std::ptrdiff_t> (hPad);
    const float* const xh = a.xh;
    for (int p = 0; p < hPad; p += kLanes)
    {
        const float* w = a.weights + p;
        Vf zi = load (a.bias + p), zf = load (a.bias + hPad + p), zg = load (a.bias + 2 * hPad + p),
           zo = load (a.bias + 3 * hPad + p);
        for (int j = 0; j < cols; ++j, w += rows)
        {
            const float x = xh[j];
            zi += load (w) * x;
            zf += load (w + hPad) * x;
            zg += load (w + 2 * hPad) * x;
            zo += load (w + 3 * hPad) * x;
        }
        const Vf i = Fast ? fastSigmoidOf (zi) : sigmoidOf (zi);
        const Vf f = Fast ? fastSigmoidOf (zf) : sigmoidOf (zf);
        const Vf g = Fast ? fastTanhOf (zg) : tanhOf (zg);
        const Vf o = Fast ? fastSigmoidOf (zo) : sigmoidOf (zo);
        const Vf c = f * load (a.cell + p) + i * g;
        store (a.cell + p, c);
        store (a.hOut + p, o * (Fast ? fastTanhOf (c) : tanhOf (c)));
    }
}

void lstmCell (const LstmArgs& a) noexcept { lstmCellKernel<false> (a); }
void lstmCellFast (const LstmArgs& a) noexcept { lstmCellKernel<true> (a); }

constexpr KernelTable kTable {
    &convKernel, &tanhSpan, &fastTanhSpan, &sigmoidSpan, &siluSpan, &tanhRows,
    &fastTanhRows, &sigmoidRows, &siluRows, &lstmCell, &lstmCellFast,
};
} // namespace
} // namespace nam::detail
