// The parameter readers: raw value pointers cached once, and the settings records the audio
// thread builds from them.
#include "processor/AmpProcessor.h"

#include "processor/AmpProcessorInternals.h"
#include "engine/FastMath.h"
#include "processor/Preferences.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
using namespace processing;

// The parameter tree is searched by string only here, so the readers later just load atomics
// through the stored pointers. It has to run before any reader or stage runner, once the product's
// features are known. JUCE returns null for an ID the layout lacks, and groups the product has no
// use for are not looked up at all. Null carries meaning afterwards: readers put a fallback in its
// place, and runStages tests several of these pointers to decide whether a block runs.
void AmpProcessor::cacheRawValues()
{
    auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id); };
    auto& v = values;

    v.eqHpfOn = raw ("preamp_eq_hpf_on");
    v.eqHpfHz = raw ("preamp_eq_hpf_hz");
    v.eqHpfSlope = raw ("preamp_eq_hpf_slope");
    v.eqLoDb = raw ("preamp_eq_lo_db");
    v.eqLoHz = raw ("preamp_eq_lo_hz");
    v.eqHiDb = raw ("preamp_eq_hi_db");
    v.eqHiHz = raw ("preamp_eq_hi_hz");
    v.eqLpfOn = raw ("preamp_eq_lpf_on");
    v.eqLpfHz = raw ("preamp_eq_lpf_hz");
    v.eqLpfSlope = raw ("preamp_eq_lpf_slope");
    v.eqMode = raw ("preamp_eq_mode");
    v.eqB3On = raw ("preamp_eq_b3_on");
    // Parameter names count bands from one and the arrays from zero, so band 0 reads
    // preamp_eq_b1_db, preamp_eq_b1_hz and preamp_eq_b1_q. Only the third band has a switch, which
    // is why preamp_eq_b3_on is fetched outside the loop.
    for (int band = 0; band < 3; ++band)
    {
        const auto prefix = "preamp_eq_b" + juce::String (band + 1);
        v.eqBandDb[(std::size_t) band] = parameters.getRawParameterValue (prefix + "_db");
        v.eqBandHz[(std::size_t) band] = parameters.getRawParameterValue (prefix + "_hz");
        v.eqBandQ[(std::size_t) band] = parameters.getRawParameterValue (prefix + "_q");
    }

    v.inTrim = raw ("in_trim");
    v.outTrim = raw ("out_trim");
    v.tunerMute = raw ("tuner_mute");
    v.stereoMode = raw ("stereo_mode");
    v.preampSmooth = raw ("preamp_smooth");

    v.cabHpfOn = raw ("cab_hpf_on");
    v.cabHpfHz = raw ("cab_hpf_hz");
    v.cabHpfSlope = raw ("cab_hpf_slope");
    v.cabLpfOn = raw ("cab_lpf_on");
    v.cabLpfHz = raw ("cab_lpf_hz");
    v.cabLpfSlope = raw ("cab_lpf_slope");
    v.cabTrimOn = raw ("cab_trim_on");
    v.cabTrim = raw ("cab_trim");
    v.cabPhase = raw ("cab_phase");
    v.limiterCeiling = raw ("limiter_ceiling");
    v.outBoost = raw ("out_boost");
    v.preampBoost = raw ("preamp_boost");
    v.preampSel1 = raw ("preamp_sel1");
    v.preampSel2 = raw ("preamp_sel2");

    // Results keep the row's index, so the order of chainStages must match the stage constants
    // that index both arrays elsewhere. A row may name no parameter; isStageActive reads the null
    // entry as switched on.
    for (std::size_t i = 0; i < chainStages.size(); ++i)
    {
        const auto& row = chainStages[i];
        stageOnValue[i] = row.onParameter != nullptr ? raw (row.onParameter) : nullptr;
        stagePresentValue[i] = row.presentParameter != nullptr ? raw (row.presentParameter) : nullptr;
    }
    // With this pointer cleared, isStageActive counts the tuner's own switch as on and its present
    // switch alone decides.
    if (! product.hasTunerSwitch)
        stageOnValue[(std::size_t) stage::tuner] = nullptr;

    const bool bass = product.isBassChain();
    // The bass chain has a compressor whatever product.hasCompressor says, in line with
    // chainHasStage.
    if (bass || product.hasCompressor)
    {
        v.comp = raw ("comp");
        v.compAttack = raw ("comp_attack");
        v.compRelease = raw ("comp_release");
        v.compCharacter = raw ("comp_character");
    }
    if (bass)
    {
        v.ampBlendWet = raw ("amp_blend_wet");
        v.ampBlendHz = raw ("amp_blend_hz");
        v.ampBlendInvert = raw ("amp_blend_invert");
        v.cabMix = raw ("cab_mix");
        v.daviHpf = raw ("davi_hpf");
        v.daviHpfHz4 = raw ("davi_hpf_hz_4");
        v.daviHpfHz5 = raw ("davi_hpf_hz_5");
        v.daviLpf = raw ("davi_lpf");
        v.daviLpfHzFingers = raw ("davi_lpf_hz_fingers");
        v.daviLpfHzSlap = raw ("davi_lpf_hz_slap");
    }
    // Both chains use these two values but by different routes: the bass strip gets them in the
    // DaviStripSettings record, the guitar chain through applyOctaveSettings.
    if (bass || product.hasOctave)
    {
        v.octave = raw ("octave");
        v.octaveToneHz = raw ("octave_tone_hz");
    }
    // values.filter and values.chorus double as presence tests: runStages prepares the side-chain
    // key and runs the envelope filter and the chorus only where they are not null.
    if (bass)
    {
        v.filter = raw ("filter");
        v.filterMode = raw ("filter_mode");
        v.filterDirection = raw ("filter_direction");
        v.filterResonance = raw ("filter_resonance");
        v.filterRange = raw ("filter_range");
        v.filterKeepLows = raw ("filter_keep_lows");
        v.filterKeepHz = raw ("filter_keep_hz");
        v.filterReleaseMs = raw ("filter_release_ms");
        v.chorus = raw ("chorus");
        v.chorusRateHz = raw ("chorus_rate_hz");
        v.chorusCrossoverHz = raw ("chorus_crossover_hz");
        v.daviHpfOn = raw ("davi_hpf_on");
        v.daviLpfOn = raw ("davi_lpf_on");
    }
    if (bass || product.hasCompressor)
    {
        v.compRatio = raw ("comp_ratio");
        v.compThreshold = raw ("comp_threshold");
    }
    // A bass product gets no drive or phaser pointers even if its flags are set, because
    // chainHasStage leaves both stages out of the bass chain.
    if (! bass && product.hasDrive)
    {
        v.driveGain = raw ("drive_gain");
        v.driveTone = raw ("drive_tone");
        v.driveVolume = raw ("drive_volume");
    }
    if (! bass && product.hasPhaser)
    {
        v.phaserMix = raw ("phaser_mix");
        v.phaserRate = raw ("phaser_rate");
        v.phaserDepth = raw ("phaser_depth");
        v.phaserFeedback = raw ("phaser_feedback");
        v.phaserStages = raw ("phaser_stages");
        v.phaserPlace = raw ("phaser_place");
    }

    v.gateThreshold = raw ("gate_threshold");
    v.gatePos = raw ("gate_pos");
    v.gateDecay = raw ("gate_decay");
    v.delaySync = raw ("delay_sync");
    v.delayTimeMs = raw ("delay_time_ms");
    v.delayDiv = raw ("delay_div");
    v.delayBpm = raw ("delay_bpm");
    v.delayHostTempo = raw ("delay_host_tempo");
    v.delayRepeats = raw ("delay_repeats");
    v.delayDark = raw ("delay_dark");
    v.delayOffset = raw ("delay_offset");
    v.delayMix = raw ("delay_mix");
    v.reverbType = raw ("reverb_type");
    v.reverbMix = raw ("reverb_mix");
    v.reverbDecay = raw ("reverb_decay");
    v.reverbPredelay = raw ("reverb_predelay");
    v.delayPlace = raw ("delay_place");
    v.reverbPlace = raw ("reverb_place");
    v.reverbHpfHz = raw ("reverb_hpf_hz");
    v.packLevelComp = raw ("pack_level_comp");
    v.preampGain = raw ("preamp_gain");
}

