#include "engine/Oversampler.h"

#include "engine/IrResampler.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int roundUpToFour (int n) noexcept
{
    return (n + 3) & ~3;
}

// n is a multiple of four: four running sums that the compiler can keep in one vector.
inline float dot (const float* a, const float* b, int n) noexcept
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int i = 0; i < n; i += 4)
    {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    return (s0 + s2) + (s1 + s3);
}
} // namespace

bool Oversampler::prepare (int newFactor, int newChannels, int newTapsPerPhase)
{
    if (newFactor < 2 || newFactor > 64 || newTapsPerPhase < 4 || newTapsPerPhase > 1024)
        return false;

    factor = newFactor;
    tapsPerPhase = newTapsPerPhase;
    length = factor * tapsPerPhase;
    channels = std::clamp (newChannels, 1, 16);
    stride = roundUpToFour (tapsPerPhase);
    paddedLength = roundUpToFour (length);

    coefficients.assign ((std::size_t) paddedLength, 0.0f);
    phases.assign ((std::size_t) factor * (std::size_t) stride, 0.0f);
    upHistory.assign ((std::size_t) channels * (std::size_t) stride * 2, 0.0f);
    downHistory.assign ((std::size_t) channels * (std::size_t) paddedLength * 2, 0.0f);
    upPosition.assign ((std::size_t) channels, 0);
    downPosition.assign ((std::size_t) channels, 0);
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
        const double t = i - (n - 1) * 0.5;
        const double sinc = std::fabs (t) < 1.0e-9 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
        const double d = (2.0 * i - n + 1) / (double) (n - 1);
        const double w = kaiserBesselI0 (9.0 * std::sqrt (std::max (1.0 - d * d, 0.0))) / i0Beta;
        h[(std::size_t) i] = w * sinc;
        sum += h[(std::size_t) i];
    }
    for (int i = 0; i < n; ++i)
        coefficients[(std::size_t) i] = (float) (h[(std::size_t) i] / sum);

    for (int l = 0; l < factor; ++l)
        for (int m = 0; m < tapsPerPhase; ++m)
            phases[(std::size_t) (l * stride + m)] = coefficients[(std::size_t) (l + m * factor)];
}

void Oversampler::upsample (const float* const* in, int numChannels, int n, float* const* out) noexcept
{
    if (factor == 0)
        return;
    const int count = std::min (numChannels, channels);
    const auto gain = (float) factor;
    for (int c = 0; c < count; ++c)
    {
        float* const history = upHistory.data() + (std::size_t) c * (std::size_t) stride * 2;
        auto position = upPosition[(std::size_t) c];
        const float* const x = in[c];
        float* y = out[c];
        for (int k = 0; k < n; ++k)
        {
            position = position == 0 ? stride - 1 : position - 1;
            history[position] = x[k];
            history[position + stride] = x[k];
            const float* const newest = history + position;
            for (int l = 0; l < factor; ++l)
                *y++ = gain * dot (newest, phases.data() + (std::size_t) (l * stride), stride);
        }
        upPosition[(std::size_t) c] = position;
    }
}

void Oversampler::downsample (const float* const* in, int numChannels, int n, float* const* out) noexcept
{
    if (factor == 0)
        return;
    const int count = std::min (numChannels, channels);
    const int ring = length;
    for (int c = 0; c < count; ++c)
    {
        float* const history = downHistory.data() + (std::size_t) c * (std::size_t) paddedLength * 2;
        auto position = downPosition[(std::size_t) c];
        const float* x = in[c];
        float* const y = out[c];
        for (int k = 0; k < n; ++k)
        {
            for (int l = 0; l < factor; ++l)
            {
                position = position == 0 ? ring - 1 : position - 1;
                history[position] = *x;
                history[position + ring] = *x++;
            }
            y[k] = dot (history + position, coefficients.data(), paddedLength);
        }
        downPosition[(std::size_t) c] = position;
    }
}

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
    upHistory = {};
    downHistory = {};
    upPosition = {};
    downPosition = {};
    factor = tapsPerPhase = length = channels = stride = paddedLength = 0;
}
} // namespace vantrellamp
