/*
 * Declares the plug-in's parameters with their ranges and defaults, and keeps their live values
 * finite. makeParameterLayout lets the product adjust the defaults, adds the common parameters and
 * then the product's own; the default amp device found in the device library supplies the device,
 * select and knob defaults. Once the parameter tree exists, buildParameterWatches pairs each of
 * its raw values with a fallback, and repairParameters goes over those pairs to replace infinities
 * and NaNs. Ids tie these parts together, so a renamed parameter must be followed through all of
 * them.
 */
#include "processor/ParameterLayout.h"

#include "processor/ChoiceLists.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace vantrellamp
{
namespace
{
// JUCE's version hint, part of each ParameterID made here; Audio Unit builds use it when ordering
// parameters.
constexpr int parameterVersion = 1;

// Puts the value c at the middle of the normalised range. Single precision on purpose:
// the saved normalised values of existing sessions were made with this rounding.
float centredSkew (float start, float end, float centre)
{
    // JUCE raises the linear proportion to the power of the skew. For 0 to 1000 centred on 80 the
    // proportion is 0.08 and the skew about 0.274, and 0.08 to that power is 0.5. The centre must
    // lie strictly between start and end, or the inner logarithm has no usable value.
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

juce::ParameterID idOf (const juce::String& id)
{
    return juce::ParameterID { id, parameterVersion };
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const juce::String& id, const juce::String& name,
                                                           float start, float end, float step, float skew,
                                                           float defaultValue)
{
    // A skew of 1 is linear; below 1 the low end gets more of the knob's travel. With 0.5 the
    // middle of the knob lies a quarter of the way up the range: for 20 to 2000 that is 515.
    return std::make_unique<juce::AudioParameterFloat> (idOf (id), name,
                                                        juce::NormalisableRange<float> (start, end, step, skew),
                                                        defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> linearParameter (const juce::String& id, const juce::String& name,
                                                            float start, float end, float step, float defaultValue)
{
    return floatParameter (id, name, start, end, step, 1.0f, defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> centredParameter (const juce::String& id, const juce::String& name,
                                                             float start, float end, float step, float centre,
                                                             float defaultValue)
{
    return floatParameter (id, name, start, end, step, centredSkew (start, end, centre), defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> boolParameter (const juce::String& id, const juce::String& name,
                                                         bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParameter (const juce::String& id, const juce::String& name,
                                                             const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterInt> intParameter (const juce::String& id, const juce::String& name,
                                                       int minimum, int maximum, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt> (idOf (id), name, minimum, maximum, defaultValue);
}

int indexIn (const juce::StringArray& list, const char* text)
{
    // No text and unknown text both give entry 0, so the result is a valid index for any non-empty
    // list.
    if (text == nullptr)
        return 0;

    return juce::jmax (0, list.indexOf (juce::String (text)));
}

bool isNonFinite (float value) noexcept
{
    // A bit test, so that no optimisation of floating-point classification can remove it.
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    // Infinities and NaNs are the floats whose exponent bits are all set. 1.0f is 0x3f800000,
    // which leaves 0x3f800000 after the mask and so counts as finite.
    return (std::bit_cast<std::uint32_t> (value) & exponentBits) == exponentBits;
}

bool keepsLastGoodValue (const juce::String& id)
{
    // Whole ids are compared, so "comp" matches but "comp_on" does not. These parameters return to
    // their last finite value; the others return to their default.
    return id == "octave" || id == "filter" || id == "chorus" || id == "comp" || id == "comp_threshold"
           || id == "comp_ratio";
}
} // namespace

//==============================================================================
ParameterLayout makeParameterLayout (const Product& product, int stereoDefault)
{
    LayoutDefaults defaults;

    if (product.fillDefaults != nullptr)
        product.fillDefaults (product, defaults, stereoDefault);

    // Set after the product's hook, so whatever the hook wrote to these two fields is replaced.
    defaults.stereoMode = stereoDefault;
    defaults.daviChain = product.isBassChain();

    ParameterLayout layout;
    // Added before the product's own parameters, so the common ones hold the same positions in the
    // list for every product.
    addCommonParameters (layout, juce::String (product.code), defaults);

    if (product.addParameters != nullptr)
        product.addParameters (product, layout);

    return layout;
}

void addCommonParameters (ParameterLayout& layout, const juce::String& productCode, const LayoutDefaults& defaults)
{
    // daviChain goes in as reloadPositions: on that chain the knob defaults come from the device
    // that wins the index, otherwise from the one that carries the default name.
    const auto device = defaultDevice (productCode, defaultDeviceName, defaults.preferredDevice, defaults.daviChain);

    const juce::String prefix ("preamp");
    const juce::String label ("Amp");

    // Hosts keep automation as normalised values, so a changed range changes what old automation
    // means. On the input trim 0.75 is 12 dB; with a range of -12 to 12 it would become 6 dB.
    layout.add (boolParameter ("tuner_on", "Tuner", true),
                boolParameter ("tuner_mute", "Tuner Mute", false),
                boolParameter (prefix + "_on", label, true),
                boolParameter ("reverb_on", "Reverb", defaults.reverbOn),
                linearParameter ("in_trim", "Input Trim", -24.0f, 24.0f, 0.1f, 0.0f),
                linearParameter ("out_trim", "Output Trim", -24.0f, 24.0f, 0.1f, 0.0f),
                boolParameter ("limiter_on", "Limiter", true),
                linearParameter ("limiter_ceiling", "Limiter Ceiling", -3.0f, -0.1f, 0.1f, -0.3f),
                linearParameter ("out_boost", "Boost Level", -3.0f, 9.0f, 1.0f, defaults.outBoost),
                boolParameter ("gate_on", "Gate", false),
                linearParameter ("gate_threshold", "Gate Threshold", -80.0f, -10.0f, 1.0f, -50.0f),
                choiceParameter ("gate_pos", "Gate Mute At", gatePosNames, 1),
                choiceParameter ("gate_decay", "Gate Decay", gateDecayNames, 0));

    // The amp stage.
    layout.add (choiceParameter (prefix + "_eq_mode", label + " EQ", eqModeNames, 0),
                // On, as the drive knob turns smoothly unless "drive_steps" says otherwise: a new
                // instance's editor then finds nothing to bring in line.
                boolParameter (prefix + "_smooth", label + " Smooth", true));

    // Makes "preamp_sel1" and "preamp_sel2", each a position from 0 to 15 that starts where the
    // default device has its switch.
    for (int n = 0; n < 2; ++n)
        layout.add (intParameter (prefix + "_sel" + juce::String (n + 1), label + " Select " + juce::String (n + 1),
                                  0, 15, device.switchDefaults[(std::size_t) n]));

    // The value is a position in the device library's list. The range is fixed at 127 and does not
    // follow the number of devices, so index 12 normalises to 12/127 whatever is installed.
    layout.add (intParameter (prefix + "_device", label + " Device", 0, 127, device.index));

    for (int n = 0; n < 6; ++n)
        layout.add (linearParameter (preampMeasId (n), label + " " + juce::String (n + 1), 0.0f, 1.0f, 0.001f,
                                     device.positions[(std::size_t) n]));

    layout.add (linearParameter (prefix + "_gain", "Gain", 0.0f, 10.0f, 0.01f, 5.0f),
                boolParameter (prefix + "_boost", label + " Boost", false));

    // The amp EQ after the captures.
    const auto eqId = [] (const char* suffix) { return preampEqId (suffix); };
    const auto eqName = [&label] (const char* suffix) { return label + " EQ " + suffix; };

    // Where centre and default agree, as with the 80 Hz high-pass, the knob starts in the middle.
    // The low-pass is centred on 8000 but starts at 10000, about 0.60 of the way round. Slope
    // index 1 is 12 dB per octave.
    layout.add (boolParameter (eqId ("hpf_on"), eqName ("HPF"), false),
                centredParameter (eqId ("hpf_hz"), eqName ("HPF Freq"), 0.0f, 1000.0f, 0.1f, 80.0f, 80.0f),
                choiceParameter (eqId ("hpf_slope"), eqName ("HPF Slope"), slopeNames, 1),
                boolParameter (eqId ("lpf_on"), eqName ("LPF"), false),
                centredParameter (eqId ("lpf_hz"), eqName ("LPF Freq"), 1200.0f, 20000.0f, 0.1f, 8000.0f, 10000.0f),
                choiceParameter (eqId ("lpf_slope"), eqName ("LPF Slope"), slopeNames, 1),
                linearParameter (eqId ("lo_db"), eqName ("Lo"), -15.0f, 15.0f, 0.1f, 0.0f),
                centredParameter (eqId ("lo_hz"), eqName ("Lo Freq"), 30.0f, 500.0f, 0.1f, 100.0f, 100.0f),
                linearParameter (eqId ("hi_db"), eqName ("Hi"), -15.0f, 15.0f, 0.1f, 0.0f),
                centredParameter (eqId ("hi_hz"), eqName ("Hi Freq"), 1500.0f, 16000.0f, 0.1f, 6000.0f, 8000.0f));

    // The ids below are joined by hand, and "preamp_eq_b" with "1_db" must give the same text as
    // preampEqBandDbId (0).
    const auto band = preampEqId ("b");

    // Only the default of band one's frequency depends on the product. Its centre stays at 400, so
    // the same normalised value means the same frequency in every product. Band three differs from
    // the other two: it has its own switch, and its Q runs from 1 to 18.
    layout.add (linearParameter (band + "1_db", eqName ("B1"), -15.0f, 15.0f, 0.1f, 0.0f),
                centredParameter (band + "1_hz", eqName ("B1 Freq"), 60.0f, 3000.0f, 0.1f, 400.0f, defaults.bandOneHz),
                floatParameter (band + "1_q", eqName ("B1 Q"), 0.3f, 6.0f, 0.01f, 0.5f, 1.0f),
                linearParameter (band + "2_db", eqName ("B2"), -15.0f, 15.0f, 0.1f, 0.0f),
                centredParameter (band + "2_hz", eqName ("B2 Freq"), 300.0f, 12000.0f, 0.1f, 2500.0f, 2500.0f),
                floatParameter (band + "2_q", eqName ("B2 Q"), 0.3f, 6.0f, 0.01f, 0.5f, 1.0f),
                boolParameter (band + "3_on", eqName ("B3"), false),
                linearParameter (band + "3_db", eqName ("B3"), -15.0f, 15.0f, 0.1f, 0.0f),
                centredParameter (band + "3_hz", eqName ("B3 Freq"), 100.0f, 12000.0f, 0.1f, 3000.0f, 3000.0f),
                floatParameter (band + "3_q", eqName ("B3 Q"), 1.0f, 18.0f, 0.01f, 0.5f, 8.0f));

    // The cabinet and the output format.
    layout.add (boolParameter ("cab_on", "Cabinet", true),
                boolParameter ("cab_hpf_on", "Cab HPF", false),
                floatParameter ("cab_hpf_hz", "Cab HPF Hz", 0.0f, 1000.0f, 1.0f, 0.5f, 80.0f),
                choiceParameter ("cab_hpf_slope", "Cab HPF Slope", slopeNames, 1),
                boolParameter ("cab_lpf_on", "Cab LPF", false),
                floatParameter ("cab_lpf_hz", "Cab LPF Hz", 1200.0f, 20000.0f, 10.0f, 0.5f, 7000.0f),
                choiceParameter ("cab_lpf_slope", "Cab LPF Slope", slopeNames, 1),
                boolParameter ("cab_trim_on", "Cab Trim", false),
                linearParameter ("cab_trim", "Cab Trim Length", 0.001f, 1.0f, 0.001f, 1.0f),
                boolParameter ("cab_phase", "Cab Phase", false),
                choiceParameter ("stereo_mode", "Stereo Mode", stereoModeNames, defaults.stereoMode),
                boolParameter ("pack_level_comp", "Pack Level Comp", true),
                choiceParameter ("cab_ir", "Cabinet IR", cabIrNames, 29));

    // Division 5 is "1/4" and place 0 is "PRE". The free time of 350 ms and the tempo of 120 are
    // separate parameters, so each keeps its value when synchronisation is switched.
    layout.add (boolParameter ("delay_on", "Delay", defaults.delayOn),
                boolParameter ("delay_sync", "Delay Sync", true),
                boolParameter ("delay_host_tempo", "Delay Follows Host", true),
                choiceParameter ("delay_div", "Delay Division", noteDivisionNames, 5),
                linearParameter ("delay_bpm", "Delay BPM", 40.0f, 240.0f, 0.1f, 120.0f),
                floatParameter ("delay_time_ms", "Delay Time", 20.0f, 2000.0f, 1.0f, 0.5f, 350.0f),
                linearParameter ("delay_repeats", "Delay Repeats", 0.0f, 100.0f, 0.1f, 35.0f),
                linearParameter ("delay_dark", "Delay Dark", 0.0f, 100.0f, 0.1f, 45.0f),
                linearParameter ("delay_offset", "Delay Offset", -30.0f, 30.0f, 0.1f, 0.0f),
                linearParameter ("delay_mix", "Delay Mix", 0.0f, 100.0f, 0.1f, defaults.delayMix),
                choiceParameter ("delay_place", "Delay Place", placeNames, 0));

    // The type is found by its text: "Plate" gives index 3, and a name missing from the list gives
    // index 0, "Ambience".
    layout.add (choiceParameter ("reverb_type", "Reverb", reverbTypeNames, indexIn (reverbTypeNames, defaults.reverbType)),
                linearParameter ("reverb_mix", "Mix", 0.0f, 100.0f, 0.1f, defaults.reverbMix),
                centredParameter ("reverb_decay", "Reverb Decay", 0.5f, 2.0f, 0.01f, 1.0f, 1.0f),
                linearParameter ("reverb_predelay", "Reverb Predelay", 0.0f, 100.0f, 1.0f, 0.0f),
                centredParameter ("reverb_hpf_hz", "Reverb HPF Hz", 40.0f, 500.0f, 0.1f, 120.0f, 120.0f),
                choiceParameter ("reverb_place", "Reverb Place", placeNames, 0));
}

void addCompressorParameters (ParameterLayout& layout, int characterDefault, float mixDefault, bool onDefault)
{
    // The id "comp" is the mix, not a switch; "comp_on" is the switch. Attack starts at "Med" and
    // release at "Auto". characterDefault goes to the choice parameter unchecked, so it must be an
    // index into compCharacterNames.
    layout.add (boolParameter ("comp_on", "Comp", onDefault),
                linearParameter ("comp", "Comp Mix", 0.0f, 1.0f, 0.001f, mixDefault),
                choiceParameter ("comp_attack", "Comp Attack", compAttackNames, 1),
                choiceParameter ("comp_release", "Comp Release", compReleaseNames, 0),
                choiceParameter ("comp_character", "Comp Character", compCharacterNames, characterDefault),
                linearParameter ("comp_threshold", "Comp Threshold", -48.0f, 0.0f, 0.1f, -24.0f),
                floatParameter ("comp_ratio", "Comp Ratio", 1.5f, 10.0f, 0.01f, 0.5f, 4.0f));
}

void addDaviParameters (ParameterLayout& layout, const LayoutDefaults& defaults)
{
    // Looks up "Opto", index 2 at present, by its spelling. Renaming that entry would make the
    // lookup give -1. The product's addParameters hook is not handed the defaults that
    // makeParameterLayout filled in, so a hook calling this function has to bring its own.
    addCompressorParameters (layout, compCharacterNames.indexOf ("Opto"), defaults.compMix, defaults.compOn);

    // "octave", like "filter" and "chorus" below, is an amount, and keepsLastGoodValue names these
    // exact ids.
    layout.add (boolParameter ("octave_on", "Octave", true),
                linearParameter ("octave", "Octave Amount", 0.0f, 1.0f, 0.001f, 0.0f),
                centredParameter ("octave_tone_hz", "Octave Tone Hz", 30.0f, 2000.0f, 0.1f, 120.0f, 120.0f));

    // The release uses a skew of 0.4, which puts about 358 ms at the middle of its 5 to 2000
    // range; the default of 120 ms lies below that.
    layout.add (boolParameter ("filter_on", "Envelope", true),
                linearParameter ("filter", "Envelope Amount", 0.0f, 1.0f, 0.001f, 0.0f),
                choiceParameter ("filter_mode", "Envelope Mode", filterModeNames, 0),
                choiceParameter ("filter_direction", "Envelope Direction", filterDirectionNames, 0),
                floatParameter ("filter_resonance", "Envelope Resonance", 0.5f, 12.0f, 0.01f, 0.5f, 4.0f),
                choiceParameter ("filter_range", "Envelope Range", filterRangeNames, 1),
                boolParameter ("filter_keep_lows", "Envelope Keep Lows", true),
                linearParameter ("filter_keep_hz", "Envelope Keep Lows Hz", 80.0f, 300.0f, 1.0f, 150.0f),
                floatParameter ("filter_release_ms", "Envelope Release ms", 5.0f, 2000.0f, 1.0f, 0.4f, 120.0f));

    // The crossover starts at the bottom of its range, 200 Hz, although 300 Hz is the middle of
    // the knob.
    layout.add (boolParameter ("chorus_on", "Chorus", true),
                linearParameter ("chorus", "Chorus Amount", 0.0f, 1.0f, 0.001f, 0.0f),
                floatParameter ("chorus_rate_hz", "Chorus Rate Hz", 0.05f, 10.0f, 0.01f, 0.4f, 0.7f),
                centredParameter ("chorus_crossover_hz", "Chorus Crossover Hz", 200.0f, 500.0f, 0.1f, 300.0f, 200.0f));

    // Which effects the strip carries.
    layout.add (boolParameter ("octave_present", "Octave In Strip", true),
                boolParameter ("filter_present", "Envelope In Strip", defaults.filterPresent),
                boolParameter ("chorus_present", "Chorus In Strip", true),
                boolParameter ("delay_present", "Delay In Strip", false),
                boolParameter ("reverb_present", "Reverb In Strip", defaults.reverbPresent));

    // The two mixes have different units: the amp blend runs from 0 to 1, the cabinet mix from 0
    // to 100, so half is 0.5 for one and 50 for the other.
    layout.add (linearParameter ("amp_blend_wet", "Amp Blend", 0.0f, 1.0f, 0.001f, defaults.ampBlend),
                centredParameter ("amp_blend_hz", "Amp Blend Hz", 80.0f, 250.0f, 0.1f, 150.0f, 150.0f),
                boolParameter ("amp_blend_invert", "Amp Blend Invert", false),
                linearParameter ("cab_mix", "Cab Mix", 0.0f, 100.0f, 0.1f, 70.0f));

    // Each choice has its own frequency parameter, so switching between them loses neither
    // setting. The choice list puts "5 Str" first while the 4-string frequency is added first; the
    // default index 0 therefore belongs with "davi_hpf_hz_5" at 22 Hz.
    layout.add (boolParameter ("davi_hpf_on", "Davi HPF On", true),
                choiceParameter ("davi_hpf", "Davi HPF", daviHpfNames, 0),
                linearParameter ("davi_hpf_hz_4", "Davi HPF 4 Hz", 20.0f, 60.0f, 0.1f, 32.0f),
                linearParameter ("davi_hpf_hz_5", "Davi HPF 5 Hz", 15.0f, 45.0f, 0.1f, 22.0f),
                boolParameter ("davi_lpf_on", "Davi LPF On", defaults.daviLpfOn),
                choiceParameter ("davi_lpf", "Davi LPF", daviLpfNames, 0),
                centredParameter ("davi_lpf_hz_fingers", "Davi LPF Fingers Hz", 2000.0f, 8000.0f, 0.1f, 4500.0f, 4500.0f),
                centredParameter ("davi_lpf_hz_slap", "Davi LPF Slap Hz", 5000.0f, 16000.0f, 0.1f, 9500.0f, 9500.0f));
}

//==============================================================================
DefaultDevice defaultDeviceIn (const DeviceList& devices, const juce::String& defaultName,
                               const char* preferredName, bool reloadPositions,
                               ControlPositionsSource positionsOf)
{
    // Both searches run in one pass, and the first match of each counts. With the named device at
    // 3 and the preferred one at 7, the index is 7 and the switch defaults are those of device 3;
    // the knob positions are also from 3, or from 7 when reloadPositions is set.
    DefaultDevice result;
    int nameMatch = -1;
    int aliasMatch = -1;

    const auto take = [&result, positionsOf] (const Device& device) {
        const auto defaults = positionsOf (device);
        result.positions = defaults.tone;
        result.switchDefaults = defaults.switchIndex;
    };

    for (int i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices.getReference (i);

        if (preferredName != nullptr && aliasMatch < 0 && device.alias == juce::String (preferredName))
            aliasMatch = i;

        if (nameMatch < 0 && device.label() == defaultName)
        {
            result.index = i;
            take (device);
            nameMatch = i;
        }
    }

    // The preferred device wins the index; the switch defaults stay those of the named one.
    if (aliasMatch >= 0)
        result.index = aliasMatch;

    // The range check covers an empty list and the case where neither name matched and the index
    // still has its initial value.
    if (reloadPositions && result.index >= 0 && result.index < devices.size())
        result.positions = positionsOf (devices.getReference (result.index)).tone;

    return result;
}

DefaultDevice defaultDeviceIn (const DeviceList& devices, const juce::String& defaultName,
                               const char* preferredName, bool reloadPositions)
{
    return defaultDeviceIn (devices, defaultName, preferredName, reloadPositions, &device::defaultControlPositions);
}

DefaultDevice defaultDevice (const juce::String& productCode, const juce::String& defaultName,
                             const char* preferredName, bool reloadPositions)
{
    constexpr std::int32_t everySlotType = 2;
    // Reading the library is kept apart from choosing in it, so defaultDeviceIn can work on any
    // list it is given.
    const auto devices = device::readDeviceLibrary (productCode, everySlotType);
    return defaultDeviceIn (devices, defaultName, preferredName, reloadPositions);
}

//==============================================================================
float resetDefaultNormalised (const juce::RangedAudioParameter& parameter, int defaultDeviceIndex)
{
    const auto& range = parameter.getNormalisableRange();
    // Snapping first clamps the value to the range and rounds it to a step: a device index of 200
    // becomes 127 and normalises to 1.
    const auto converted = [&range] (float value) { return range.convertTo0to1 (range.snapToLegalValue (value)); };
    const auto id = parameter.getParameterID();

    // The five ids handled here reset to values that may differ from the layout's own defaults.
    // The reverb mix goes to 30 percent even for a product whose layout starts it elsewhere, and
    // the device goes to the index the caller passes.
    if (id == "preamp_device")
        return converted ((float) defaultDeviceIndex);
    if (id == "stereo_mode")
        return converted (0.0f);
    if (id == "reverb_type")
        return converted ((float) juce::jmax (0, reverbTypeNames.indexOf ("Plate")));
    if (id == "reverb_mix")
        return converted (30.0f);
    if (id == "delay_mix")
        return converted (0.0f);

    // Already normalised by JUCE, so it must not pass through converted.
    return parameter.getDefaultValue();
}

std::vector<ParameterWatch> buildParameterWatches (const juce::AudioProcessor& processor,
                                                   juce::AudioProcessorValueTreeState& tree,
                                                   int defaultDeviceIndex)
{
    std::vector<ParameterWatch> watches;

    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();

        // Parameters outside the tree (the host bypass) have no shared raw value to repair.
        if (tree.getParameter (id) != parameter)
            continue;

        // The tree owns this atomic, so the watches must not be used after the tree is gone.
        auto* raw = tree.getRawParameterValue (id);
        if (raw == nullptr)
            continue;

        ParameterWatch watch;
        watch.value = raw;
        // The raw value is in the parameter's own units, so the normalised default is converted
        // back: "Plate" is 0.6 normalised and 3 here.
        watch.defaultValue = parameter->convertFrom0to1 (resetDefaultNormalised (*parameter, defaultDeviceIndex));
        watch.keepsLastGood = keepsLastGoodValue (id);
        // Starting from the default gives the first repair a finite value to use, even if no good
        // one has been seen yet.
        watch.lastGood = watch.defaultValue;
        watches.push_back (watch);
    }

    return watches;
}

// Makes the build fail on a platform where the loads and stores in repairParameters could take a
// lock.
static_assert (std::atomic<float>::is_always_lock_free);

void repairParameters (std::vector<ParameterWatch>& watches) noexcept
{
    for (auto& watch : watches)
    {
        if (watch.value == nullptr)
            continue;

        // Relaxed order is enough, as each value is handled by itself and nothing else is
        // published through it.
        const auto value = watch.value->load (std::memory_order_relaxed);

        // If the compressor ratio was last seen at 6 and turns into NaN, 6 is written back; a bad
        // reverb mix becomes 30. The store changes the raw value alone and sends the host no
        // notification. lastGood is a plain float, so one list of watches must not be repaired on
        // two threads at once.
        if (isNonFinite (value))
            watch.value->store (watch.keepsLastGood ? watch.lastGood : watch.defaultValue, std::memory_order_relaxed);
        else if (watch.keepsLastGood)
            watch.lastGood = value;
    }
}

} // namespace vantrellamp