// Gives the host's tempo in BPM, or 0 when there is no play head, no position, no tempo or one
// that is not positive. applyDelayParameters takes the 0 as a sign to use the delay's own BPM.
// JUCE makes the play head usable only inside processBlock, so it has to be called from there.
double AmpProcessor::readHostTempo()
{
    double tempo = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                tempo = *bpm;

    // A 0 is stored as well, so an earlier tempo does not linger once the host stops supplying
    // one.
    hostTempo.store ((float) tempo, std::memory_order_relaxed);
    return tempo;
}

// Gives the linear gain that applyOutputBoost moves towards, where 1 means no boost. The boost
// belongs to the guitar amp, so it goes away when that stage is absent or switched off.
float AmpProcessor::outputBoostGain() const noexcept
{
    if (product.isBassChain())
        return 1.0f;

    const auto* present = stagePresentValue[(std::size_t) stage::amp];
    const auto* on = stageOnValue[(std::size_t) stage::amp];
    if ((present != nullptr && present->load (std::memory_order_relaxed) <= 0.5f)
        || (on != nullptr && on->load (std::memory_order_relaxed) <= 0.5f))
        return 1.0f;

    bool boost = false;
    // Index 0 or 1 names the selector parameter that carries the boost, which is on for any
    // rounded value above 0. Any other index hands the decision to the preamp_boost switch.
    const int boostSwitch = boostSwitchIndex.load (std::memory_order_relaxed);
    if (boostSwitch == 0 || boostSwitch == 1)
        boost = roundedValue (boostSwitch == 0 ? values.preampSel1 : values.preampSel2, 0) > 0;
    else
        boost = readValue (values.preampBoost, 0.0f) > 0.5f;

    if (! boost)
        return 1.0f;

    // The level is in decibels: 6 gives 10^0.3, about 2.0, and the fallback of 0 gives 1. At -100
    // or below the gain is exactly 0.
    const float g = readValue (values.outBoost, 0.0f);
    return g > -100.0f ? std::pow (10.0f, 0.05f * g) : 0.0f;
}

