// Channel switching: which parameters a channel holds, storing and restoring them, applying
// a channel's device, selectors, blend and cabinet, and the defaults of a channel.
#include "channels/Channels.h"

#include "cabir/FactoryDrawnCabs.h"
#include "channels/LineupKeys.h"
#include "engine/SlotFade.h"
#include "processor/AmpProcessor.h"
#include "processor/CabChoice.h"
#include "processor/CabSynth.h"
#include "processor/ChoiceLists.h"
#include "processor/SmallHelpers.h"
#include "processor/StateKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace vantrellamp::channels
{
namespace
{
// measureIndexOf spells the same limit as the digit '6', so the two have to change together.
constexpr int toneKnobCount = 6;

// The measure knob index (0..5) of "preamp_meas1" … "preamp_meas6"; -1 for any other id.
int measureIndexOf (const juce::String& id)
{
    static const juce::String prefix ("preamp_meas");
    // The exact length leaves room for one digit only, so "preamp_meas10" and "preamp_meas1_pos"
    // are refused before the digit is read.
    if (id.length() != prefix.length() + 1 || ! id.startsWith (prefix))
        return -1;

    const auto digit = id.getLastCharacter();
    return digit >= '1' && digit <= '6' ? (int) (digit - '1') : -1;
}

// A stored number of a record: its value when the record holds a finite one.
std::optional<double> storedNumber (const juce::ValueTree& record, const juce::Identifier& key)
{
    // An absent record, an absent key and a non-finite number all give the same empty result, so
    // callers need a single fallback for the three.
    if (! record.isValid() || ! record.hasProperty (key))
        return std::nullopt;

    const double value = record.getProperty (key);
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}
} // namespace

juce::Identifier cabinetSlotKey (int n)
{
    return juce::Identifier ("cabinet_slot_" + juce::String (n));
}

// Returns the first record whose rounded index is i. A ValueTree is a shared handle, so writing to
// the returned record writes to the lineup node itself. Without create, a channel that was never
// stored gives an invalid tree, which the readers treat as "use the defaults".
juce::ValueTree channelNode (juce::ValueTree lineupNode, int i, bool create)
{
    for (auto child : lineupNode)
        if (child.hasType (channelType) && child.hasProperty (recordIndexKey)
            && nearestIndex ((double) child.getProperty (recordIndexKey), std::numeric_limits<int>::min()) == i)
            return child;

    if (! create || ! lineupNode.isValid())
        return {};

    juce::ValueTree record (channelType);
    // The null undo manager keeps this bookkeeping out of the undo history, as with the other
    // writes to the lineup node here.
    record.setProperty (recordIndexKey, i, nullptr);
    lineupNode.appendChild (record, nullptr);
    return record;
}

//==============================================================================
Channels::Channels (AmpProcessor& p, const Lineup& l)
    : processor (p), lineup (l), nodeType (l.name != nullptr ? l.name : "lineup"),
      lockedBlendNow (std::numeric_limits<float>::quiet_NaN())
{
    // The order in which ids are added matters: heldValues lists its values in it, and
    // selectChannel matches an earlier list to the ids by position alone.
    held.add ("preamp_gain");
    held.add ("preamp_boost");

    // Position by position, so that every channel's first knob comes before any second one.
    for (int k = 0; k < toneKnobCount; ++k)
        for (int n = 0; n < channelCount(); ++n)
            if (const auto id = toneParameterId (n, k); id.isNotEmpty())
                toneIds.addIfNotAlreadyThere (id);
    held.addArray (toneIds);

    if (processor.getProduct().isBassChain())
    {
        for (int n = 0; n < channelCount(); ++n)
        {
            // A device without a sweep control adds nothing here. For the others the sweep goes in
            // ahead of its knobs, and ids shared between channels are held once.
            const auto layout = layOutControls (deviceControls (n));
            if (layout.sweep < 0)
                continue;

            held.addIfNotAlreadyThere (preampMeasId (layout.sweep));
            for (const int knob : layout.knobs)
                held.addIfNotAlreadyThere (preampMeasId (knob));
        }
    }

    for (const char* id : { "preamp_sel1", "preamp_sel2", "cab_hpf_on", "cab_lpf_on", "reverb_mix", "reverb_type",
                            "delay_mix", "delay_div" })
        held.addIfNotAlreadyThere (id);

    // The lineup's own additions may repeat an id from above; the duplicate is dropped, so a value
    // is never stored or compared twice.
    for (const char* id : lineup.extraHeld)
        if (id != nullptr)
            held.addIfNotAlreadyThere (id);

    rescanIrs();
    publishLockedBlend();
}

Channels::~Channels() = default;

int Channels::clampChannel (int n) const noexcept
{
    // With an empty lineup the upper bound would be -1, and std::clamp is undefined when the
    // bounds cross. The inner max makes the answer 0 instead.
    return std::clamp (n, 0, std::max (0, channelCount() - 1));
}

const ChannelDef& Channels::rowOf (int n) const noexcept
{
    // The static empty row gives callers a reference that stays valid even when the lineup has no
    // channels.
    static const ChannelDef none;
    if (lineup.channels.empty())
        return none;
    return lineup.channels[(std::size_t) clampChannel (n)];
}

int Channels::recordIndexOf (int n) const noexcept
{
    const int c = clampChannel (n);
    // The two channels of a pair share the record of the even one: in a paired lineup channels 2
    // and 3 both give 2.
    return lineup.paired ? c - c % 2 : c;
}

// Reads the parameter in its real range, not 0 to 1. An unknown id reads as 0, so a caller that
// must tell "absent" from "zero" has to look the parameter up itself, as isCabOn does.
float Channels::realValue (const juce::String& id) const
{
    if (auto* parameter = processor.parameters.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getValue());
    return 0.0f;
}

void Channels::setParameterValue (const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr || ! std::isfinite (value))
        return;

    const float normalised = parameter->convertTo0to1 (value);
    // The comparison is made on the normalised value, the form the host sees, so setting a value
    // that already stands sends the host no notification.
    if (! approximatelyEqual (normalised, parameter->getValue()))
        parameter->setValueNotifyingHost (normalised);
}

