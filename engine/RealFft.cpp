/*
 * Transforms complex data in place by reordering it and then combining ever longer blocks, and
 * builds a real-signal transform on top. forward widens the real input into a complex work buffer
 * and keeps the bins up to the middle; inverse rebuilds the other half before it runs the same
 * routine. setSize allocates that buffer, so it has to come first.
 */
#include "engine/RealFft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vantrellamp
{
namespace
{
bool isPowerOfTwo (int n) noexcept
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8.
    return n > 0 && (n & (n - 1)) == 0;
}
} // namespace

void fftRadix2 (std::complex<float>* data, int n, bool inverse) noexcept
{
    // The bit-reversal below walks out of the array for any other length.
    if (data == nullptr || ! isPowerOfTwo (n) || n < 2)
        return;

    // j counts along with i but with its bits mirrored, carrying from the top bit down: for n = 8,
    // i = 1 meets j = 4. Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int m = n >> 1;
        while ((j & m) != 0)
        {
            j ^= m;
            m >>= 1;
        }
        j ^= m;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (int len = 2; len <= n; len <<= 1)
    {
        const double theta = (inverse ? 2.0 : -2.0) * std::numbers::pi / (double) len;
        const double c = std::cos (theta);
        const double s = std::sin (theta);
        const int half = len / 2;

        for (int b = 0; b < n; b += len)
        {
            // The twiddle is advanced in double precision so that long transforms do not
            // accumulate the rounding of a float recurrence.
            double wRe = 1.0, wIm = 0.0;

            for (int k = 0; k < half; ++k)
            {
                const auto u = data[b + k];
                const auto v = data[b + k + half];
                const auto wr = (float) wRe;
                const auto wi = (float) wIm;
                const float tRe = v.real() * wr - wi * v.imag();
                const float tIm = wi * v.real() + v.imag() * wr;
                data[b + k] = { u.real() + tRe, u.imag() + tIm };
                data[b + k + half] = { u.real() - tRe, u.imag() - tIm };

                // wRe is overwritten next, so the new imaginary part is taken from the old pair
                // first.
                const double nextIm = s * wRe + c * wIm;
                wRe = c * wRe - s * wIm;
                wIm = nextIm;
            }
        }
    }
}

void RealFft::setSize (int length)
{
    n = isPowerOfTwo (length) && length >= 2 ? length : 0;
    work.assign ((std::size_t) n, {});
}

void RealFft::forward (const float* in, float* out) noexcept
{
    if (n <= 0 || in == nullptr || out == nullptr)
        return;

    for (int i = 0; i < n; ++i)
        work[(std::size_t) i] = { in[i], 0.0f };

    fftRadix2 (work.data(), n, false);

    out[0] = work[0].real();
    out[1] = work[(std::size_t) n / 2].real();
    for (int k = 1; k < n / 2; ++k)
    {
        out[2 * k] = work[(std::size_t) k].real();
        out[2 * k + 1] = work[(std::size_t) k].imag();
    }
}

void RealFft::inverse (const float* in, float* out) noexcept
{
    if (n <= 0 || in == nullptr || out == nullptr)
        return;

    work[0] = { in[0], 0.0f };
    work[(std::size_t) n / 2] = { in[1], 0.0f };
    // A real signal has conjugate mirror bins, so bin n - k is bin k with its imaginary part
    // negated.
    for (int k = 1; k < n / 2; ++k)
    {
        work[(std::size_t) k] = { in[2 * k], in[2 * k + 1] };
        work[(std::size_t) (n - k)] = { in[2 * k], -in[2 * k + 1] };
    }

    fftRadix2 (work.data(), n, true);

    const float scale = 1.0f / (float) n;
    for (int i = 0; i < n; ++i)
        out[i] = scale * work[(std::size_t) i].real();
}
} // namespace vantrellamp
