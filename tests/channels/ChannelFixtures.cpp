/*
 * Builds the world the channel tests run in and the small tools they probe it with. ProductRig
 * turns each PackDef into a rig.json and a model file under a temporary home, and only then
 * creates the processor that finds them there. The tests reach the engine through engineOf, and
 * read and write parameters in real units through realValue and hostWrite, which convert to and
 * from the normalised form. The remaining builders make tones, devices and lineups in memory, with
 * no files or processor behind them.
 */
#include "tests/channels/ChannelFixtures.h"

#include "captures/DeviceLibrary.h"
#include "catalogue/Product.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/captures/RigFixtures.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace channeltest
{
namespace
{
const juce::String productCode (vantrellamp::quillmereDaviProduct.code);

// The pack's controls and tones and the settings are pasted in unescaped, so each must already be
// valid JSON: two arrays and an object. The result has one chain item with one model file, whose
// path must match the file that ProductRig writes.
std::string rigJson (const PackDef& pack, const std::string& settings)
{
    std::string json (R"({"format":"vantrellrig","schema":5,"rig_id":")");
    json.append (pack.rigId).append (R"(","name":"Fixture )").append (pack.folder);
    json.append (R"(","chain":[{"kind":"nam","slot":"amp","tone_type":"clean","controls":)").append (pack.controls);
    json.append (R"(,"files":[{"file":"models/a.nam","settings":)").append (settings);
    json.append (R"(}],"tone":)").append (pack.tones).append ("}]}");
    return json;
}

// The control names here are the keys of the settings object that ProductRig writes for these
// packs; rename them in both places.
const std::string switchOnlyControls =
    R"([{"name":"Gain","role":"gain","values":["0","5","10"]},{"name":"Bright","role":"boost","values":["Off","On"]}])";

// Positions with an empty list of sections: neither knob nor switch, so the channel plays the
// universal EQ.
const std::string plainTone =
    R"([{"name":"Bass","reference":"5","default":"5","positions":[{"value":"0","sections":[]},{"value":"5","sections":[]},{"value":"10","sections":[]}]}])";
} // namespace

// The spare, clean and dirt packs differ only in folder and rig id, so a test can tell them apart
// by nothing else.
PackDef sparePack() { return { "A Spare", "fixture-spare", switchOnlyControls, plainTone }; }
PackDef cleanPack() { return { "B Clean", cleanId, switchOnlyControls, plainTone }; }
PackDef dirtPack() { return { "C Dirt", dirtId, switchOnlyControls, plainTone }; }

// Boost lists "On" first, so the "Off" in the written settings is its second value. The knob's
// default of 7 lies between the positions 5 and 10, not on one of them. Each norm is the value
// divided by the sweep: 5 of 10 gives 0.5.
PackDef drivePack()
{
    return { "D Drive", driveId,
             R"([{"name":"Gain","role":"gain","values":["0","5","10"]},{"name":"Boost","role":"boost","values":["On","Off"]},)"
             R"({"name":"Voice","role":"topology","values":["A","B","C"]}])",
             R"([{"name":"Drive Tone","sweep":10,"reference":"5","default":"7","grid":{"points":2},"positions":[)"
             R"({"value":"0","norm":0,"db":[0,0]},{"value":"5","norm":0.5,"db":[0,0]},{"value":"10","norm":1,"db":[0,0]}]}])" };
}

std::vector<PackDef> allPacks() { return { sparePack(), cleanPack(), dirtPack(), drivePack() }; }

//==============================================================================
ProductRig::ProductRig (const std::vector<PackDef>& packs) : home ("channels"), scopedHome (home.path())
{
    // An empty factory folder of the home's own, found before any the machine may have.
    (void) vantrellamp::factoryFolderCandidates (productCode)[0].createDirectory();

    // Looked up in the body, when scopedHome is already in force; home is declared before it
    // because scopedHome takes its path.
    const auto devices = vantrellamp::device::devicesFolder (productCode);
    for (const auto& pack : packs)
    {
        const auto folder = devices.getChildFile (juce::String (pack.folder));
        // The keys have to name the pack's own controls: Boost and Voice exist only in the drive
        // pack, Bright in the others.
        const std::string settings = pack.rigId == driveId ? R"({"Gain":"5","Boost":"Off","Voice":"A"})"
                                                          : R"({"Gain":"5","Bright":"Off"})";
        vantrellamp::fixtures::writeText (folder.getChildFile ("rig.json"), rigJson (pack, settings));
        vantrellamp::fixtures::writeText (folder.getChildFile ("models/a.nam"), vantrellamp::fixtures::namText (""));
    }

    // Comes last because the packs must be on disk before a processor looks for devices.
    owned = makeProcessor();
}

ProductRig::~ProductRig()
{
    // The processor has to go while its home still exists. Declaring it as the last member gives
    // the same order; the reset spells it out.
    owned.reset();
}

// A failed creation is recorded as a test failure but still returns null, so callers check the
// result before using it.
std::unique_ptr<AmpProcessor> ProductRig::makeProcessor()
{
    auto processor = qdtest::ProcessorHarness::create();
    if (processor == nullptr)
        ADD_FAILURE() << "no processor";
    return processor;
}

vantrellamp::channels::Engine& ProductRig::engine()
{
    return engineOf (*owned);
}

// The cast gives null both when there is no engine and when it is of another type. Throwing ends
// the test there, since a reference cannot stand for "none".
vantrellamp::channels::Engine& engineOf (AmpProcessor& processor)
{
    auto* engine = dynamic_cast<vantrellamp::channels::Engine*> (processor.productEngine());
    if (engine == nullptr)
        throw std::runtime_error ("the processor has no channel engine");
    return *engine;
}

// The index found here is also the real value that preamp_device takes for that device.
int deviceIndex (const AmpProcessor& processor, const char* rigId)
{
    const auto& devices = processor.capturedBlock.devices;
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference (i).rigId == juce::String (rigId))
            return i;
    return -1;
}

// getValue() is normalised, so it is mapped through the parameter's range: on a range of 0 to 2, a
// stored 0.5 reads as 1.
float realValue (AmpProcessor& processor, const juce::String& id)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getValue());
    return 0.0f;
}