//==============================================================================
juce::ValueTree Channels::findLineupNode() const
{
    return processor.parameters.state.getChildWithName (nodeType);
}

// Every writer of the node goes through here or checks that the node exists. A fresh node starts
// on the lineup's default channel, whereas currentChannel answers 0 while there is no node, so the
// locked blend is published again after the node is added.
juce::ValueTree Channels::lineupState()
{
    if (auto node = findLineupNode(); node.isValid())
        return node;

    juce::ValueTree node (nodeType);
    node.setProperty (activeKey, clampChannel (lineup.defaultChannel), nullptr);
    processor.parameters.state.appendChild (node, nullptr);
    publishLockedBlend();
    return node;
}

int Channels::currentChannel() const
{
    const auto node = findLineupNode();
    if (! node.isValid())
        return 0;
    return clampChannel (nearestIndex ((double) node.getProperty (activeKey, 0), 0));
}

// Without a lineup node getProperty gives the fallback, so every switch reads as off.
bool Channels::switchState (int i) const
{
    if (i < 0 || i >= (int) channelSwitchNames.size())
        return false;
    return (bool) findLineupNode().getProperty (channelSwitchNames[(std::size_t) i], false);
}

void Channels::publishLockedBlend()
{
    // Has to be called after each change of the active channel, since lockedBlendSnapshot sees
    // nothing but this one atomic. NaN stands for "not locked", which lets the flag and the value
    // travel in a single store and never disagree.
    const auto& row = rowOf (currentChannel());
    const bool locked = row.blendLocked && row.blend.has_value();
    lockedBlendNow.store (locked ? *row.blend : std::numeric_limits<float>::quiet_NaN(), std::memory_order_release);
}

