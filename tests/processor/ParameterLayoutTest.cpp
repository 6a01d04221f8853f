/*
 * Checks the parameter layout that makeParameterLayout builds against expected values written out
 * here, so that a changed id, order, range, skew or default shows as a failed test. A LayoutHost
 * wraps a built layout, and the tests read it through the parameter list, the value tree or a
 * lookup by id. The later tests cover what feeds the defaults: a product's hook, the device
 * library on disk and the choice of a default device from a list. Two tests depend on outside
 * state: the hook test fills the shared hookDefaults before it builds a layout and clears it
 * afterwards, and the library test must write its packs and run the scan before it builds one.
 */
#include "captures/DeviceScan.h"
#include "processor/ChoiceLists.h"
#include "processor/ParameterLayout.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/captures/RigFixtures.h"
#include "tests/harness/LayoutHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace vantrellamp;

using qdtest::LayoutHost;

// Names the JUCE parameter class that a row expects; isKind does the translation.
enum class Kind { real, boolean, choice, integer };

// The expected curve of a range, given in one of two ways: as the skew factor itself, or as the
// value that must sit in the middle, from which the test works out the factor. A working skew
// factor is above 0, which leaves 0 free as the marker for the second way.
struct Skew
{
    float factor;  // 0 = centred
    // In real units, and read only when factor is 0.
    float centre;
};

// A factor of 1 keeps the mapping proportional: -50 in -80 to -10 is 30 / 70 = 0.4285714.
constexpr Skew linear { 1.0f, 0.0f };
constexpr Skew fixedSkew (float factor) { return { factor, 0.0f }; }
// The centre must lie strictly between start and end, because the test divides by the logarithm of
// its proportion, which is 0 at the end of the range and has no finite value at the start.
constexpr Skew centredOn (float centre) { return { 0.0f, centre }; }

// What one parameter must look like to a host. Switches are ranges from 0 to 1 in steps of 1, and
// a choice runs from 0 to its number of entries less one, so one set of range fields serves all
// four kinds.
struct Row
{
    int index; // 1-based, as a host counts
    const char* id;
    const char* name;
    Kind kind;
    float start, end, step;
    Skew skew;
    // For a choice this is the index of the entry: 29 for cab_ir.
    float defaultValue;      // real units
    // The same default as a position from 0 to 1, after the skew. It is written out rather than
    // computed, so an error in the range cannot cancel itself out: limiter_ceiling is (-0.3 + 3) /
    // 2.9 = 0.9310345.
    float normalisedDefault;
};