// Gathers the values in one record, so the stages that are handed it work from the same numbers
// even if a parameter moves during the chunk. The on flags for compressor, octave, filter and
// chorus also require that the product's chain has the stage, so a guitar product gets filterOn
// and chorusOn as false.
DaviStripSettings AmpProcessor::readDaviStripSettings (double tempo) const noexcept
{
    const auto& v = values;
    const bool bass = product.isBassChain();
    // A stage counts as on only with both its present and its on switch set.
    auto pair = [this] (int s) {
        return switchOn (stagePresentValue[(std::size_t) s]) && switchOn (stageOnValue[(std::size_t) s]);
    };
    auto flag = [] (const std::atomic<float>* p, bool fallback) { return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback; };

    DaviStripSettings s;
    s.gateOn = pair (stage::gate);
    s.gateThresholdDb = readValue (v.gateThreshold, -50.0f);
    // The gate sits at the start only if the position parameter exists and rounds to 0; without
    // the pointer it acts after the amp.
    s.gateAtStart = v.gatePos != nullptr && roundedValue (v.gatePos, 1) == 0;
    // The number picks an entry of gateCloseMs, so it is held to 0 or 1.
    s.gateDecay = std::clamp (roundedValue (v.gateDecay, 0), 0, 1);
    s.compOn = (bass || product.hasCompressor) && pair (stage::comp);
    s.compAmount = readValue (v.comp, 0.0f);
    s.compThresholdDb = readValue (v.compThreshold, -24.0f);
    s.compRatio = readValue (v.compRatio, 4.0f);
    s.compAttack = roundedValue (v.compAttack, 1);
    s.compRelease = roundedValue (v.compRelease, 0);
    s.compCharacter = roundedValue (v.compCharacter, 2);
    s.octaveOn = (bass || product.hasOctave) && pair (stage::octave);
    s.octaveAmount = readValue (v.octave, 0.0f);
    s.octaveToneHz = readValue (v.octaveToneHz, 120.0f);
    s.filterOn = bass && pair (stage::envelope);
    s.filterAmount = readValue (v.filter, 0.0f);
    s.filterMode = roundedValue (v.filterMode, 0);
    s.filterDirection = roundedValue (v.filterDirection, 0);
    s.filterResonance = readValue (v.filterResonance, 4.0f);
    s.filterRange = roundedValue (v.filterRange, 1);
    s.filterKeepLows = flag (v.filterKeepLows, true);
    s.filterKeepHz = readValue (v.filterKeepHz, 150.0f);
    s.filterReleaseMs = readValue (v.filterReleaseMs, 120.0f);
    s.chorusOn = bass && pair (stage::chorus);
    s.chorusAmount = readValue (v.chorus, 0.0f);
    s.chorusRateHz = readValue (v.chorusRateHz, 0.7f);
    s.chorusCrossoverHz = readValue (v.chorusCrossoverHz, 200.0f);
    // Presence travels apart from the on flag because runDelay takes both, which lets it tell a
    // delay that is switched off from one that is absent. The reverb fields follow the same
    // pattern.
    s.delayPresent = switchOn (stagePresentValue[(std::size_t) stage::delay]);
    s.delayOn = pair (stage::delay);
    s.delayPost = flag (v.delayPlace, false);
    s.delaySync = flag (v.delaySync, true);
    s.delayHostTempo = flag (v.delayHostTempo, true);
    s.delayDivision = roundedValue (v.delayDiv, 5);
    s.delayBpm = readValue (v.delayBpm, 120.0f);
    // Passed on as received, including the 0 that stands for an unknown tempo.
    s.hostTempo = tempo;
    s.delayTimeMs = readValue (v.delayTimeMs, 350.0f);
    s.delayRepeats = readValue (v.delayRepeats, 35.0f);
    s.delayDark = readValue (v.delayDark, 45.0f);
    s.delayOffsetMs = readValue (v.delayOffset, 0.0f);
    s.delayMix = readValue (v.delayMix, 0.0f);
    s.reverbPresent = switchOn (stagePresentValue[(std::size_t) stage::reverb]);
    s.reverbOn = pair (stage::reverb);
    s.reverbPost = flag (v.reverbPlace, false);
    s.reverbType = roundedValue (v.reverbType, 3);
    s.reverbMix = readValue (v.reverbMix, 30.0f);
    s.reverbDecay = readValue (v.reverbDecay, 1.0f);
    s.reverbPredelayMs = readValue (v.reverbPredelay, 0.0f);
    s.reverbHpfHz = readValue (v.reverbHpfHz, 120.0f);
    s.cabOn = pair (stage::cab);
    s.cabMix = readValue (v.cabMix, 70.0f);
    s.daviHpfOn = flag (v.daviHpfOn, false);
    s.daviHpf = roundedValue (v.daviHpf, 0);
    s.daviHpfHz4 = readValue (v.daviHpfHz4, 32.0f);
    s.daviHpfHz5 = readValue (v.daviHpfHz5, 22.0f);
    s.daviLpfOn = flag (v.daviLpfOn, false);
    s.daviLpf = roundedValue (v.daviLpf, 0);
    s.daviLpfHzFingers = readValue (v.daviLpfHzFingers, 4500.0f);
    s.daviLpfHzSlap = readValue (v.daviLpfHzSlap, 9500.0f);
    return s;
}