std::optional<float> Channels::lockedBlendSnapshot() const noexcept
{
    const float value = lockedBlendNow.load (std::memory_order_acquire);
    return std::isnan (value) ? std::nullopt : std::optional<float> (value);
}

//==============================================================================
std::vector<float> Channels::heldValues() const
{
    std::vector<float> values;
    values.reserve ((std::size_t) held.size());
    for (const auto& id : held)
        values.push_back (realValue (id));
    return values;
}

// Leaves the current channel for n and always returns true. When before is given, held values that
// differ from it count as written together with the channel: they stay as they are now, and the
// channel left is stored with its earlier ones. If preamp_gain was 4 in before and reads 7 now,
// the old record gets 4 and the new channel keeps 7. A before of another length is ignored.
bool Channels::selectChannel (int n, const std::vector<float>* before)
{
    const int target = clampChannel (n);
    const int old = currentChannel();
    if (target == old)
        return true;

    // The values written with the channel, and what the channel left had before them.
    juce::StringArray written;
    std::vector<float> leftWith;
    if (before != nullptr && before->size() == (std::size_t) held.size())
        for (int i = 0; i < held.size(); ++i)
            if (const float was = (*before)[(std::size_t) i]; ! juce::approximatelyEqual (realValue (held[i]), was))
            {
                written.add (held[i]);
                leftWith.push_back (was);
            }
    // storeChannel writes the live values first and the earlier ones then replace those in
    // written; the other way round they would be overwritten.
    const auto storeOld = [&] (juce::ValueTree record) {
        storeChannel (record);
        for (int i = 0; i < written.size() && record.isValid(); ++i)
            record.setProperty (juce::Identifier (written[i]), (double) leftWith[(std::size_t) i], nullptr);
    };

    auto& slot = processor.capturedBlock;
    // Read now because the notice may be cleared further down, while the later decisions depend on
    // how things stood before the switch.
    const bool missingBefore = slot.missingDevice.isNotEmpty();

    auto node = lineupState();
    const int device = deviceIndexOf (target);

    if (device < 0)
    {
        // The channel's capture is not installed: it switches all the same and plays nothing
        // until the device comes, with the missing-file notice naming it.
        storeOld (channelNode (node, recordIndexOf (old), true));
        // The active channel changes only after the old one is stored, since storeChannel asks
        // currentChannel which member was played and which knobs are in use.
        node.setProperty (activeKey, target, nullptr);
        publishLockedBlend();
        // A channel visited for the first time has no record, so the invalid tree passed here
        // makes restoreChannel fall back on the channel's defaults.
        restoreChannel (target, channelNode (node, recordIndexOf (target), false), written);

        const int d = nearestIndex ((double) realValue ("preamp_device"), 0);
        // A row without a capture id gives an empty string: no notice is raised, and one left by
        // the previous channel is taken down.
        const juce::String captureId (rowOf (target).captureId != nullptr ? rowOf (target).captureId : "");
        if (captureId.isNotEmpty())
            slot.setMissingDevice (captureId, d);
        else if (slot.missingDevice.isNotEmpty())
            slot.setMissingDevice ({}, 0);

        // The labels name positions of the device left behind.
        for (int k = 0; k < toneKnobCount; ++k)
            processor.parameters.state.removeProperty (juce::Identifier (preampMeasId (k) + "_pos"), nullptr);

        processor.followDevice (true);
        return true;
    }

    // Two members of one pair share a record, so going from 2 to 3 only moves the knobs by
    // position and leaves the other held values as they are. If a capture was missing before, the
    // full restore runs instead.
    const bool samePair = ! missingBefore && lineup.paired && recordIndexOf (old) == recordIndexOf (target);
    // Has to be taken before the active channel changes, because toneValues reads the parameters
    // of the channel that is current.
    const auto knobs = toneValues();

    storeOld (channelNode (node, recordIndexOf (old), true));
    node.setProperty (activeKey, target, nullptr);
    publishLockedBlend();

    if (slot.missingDevice.isNotEmpty())
        slot.setMissingDevice ({}, 0);

    setParameterValue ("preamp_device", (float) device);

    if (samePair)
    {
        applyToneValues (target, knobs);
        applySelections (target);
    }
    else
    {
        restoreChannel (target, channelNode (node, recordIndexOf (target), false), written);
    }

    processor.followDevice (missingBefore);
    return true;
}