// This product's layout, with an empty device library (device 0, knobs at 0.5, selectors 0).
constexpr Row layoutRows[] = {
    { 1, "tuner_on", "Tuner", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 2, "tuner_mute", "Tuner Mute", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 3, "preamp_on", "Amp", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 4, "reverb_on", "Reverb", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 5, "in_trim", "Input Trim", Kind::real, -24.0f, 24.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 6, "out_trim", "Output Trim", Kind::real, -24.0f, 24.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 7, "limiter_on", "Limiter", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 8, "limiter_ceiling", "Limiter Ceiling", Kind::real, -3.0f, -0.1f, 0.1f, linear, -0.3f, 0.9310345f },
    { 9, "out_boost", "Boost Level", Kind::real, -3.0f, 9.0f, 1.0f, linear, 3.0f, 0.5000000f },
    { 10, "gate_on", "Gate", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 11, "gate_threshold", "Gate Threshold", Kind::real, -80.0f, -10.0f, 1.0f, linear, -50.0f, 0.4285714f },
    { 12, "gate_pos", "Gate Mute At", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 13, "gate_decay", "Gate Decay", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 14, "preamp_eq_mode", "Amp EQ", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 15, "preamp_smooth", "Amp Smooth", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 16, "preamp_sel1", "Amp Select 1", Kind::integer, 0.0f, 15.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 17, "preamp_sel2", "Amp Select 2", Kind::integer, 0.0f, 15.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 18, "preamp_device", "Amp Device", Kind::integer, 0.0f, 127.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 19, "preamp_meas1", "Amp 1", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.5f, 0.5000000f },
    { 20, "preamp_meas2", "Amp 2", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.5f, 0.5000000f },
    { 21, "preamp_meas3", "Amp 3", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.5f, 0.5000000f },
    { 22, "preamp_meas4", "Amp 4", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.5f, 0.5000000f },
    { 23, "preamp_meas5", "Amp 5", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.5f, 0.5000000f },
    { 24, "preamp_meas6", "Amp 6", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.5f, 0.5000000f },
    { 25, "preamp_gain", "Gain", Kind::real, 0.0f, 10.0f, 0.01f, linear, 5.0f, 0.5000000f },
    { 26, "preamp_boost", "Amp Boost", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 27, "preamp_eq_hpf_on", "Amp EQ HPF", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 28, "preamp_eq_hpf_hz", "Amp EQ HPF Freq", Kind::real, 0.0f, 1000.0f, 0.1f, centredOn (80.0f), 80.0f, 0.5000000f },
    { 29, "preamp_eq_hpf_slope", "Amp EQ HPF Slope", Kind::choice, 0.0f, 4.0f, 1.0f, linear, 1.0f, 0.2500000f },
    { 30, "preamp_eq_lpf_on", "Amp EQ LPF", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 31, "preamp_eq_lpf_hz", "Amp EQ LPF Freq", Kind::real, 1200.0f, 20000.0f, 0.1f, centredOn (8000.0f), 10000.0f, 0.5960626f },
    { 32, "preamp_eq_lpf_slope", "Amp EQ LPF Slope", Kind::choice, 0.0f, 4.0f, 1.0f, linear, 1.0f, 0.2500000f },
    { 33, "preamp_eq_lo_db", "Amp EQ Lo", Kind::real, -15.0f, 15.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 34, "preamp_eq_lo_hz", "Amp EQ Lo Freq", Kind::real, 30.0f, 500.0f, 0.1f, centredOn (100.0f), 100.0f, 0.5000000f },
    { 35, "preamp_eq_hi_db", "Amp EQ Hi", Kind::real, -15.0f, 15.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 36, "preamp_eq_hi_hz", "Amp EQ Hi Freq", Kind::real, 1500.0f, 16000.0f, 0.1f, centredOn (6000.0f), 8000.0f, 0.6216936f },
    { 37, "preamp_eq_b1_db", "Amp EQ B1", Kind::real, -15.0f, 15.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 38, "preamp_eq_b1_hz", "Amp EQ B1 Freq", Kind::real, 60.0f, 3000.0f, 0.1f, centredOn (400.0f), 400.0f, 0.5000000f },
    { 39, "preamp_eq_b1_q", "Amp EQ B1 Q", Kind::real, 0.3f, 6.0f, 0.01f, fixedSkew (0.5f), 1.0f, 0.3504383f },
    { 40, "preamp_eq_b2_db", "Amp EQ B2", Kind::real, -15.0f, 15.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 41, "preamp_eq_b2_hz", "Amp EQ B2 Freq", Kind::real, 300.0f, 12000.0f, 0.1f, centredOn (2500.0f), 2500.0f, 0.5000000f },
    { 42, "preamp_eq_b2_q", "Amp EQ B2 Q", Kind::real, 0.3f, 6.0f, 0.01f, fixedSkew (0.5f), 1.0f, 0.3504383f },
    { 43, "preamp_eq_b3_on", "Amp EQ B3", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 44, "preamp_eq_b3_db", "Amp EQ B3", Kind::real, -15.0f, 15.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 45, "preamp_eq_b3_hz", "Amp EQ B3 Freq", Kind::real, 100.0f, 12000.0f, 0.1f, centredOn (3000.0f), 3000.0f, 0.5000000f },
    { 46, "preamp_eq_b3_q", "Amp EQ B3 Q", Kind::real, 1.0f, 18.0f, 0.01f, fixedSkew (0.5f), 8.0f, 0.6416889f },
    { 47, "cab_on", "Cabinet", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 48, "cab_hpf_on", "Cab HPF", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 49, "cab_hpf_hz", "Cab HPF Hz", Kind::real, 0.0f, 1000.0f, 1.0f, fixedSkew (0.5f), 80.0f, 0.2828427f },
    { 50, "cab_hpf_slope", "Cab HPF Slope", Kind::choice, 0.0f, 4.0f, 1.0f, linear, 1.0f, 0.2500000f },
    { 51, "cab_lpf_on", "Cab LPF", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 52, "cab_lpf_hz", "Cab LPF Hz", Kind::real, 1200.0f, 20000.0f, 10.0f, fixedSkew (0.5f), 7000.0f, 0.5554373f },
    { 53, "cab_lpf_slope", "Cab LPF Slope", Kind::choice, 0.0f, 4.0f, 1.0f, linear, 1.0f, 0.2500000f },
    { 54, "cab_trim_on", "Cab Trim", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 55, "cab_trim", "Cab Trim Length", Kind::real, 0.001f, 1.0f, 0.001f, linear, 1.0f, 1.0000000f },
    { 56, "cab_phase", "Cab Phase", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 57, "stereo_mode", "Stereo Mode", Kind::choice, 0.0f, 2.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 58, "pack_level_comp", "Pack Level Comp", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 59, "cab_ir", "Cabinet IR", Kind::choice, 0.0f, 30.0f, 1.0f, linear, 29.0f, 0.9666667f },
    { 60, "delay_on", "Delay", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 61, "delay_sync", "Delay Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 62, "delay_host_tempo", "Delay Follows Host", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 63, "delay_div", "Delay Division", Kind::choice, 0.0f, 12.0f, 1.0f, linear, 5.0f, 0.4166667f },
    { 64, "delay_bpm", "Delay BPM", Kind::real, 40.0f, 240.0f, 0.1f, linear, 120.0f, 0.4000000f },
    { 65, "delay_time_ms", "Delay Time", Kind::real, 20.0f, 2000.0f, 1.0f, fixedSkew (0.5f), 350.0f, 0.4082483f },
    { 66, "delay_repeats", "Delay Repeats", Kind::real, 0.0f, 100.0f, 0.1f, linear, 35.0f, 0.3500000f },
    { 67, "delay_dark", "Delay Dark", Kind::real, 0.0f, 100.0f, 0.1f, linear, 45.0f, 0.4500000f },
    { 68, "delay_offset", "Delay Offset", Kind::real, -30.0f, 30.0f, 0.1f, linear, 0.0f, 0.5000000f },
    { 69, "delay_mix", "Delay Mix", Kind::real, 0.0f, 100.0f, 0.1f, linear, 0.0f, 0.0000000f },
    { 70, "delay_place", "Delay Place", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 71, "reverb_type", "Reverb", Kind::choice, 0.0f, 5.0f, 1.0f, linear, 3.0f, 0.6000000f },
    { 72, "reverb_mix", "Mix", Kind::real, 0.0f, 100.0f, 0.1f, linear, 0.0f, 0.0000000f },
    { 73, "reverb_decay", "Reverb Decay", Kind::real, 0.5f, 2.0f, 0.01f, centredOn (1.0f), 1.0f, 0.5000000f },
    { 74, "reverb_predelay", "Reverb Predelay", Kind::real, 0.0f, 100.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 75, "reverb_hpf_hz", "Reverb HPF Hz", Kind::real, 40.0f, 500.0f, 0.1f, centredOn (120.0f), 120.0f, 0.5000000f },
    { 76, "reverb_place", "Reverb Place", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 77, "underwater_channel", "Channel", Kind::choice, 0.0f, 2.0f, 1.0f, linear, 1.0f, 0.5000000f },
    { 78, "comp_on", "Comp", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 79, "comp", "Comp Mix", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.75f, 0.7500000f },
    { 80, "comp_attack", "Comp Attack", Kind::choice, 0.0f, 2.0f, 1.0f, linear, 1.0f, 0.5000000f },
    { 81, "comp_release", "Comp Release", Kind::choice, 0.0f, 2.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 82, "comp_character", "Comp Character", Kind::choice, 0.0f, 4.0f, 1.0f, linear, 2.0f, 0.5000000f },
    { 83, "comp_threshold", "Comp Threshold", Kind::real, -48.0f, 0.0f, 0.1f, linear, -24.0f, 0.5000000f },
    { 84, "comp_ratio", "Comp Ratio", Kind::real, 1.5f, 10.0f, 0.01f, fixedSkew (0.5f), 4.0f, 0.5423261f },
    { 85, "octave_on", "Octave", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 86, "octave", "Octave Amount", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.0f, 0.0000000f },
    { 87, "octave_tone_hz", "Octave Tone Hz", Kind::real, 30.0f, 2000.0f, 0.1f, centredOn (120.0f), 120.0f, 0.5000000f },
    { 88, "filter_on", "Envelope", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 89, "filter", "Envelope Amount", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.0f, 0.0000000f },
    { 90, "filter_mode", "Envelope Mode", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 91, "filter_direction", "Envelope Direction", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 92, "filter_resonance", "Envelope Resonance", Kind::real, 0.5f, 12.0f, 0.01f, fixedSkew (0.5f), 4.0f, 0.5516773f },
    { 93, "filter_range", "Envelope Range", Kind::choice, 0.0f, 2.0f, 1.0f, linear, 1.0f, 0.5000000f },
    { 94, "filter_keep_lows", "Envelope Keep Lows", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 95, "filter_keep_hz", "Envelope Keep Lows Hz", Kind::real, 80.0f, 300.0f, 1.0f, linear, 150.0f, 0.3181818f },
    { 96, "filter_release_ms", "Envelope Release ms", Kind::real, 5.0f, 2000.0f, 1.0f, fixedSkew (0.4f), 120.0f, 0.3193758f },
    { 97, "chorus_on", "Chorus", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 98, "chorus", "Chorus Amount", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.0f, 0.0000000f },
    { 99, "chorus_rate_hz", "Chorus Rate Hz", Kind::real, 0.05f, 10.0f, 0.01f, fixedSkew (0.4f), 0.7f, 0.3357655f },
    { 100, "chorus_crossover_hz", "Chorus Crossover Hz", Kind::real, 200.0f, 500.0f, 0.1f, centredOn (300.0f), 200.0f, 0.0000000f },
    { 101, "octave_present", "Octave In Strip", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 102, "filter_present", "Envelope In Strip", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 103, "chorus_present", "Chorus In Strip", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 104, "delay_present", "Delay In Strip", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 105, "reverb_present", "Reverb In Strip", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 106, "amp_blend_wet", "Amp Blend", Kind::real, 0.0f, 1.0f, 0.001f, linear, 0.8f, 0.8000000f },
    { 107, "amp_blend_hz", "Amp Blend Hz", Kind::real, 80.0f, 250.0f, 0.1f, centredOn (150.0f), 150.0f, 0.5000000f },
    { 108, "amp_blend_invert", "Amp Blend Invert", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 109, "cab_mix", "Cab Mix", Kind::real, 0.0f, 100.0f, 0.1f, linear, 70.0f, 0.7000000f },
    { 110, "davi_hpf_on", "Davi HPF On", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 111, "davi_hpf", "Davi HPF", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 112, "davi_hpf_hz_4", "Davi HPF 4 Hz", Kind::real, 20.0f, 60.0f, 0.1f, linear, 32.0f, 0.3000000f },
    { 113, "davi_hpf_hz_5", "Davi HPF 5 Hz", Kind::real, 15.0f, 45.0f, 0.1f, linear, 22.0f, 0.2333333f },
    { 114, "davi_lpf_on", "Davi LPF On", Kind::boolean, 0.0f, 1.0f, 1.0f, linear, 1.0f, 1.0000000f },
    { 115, "davi_lpf", "Davi LPF", Kind::choice, 0.0f, 1.0f, 1.0f, linear, 0.0f, 0.0000000f },
    { 116, "davi_lpf_hz_fingers", "Davi LPF Fingers Hz", Kind::real, 2000.0f, 8000.0f, 0.1f, centredOn (4500.0f), 4500.0f, 0.5000000f },
    { 117, "davi_lpf_hz_slap", "Davi LPF Slap Hz", Kind::real, 5000.0f, 16000.0f, 0.1f, centredOn (9500.0f), 9500.0f, 0.5000000f },

};

// Fails the build when a row is added or dropped without a matching change of the count. The test
// below compares the same count with the real layout at run time.
static_assert (std::size (layoutRows) == 117);

// The common base class does not tell what kind a parameter is, so the class itself is probed with
// a cast.
bool isKind (const juce::RangedAudioParameter& p, Kind kind)
{
    // There is no default branch, so a compiler that checks enum switches can point out a new Kind
    // that has no case here.
    switch (kind)
    {
        case Kind::real:    return dynamic_cast<const juce::AudioParameterFloat*> (&p) != nullptr;
        case Kind::boolean: return dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr;
        case Kind::choice:  return dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr;
        case Kind::integer: return dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr;
    }
    // Reached only by a value outside the four enumerators.
    return false;
}

// Compares by position as well as by id, since hosts can address parameters by their place in the
// list. Moving a parameter therefore fails here even when nothing else about it has changed.
TEST (ParameterLayout, EveryParameterMatchesItsRow)
{
    // The rows hold for a library without devices. Once devices have been scanned, the defaults of
    // the amp's device, knobs and selectors follow them, as AmpRowsComeFromTheDeviceLibrary shows.
    LayoutHost host (makeParameterLayout (quillmereDaviProduct, 0));
    const auto& parameters = host.getParameters();
    // Stops the test at once, because with a different count the lookups by position below could
    // set rows against the wrong parameters.
    ASSERT_EQ (parameters.size(), (int) std::size (layoutRows));

    for (const auto& row : layoutRows)
    {
        // Adds the row's number and id to any failure in this pass of the loop; the expectations
        // alone would not tell which row they belong to.
        SCOPED_TRACE (juce::String (row.index) + " " + row.id);
        // Rows count from 1 and the list from 0. The cast is needed because the id and the range
        // belong to the ranged class, not to the plain parameter that the list holds.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[row.index - 1]);
        // Fatal, since the checks that follow dereference the pointer.
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        // The argument is the longest name wanted; 256 is long enough that no name in the table is
        // cut short.
        EXPECT_EQ (p->getName (256), juce::String (row.name));
        EXPECT_TRUE (isKind (*p, row.kind));
        // The layout leaves the unit label empty for all its parameters, whether they are in Hz,
        // dB or ms.
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // With a symmetric skew the curve would run outwards from the middle of the range, and the
        // formula below would no longer describe it.
        EXPECT_FALSE (range.symmetricSkew);

        // Comparing a float exactly is fine here, because centredOn stores a literal 0 and no
        // arithmetic touches it.
        if (row.skew.factor == 0.0f)
        {
            // Solves proportion ^ skew = 0.5 for the skew. For preamp_eq_lpf_hz the centre 8000 in
            // 1200 to 20000 has the proportion 6800 / 18800 = 0.3617, so the skew is about 0.6816.
            // The default of 10000, with the proportion 0.4681, then lands at 0.5961, which is the
            // row's normalised default.
            const auto expected = std::log (0.5f) / std::log ((row.skew.centre - row.start) / (row.end - row.start));
            EXPECT_FLOAT_EQ (range.skew, expected);
            // Checks the same property through the range's own conversion, so the test does not
            // rest on the formula alone.
            EXPECT_NEAR (range.convertTo0to1 (row.skew.centre), 0.5f, 1.0e-6f);
        }
        else
        {
            EXPECT_FLOAT_EQ (range.skew, row.skew.factor);
        }

        // Real values are compared with a tolerance that grows with the range: 0.00001 for a knob
        // from 0 to 1, but 0.188 Hz for a low-pass from 1200 to 20000. Rounding in the position is
        // scaled up by the same span.
        const auto span = row.end - row.start;
        // JUCE gives the default as a position from 0 to 1; the next check takes it back to real
        // units.
        EXPECT_NEAR (p->getDefaultValue(), row.normalisedDefault, 1.0e-5f);
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1.0e-5f * span);
        // The tree's raw value is in real units despite its name, and it is atomic, hence the
        // load. This checks that a fresh tree starts at the default.
        EXPECT_NEAR (host.tree.getRawParameterValue (row.id)->load(), row.defaultValue, 1.0e-5f * span);
    }
}