// Builds the EQ record from the parameters, then overrides parts of it for the bass chain or when
// the captured block reports hasTone. Frequencies and Q fall back on the values AmpEqSettings is
// constructed with, gains on 0 dB.
AmpEqSettings AmpProcessor::readAmpEqSettings() const noexcept
{
    const auto& v = values;
    // The parameter holds an index, not a slope. The clamp keeps it inside slopeChoices, and a
    // missing parameter picks index 1.
    auto slope = [] (const std::atomic<float>* p) {
        return slopeChoices[(std::size_t) std::clamp (roundedValue (p, 1), 0, (int) slopeChoices.size() - 1)];
    };
    auto value = [] (const std::atomic<float>* p, double fallback) { return p != nullptr ? (double) p->load (std::memory_order_relaxed) : fallback; };

    AmpEqSettings s;
    s.hpfOn = readValue (v.eqHpfOn, 0.0f) > 0.5f;
    s.hpfHz = value (v.eqHpfHz, s.hpfHz);
    s.hpfSlope = slope (v.eqHpfSlope);
    s.lowDb = value (v.eqLoDb, 0.0);
    s.lowHz = value (v.eqLoHz, s.lowHz);
    s.band1Db = value (v.eqBandDb[0], 0.0);
    s.band1Hz = value (v.eqBandHz[0], s.band1Hz);
    s.band1Q = value (v.eqBandQ[0], s.band1Q);
    s.band2Db = value (v.eqBandDb[1], 0.0);
    s.band2Hz = value (v.eqBandHz[1], s.band2Hz);
    s.band2Q = value (v.eqBandQ[1], s.band2Q);
    s.band3On = readValue (v.eqB3On, 0.0f) > 0.5f;
    s.band3Db = value (v.eqBandDb[2], 0.0);
    s.band3Hz = value (v.eqBandHz[2], s.band3Hz);
    s.band3Q = value (v.eqBandQ[2], s.band3Q);
    s.highDb = value (v.eqHiDb, 0.0);
    s.highHz = value (v.eqHiHz, s.highHz);
    s.lpfOn = readValue (v.eqLpfOn, 0.0f) > 0.5f;
    s.lpfHz = value (v.eqLpfHz, s.lpfHz);
    s.lpfSlope = slope (v.eqLpfSlope);

    const bool deviceTone = capturedBlock.hasTone.load (std::memory_order_relaxed);
    // The bass chain keeps only the low, first and high bands. Band 1 is confined to 200 to 3000
    // Hz, so a stored 5000 is used as 3000. With hasTone set the three remaining gains go to 0
    // too, which leaves the whole EQ flat.
    if (product.isBassChain())
    {
        s.hpfOn = s.lpfOn = s.band3On = false;
        s.band2Db = s.band3Db = 0.0;
        s.band1Hz = std::clamp (s.band1Hz, 200.0, 3000.0);
        if (deviceTone)
            s.lowDb = s.band1Db = s.highDb = 0.0;
    }
    else if (roundedValue (v.eqMode, 0) == 0 && deviceTone)
    {
        // Here the bands go flat but the high-pass and low-pass keep their settings, unlike in the
        // bass chain. Any eqMode other than 0 leaves the bands working on top of the captured
        // tone.
        s.lowDb = s.band1Db = s.band2Db = s.band3Db = s.highDb = 0.0;
        s.band3On = false;
    }
    return s;
}