// Writes the live parameters into record, so it must run while the channel being left is still the
// active one. An invalid record is quietly skipped.
void Channels::storeChannel (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (const auto& id : held)
        record.setProperty (juce::Identifier (id), (double) realValue (id), nullptr);

    // The two members of a pair may put the same knob on different parameters, so the knobs are
    // stored by position as well as by id. A position without a parameter has its key removed;
    // otherwise an older number would come back at the next restore.
    if (lineup.paired)
    {
        const auto knobs = toneValues();
        for (int k = 0; k < storedKnobCount; ++k)
        {
            if (knobs.present[(std::size_t) k])
                record.setProperty (knobKeys[(std::size_t) k], (double) knobs.values[(std::size_t) k], nullptr);
            else
                record.removeProperty (knobKeys[(std::size_t) k], nullptr);
        }
        record.setProperty (playedKey, currentChannel(), nullptr);
    }

    for (int i = 0; i < (int) channelSwitchNames.size(); ++i)
        record.setProperty (channelSwitchNames[(std::size_t) i], switchState (i), nullptr);

    record.setProperty (recordCabinetKey, selectedUserIrName(), nullptr);

    if (lineup.drawsCabinets)
        record.setProperty (cabinetSlotKeyName, cabinetSlot(), nullptr);
}

// Brings channel n back from its record, taking the channel's default for each held value the
// record lacks. The order matters: held values first, then a pair's knobs by position, then the
// selections, so each later step has the last word over the earlier ones. keep applies to the
// first loop only.
void Channels::restoreChannel (int n, juce::ValueTree record, const juce::StringArray& keep)
{
    for (const auto& id : held)
    {
        if (keep.contains (id))
            continue;
        const auto stored = storedNumber (record, juce::Identifier (id));
        setParameterValue (id, stored.has_value() ? (float) *stored : channelDefault (n, id));
    }

    // A pair's record was left on its other member: its knobs go back by position.
    if (const auto played = storedNumber (record, playedKey);
        played.has_value() && nearestIndex (*played, -1) != clampChannel (n))
    {
        ToneValues knobs;
        for (int k = 0; k < storedKnobCount; ++k)
            if (const auto value = storedNumber (record, knobKeys[(std::size_t) k]))
            {
                knobs.values[(std::size_t) k] = (float) *value;
                knobs.present[(std::size_t) k] = true;
            }
        applyToneValues (n, knobs);
    }

    // Comes after the stored values so that pinned selectors and a locked blend win over whatever
    // the record holds.
    applySelections (n);

    auto node = lineupState();
    for (int i = 0; i < (int) channelSwitchNames.size(); ++i)
    {
        const auto& key = channelSwitchNames[(std::size_t) i];
        // A channel without a record starts with all its switches off.
        const bool s = record.isValid() && (bool) record.getProperty (key, false);
        if (s != switchState (i))
            node.setProperty (key, s, nullptr);
    }

    if (lineup.drawsCabinets)
    {
        const auto stored = storedNumber (record, cabinetSlotKeyName);
        const int wanted = stored.has_value() ? nearestIndex (*stored, 0) : defaultsRowOf (n).cabIndex;
        // The slot is written before the next line, since cabinetSlot reads it back from the node.
        // The clamp puts a stored slot beyond the lineup's cabinets on the last one: with 3
        // cabinets, 5 becomes 2.
        node.setProperty (cabinetSlotKeyName, std::clamp (wanted, 0, std::max (0, (int) lineup.cabs.size() - 1)), nullptr);
        setDrawnCab (cabinetSlotText (cabinetSlot()));
    }
    else
    {
        // Cabinets are recorded by file name without extension, and the name is looked up in the
        // present list, so a list in another order does no harm. The first match wins; an empty
        // name or one no longer listed ends in the default factory response.
        const auto name = record.isValid() ? record.getProperty (recordCabinetKey).toString() : juce::String();
        int entry = -1;
        for (int i = 0; i < irFiles.size() && entry < 0; ++i)
            if (irFiles.getReference (i).getFileNameWithoutExtension() == name)
                entry = i;
        selectIr (entry >= 0 ? entry : defaultFactoryIr());
    }
}

