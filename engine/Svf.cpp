/*
 * Turns a response type, frequency, Q and gain into the coefficients that tick applies, and looks
 * after the integrator states tick leaves behind. prepare comes before setup, because the
 * coefficients depend on the stored rate, and a new rate needs a new setup. The coefficients are
 * shared, while states are kept per channel.
 */
#include "engine/Svf.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double log2Of10 = 3.321928094887362;
} // namespace

void Svf::prepare (double newSampleRate, int numChannels) noexcept
{
    sampleRate = newSampleRate;
    channels = std::clamp (numChannels, 1, maxChannels);
    reset();
}

void Svf::setup (int type, double frequencyHz, double q, double gainDb) noexcept
{
    const double dB = std::clamp (gainDb, -60.0, 60.0);
    // A is the square root of the amplitude gain, so the gain itself is A * A: +12 dB gives A of
    // about 2 and A * A of about 3.98.
    const double A = fastExp2 (dB / 40.0 * log2Of10);
    // The upper limit keeps the angle below pi / 2, where the tangent g would grow without bound;
    // at 48000 Hz fc stops at 23520 Hz.
    const double fc = std::min (0.49 * sampleRate, std::max (frequencyHz, 1.0));
    const auto sc = fastSinCos (pi * fc / sampleRate);
    double g = sc.sin / sc.cos;
    const double Q = std::max (q, 0.001);
    double k = 1.0 / Q;

    switch (type)
    {
        case bell:
            // At the centre frequency the band-pass part is x / k, so m1 adds A * A - 1 and the
            // total gain is A * A.
            k = 1.0 / (Q * A);
            m0 = 1.0;
            m1 = k * (A * A - 1.0);
            m2 = 0.0;
            break;
        case lowShelf:
            // Both shelves fix k and ignore q. Here m0 + m2 makes the gain A * A at 0 Hz, and m0
            // alone leaves 1 far above the corner.
            k = sqrt2;
            g = g / std::sqrt (A);
            m0 = 1.0;
            m1 = sqrt2 * (A - 1.0);
            m2 = A * A - 1.0;
            break;
        case highShelf:
            k = sqrt2;
            g = g * std::sqrt (A);
            m0 = A * A;
            m1 = sqrt2 * (1.0 - A) * A;
            m2 = 1.0 - A * A;
            break;
        case highPass: m0 = 1.0; m1 = -k; m2 = -1.0; break;
        case lowPass: m0 = 0.0; m1 = 0.0; m2 = 1.0; break;
        case bandPass: m0 = 0.0; m1 = k; m2 = 0.0; break;
        case notch: m0 = 1.0; m1 = -k; m2 = 0.0; break;
        case allPass: m0 = 1.0; m1 = -2.0 * k; m2 = 0.0; break;
        case passThrough: m0 = 1.0; m1 = 0.0; m2 = 0.0; break;
        default: break; // only the integrator coefficients change
    }

    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void Svf::reset() noexcept
{
    ic1.fill (0.0f);
    ic2.fill (0.0f);
}

void Svf::clearNonFinite() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto& s1 = ic1[(std::size_t) c];
        auto& s2 = ic2[(std::size_t) c];
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            s1 = s2 = 0.0f;
    }
}

void Svf::flush() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto& s1 = ic1[(std::size_t) c];
        auto& s2 = ic2[(std::size_t) c];
        if (! std::isfinite (s1) || ! std::isfinite (s2))
        {
            s1 = s2 = 0.0f;
            continue;
        }
        // Decaying states end at exact zero, which also turns a negative zero positive, so isClear
        // can compare bit patterns.
        if (std::fabs (s1) < 1e-15f)
            s1 = 0.0f;
        if (std::fabs (s2) < 1e-15f)
            s2 = 0.0f;
    }
}

bool Svf::isClear() const noexcept
{
    for (int c = 0; c < channels; ++c)
        if (std::bit_cast<std::uint32_t> (ic1[(std::size_t) c]) != 0u || std::bit_cast<std::uint32_t> (ic2[(std::size_t) c]) != 0u)
            return false;
    return true;
}
} // namespace vantrellamp
