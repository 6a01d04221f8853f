// The cabinet EQ of a drawn cabinet as biquad sections: the pass filters and the bells.

#include "cabir/PairRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
std::vector<Biquad> passSections (PassType type, double cornerHz, int slopeDbPerOctave, double rate)
{
    constexpr double pi = std::numbers::pi;
    const bool high = type == PassType::highPass;
    if (slopeDbPerOctave <= 6)
    {
        // First order by the bilinear transform.
        const double k = std::tan (pi * cornerHz / rate);
        Biquad section;
        section.a1 = (k - 1.0) / (k + 1.0);
        section.a2 = 0.0;
        section.b2 = 0.0;
        section.b0 = high ? 1.0 / (k + 1.0) : k / (k + 1.0);
        section.b1 = high ? -1.0 / (k + 1.0) : k / (k + 1.0);
        return { section };
    }

    // The Butterworth poles in pairs, each pair one section with its own Q.
    const int order = slopeDbPerOctave / 6;
    std::vector<Biquad> sections;
    for (int k = 1; k <= slopeDbPerOctave / 12; ++k)
    {
        const double q = 1.0 / (2.0 * std::cos ((2.0 * k - 1.0) * pi / (2.0 * order)));
        sections.push_back (designBiquad (high ? "hp" : "lp", cornerHz, q, 0.0, rate));
    }
    return sections;
}

std::vector<Biquad> eqSections (const Eq& eq, double rate)
{
    if (! eq.on)
        return {};
    const bool anyBell = std::any_of (eq.bells.begin(), eq.bells.end(), [] (const Bell& bell) { return bell.db < -0.05 || bell.db > 0.05; });
    if (! (eq.high_pass > 0.0 || eq.low_pass > 0.0 || anyBell))
        return {};

    // Nothing is placed near the Nyquist frequency, where the designs fold over.
    const double limit = 0.45 * rate;
    std::vector<Biquad> sections;
    auto add = [&sections] (const std::vector<Biquad>& more) { sections.insert (sections.end(), more.begin(), more.end()); };
    if (eq.high_pass > 0.0)
        add (passSections (PassType::highPass, std::min (eq.high_pass, limit), eq.high_pass_slope, rate));
    if (eq.low_pass > 0.0 && eq.low_pass < limit)
        add (passSections (PassType::lowPass, eq.low_pass, eq.low_pass_slope, rate));
    for (const auto& bell : eq.bells)
    {
        const bool flat = std::abs (bell.db) < 0.05;
        if (! flat && bell.hz < limit)
            sections.push_back (designBiquad ("peak", bell.hz, bell.q, bell.db, rate));
    }
    return sections;
}
} // namespace cabir::synth