void Channels::applySelections (int n)
{
    // Only pinned entries are forced; the others count just as defaults, through channelDefault.
    // An entry with index 0 goes to the first selector, any other to the second.
    for (const auto& entry : defaultSelections (n))
        if (entry.pinned)
            setParameterValue (entry.index == 0 ? "preamp_sel1" : "preamp_sel2", (float) entry.value);

    if (const auto& row = defaultsRowOf (n); row.blendLocked && row.blend.has_value())
        setParameterValue ("amp_blend_wet", *row.blend);
}

void Channels::applyChannel()
{
    // Brings device, selections and cabinet in line with the active channel without reading its
    // record, so the held knob values stay as the state has them. A channel whose device isn't
    // found leaves preamp_device alone.
    const int c = currentChannel();

    if (const int device = deviceIndexOf (c); device >= 0 && device != nearestIndex ((double) realValue ("preamp_device"), -1))
    {
        setParameterValue ("preamp_device", (float) device);
        processor.followDevice (false);
    }

    applySelections (c);

    if (lineup.drawsCabinets)
    {
        // Nothing is asked for while the stored IR the state wants is absent.
        if (processor.parameters.state.hasProperty (statekeys::cabIrUserKey) && processor.cabChoice().missing.isNotEmpty())
            return;

        // Comparing with the cabinet drawn or on its way avoids asking for the same one again each
        // time the channel is applied.
        if (const auto wanted = cabinetSlotText (cabinetSlot()); wanted != drawnCabText())
            setDrawnCab (wanted);
        return;
    }

    // Four cases: nothing in use and nothing recorded takes the default; a file in use under
    // another name than the recorded one is selected anew; the same name with a differing
    // selection is imported again; a recorded name with no file in use is left untouched.
    const int inUse = selectedIrIndex();
    const auto recorded = selectedUserIrName();
    if (inUse < 0 && recorded.isEmpty())
        selectIr (defaultFactoryIr());
    else if (inUse >= 0 && irFiles[inUse].getFileNameWithoutExtension() != recorded)
        selectUserIrFile (irFiles[inUse]);
    else if (inUse >= 0 && selectionDiffers())
        (void) processor.importUserIr (irFiles[inUse]);
}

bool Channels::adoptDeviceChannel()
{
    if (findLineupNode().isValid())
        return false;

    // Gives a state without a lineup node its channel, and returns false when it already has one.
    // The device parameter decides only if it was moved off its default; otherwise, or if no
    // channel uses that device, the lineup's default channel is taken.
    const int d = nearestIndex ((double) realValue ("preamp_device"), 0);
    bool moved = false;
    if (auto* device = processor.parameters.getParameter ("preamp_device"))
        moved = d != nearestIndex ((double) device->convertFrom0to1 (processor.parameterDefault (*device)), 0);

    const int start = clampChannel (lineup.defaultChannel);
    int chosen = start;
    // The search starts at the default channel and wraps round, so that channel wins when several
    // share the device. With 4 channels and default 2 the order is 2, 3, 0, 1.
    if (moved)
        for (int step = 0; step < channelCount(); ++step)
            if (const int n = (start + step) % channelCount(); deviceIndexOf (n) == d)
            {
                chosen = n;
                break;
            }

    lineupState().setProperty (activeKey, chosen, nullptr);
    publishLockedBlend();
    applyChannel();
    return true;
}

