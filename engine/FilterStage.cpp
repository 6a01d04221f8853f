#include "engine/FilterStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.141592653589793;

// A target that would poison the log-domain glide: NaN keeps the current corner, a
// corner at or below 0 Hz reads as 1 Hz (the design's floor), +inf as the largest double.
double sanitiseTarget (double targetHz, double current) noexcept
{
    if (std::isnan (targetHz))
        return current;
    if (! (targetHz > 0.0))
        return 1.0;
    return std::min (targetHz, std::numeric_limits<double>::max());
}

void cleanState (double& s) noexcept
{
    if (std::fabs (s) < 1e-15)
        s = 0.0;
}
} // namespace

void FilterStage::init (bool isHighPass, bool on, double newCutoffHz, double sampleRate) noexcept
{
    highPass = isHighPass;
    engage = on ? 1.0f : 0.0f;
    cutoffHz = sanitiseTarget (newCutoffHz, 100.0);
    counter = 0;
    design (sampleRate);
    clearStates();
}

void FilterStage::design (double sampleRate) noexcept
{
    const double fc = std::clamp (cutoffHz, 1.0, 0.45 * sampleRate);
    const double w = 2.0 * pi * fc / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double norm = 1.0 + alpha;

    Section c;
    if (highPass)
    {
        c.b0 = (1.0 + cw) / 2.0 / norm;
        c.b1 = -(1.0 + cw) / norm;
    }
    else
    {
        c.b0 = (1.0 - cw) / 2.0 / norm;
        c.b1 = (1.0 - cw) / norm;
    }
    c.b2 = c.b0;
    c.a1 = -2.0 * cw / norm;
    c.a2 = (1.0 - alpha) / norm;

    for (auto& s : sections)
    {
        s.b0 = c.b0;
        s.b1 = c.b1;
        s.b2 = c.b2;
        s.a1 = c.a1;
        s.a2 = c.a2;
    }
}

void FilterStage::clearStates() noexcept
{
    for (auto& s : sections)
        s.s1 = s.s2 = 0.0;
}

void FilterStage::process (float* const* channels, int count, int n, bool on, double targetHz,
                           double sampleRate, float engageStep, double glide) noexcept
{
    if (n <= 0)
        return;

    const double target = sanitiseTarget (targetHz, cutoffHz);
    const int used = channels == nullptr ? 0 : std::clamp (count, 0, maxChannels);

    // 1. Idle: faded out and switched off.
    if (engage <= 0.0f && ! on)
    {
        if (target != cutoffHz)
        {
            cutoffHz = target;
            design (sampleRate);
        }
        counter = (int) (((long long) counter + n) % controlPeriod);
        return;
    }

    const float engageTarget = on ? 1.0f : 0.0f;
    int done = 0;
    while (done < n)
    {
        // 2. Corner glide at the start of each control period.
        if (counter == 0)
        {
            if (std::fabs (std::log (target / cutoffHz)) > 0.001)
            {
                const double lt = std::log (target);
                cutoffHz = std::exp ((std::log (cutoffHz) - lt) * glide + lt);
                design (sampleRate);
            }
            else if (target != cutoffHz)
            {
                cutoffHz = target;
                design (sampleRate);
            }
        }

        const int len = std::min (n - done, controlPeriod - counter);
        const float engageAtStart = engage;
        float engageAtEnd = engageAtStart;

        // 3. The piece, channel by channel, each running the same engage ramp.
        for (int c = 0; c < used; ++c)
        {
            if (channels[c] == nullptr)
                continue;
            float* x = channels[c] + done;
            Section& s = sections[(std::size_t) c];
            const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
            double s1 = s.s1, s2 = s.s2;
            float e = engageAtStart;
            for (int i = 0; i < len; ++i)
            {
                const double in = static_cast<double> (x[i]);
                const double y = b0 * in + s1;
                s1 = b1 * in - a1 * y + s2;
                s2 = b2 * in - a2 * y;
                if (e != engageTarget)
                {
                    e = on ? std::min (1.0f, e + engageStep) : std::max (0.0f, e - engageStep);
                    const float yf = static_cast<float> (y);
                    x[i] = x[i] + (yf - x[i]) * e;
                }
                else if (on)
                {
                    x[i] = static_cast<float> (y);
                }
                // else: faded out within this piece; engage 0 passes the input untouched
                // (x + (y - x) x 0), so the rest of the piece keeps its dry samples.
            }
            // 4. A non-finite state zeroes the channel's section.
            if (! std::isfinite (s1) || ! std::isfinite (s2))
                s1 = s2 = 0.0;
            s.s1 = s1;
            s.s2 = s2;
            engageAtEnd = e;
        }

        if (used == 0)
        {
            // No channels: the fade's time still advances.
            float e = engageAtStart;
            for (int i = 0; i < len && e != engageTarget; ++i)
                e = on ? std::min (1.0f, e + engageStep) : std::max (0.0f, e - engageStep);
            engageAtEnd = e;
        }

        engage = engageAtEnd;
        done += len;
        // 5. Counter advances by the piece.
        counter = (counter + len) % controlPeriod;

        // 6. Faded out: forget the memory and let the rest pass untouched.
        if (engage <= 0.0f && ! on)
        {
            clearStates();
            counter = (int) (((long long) counter + (n - done)) % controlPeriod);
            return;
        }
    }

    // End-of-block clean-up: tiny states flushed.
    for (auto& s : sections)
    {
        cleanState (s.s1);
        cleanState (s.s2);
    }
}
} // namespace vantrellamp