// The comparison spares the EQ an update when nothing moved. Since the record already includes the
// overrides, a change of hasTone reaches the EQ the same way as a turned knob.
void AmpProcessor::syncPreampEq() noexcept
{
    const auto settings = readAmpEqSettings();
    if (! (settings == ampEq.getSettings()))
        ampEq.update (settings);
}

void AmpProcessor::applyOctaveSettings() noexcept
{
    // While the gate stage is active the octave follows its threshold, held to -90 to -20 dB;
    // otherwise it uses -50.
    const float gateDb = isStageActive (stage::gate) && values.gateThreshold != nullptr
                             ? std::clamp (values.gateThreshold->load (std::memory_order_relaxed), -90.0f, -20.0f)
                             : -50.0f;
    // Switched off, the octave keeps tracking at level 0 so that switching it on fades
    // the voice in through the block's own level glide.
    const float a = isStageActive (stage::octave) ? readValue (values.octave, 0.0f) : 0.0f;

    // Only the first voice sounds; its level follows (a^2 + a) / 2 of its maximum.
    constexpr float maximum1 = 1.25f, maximum2 = 0.0f;
    // Entries 0 and 1 are the maximum levels of the two voices, 2 and 3 their playing levels, 4
    // the tone frequency and the last one the gate threshold. Both playing levels start at the
    // maximum and are replaced below when the amount is finite.
    Octave::Settings record { maximum1, maximum2, maximum1, maximum2, readValue (values.octaveToneHz, 120.0f), 10.0f, gateDb };
    if (std::isfinite (a))
    {
        // An amount of 0.5 gives (0.25 + 0.5) / 2 = 0.375, so the first voice plays at 1.25 *
        // 0.375, about 0.469. An amount of 1 gives a curve of 1 and so the maximum.
        const float clamped = std::clamp (a, 0.0f, 1.0f);
        const float curve = (clamped * clamped + clamped) * 0.5f;
        record[2] = std::min (maximum1, 2.0f) * curve;
        record[3] = std::min (maximum2, 2.0f) * curve;
    }
    else if (guitarOctaveHeld)
    {
        // A broken amount keeps the levels playing rather than jumping to the maximum.
        record[2] = guitarOctaveApplied[2];
        record[3] = guitarOctaveApplied[3];
    }

    // Compared bit for bit: a repeated NaN is no change, -0 after +0 is one.
    if (guitarOctaveHeld && std::memcmp (record.data(), guitarOctaveApplied.data(), sizeof (record)) == 0)
        return;
    // The record is kept after sending, as the next call compares against it. guitarOctaveHeld
    // stays false until then, so the first call always sends.
    guitarOctave.setParameters (record);
    guitarOctaveApplied = record;
    guitarOctaveHeld = true;
    ++guitarOctaveUpdates;
}