float Channels::channelDefault (int n, const juce::String& id) const
{
    // Sources are tried from the most specific to the most general: the row's own values, the
    // device's selections, the device's tone positions, then the parameter's default. A row
    // without, say, a reverb mix falls through to the parameter's default.
    const auto& row = defaultsRowOf (n);

    if (id == "reverb_type")
        return (float) std::max (0, reverbTypeNames.indexOf (row.reverbType != nullptr ? row.reverbType : ""));
    if (id == "reverb_mix" && row.reverbMix.has_value())
        return *row.reverbMix;
    if (id == "delay_mix")
        return row.delayMix;
    if (id == "amp_blend_wet" && row.blend.has_value())
        return *row.blend;
    if (id == "preamp_gain" && row.gain.has_value())
        return *row.gain;

    if (id == "preamp_sel1" || id == "preamp_sel2")
    {
        const auto selections = defaultSelections (n);
        const std::size_t entry = id == "preamp_sel1" ? 0 : 1;
        if (entry < selections.size())
            return (float) selections[entry].value;
    }

    // A pair takes its tone positions from the controls of its even member, so channel 3 gets
    // those of channel 2.
    if (const int k = measureIndexOf (id); k >= 0)
        if (const auto controls = deviceControls (recordIndexOf (n)); k < (int) controls.size())
            return defaultTonePosition (controls[(std::size_t) k]);

    if (auto* parameter = processor.parameters.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    return 0.0f;
}

juce::ValueTree Channels::lineupSnapshot()
{
    // Builds a detached tree with a full record for each channel or pair, leaving the state as it
    // is. The active one is read from the live parameters, because its stored record dates from
    // the last time it was left; the others come from their records, with defaults filling the
    // gaps.
    const int c = currentChannel();
    const auto node = findLineupNode();

    juce::ValueTree snapshot (nodeType);
    snapshot.setProperty (activeKey, c, nullptr);

    for (int i = 0; i < channelCount(); i += lineup.paired ? 2 : 1)
    {
        const bool live = recordIndexOf (c) == i;
        const auto stored = live ? juce::ValueTree() : channelNode (node, i, false);

        juce::ValueTree record (channelType);
        record.setProperty (recordIndexKey, i, nullptr);

        for (const auto& id : held)
        {
            const juce::Identifier key (id);
            const double value = live ? (double) realValue (id)
                               : stored.hasProperty (key) ? (double) stored.getProperty (key)
                                                          : (double) channelDefault (i, id);
            record.setProperty (key, value, nullptr);
        }

        if (lineup.paired)
            record.setProperty (playedKey, live ? c : pairedChannel (i), nullptr);

        for (int s = 0; s < (int) channelSwitchNames.size(); ++s)
        {
            const auto& key = channelSwitchNames[(std::size_t) s];
            record.setProperty (key, live ? switchState (s) : (bool) stored.getProperty (key, false), nullptr);
        }

        juce::String cabinet;
        if (live)
            cabinet = selectedUserIrName();
        else if (stored.hasProperty (recordCabinetKey))
            cabinet = stored.getProperty (recordCabinetKey).toString();
        else if (const int entry = defaultFactoryIr(); entry >= 0 && entry < irFiles.size())
            cabinet = irFiles.getReference (entry).getFileNameWithoutExtension();
        record.setProperty (recordCabinetKey, cabinet, nullptr);

        if (lineup.drawsCabinets)
        {
            const juce::var slot = live ? juce::var (cabinetSlot())
                                 : stored.hasProperty (cabinetSlotKeyName) ? stored.getProperty (cabinetSlotKeyName)
                                                                           : juce::var (defaultsRowOf (i).cabIndex);
            record.setProperty (cabinetSlotKeyName, slot, nullptr);
        }

        snapshot.appendChild (record, nullptr);
    }

    // The cabinet texts hang on the snapshot's root, under the keys cabinetSlotText looks up on
    // the lineup node.
    for (int n = 0; n < (int) lineup.cabs.size(); ++n)
        snapshot.setProperty (cabinetSlotKey (n), cabinetSlotText (n), nullptr);

    return snapshot;
}

//==============================================================================
int Channels::pairedChannel (int n) const
{
    // Finds the member of n's pair that was played last: the current channel if it belongs to the
    // pair, else the one its record names, else the even one. A recorded member counts only if it
    // lies in this pair and in the lineup, since an odd number of channels leaves the last even
    // one without a partner.
    const int c = clampChannel (n);
    const int even = c - c % 2;
    const int current = currentChannel();
    if (current - current % 2 == even)
        return current;

    if (const auto played = storedNumber (channelNode (findLineupNode(), even, false), playedKey))
        if (const int member = nearestIndex (*played, -1); (member == even || member == even + 1) && member < channelCount())
            return member;

    return even;
}

ToneValues Channels::toneValues() const
{
    // Values are indexed by knob position, not by id. present tells a knob standing at 0 from a
    // position that has no parameter.
    ToneValues knobs;
    const auto ids = toneIdsOf (currentChannel());
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k].isNotEmpty() && processor.parameters.getParameter (ids[k]) != nullptr)
        {
            knobs.values[k] = realValue (ids[k]);
            knobs.present[k] = true;
        }
    return knobs;
}