// One choice list with the entries it must have and the parameters that must offer it.
struct ListCase
{
    const char* name;
    // Points at the list the product code uses, so the comparison is with the live object and not
    // with a copy made here.
    const juce::StringArray* list;
    // The order counts as much as the words.
    std::vector<const char*> entries;
    std::vector<const char*> parameters; // ids whose choices are this list
};

// A choice parameter holds the index of its entry, so inserting or swapping entries would give
// stored values another meaning. The test therefore compares whole lists in order, first the list
// itself and then the choices of each parameter named beside it.
TEST (ChoiceLists, EntriesAndOrder)
{
    // Collected from the table while the test runs, long after static initialisation, so it is
    // complete even if cabIrNames had been filled too early.
    juce::StringArray cabNames;
    for (const auto& row : cabIrTable)
        cabNames.add (row.name);

    // The lists also explain the ranges in layoutRows. Five slopes give 0 to 4, and thirteen note
    // divisions give 0 to 12, where the default of 5 is "1/4". The last list has no parameter, so
    // only its entries are compared.
    const ListCase cases[] = {
        { "gatePosNames", &gatePosNames, { "Start", "End" }, { "gate_pos" } },
        { "gateDecayNames", &gateDecayNames, { "Normal", "Metal" }, { "gate_decay" } },
        { "eqModeNames", &eqModeNames, { "Device Tone", "Universal EQ" }, { "preamp_eq_mode" } },
        { "slopeNames", &slopeNames, { "6", "12", "18", "24", "48" },
          { "preamp_eq_hpf_slope", "preamp_eq_lpf_slope", "cab_hpf_slope", "cab_lpf_slope" } },
        { "stereoModeNames", &stereoModeNames, { "Mono", "Stereo", "Stereo Space" }, { "stereo_mode" } },
        { "noteDivisionNames", &noteDivisionNames,
          { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" },
          { "delay_div" } },
        { "placeNames", &placeNames, { "PRE", "POST" }, { "delay_place", "reverb_place" } },
        { "reverbTypeNames", &reverbTypeNames, { "Ambience", "Room", "Hall", "Plate", "Spring", "Modulated" },
          { "reverb_type" } },
        { "compAttackNames", &compAttackNames, { "Slow", "Med", "Fast" }, { "comp_attack" } },
        { "compReleaseNames", &compReleaseNames, { "Auto", "Fast", "Slow" }, { "comp_release" } },
        { "compCharacterNames", &compCharacterNames, { "Smooth", "Punchy", "Opto", "FET", "Squash" },
          { "comp_character" } },
        { "filterModeNames", &filterModeNames, { "LP", "BP" }, { "filter_mode" } },
        { "filterDirectionNames", &filterDirectionNames, { "Up", "Down" }, { "filter_direction" } },
        { "filterRangeNames", &filterRangeNames, { "Low", "Mid", "High" }, { "filter_range" } },
        { "daviHpfNames", &daviHpfNames, { "5 Str", "4 Str" }, { "davi_hpf" } },
        { "daviLpfNames", &daviLpfNames, { "Fingers", "Slap" }, { "davi_lpf" } },
        { "inputStateNames", &inputStateNames, { "left", "right", "both" }, {} },
    };

    LayoutHost host (makeParameterLayout (quillmereDaviProduct, 0));

    // Gives an empty list when the parameter is not a choice, so a wrong kind shows as a failed
    // comparison instead of a null dereference.
    const auto choicesOf = [&host] (const char* id) {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&host.parameter (id));
        return choice != nullptr ? choice->choices : juce::StringArray();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray expected;
        for (const auto* entry : c.entries)
            expected.add (entry);

        // Checked apart from the parameters, so a failure tells whether the list itself changed or
        // a parameter was given another one.
        EXPECT_EQ (*c.list, expected);
        for (const auto* id : c.parameters)
            EXPECT_EQ (choicesOf (id), expected) << id;
    }

    // Built during static initialisation from the IR table; an empty list would mean the
    // table was not ready yet.
    EXPECT_EQ (cabIrNames.size(), cabIrCount);
    // The size alone would not catch names in another order than the table's, and cab_ir selects
    // an entry by its index.
    EXPECT_EQ (cabIrNames, cabNames);
    EXPECT_EQ (choicesOf ("cab_ir"), cabNames);
    // This list is compared with literals because no named list for it appears in the cases above.
    // The default index 1 is "DIRT", at position 0.5.
    EXPECT_EQ (choicesOf ("underwater_channel"), juce::StringArray ({ "CLEAN", "DIRT", "DRIVE" }));
}