// The conversion snaps and limits the value to the parameter's legal range. Listeners are told
// even when the value is unchanged, unlike with the engine's setParameter.
void hostWrite (AmpProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return;
    }
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A ValueTree is a handle to shared data, so setting a property on the result changes the state it
// came from, even though that is passed as const. Pass a copy to leave the live state alone.
juce::ValueTree lineupNodeOf (const juce::ValueTree& state)
{
    return state.getChildWithName ("underwater");
}

//==============================================================================
Tone knobEntry (const std::string& name, int sweep, const std::string& defaultText)
{
    Tone tone;
    tone.name = name;
    tone.sweep = sweep;
    tone.defaultValue = defaultText;
    // Integer halves: a sweep of 10 gives "5", an odd sweep of 7 gives "3".
    tone.reference = std::to_string (sweep / 2);
    // Three positions, at the start, middle and end. For a sweep of 10 they are 0, 5 and 10, with
    // norms 0, 0.5 and 1.
    for (int i = 0; i <= 2; ++i)
    {
        vantrellamp::TonePosition position;
        position.value = std::to_string (i * sweep / 2);
        position.norm = i * 0.5;
        tone.positions.push_back (position);
    }
    return tone;
}

Tone steppedEntry (const std::string& name, const std::vector<std::string>& values, const std::string& defaultText,
                   bool withSections)
{
    Tone tone;
    tone.name = name;
    tone.defaultValue = defaultText;
    // The first value is the reference; front() on an empty list is undefined, so that case gets
    // an empty text.
    tone.reference = values.empty() ? std::string() : values.front();
    for (const auto& value : values)
    {
        vantrellamp::TonePosition position;
        position.value = value;
        if (withSections)
            position.sections.push_back ({ 1, 800.0, 0.7, 3.0, 0.5 });
        tone.positions.push_back (position);
    }
    return tone;
}

Tone frequencySweepEntry (const std::string& name)
{
    Tone tone;
    tone.name = name;
    tone.reference = "250";
    // The cast to int keeps the text at "250", equal to the reference; to_string on a double would
    // add decimals.
    for (const double hz : { 250.0, 500.0, 1000.0 })
    {
        vantrellamp::TonePosition position;
        position.value = std::to_string ((int) hz);
        position.hz = hz;
        tone.positions.push_back (position);
    }
    return tone;
}

// The rig id is stored on both the device and its rig, and the two must agree. The single chain
// item is filled completely before it is moved in.
Device memoryDevice (const juce::String& name, const juce::String& rigId, std::vector<Tone> tones,
                     std::vector<Control> controls)
{
    vantrellamp::ChainItem item;
    item.kind = 0;
    item.kindText = "nam";
    item.tones = std::move (tones);
    item.models.controls = std::move (controls);

    Device device;
    device.name = name;
    device.rigId = rigId;
    device.rig.rig_id = rigId.toStdString();
    device.rig.chain.push_back (std::move (item));
    return device;
}

vantrellamp::channels::Lineup testLineup (std::vector<vantrellamp::channels::ChannelDef> rows, bool paired)
{
    vantrellamp::channels::Lineup lineup;
    lineup.name = "testlineup";
    lineup.channels = std::move (rows);
    lineup.paired = paired;
    lineup.extraHeld = { "octave" };
    lineup.drawsCabinets = true;
    // The slots are empty: what matters is that there are three of them.
    for (int i = 0; i < 3; ++i)
        lineup.cabs.push_back ({ nullptr, false, nullptr, nullptr });
    return lineup;
}

vantrellamp::channels::ChannelDef testRow (const char* name, const char* captureId)
{
    vantrellamp::channels::ChannelDef row;
    row.name = name;
    row.captureId = captureId;
    row.reverbType = "Hall";
    return row;
}

//==============================================================================
HostNotifications::HostNotifications (AmpProcessor& p) : processor (p)
{
    // Reports are collected from here on, so create this after any set-up writes that should not
    // be counted.
    processor.addListener (this);
}

HostNotifications::~HostNotifications()
{
    // The processor must still be alive here, so declare this object after the rig that owns it.
    processor.removeListener (this);
}

// The index is a position in the processor's parameter list; the cast gives access to the text id
// and skips a parameter of another type. An id is added at each report, so repeats stay visible.
void HostNotifications::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    const auto& all = processor.getParameters();
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[index]))
        ids.add (parameter->paramID);
}
} // namespace channeltest