void Channels::applyToneValues (int n, const ToneValues& knobs)
{
    // Walks the tone ids of all channels, not just those of n, so that a parameter only another
    // channel uses goes to its default instead of keeping that channel's value.
    for (const auto& id : toneIds)
    {
        const int k = toneIndexOf (n, id);
        const bool present = k >= 0 && knobs.present[(std::size_t) k];
        setParameterValue (id, present ? knobs.values[(std::size_t) k] : channelDefault (n, id));
    }
}

//==============================================================================
int Channels::cabinetSlot() const
{
    const int last = std::max (0, (int) lineup.cabs.size() - 1);
    const auto node = findLineupNode();
    if (node.isValid() && node.hasProperty (cabinetSlotKeyName))
        return std::clamp (nearestIndex ((double) node.getProperty (cabinetSlotKeyName), 0), 0, last);
    return std::clamp (defaultsRowOf (currentChannel()).cabIndex, 0, last);
}

std::pair<int, int> Channels::factoryPlaceOf (int n) const
{
    if (n < 0 || n >= (int) lineup.cabs.size() || lineup.cabs[(std::size_t) n].factoryId == nullptr)
        return { 0, 0 };

    // The string_view makes the comparison go by text; two plain char pointers would compare
    // addresses. Family 0 in the result means "no factory cabinet", so callers test it before they
    // use the index.
    const std::string_view id (lineup.cabs[(std::size_t) n].factoryId);
    for (const int family : { 1, 2 })
    {
        const auto& ids = cabir::factoryDrawnCabIds (family);
        for (std::size_t j = 0; j < ids.size(); ++j)
            if (id == ids[j])
                return { family, (int) j };
    }
    return { 0, 0 };
}

// A slot with a factory id always shows that cabinet, whatever text is stored for it. Other slots
// use their stored text if it parses, and are otherwise built from the lineup's own description,
// so damaged text falls back to the slot's own cabinet.
juce::String Channels::cabinetSlotText (int n) const
{
    if (n < 0 || n >= (int) lineup.cabs.size())
        return {};

    const auto& slot = lineup.cabs[(std::size_t) n];
    if (slot.factoryId != nullptr)
    {
        const auto [family, j] = factoryPlaceOf (n);
        if (family == 0)
            return {};
        const auto& cabs = cabir::factoryDrawnCabs (family);
        // The index was found in the list of ids, which is separate from the list of cabinets,
        // hence its own bounds check.
        return j < (int) cabs.size() ? cabDescriptionText (cabs[(std::size_t) j].state) : juce::String();
    }

    const auto stored = findLineupNode().getProperty (cabinetSlotKey (n)).toString();
    if (parseCabDescription (stored).has_value())
        return stored;

    // The slot's own cabinet: its box and horn, and its second microphone when it names one.
    cabir::State own;
    own.box = slot.box != nullptr ? slot.box : "";
    own.horn = slot.horn;
    if (slot.secondMicModel != nullptr)
    {
        own.mic_b = cabir::Mic { true, slot.secondMicModel, 0.0, 0.0, 0.3, 0.0 };
        own.blend = 0.35;
        own.align = true;
    }
    return cabDescriptionText (own);
}