// Code that builds ids from parts relies on the exact spelling, because a tree lookup with an
// unknown id returns null. Both the text and the lookup are checked.
TEST (ChoiceLists, IdBuildersNameLayoutParameters)
{
    struct IdCase { juce::String built; const char* expected; };
    // The band and knob builders take an index from 0 and write a number from 1, so band 2 becomes
    // "b3" and knob 5 becomes "meas6". preampEqId simply puts its prefix before whatever it is
    // given, which is why "b" can be completed by the caller.
    const IdCase cases[] = {
        { preampEqId ("hpf_hz"), "preamp_eq_hpf_hz" },
        { preampEqId ("b") + "3_on", "preamp_eq_b3_on" },
        { preampEqBandDbId (0), "preamp_eq_b1_db" },
        { preampEqBandDbId (2), "preamp_eq_b3_db" },
        { preampMeasId (0), "preamp_meas1" },
        { preampMeasId (5), "preamp_meas6" },
    };

    LayoutHost host (makeParameterLayout (quillmereDaviProduct, 0));
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.built, juce::String (c.expected));
        EXPECT_NE (host.tree.getParameter (c.built), nullptr) << c.expected;
    }
}

// Display names are not unique: "Reverb" is both the switch and the type selector. A parameter
// must therefore be looked up by id, never by name.
TEST (ParameterLayout, SharedDisplayNamesStayDistinct)
{
    LayoutHost host (makeParameterLayout (quillmereDaviProduct, 0));

    // Compares addresses, which proves that the two ids lead to two separate parameters.
    EXPECT_NE (&host.parameter ("reverb_on"), &host.parameter ("reverb_type"));
    EXPECT_EQ (host.parameter ("reverb_on").getName (64), host.parameter ("reverb_type").getName (64));
    EXPECT_EQ (host.tree.getParameter ("drive_gain"), nullptr);
    // The text is the entry at the default index 1, not the index itself.
    EXPECT_EQ (host.parameter ("preamp_eq_hpf_slope").getCurrentValueAsText(), "12");
}