// Mix turns from percent into a fraction, so 50 becomes 0.5, and the stages switch becomes a count
// of 4 or 6. The other values pass unchanged.
PhaserParams AmpProcessor::readPhaserParams() const noexcept
{
    PhaserParams p;
    p.mix = readValue (values.phaserMix, 50.0f) / 100.0f;
    p.rate = readValue (values.phaserRate, 0.5f);
    p.depth = readValue (values.phaserDepth, 0.5f);
    p.feedback = readValue (values.phaserFeedback, 0.0f);
    p.stages = readValue (values.phaserStages, 0.0f) > 0.5f ? 6 : 4;
    return p;
}

// Here tempo is the host's BPM, or 0 if unknown, and it matters only while the delay is synced.
void AmpProcessor::applyDelayParameters (double tempo) noexcept
{
    auto& delay = guitarDelay;

    double ms = readValue (values.delayTimeMs, 350.0f);
    if (readValue (values.delaySync, 0.0f) > 0.5f)
    {
        // The delay's own BPM takes over when the host gives no tempo or when following it is
        // switched off.
        if (tempo <= 0.0 || readValue (values.delayHostTempo, 1.0f) <= 0.5f)
            tempo = readValue (values.delayBpm, 120.0f);
        // Divisions are lengths in beats, and 60000 / tempo is one beat in milliseconds: at 120
        // BPM one beat gives 500 ms and half a beat 250 ms.
        const int division = std::clamp (roundedValue (values.delayDiv, 5), 0, (int) divisionBeats.size() - 1);
        // A tempo of 0 gives no finite time, which leaves the delay time as it was.
        ms = tempo != 0.0 ? (double) divisionBeats[(std::size_t) division] * 60000.0 / tempo
                          : std::numeric_limits<double>::infinity();
    }

    delay.setTime ((float) ms);
    // Repeats and mix are percentages, so 35 is passed as 0.35.
    delay.setFeedback (readValue (values.delayRepeats, 35.0f) * 0.01f);
    delay.setDark (darkToCutoffHz (readValue (values.delayDark, 45.0f)));
    delay.setOffsetMs (readValue (values.delayOffset, 0.0f));
    delay.setMix (readValue (values.delayMix, 0.0f) * 0.01f);
}

void AmpProcessor::applyReverbParameters() noexcept
{
    auto& reverb = guitarReverb;
    // The type is held to 0 to 5 so that an odd stored value still selects one of the six types.
    reverb.setType (std::clamp (roundedValue (values.reverbType, 3), 0, 5));
    reverb.setMix (readValue (values.reverbMix, 30.0f) * 0.01f);
    reverb.setDecay (readValue (values.reverbDecay, 1.0f));
    reverb.setPredelayMs (readValue (values.reverbPredelay, 0.0f));
    reverb.setHighPassHz (readValue (values.reverbHpfHz, 120.0f));
}

float AmpProcessor::parameterDefault (const juce::RangedAudioParameter& parameter) const
{
    return resetDefaultNormalised (parameter, defaultDeviceIndex);
}

} // namespace vantrellamp