juce::String Channels::factoryCabName (int n) const
{
    const auto [family, j] = factoryPlaceOf (n);
    if (family == 0)
        return {};
    const auto& cabs = cabir::factoryDrawnCabs (family);
    if (j >= (int) cabs.size())
        return {};
    const auto& name = cabs[(std::size_t) j].name;
    return juce::String::fromUTF8 (name.data(), (int) name.size());
}

juce::String Channels::drawnCabText()
{
    // A cabinet still on its way counts as the one drawn, so that setDrawnCab doesn't ask for it
    // twice. Once nothing is pending any more the leftover text is cleared, which is why this
    // method isn't const.
    if (const auto onItsWay = drawnCabOnItsWay(); onItsWay.isNotEmpty())
        return onItsWay;
    const auto from = processor.parameters.state.getProperty (statekeys::cabIrFromKey).toString();

    pendingText = {};
    return parseCabDescription (from).has_value() ? from : juce::String();
}

juce::String Channels::drawnCabOnItsWay() const
{
    const auto from = processor.parameters.state.getProperty (statekeys::cabIrFromKey).toString();
    // A request counts as pending while the state's source text is still the one noted when it was
    // made. As soon as that text changes, by the finished cabinet or by another state, the pending
    // text no longer applies.
    return pendingText.isNotEmpty() && from == pendingFrom ? pendingText : juce::String();
}

void Channels::requestDrawnCab (const juce::String& text)
{
    const auto state = parseCabDescription (text);
    // Text that doesn't parse leaves an earlier request in place.
    if (! state.has_value())
        return;

    // Noted before the request goes out, so that any change of the source text from then on ends
    // the pending state.
    pendingFrom = processor.parameters.state.getProperty (statekeys::cabIrFromKey).toString();
    pendingText = text;
    processor.requestCabSynth (*state, false);
}

void Channels::setDrawnCab (const juce::String& text)
{
    if (! parseCabDescription (text).has_value() || text == drawnCabText())
        return;
    requestDrawnCab (text);
}

void Channels::setCabinetSlot (int n)
{
    const int last = std::max (0, (int) lineup.cabs.size() - 1);
    lineupState().setProperty (cabinetSlotKeyName, std::clamp (n, 0, last), nullptr);
    // Goes straight to requestDrawnCab, past the comparison in setDrawnCab, so choosing the same
    // slot again asks for its cabinet again.
    requestDrawnCab (cabinetSlotText (cabinetSlot()));
}

bool Channels::isCabOn() const
{
    return processor.parameters.getParameter ("cab_on") != nullptr && realValue ("cab_on") > 0.5f;
}

void Channels::setCabOn (bool on)
{
    if (on != isCabOn())
        setParameterValue ("cab_on", on ? 1.0f : 0.0f);
}

void Channels::forgetDrawnCab()
{
    // Both are cleared before setDrawnCab runs below; otherwise drawnCabText could report the
    // dropped cabinet as still on its way, and the new request would be skipped.
    pendingText = {};
    pendingFrom = {};

    // The render was dropped for a state restored meanwhile; one that names no cabinet of its
    // own plays its slot's, which is asked for now.
    const auto& state = processor.parameters.state;
    if (lineup.drawsCabinets && ! state.hasProperty (statekeys::cabIrUserKey)
        && ! parseCabDescription (state.getProperty (statekeys::cabIrFromKey).toString()).has_value())
        setDrawnCab (cabinetSlotText (cabinetSlot()));
}

} // namespace vantrellamp::channels