//==============================================================================
// A product of the other chain kind, with hooks that the tests fill in.
LayoutDefaults hookDefaults;

// Hands the values a test left in hookDefaults to the layout. They travel through a shared object
// because the hook receives nothing of the test's own. The whole struct is replaced, so a field
// the test did not set arrives with its initial value.
void copyHookDefaults (const Product&, LayoutDefaults& defaults, int)
{
    defaults = hookDefaults;
}

// With chainKind 0 the layout ends at "Reverb Place", its 76th parameter, where the rows of
// quillmereDaviProduct go on to 117. Fields not named here keep the initial values of Product, and
// a null hook is allowed.
Product guitarProduct (Product::FillDefaultsHook fill)
{
    // The real code, so that no device folder of a made-up product is ever created.
    return Product { .code = "QuillmereDavi", .fillDefaults = fill, .chainKind = 0 };
}

// With no hook, the defaults are the initial ones of LayoutDefaults, while the second argument of
// makeParameterLayout becomes the default of stereo_mode.
TEST (ParameterLayout, WithoutHooksUsesInitialDefaultsAndStereoDefault)
{
    const auto product = guitarProduct (nullptr);
    LayoutHost host (makeParameterLayout (product, 2));

    EXPECT_EQ (host.getParameters().size(), 76);
    EXPECT_EQ (host.getParameters().getLast()->getName (64), "Reverb Place");
    // The compressor belongs to the other chain, so its id must be absent rather than present and
    // unused.
    EXPECT_EQ (host.tree.getParameter ("comp"), nullptr);

    EXPECT_FLOAT_EQ (host.defaultOf ("stereo_mode"), 2.0f);
    // This differs from the bass product, whose row starts the same parameter at 0.
    EXPECT_FLOAT_EQ (host.defaultOf ("reverb_mix"), 30.0f);
    EXPECT_FLOAT_EQ (host.defaultOf ("reverb_type"), 3.0f);
    EXPECT_FLOAT_EQ (host.defaultOf ("reverb_on"), 1.0f);
    EXPECT_FLOAT_EQ (host.defaultOf ("delay_on"), 1.0f);
    // Needs a tolerance because the value passes through a skewed range, where powers and
    // logarithms round.
    EXPECT_NEAR (host.defaultOf ("preamp_eq_b1_hz"), 400.0f, 0.01f);
    EXPECT_FLOAT_EQ (host.defaultOf ("out_boost"), 3.0f);
}

