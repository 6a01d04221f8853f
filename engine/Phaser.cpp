/*
 * Runs a phaser over a block, sample by sample: the parameters glide, one oscillator sets a corner
 * frequency per channel, the feedback loop is solved and the stages are run. setParameters starts
 * afresh from given values, while process only moves towards its targets, so a change arrives
 * without a step. Filter states, oscillator phase and glided values carry over between calls.
 */
#include "engine/Phaser.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double finiteOr (double v, double fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// The distance to the target shrinks by factor at each call; the snap ends the approach on the
// exact value.
void glide (double& value, double target, double factor) noexcept
{
    value = (value - target) * factor + target;
    if (std::abs (value - target) <= 1.0e-9)
        value = target;
}
} // namespace

void Phaser::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    smooth20 = std::exp (-1.0 / (0.02 * sampleRate));
    smooth50 = std::exp (-1.0 / (0.05 * sampleRate));
}

double Phaser::feedbackInUse (double mixValue, double feedbackValue) noexcept
{
    // With the level make-up the wet path peaks at (1 + k) / (1 - k), so at mix 1 the cap of 1/3
    // gives 2. At mix 0.5 the formula gives 0.5, the largest feedback targetsOf lets through, so
    // the cap sets in without a jump.
    return mixValue > 0.5 ? std::min (feedbackValue, 1.0 / (2.0 * mixValue + 1.0)) : feedbackValue;
}

Phaser::Targets Phaser::targetsOf (const PhaserParams& p) noexcept
{
    Targets t {};
    t.mix = std::clamp (finiteOr (p.mix, 0.0), 0.0, 1.0);
    t.depth = std::clamp (finiteOr (p.depth, 0.0), 0.0, 1.0);
    t.feedback = std::clamp (finiteOr (p.feedback, 0.0), 0.0, 0.5);
    // Kept as a number so that the switch can glide as a crossfade; a count other than 6 means
    // four stages.
    t.sixStages = p.stages == 6 ? 1.0 : 0.0;
    t.rate = std::clamp (finiteOr (p.rate, 0.05), 0.0, 8.0);
    return t;
}

void Phaser::setParameters (const PhaserParams& p) noexcept
{
    for (auto& channel : state)
        channel.fill (0.0);
    channelsInUse = 0;
    phase = 0.0;

    const auto t = targetsOf (p);
    mix = t.mix;
    depth = t.depth;
    feedback = t.feedback;
    sixStages = t.sixStages;
    rate = t.rate;
}

bool Phaser::process (float* const* channels, int numChannels, int n, const PhaserParams& p) noexcept
{
    if (numChannels < 0 || numChannels > maxChannels || n < 0)
        return false;
    if (numChannels > 0 && channels == nullptr)
        return false;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return false;

    if (numChannels != channelsInUse)
    {
        // Channels that join or leave are cleared, so that one coming back does not start from old
        // states.
        for (int c = std::min (numChannels, (int) channelsInUse); c < std::max (numChannels, (int) channelsInUse); ++c)
            state[(std::size_t) c].fill (0.0);
        channelsInUse = numChannels;
    }
    if (n == 0)
        return true;

    const auto t = targetsOf (p);
    const double fMax = 0.45 * sampleRate;
    // The geometric mean of 200 and 2500, about 707 Hz; span is half their distance in octaves,
    // about 1.82, so s x d = 1 reaches 2500 and -1 reaches 200.
    const double centre = std::sqrt (500000.0);
    const double span = 0.5 * std::log2 (12.5);

    for (int i = 0; i < n; ++i)
    {
        glide (mix, t.mix, smooth20);
        glide (depth, t.depth, smooth20);
        glide (feedback, t.feedback, smooth20);
        glide (sixStages, t.sixStages, smooth20);
        glide (rate, t.rate, smooth50);

        const double k = feedbackInUse (mix, feedback);
        const double w = sixStages;
        const double d = std::clamp (depth, 0.0, 1.0);

        for (int c = 0; c < numChannels; ++c)
        {
            double theta = phase + (c == 1 ? 0.25 : 0.0);
            if (theta >= 1.0)
                theta -= 1.0;
            const double s = std::clamp (std::sin (2.0 * pi * theta), -1.0, 1.0);
            const double fc = std::min (fMax, centre * std::exp2 (s * d * span));
            const double g = std::tan (pi * fc / sampleRate);
            const double G = g / (1.0 + g);
            const double P = 2.0 * G - 1.0;

            auto& z = state[(std::size_t) c];

            // The chain's response to its states alone, for the zero-delay feedback solve.
            double r = 0.0, r4 = 0.0;
            for (int stage = 0; stage < stageCount; ++stage)
            {
                r = P * r + 2.0 * z[(std::size_t) stage] * (1.0 - G);
                if (stage == 3)
                    r4 = r;
            }
            const double p2 = P * P;
            const double p4 = p2 * p2;
            const double p6 = p4 * p2;

            const double x = channels[c][i];
            // The loop input is x plus k times the blended output, which itself is r plus a power
            // of P times the loop input; this solves for it. P lies within -1..1 and k is at most
            // 0.5, so the divisor is at least 0.5.
            double u = ((w * r + (1.0 - w) * r4) * k + x) / (1.0 - (w * p6 + (1.0 - w) * p4) * k);

            double y4 = 0.0;
            for (int stage = 0; stage < stageCount; ++stage)
            {
                auto& zs = z[(std::size_t) stage];
                const double v = (u - zs) * G;
                const double low = zs + v;
                zs = low + v;
                u = 2.0 * low - u;
                if (stage == 3)
                    y4 = u;
            }
            const double y6 = u;

            channels[c][i] = (float) (x + (((1.0 - w) * y4 + w * y6) * (1.0 + k) - x) * mix);
        }

        phase += rate / sampleRate;
        phase -= std::floor (phase);
    }

    // Non-finite values would circulate for good and tiny ones would decay into slow denormals;
    // both end here with the block.
    for (auto& channel : state)
        for (auto& z : channel)
            if (! std::isfinite (z) || std::abs (z) < 1.0e-15)
                z = 0.0;

    return true;
}
} // namespace vantrellamp
