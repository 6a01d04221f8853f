#pragma once

// What the channel tests build on: a processor in a home of its own whose "Devices" folder
// holds small rig packs for the lineup's captures (and never the factory folder of the machine
// the tests run on), device records made in memory, and a counter of host notifications.

#include "captures/Rig.h"
#include "channels/ChannelEngine.h"
#include "processor/AmpProcessor.h"
#include "tests/harness/TestFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace channeltest
{
using vantrellamp::AmpProcessor;
using vantrellamp::Control;
using vantrellamp::Device;
using vantrellamp::Tone;

inline constexpr const char* cleanId = "vadadu-bass-clean-0fba";
inline constexpr const char* dirtId = "vadadu-bass-dirt-e9d4";
inline constexpr const char* driveId = "vadadu-bass-drive-2655";

// A rig pack folder: its name (the device's name), its rig id, and the JSON arrays of its nam
// item's "controls" and "tone" entries.
struct PackDef
{
    std::string folder;
    std::string rigId;
    std::string controls;
    std::string tones;
};

// In menu order: "A Spare" (no channel's), "B Clean", "C Dirt", "D Drive". CLEAN and DIRT have
// no tone knob of their own (they play the universal EQ) and one "Bright" switch whose default
// is its first value; DRIVE has one knob of 10 steps starting at 7, a "Boost" switch starting
// on its second value and a "Voice" switch.
PackDef sparePack();
PackDef cleanPack();
PackDef dirtPack();
PackDef drivePack();
std::vector<PackDef> allPacks();

// A home of its own (its folders, its empty factory folder, its "Devices" with the packs) and
// a processor made in it; the processor goes before the home.
class ProductRig
{
public:
    explicit ProductRig (const std::vector<PackDef>& packs = allPacks());
    ~ProductRig();

    AmpProcessor& processor() { return *owned; }
    vantrellamp::channels::Engine& engine();
    vantrellamp::channels::Channels& channels() { return engine().channels(); }

    // Another processor made in the same home.
    std::unique_ptr<AmpProcessor> makeProcessor();

private:
    qdtest::TestFolder home;
    qdtest::ScopedHome scopedHome;
    std::unique_ptr<AmpProcessor> owned;
};

vantrellamp::channels::Engine& engineOf (AmpProcessor& processor);

// The device list index of the device with this rig id; -1 when there is none.
int deviceIndex (const AmpProcessor& processor, const char* rigId);

// A parameter's real value (0 when it is missing), and a write through the host as a host's
// automation would make it.
float realValue (AmpProcessor& processor, const juce::String& id);
void hostWrite (AmpProcessor& processor, const juce::String& id, float realValue);

// The lineup node of a state tree, or an invalid tree.
juce::ValueTree lineupNodeOf (const juce::ValueTree& state);

//==============================================================================
// Tone entries and devices made in memory.
Tone knobEntry (const std::string& name, int sweep, const std::string& defaultText);
// A stepped entry; with sections each position carries one EQ section (a switch), without it
// is only a list of positions.
Tone steppedEntry (const std::string& name, const std::vector<std::string>& values, const std::string& defaultText,
                   bool withSections);
// A frequency table: positions with a frequency and no sections of its own.
Tone frequencySweepEntry (const std::string& name);

Device memoryDevice (const juce::String& name, const juce::String& rigId, std::vector<Tone> tones,
                     std::vector<Control> controls = {});

// A lineup of the given rows for tests, named "testlineup" so that it never meets the
// product's own lineup node; no channel parameter, three drawn-cabinet slots.
vantrellamp::channels::Lineup testLineup (std::vector<vantrellamp::channels::ChannelDef> rows, bool paired = false);
vantrellamp::channels::ChannelDef testRow (const char* name, const char* captureId);

//==============================================================================
// Counts the parameter changes the processor reports to its host, in order.
struct HostNotifications final : juce::AudioProcessorListener
{
    explicit HostNotifications (AmpProcessor& p);
    ~HostNotifications() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The ids of the changed parameters, in the order reported.
    juce::StringArray ids;

private:
    AmpProcessor& processor;
};
} // namespace channeltest
