/*
 * Raises blocks of samples to a whole multiple of their rate and brings them back, one channel at
 * a time. prepare sizes the storage and has design fill one filter in three layouts: the whole row
 * for going down, per-phase rows and their transpose for going up. upsample and downsample then
 * hand a kernel one channel's history and write index, which persist so that consecutive blocks
 * join without a seam. Until prepare has succeeded, and after release, factor is 0 and both return
 * without writing output.
 */
#include "engine/Oversampler.h"

#include "engine/IrResampler.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int roundUpToFour (int n) noexcept
{
    return (n + 3) & ~3;
}

// n is a multiple of four: eight running sums, which one AVX register holds (two SSE ones
// otherwise), added in the same order on every machine.
inline float dot (const float* a, const float* b, int n) noexcept
{
    float s[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    for (int k = 0; i + k < n; ++k)
        s[k] += a[i + k] * b[i + k];
    return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
}

struct UpArgs
{
    float* history;
    std::int32_t* position;
    const float* phases;
    const float* columns; // the phases transposed: tap m of phase l at m x factor + l
    int stride, factor;
};

struct DownArgs
{
    float* history;
    std::int32_t* position;
    const float* coefficients;
    int ring, paddedLength, factor;
};

inline void upsampleBody (const UpArgs& a, const float* x, int n, float* y) noexcept
{
    // The prototype's taps sum to one over all phases together, so a single phase passes only
    // about 1 / factor of a steady level; the gain makes up for it.
    const auto gain = (float) a.factor;
    auto position = *a.position;
    for (int k = 0; k < n; ++k)
    {
        // The index runs downwards, so newest[0] is the current sample and newest[m] the one m
        // samples back, the order in which the taps are stored.
        position = position == 0 ? a.stride - 1 : position - 1;
        a.history[position] = x[k];
        // The second copy lets a read run past the end of the ring: with stride 4 and position 3
        // it covers slots 3 to 6, which hold the same samples as 3, 0, 1 and 2.
        a.history[position + a.stride] = x[k];
        const float* const newest = a.history + position;
#if defined(__SSE__) || defined(_M_X64)
        if (a.factor == 4)
        {
            // All four phases at once, one register of them per tap: no sums across lanes.
            __m128 acc = _mm_setzero_ps();
            for (int m = 0; m < a.stride; ++m)
                acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (a.columns + (std::size_t) (m * 4)), _mm_set1_ps (newest[m])));
            _mm_storeu_ps (y, _mm_mul_ps (acc, _mm_set1_ps (gain)));
            y += 4;
            continue;
        }
#endif
        for (int l = 0; l < a.factor; ++l)
            *y++ = gain * dot (newest, a.phases + (std::size_t) (l * a.stride), a.stride);
    }
    *a.position = position;
}

inline void downsampleBody (const DownArgs& a, const float* x, int n, float* y) noexcept
{
    auto position = *a.position;
    for (int k = 0; k < n; ++k)
    {
        for (int l = 0; l < a.factor; ++l)
        {
            // The ring is length long, not paddedLength; the extra samples the dot product reads
            // meet zero coefficients. With length 15 and paddedLength 16 the furthest read is 14 +
            // 15 = 29, inside the 32 floats of the channel.
            position = position == 0 ? a.ring - 1 : position - 1;
            a.history[position] = *x;
            a.history[position + a.ring] = *x++;
        }
        // Only the outputs that are kept get computed, one after factor inputs. Waiting for the
        // last of these takes factor - 1 off the filters' joint delay of factor x T - 1, leaving
        // factor x (T - 1), a whole number of base-rate samples.
        y[k] = dot (a.history + position, a.coefficients, a.paddedLength);
    }
    *a.position = position;
}

void upsamplePortable (const UpArgs& a, const float* x, int n, float* y) noexcept { upsampleBody (a, x, n, y); }
void downsamplePortable (const DownArgs& a, const float* x, int n, float* y) noexcept { downsampleBody (a, x, n, y); }

#if defined(__x86_64__) || defined(__i386__)
// The same bodies with eight-wide registers; no fused multiply-add, so the sums are the
// portable ones bit for bit.
__attribute__ ((target ("avx2"))) void upsampleAvx2 (const UpArgs& a, const float* x, int n, float* y) noexcept
{
    upsampleBody (a, x, n, y);
}
__attribute__ ((target ("avx2"))) void downsampleAvx2 (const DownArgs& a, const float* x, int n, float* y) noexcept
{
    downsampleBody (a, x, n, y);
}
#endif

using UpKernel = void (*) (const UpArgs&, const float*, int, float*) noexcept;
using DownKernel = void (*) (const DownArgs&, const float*, int, float*) noexcept;

// Chosen once, off the audio thread.
bool hasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

UpKernel upKernel (bool wide) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide)
        return upsampleAvx2;
