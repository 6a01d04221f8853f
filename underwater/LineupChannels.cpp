/*
 * Answers the console's questions about channels, tone knobs, cabinets and presets by asking the
 * channel engine's facade and its lineup tables afresh on each call, so nothing here can go stale.
 * Tones and selections are copied into the face's own types on the way out, and changes are handed
 * to the engine, the facade or a short-lived Presets object. The constructor installs the engine's
 * channel-change callback and the destructor clears it, so both the engine and the processor have
 * to outlive this object.
 */
#include "underwater/LineupChannels.h"

#include "cabir/FactoryDrawnCabs.h"
#include "channels/ChannelEngine.h"
#include "irfolder/IrFolder.h"
#include "channels/Presets.h"
#include "processor/AmpProcessor.h"

#include <cmath>
#include <cstring>

namespace vantrellamp::underwater
{
namespace
{
// The range's first number becomes the gain and its second the second gain, a missing one counting
// as 0 dB: { -12, 12 } gives -12 and 12, { 6 } gives 6 and 0.
face::ToneControl::Section sectionOf (const SweepSection& s)
{
    face::ToneControl::Section section;
    section.type = s.type;
    section.f0 = s.hz;
    section.q = s.q;
    section.gainDb = s.range_db.empty() ? 0.0 : s.range_db.front();
    section.secondGainDb = s.range_db.size() > 1 ? s.range_db[1] : 0.0;
    section.tilt = s.pivot;
    return section;
}

// A position's section has one fixed gain, so secondGainDb keeps the value the struct starts with.
face::ToneControl::Section sectionOf (const EqSection& s)
{
    face::ToneControl::Section section;
    section.type = s.type;
    section.f0 = s.hz;
    section.q = s.q;
    section.gainDb = s.gain_db;
    section.tilt = s.pivot;
    return section;
}

} // namespace

face::ToneControl toneControlOf (const Tone& tone)
{
    face::ToneControl control;
    // Moving sections win outright: the positions are then not looked at and the grid fields stay
    // as constructed.
    if (! tone.sections.empty())
    {
        for (const auto& s : tone.sections)
            control.sections.push_back (sectionOf (s));
        return control;
    }
    // back() needs at least one position, so a tone with neither sections nor positions returns
    // the control as constructed.
    if (tone.positions.empty())
        return control;
    const auto& last = tone.positions.back();
    for (const auto& s : last.sections)
        control.sections.push_back (sectionOf (s));
    // The position supplies only the curve's values; the frequency range they span is held once,
    // on the tone.
    control.grid.assign (last.db.begin(), last.db.end());
    control.gridLowHz = tone.grid.f_lo;
    control.gridHighHz = tone.grid.f_hi;
    return control;
}

LineupChannels::LineupChannels (AmpProcessor& p, channels::Engine& e, std::function<void()> onChannelChanged)
    : processor (p), engine (e)
{
    // Replaces whatever callback the engine held, so only the newest instance on an engine is told
    // of channel changes.
    engine.onChannelChanged = std::move (onChannelChanged);
}

LineupChannels::~LineupChannels()
{
    // Keeps the engine from calling into an owner that may be going away. It clears whichever
    // callback is set by then, so an old instance must be destroyed before a new one is built on
    // the same engine.
    engine.onChannelChanged = nullptr;
}

int LineupChannels::channelCount() const
{
    return engine.channels().channelCount();
}

int LineupChannels::currentChannel() const
{
    return engine.channels().currentChannel();
}

void LineupChannels::selectChannel (int channel)
{
    engine.selectChannel (channel);
}

juce::String LineupChannels::toneParameterId (int channel, int knob) const
{
    return engine.channels().toneParameterId (channel, knob);
}

juce::StringArray LineupChannels::toneNames (int channel) const
{
    return engine.channels().toneNames (channel);
}

std::vector<face::ToneControl> LineupChannels::toneControls (int channel) const
{
    std::vector<face::ToneControl> controls;
    for (const auto& tone : engine.channels().toneControls (channel))
        controls.push_back (toneControlOf (tone));
    return controls;
}

std::vector<face::ChannelSelector> LineupChannels::defaultSelections (int channel) const
{
    std::vector<face::ChannelSelector> selectors;
    for (const auto& entry : engine.channels().defaultSelections (channel))
    {
        face::ChannelSelector s;
        s.index = entry.index;
        s.name = entry.name;
        s.values = entry.values;
        // The facade's value is carried over as an index into values, not as the value itself.
        s.valueIndex = entry.value;
        s.pinned = entry.pinned;
        selectors.push_back (std::move (s));
    }
    return selectors;
}

bool LineupChannels::drawsCabinets() const
{
    return engine.drawsCabinets();
}

int LineupChannels::cabinetCount() const
{
    const auto& facade = engine.channels();
    // The count comes from the cab table when the lineup draws its cabinets, and otherwise from
    // the list of IR files; the two are not added.
    return facade.getLineup().drawsCabinets ? (int) facade.getLineup().cabs.size() : facade.irFiles.size();
}

int LineupChannels::cabinetSlot() const
{
    return engine.channels().cabinetSlot();
}

// Finds the slot's factory id in a family's id table and takes the name at the same index of that
// family's cab table. Empty when the slot is out of range, has no factory id, or its id is in
// neither family.
juce::String LineupChannels::factoryCabName (int slot) const
{
    const auto& cabs = engine.channels().getLineup().cabs;
    if (slot < 0 || slot >= (int) cabs.size() || cabs[(size_t) slot].factoryId == nullptr)
        return {};
    // The bass family's table first, then the guitar family's.
    for (const int family : { 1, 2 })
    {
        const auto& ids = cabir::factoryDrawnCabIds (family);
        // The ids are C strings, so strcmp compares their text; == would compare pointers.
        for (size_t j = 0; j < ids.size(); ++j)
            if (std::strcmp (ids[j], cabs[(size_t) slot].factoryId) == 0)
            {
                // The two tables are matched by index and must keep the same order. The first
                // matching id ends the search, and an index beyond the cab table gives an empty
                // name.
                const auto& list = cabir::factoryDrawnCabs (family);
                return j < list.size() ? juce::String (list[j].name) : juce::String();
            }
    }
    return {};
}

bool LineupChannels::isCabOn() const
{
    // The raw value is a float, so on is anything above 0.5; a processor without this parameter
    // reads as off.
    const auto* cabOn = processor.parameters.getRawParameterValue ("cab_on");
    return cabOn != nullptr && cabOn->load() > 0.5f;
}

juce::String LineupChannels::irDisplayText (int index) const
{
    const auto& files = engine.channels().irFiles;
    // The qualifier is needed: inside this class the plain name would find the member itself,
    // which takes an index and not a file entry.
    return index >= 0 && index < files.size() ? vantrellamp::irDisplayText (files.getReference (index)) : juce::String();
}
// Like the preset calls below, this builds a Presets for the one call, so nothing held in that
// object itself carries over to the next.
juce::String LineupChannels::currentPresetName() const
{
    return channels::Presets (processor, engine.channels()).currentPresetName();
}

bool LineupChannels::presetSoundChanged() const
{
    return channels::Presets (processor, engine.channels()).soundChanged();
}

juce::File LineupChannels::presetFolder() const
{
    // fileSuffix() gives a pair: its first half picks the folder here, its second is what
    // presetSuffix() returns.
    return channels::presetsFolder (channels::Presets (processor, engine.channels()).fileSuffix().first);
}

juce::String LineupChannels::presetSuffix() const
{
    return channels::Presets (processor, engine.channels()).fileSuffix().second;
}

bool LineupChannels::presetExists (const juce::String& name) const
{
    return channels::Presets (processor, engine.channels()).presetExists (name);
}

bool LineupChannels::loadPreset (const juce::String& name)
{
    return channels::Presets (processor, engine.channels()).loadPreset (name);
}

bool LineupChannels::savePreset (const juce::String& name)
{
    channels::Presets presets (processor, engine.channels());
    // Saving goes through the free function in channels, while loading and renaming use members of
    // Presets.
    return channels::savePreset (presets, name);
}

bool LineupChannels::renameCurrentPreset (const juce::String& name)
{
    return channels::Presets (processor, engine.channels()).renameCurrent (name);
}

void LineupChannels::setCurrentPresetName (const juce::String& name)
{
    channels::Presets (processor, engine.channels()).setCurrentPresetName (name);
}

juce::Identifier LineupChannels::lineupNodeType() const
{
    // The lineup's name doubles as the node type, so it must be non-empty text that can serve as
    // an Identifier.
    return engine.channels().getLineup().name;
}

//==============================================================================
juce::String LineupChannels::channelName (int channel) const
{
    const auto& rows = engine.channels().getLineup().channels;
    // With three rows, channels 0 to 2 give a name; -1 and 3 give an empty string.
    return channel >= 0 && channel < (int) rows.size() ? juce::String (rows[(size_t) channel].name) : juce::String();
}

juce::String LineupChannels::channelPack (int channel) const
{
    const auto& rows = engine.channels().getLineup().channels;
    return channel >= 0 && channel < (int) rows.size() ? juce::String (rows[(size_t) channel].captureId) : juce::String();
}

bool LineupChannels::pairsChannels() const
{
    return engine.channels().getLineup().paired;
}

// An id the processor has no parameter for gives no value, and the facade is not asked.
std::optional<float> LineupChannels::channelDefault (int channel, const juce::String& id) const
{
    if (processor.parameters.getParameter (id) == nullptr)
        return {};
    return engine.channels().channelDefault (channel, id);
}

// Searches the lineup's own name and value pairs; the first match wins if a name occurs twice.
// Unlike channelDefault(), it does not check that the processor has the parameter.
std::optional<float> LineupChannels::lineupDefault (const juce::String& id) const
{
    for (const auto& [name, value] : engine.channels().getLineup().defaults)
        if (id == name)
            return value;
    return {};
}

// Empty stands for both a slot out of range and a row without a factory id; openingCabinet()
// relies on this to move on to its fallback.
juce::String LineupChannels::cabinetFile (int slot) const
{
    const auto& cabs = engine.channels().getLineup().cabs;
    if (slot < 0 || slot >= (int) cabs.size() || cabs[(size_t) slot].factoryId == nullptr)
        return {};
    return cabs[(size_t) slot].factoryId;
}

juce::String LineupChannels::openingCabinet() const
{
    const auto& lineup = engine.channels().getLineup();
    // In a lineup that draws cabinets, the default row's cabinet comes first. If its cabIndex is
    // -1, for example, cabinetFile() returns an empty string and the lineup's defaultCab is used,
    // or an empty string when that is null.
    if (lineup.drawsCabinets)
        if (const auto file = cabinetFile (lineup.defaultRow().cabIndex); file.isNotEmpty())
            return file;
    return lineup.defaultCab != nullptr ? juce::String (lineup.defaultCab) : juce::String();
}

void LineupChannels::setCabinetSlot (int slot)
{
    engine.channels().setCabinetSlot (slot);
}

void LineupChannels::setCabOn (bool on)
{
    engine.channels().setCabOn (on);
}
} // namespace vantrellamp::underwater
