/*
 * Renders an amplifier circuit by pushing a signal through filters and nonlinear curves at a
 * raised rate, then applying level and tone controls at the original rate. renderCircuit builds
 * its filters afresh on every call, so no filter state carries over from one render to the next.
 * The small functions beside it answer questions about a spec without rendering.
 */
#include "tools/factory/Circuit.h"

#include "tools/factory/Resampler.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::factory
{
namespace
{
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

// A knob beyond either end acts as 0 or 10. With a range of 12 dB, knob 7.5 gives (7.5 - 5) / 5 *
// 12 = 6 dB.
double toneBandGainDb (const ToneBand& band, double knob) { return (std::clamp (knob, 0.0, 10.0) - 5.0) / 5.0 * band.rangeDb; }

Section toneBandSection (const ToneBand& band, double knob, double rate)
{
    const double gainDb = toneBandGainDb (band, knob);
    switch (band.type)
    {
        case 0: return lowShelfSection (band.hz, gainDb, band.q, rate);
        case 2: return highShelfSection (band.hz, gainDb, band.q, rate);
        default: return bellSection (band.hz, gainDb, band.q, rate);
    }
}

bool circuitInverts (const CircuitSpec& spec)
{
    // Only valve stages count as inverting: one gives true, two cancel out and give false, and
    // diode stages change nothing.
    int inversions = 0;
    for (const auto& s : spec.stages)
        if (s.kind == PreampStage::Kind::valve)
            ++inversions;
    return inversions % 2 == 1;
}

double dryPathDb (const DryPath& dry, double hz)
{
    // At hz equal to highPassHz, hp is 1 and the first term comes to about -3 dB.
    const double hp = hz / dry.highPassHz, lp = hz / dry.lowPassHz;
    // |s / (s + wh)| |wl / (s + wl)| at s = j 2 pi hz.
    return 20.0 * std::log10 (hp / std::sqrt (1.0 + hp * hp)) - 10.0 * std::log10 (1.0 + lp * lp);
}

std::vector<double> renderCircuit (const CircuitSpec& spec, const CircuitSettings& settings, const std::vector<double>& input,
                                   double rate)
{
    const Resampler resampler (spec.oversampling, rate);
    const double fs = resampler.highRate();
    const int delay = resampler.pairDelay();

    // Zeros after the signal let the delayed output run to the end.
    std::vector<double> padded (input);
    padded.resize (input.size() + (std::size_t) delay, 0.0);
    auto x = resampler.upsample (padded);

    SectionFilter inputCoupling (onePoleHighPass (spec.inputCouplingHz, fs));
    std::vector<SectionFilter> preLowPasses, couplings, lowPasses;
    for (const auto& s : spec.stages)
    {
        // A stage without one of these filters still gets a default Section, so index i means the
        // same stage in all three vectors.
        preLowPasses.emplace_back (s.preLowPassHz > 0.0 ? onePoleLowPass (s.preLowPassHz, fs) : Section {});
        couplings.emplace_back (s.couplingHz > 0.0 ? onePoleHighPass (s.couplingHz, fs) : Section {});
        lowPasses.emplace_back (s.lowPassHz > 0.0 ? onePoleLowPass (s.lowPassHz, fs) : Section {});
    }
    // The stack takes default knobs, not settings.tone; the caller's tone knobs act only in the
    // bands at the end.
    ToneStackFilter voicing (discretise (toneStackTransfer (spec.toneStack, ToneKnobs {}), fs, spec.tonePrewarpHz));
    SectionFilter bell;
    if (spec.voicingBell.has_value())
        bell = SectionFilter (bellSection (spec.voicingBell->hz, spec.voicingBell->gainDb, spec.voicingBell->q, fs));
    SectionFilter outHigh (butterworthHighPass (spec.outputHighPassHz, fs));
    SectionFilter outLow (butterworthLowPass (spec.outputLowPassHz, fs));

    const double knobGain = taperGain (spec.gain, settings.gain);
    const double makeup = dbToGain (spec.toneMakeupDb);
    const double drive = dbToGain (spec.powerDriveDb);
    std::vector<double> stageGains;
    for (const auto& s : spec.stages)
        stageGains.push_back (dbToGain (s.gainDb));

    // Each sample runs the whole chain before the next one enters, because the filters remember
    // earlier samples. The result overwrites x in place.
    for (double& v : x)
    {
        double y = inputCoupling.process (v) * knobGain;
        for (std::size_t i = 0; i < spec.stages.size(); ++i)
        {
            const auto& s = spec.stages[i];
            y = preLowPasses[i].process (y) * stageGains[i];
            y = s.kind == PreampStage::Kind::valve ? valveStage (s.valve, y) : diodeClipper (s.diodes, y);
            y = lowPasses[i].process (couplings[i].process (y));
        }
        y = bell.process (voicing.process (y) * makeup);
        y = pushPull (spec.powerHeadroom, y * drive);
        v = outLow.process (outHigh.process (y));
    }

    const auto down = resampler.downsample (x);
    const double level = dbToGain (spec.outputDb);
    std::vector<double> out (input.size());
    // Skipping the first delay samples lines out[0] up with input[0]; the padding above supplies
    // the samples this takes from the end.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = down[i + (std::size_t) delay] * level;

    const double knobs[] = { settings.tone.bass, settings.tone.middle, settings.tone.treble };
    for (std::size_t b = 0; b < spec.tone.size() && b < 3; ++b)
    {
        // A knob at 5 gives exactly 0 dB, so the band is left out and the samples stay untouched.
        if (toneBandGainDb (spec.tone[b], knobs[b]) == 0.0)
            continue;
        SectionFilter band (toneBandSection (spec.tone[b], knobs[b], rate));
        for (double& v : out)
            v = band.process (v);
    }
    return out;
}
} // namespace vantrellamp::factory