#endif
    (void) wide;
    return upsamplePortable;
}

DownKernel downKernel (bool wide) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide)
        return downsampleAvx2;
#endif
    (void) wide;
    return downsamplePortable;
}
} // namespace

bool Oversampler::prepare (int newFactor, int newChannels, int newTapsPerPhase)
{
    // The arguments are checked before anything changes, so a refused call leaves an earlier setup
    // working.
    if (newFactor < 2 || newFactor > 64 || newTapsPerPhase < 4 || newTapsPerPhase > 1024)
        return false;

    factor = newFactor;
    tapsPerPhase = newTapsPerPhase;
    length = factor * tapsPerPhase;
    channels = std::clamp (newChannels, 1, 16);
    stride = roundUpToFour (tapsPerPhase);
    paddedLength = roundUpToFour (length);

    // Zero filling also sets the padding taps, which design does not write: 5 taps per phase get a
    // stride of 8 and three zeros.
    coefficients.assign ((std::size_t) paddedLength, 0.0f);
    phases.assign ((std::size_t) factor * (std::size_t) stride, 0.0f);
    upHistory.assign ((std::size_t) channels * (std::size_t) stride * 2, 0.0f);
    downHistory.assign ((std::size_t) channels * (std::size_t) paddedLength * 2, 0.0f);
    upPosition.assign ((std::size_t) channels, 0);
    downPosition.assign ((std::size_t) channels, 0);
    wide = hasAvx2();
    design();
    return true;
}

void Oversampler::design()
{
    const int n = length;
    const double cutoff = 0.45 / factor; // cycles per high-rate sample
    const double i0Beta = kaiserBesselI0 (9.0);
    std::vector<double> h ((std::size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // An odd length puts a tap exactly on the centre, where the quotient would be 0 / 0; 2 x
        // cutoff is its limit.
        const double t = i - (n - 1) * 0.5;
        const double sinc = std::fabs (t) < 1.0e-9 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
        const double d = (2.0 * i - n + 1) / (double) (n - 1);
        const double w = kaiserBesselI0 (9.0 * std::sqrt (std::max (1.0 - d * d, 0.0))) / i0Beta;
        h[(std::size_t) i] = w * sinc;
        sum += h[(std::size_t) i];
    }
    for (int i = 0; i < n; ++i)
        coefficients[(std::size_t) i] = (float) (h[(std::size_t) i] / sum);

    // Phase l takes one tap in factor, starting at l: with factor 4, phase 1 gets taps 1, 5, 9 and
    // so on.
    for (int l = 0; l < factor; ++l)
        for (int m = 0; m < tapsPerPhase; ++m)
            phases[(std::size_t) (l * stride + m)] = coefficients[(std::size_t) (l + m * factor)];

    columns.assign ((std::size_t) factor * (std::size_t) stride, 0.0f);
    for (int l = 0; l < factor; ++l)
        for (int m = 0; m < stride; ++m)
            columns[(std::size_t) (m * factor + l)] = phases[(std::size_t) (l * stride + m)];
}

// out needs room for n x factor samples and must not overlap in, since one input sample is
// followed by factor writes, which would run over input still unread.
void Oversampler::upsample (const float* const* in, int numChannels, int n, float* const* out) noexcept
{
    if (factor == 0)
        return;
    const auto kernel = upKernel (wide);
    const int count = std::min (numChannels, channels);
    for (int c = 0; c < count; ++c)
    {
        const UpArgs args { upHistory.data() + (std::size_t) c * (std::size_t) stride * 2, &upPosition[(std::size_t) c],
                            phases.data(), columns.data(), stride, factor };
        kernel (args, in[c], n, out[c]);
    }
}

void Oversampler::downsample (const float* const* in, int numChannels, int n, float* const* out) noexcept
{
    if (factor == 0)
        return;
    const auto kernel = downKernel (wide);
    const int count = std::min (numChannels, channels);
    for (int c = 0; c < count; ++c)
    {
        const DownArgs args { downHistory.data() + (std::size_t) c * (std::size_t) paddedLength * 2,
                              &downPosition[(std::size_t) c], coefficients.data(), length, paddedLength, factor };
        kernel (args, in[c], n, out[c]);
    }
}

// Forgets the past signal but keeps the filter, so the next block starts from silence with no new
// prepare.
void Oversampler::reset() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
    std::fill (upPosition.begin(), upPosition.end(), 0);
    std::fill (downPosition.begin(), downPosition.end(), 0);
}

void Oversampler::release()
{
    coefficients = {};
    phases = {};
    columns = {};
    upHistory = {};
    downHistory = {};
    upPosition = {};
    downPosition = {};
    factor = tapsPerPhase = length = channels = stride = paddedLength = 0;
}
} // namespace vantrellamp