// The values set here differ from the initial ones, so a field that is not carried over shows up.
TEST (ParameterLayout, HookDefaultsReachTheCommonSetButNotStereoMode)
{
    // Starts from initial values whatever ran before, since the object is shared by the whole
    // process.
    hookDefaults = {};
    // Set against the argument 0 below, which must win.
    hookDefaults.stereoMode = 1;
    hookDefaults.reverbType = "Cathedral"; // not a reverb type
    hookDefaults.reverbMix = 12.5f;
    hookDefaults.delayMix = 40.0f;
    hookDefaults.reverbOn = false;
    hookDefaults.delayOn = false;
    hookDefaults.bandOneHz = 250.0f;
    hookDefaults.outBoost = -2.0f;

    const auto product = guitarProduct (&copyHookDefaults);
    LayoutHost host (makeParameterLayout (product, 0));

    EXPECT_FLOAT_EQ (host.defaultOf ("stereo_mode"), 0.0f);
    // A type name that is not in the list falls back to index 0, "Ambience", and not to the 3 that
    // a layout without a hook gets.
    EXPECT_FLOAT_EQ (host.defaultOf ("reverb_type"), 0.0f);
    EXPECT_NEAR (host.defaultOf ("reverb_mix"), 12.5f, 1.0e-3f);
    EXPECT_NEAR (host.defaultOf ("delay_mix"), 40.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (host.defaultOf ("reverb_on"), 0.0f);
    EXPECT_FLOAT_EQ (host.defaultOf ("delay_on"), 0.0f);
    EXPECT_NEAR (host.defaultOf ("preamp_eq_b1_hz"), 250.0f, 0.01f);
    EXPECT_FLOAT_EQ (host.defaultOf ("out_boost"), -2.0f);

    // Clears the shared object, so that a later use of the hook does not pick up these values.
    hookDefaults = {};
}

//==============================================================================
// The amp rows of the layout over a library on disk: the process's own home holds a user
// devices folder and an empty factory folder, so the machine's own never count.
TEST (ParameterLayout, AmpRowsComeFromTheDeviceLibrary)
{
    const auto candidates = factoryFolderCandidates ("QuillmereDavi");
    // The harness's home of this process (on Windows it holds the known folders too).
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    // The folder is created only when it lies inside this process's home, so the test never writes
    // to a real factory location.
    if (! candidates.isEmpty() && candidates.getFirst().isAChildOf (home))
    {
        ASSERT_TRUE (candidates.getFirst().createDirectory());
    }

    const auto devices = device::devicesFolder ("QuillmereDavi");
    // Fatal for the same reason: the files below must not land in a user's own devices folder.
    ASSERT_TRUE (devices.isAChildOf (home));
    // Takes index 0, so that the 1 and 2 expected below cannot be confused with the index used
    // when nothing matches.
    fixtures::writeText (devices.getChildFile ("Alpha.nam"), fixtures::namText (""));
    // The tone default "0" comes out as knob position 0.0, and the "10" of the next pack as 1.0.
    // Both differ from the initial 0.5, so the first knob tells which pack was read.
    fixtures::writeZipPack (devices.getChildFile ("Brackenfold Crunch 88.vantrellrig.zip"),
                            { .rigId = "crunch", .name = "Crunch", .toneDefault = "0" });
    fixtures::writeZipPack (devices.getChildFile ("Dirt.vantrellrig.zip"),
                            { .rigId = "dirt", .name = "vadadu-bass-dirt-e9d4", .toneDefault = "10" });
    // The layout takes the user devices the process knows, as its shared scan has found them.
    device::scanUserDevicesNow (devices);

    // The expected device index and first knob position for a product, both in real units.
    struct Case { const char* name; const Product* product; float device; float meas1; };
    const auto guitar = guitarProduct (nullptr);
    const Case cases[] = {
        // The preferred alias picks the device and, on the bass chain, its knob positions.
        { "by_alias", &quillmereDaviProduct, 2.0f, 1.0f },
        // Without a preferred device the device named by default is taken.
        { "by_name", &guitar, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayoutHost host (makeParameterLayout (*c.product, 0));
        EXPECT_FLOAT_EQ (host.defaultOf ("preamp_device"), c.device);
        EXPECT_NEAR (host.defaultOf ("preamp_meas1"), c.meas1, 1.0e-6f);
        // Only the first knob follows the pack's tone default; the second keeps its initial
        // position.
        EXPECT_NEAR (host.defaultOf ("preamp_meas2"), 0.5f, 1.0e-6f);
        // The switches always come from the named device: its boost defaults to "Off".
        EXPECT_FLOAT_EQ (host.defaultOf ("preamp_sel1"), 1.0f);
        EXPECT_FLOAT_EQ (host.defaultOf ("preamp_sel2"), 0.0f);
    }
}

//==============================================================================
TEST (ResetDefaults, DifferFromLayoutDefaultsForFiveIds)
{
    // A guitar layout whose stereo default is 2, so that the reset to 0 shows.
    const auto product = guitarProduct (nullptr);
    LayoutHost guitar (makeParameterLayout (product, 2));
    LayoutHost bass (makeParameterLayout (quillmereDaviProduct, 0));

    // The host is part of each case because the stereo default needs the guitar layout and the
    // other ids need the bass one. The expected value is a position from 0 to 1.
    struct ResetCase { LayoutHost* host; const char* id; int deviceIndex; float expected; };
    // In real units, 0.3 is a reverb mix of 30, where the bass layout itself starts at 0, and 0.6
    // is type 3 of 0 to 5, "Plate". The device index passed in becomes the reset value of
    // preamp_device alone: 5 gives 5 / 127, 500 is held at 127 and -3 at 0.
    const ResetCase cases[] = {
        { &guitar, "stereo_mode", 0, 0.0f },
        { &bass, "reverb_mix", 0, 0.3f },
        { &bass, "reverb_type", 0, 0.6f },
        { &bass, "delay_mix", 0, 0.0f },
        { &bass, "preamp_device", 5, 5.0f / 127.0f },
        { &bass, "preamp_device", 500, 1.0f },  // snapped into the range
        { &bass, "preamp_device", -3, 0.0f },
        { &bass, "comp", 5, 0.75f },            // any other id: its own default
        { &bass, "amp_blend_wet", 5, 0.8f },
        { &bass, "preamp_eq_lpf_hz", 5, 0.5960626f },
    };

    for (const auto& c : cases)
    {
        // The device index is part of the trace because three cases share the id preamp_device.
        SCOPED_TRACE (juce::String (c.id) + " device " + juce::String (c.deviceIndex));
        EXPECT_NEAR (resetDefaultNormalised (c.host->parameter (c.id), c.deviceIndex), c.expected, 1.0e-6f);
    }
}

//==============================================================================
// Device k of the fixture carries the rig id "k"; its knobs sit at (k + 1) / 10 and its
// switches at k and k + 10, so every result says which device it came from.
device::ControlDefaults fixturePositions (const Device& device)
{
    // The rig id is the device's place in the list, as fixtureDevices writes it. Device 1 thus
    // gets knobs at 0.2 and switches 1 and 11.
    const auto k = device.rigId.getIntValue();
    device::ControlDefaults result;
    result.tone.fill ((float) (k + 1) / 10.0f);
    // The second switch is offset by 10 so that device 0 gives { 0, 10 }, which differs from the
    // initial { 0, 0 }.
    result.switchIndex = { k, k + 10 };
    return result;
}

// A small list with the awkward cases built in: devices 1 and 3 share a name, devices 4 and 5
// share an alias, and device 2 has an alias but no name.
DeviceList fixtureDevices()
{
    const std::pair<const char*, const char*> rows[] = {
        { "Clean", "" },
        { "Brackenfold Crunch 88", "" },
        { "", "old-bare" },
        { "Brackenfold Crunch 88", "" },
        { "Dirt", "vadadu-bass-dirt-e9d4" },
        { "Dirt Again", "vadadu-bass-dirt-e9d4" },
    };
    DeviceList list;
    for (const auto& [name, alias] : rows)
    {
        Device device;
        device.name = name;
        device.alias = alias;
        // Read before the device is added, so the size equals the index it is about to take.
        device.rigId = juce::String (list.size());
        list.add (device);
    }
    return list;
}

// The inputs of one call to defaultDeviceIn and the devices its three results must come from.
struct DeviceCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    const char* defaultName;
    // Null means that no alias is preferred.
    const char* preferred;
    // Chooses whether the knob positions are taken from the device that was picked instead of the
    // named one.
    bool reload;
    int index;
    int positionsFrom; // -1: the initial 0.5
    int switchesFrom;  // -1: the initial 0
};

// The rules behind the numbers: a preferred alias that is found sets the index, otherwise the
// default name does, otherwise it is 0. Switches follow the named device alone. Knobs follow it
// too, unless reload is set; then they follow the index, even when that is 0 because nothing
// matched. In "both" the index is 4 with knobs and switches from 1, and "both_reload" moves just
// the knobs to 4. Among equal names or aliases the first one counts.
constexpr DeviceCase deviceCases[] = {
    { "neither", "Nope", nullptr, false, 0, -1, -1 },
    { "neither_reload", "Nope", "no-such-alias", true, 0, 0, -1 },
    { "first_name_wins", "Brackenfold Crunch 88", nullptr, false, 1, 1, 1 },
    { "name_is_case_sensitive", "soldano x88-ir crunch", nullptr, false, 0, -1, -1 },
    { "alias_is_the_label_without_a_name", "old-bare", nullptr, true, 2, 2, 2 },
    { "alias", "Nope", "old-bare", false, 2, -1, -1 },
    { "alias_reload", "Nope", "old-bare", true, 2, 2, -1 },
    { "alias_behind_a_name_is_not_the_label", "vadadu-bass-dirt-e9d4", nullptr, false, 0, -1, -1 },
    { "both", "Brackenfold Crunch 88", "vadadu-bass-dirt-e9d4", false, 4, 1, 1 },
    { "both_reload", "Brackenfold Crunch 88", "vadadu-bass-dirt-e9d4", true, 4, 4, 1 },
};

// Holds no state; it exists so that each row of deviceCases runs and is reported as a test of its
// own.
class DefaultDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P (DefaultDeviceTest, PicksIndexPositionsAndSwitches)
{
    const auto& c = GetParam();
    // The callback stands in for reading a device's controls, so no files are needed and each
    // value can be traced to its device.
    const auto result = defaultDeviceIn (fixtureDevices(), c.defaultName, c.preferred, c.reload, &fixturePositions);

    // Repeats the arithmetic of fixturePositions, and the two must change together. A
    // positionsFrom of 2 expects 0.3, and -1 expects the initial 0.5.
    const auto knob = c.positionsFrom < 0 ? 0.5f : (float) (c.positionsFrom + 1) / 10.0f;
    const std::array<int, 2> switches { c.switchesFrom < 0 ? 0 : c.switchesFrom,
                                        c.switchesFrom < 0 ? 0 : c.switchesFrom + 10 };

    EXPECT_EQ (result.index, c.index);
    for (auto position : result.positions)
        EXPECT_FLOAT_EQ (position, knob);
    EXPECT_EQ (result.switchDefaults, switches);
}

// The last argument names each test after its case, where the framework would otherwise use a
// number.
INSTANTIATE_TEST_SUITE_P (Cases, DefaultDeviceTest, ::testing::ValuesIn (deviceCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// The case "neither_reload" reads its knobs from device 0 when nothing matches. An empty list has
// no device 0, so here the index stays 0 and the callback's values must not appear.
TEST (DefaultDevice, EmptyListKeepsInitialValuesEvenWhenReloading)
{
    const auto result = defaultDeviceIn ({}, "Brackenfold Crunch 88", "vadadu-bass-dirt-e9d4", true, &fixturePositions);

    EXPECT_EQ (result.index, 0);
    for (auto position : result.positions)
        EXPECT_FLOAT_EQ (position, 0.5f);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // template brackets.
    EXPECT_EQ (result.switchDefaults, (std::array<int, 2> { 0, 0 }));
}
} // namespace
