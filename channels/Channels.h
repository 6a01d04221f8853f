#pragma once

#include "captures/Rig.h"
#include "channels/Lineup.h"
#include "irfolder/IrImport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrellamp
{
class AmpProcessor;
}

namespace vantrellamp::channels
{
// How a channel's device tone entries split into knobs, stepped switches and one frequency
// sweep; indices into the entries.
struct ControlLayout
{
    std::vector<int> knobs;
    std::vector<int> switches;
    int sweep = -1; // -1 when the device has none
};

ControlLayout layOutControls (const std::vector<Tone>& entries);

// The knob names of a channel that plays the universal EQ: "Davi", "Middle", "Treble".
extern const juce::StringArray defaultToneNames;

// Where a device tone entry starts, 0..1: a stepped entry at the position its default (else
// its reference) names, a swept one at that whole number of steps; 0.5 when neither reads.
float defaultTonePosition (const Tone& entry);

// A device selector a channel sets: which of "preamp_sel1" and "preamp_sel2" it drives, the
// device control's name and values, and the value index it starts at.
struct SelectionEntry
{
    int index = 0;
    juce::String name;
    juce::StringArray values;
    int value = 0;
    bool pinned = false; // the value comes from the channel's row, not from the device
};

// The real values of a channel's six tone knobs by position; a position without a knob (or
// whose parameter is missing) is not present.
struct ToneValues
{
    std::array<float, 6> values {};
    std::array<bool, 6> present {};
};

// The "channel" record of a lineup node whose "i" is i; created and appended when missing,
// the create flag is set and the node is valid; otherwise an invalid tree.
juce::ValueTree channelNode (juce::ValueTree lineupNode, int i, bool create);

// The facade to the channels of a lineup over a processor: a channel is a set of parameter
// values (the held ids), a device and a cabinet, stored per channel under the lineup node of
// the processor's state tree.
//
// Message thread only, except lockedBlendSnapshot, which any thread may read.
class Channels
{
public:
    Channels (AmpProcessor& processor, const Lineup& lineup);
    ~Channels();

    Channels (const Channels&) = delete;
    Channels& operator= (const Channels&) = delete;

    const Lineup& getLineup() const noexcept { return lineup; }
    int channelCount() const noexcept { return (int) lineup.channels.size(); }
    int clampChannel (int n) const noexcept;

    // The parameters every channel remembers, and those that serve as a tone knob somewhere.
    const juce::StringArray& heldIds() const noexcept { return held; }
    const juce::StringArray& toneParameterIds() const noexcept { return toneIds; }

    //==============================================================================
    // Switching.
    int currentChannel() const;
    juce::ValueTree lineupState();
    juce::ValueTree findLineupNode() const;

    // The switch to channel n. With before (the held values, in heldIds order, as they were
    // when the caller last looked), every held value that has moved since was written together
    // with the channel and stands for the new channel: the channel left keeps what it had
    // before, and the new one keeps the written value instead of its stored one.
    bool selectChannel (int n, const std::vector<float>* before = nullptr);
    void storeChannel (juce::ValueTree record);
    // Restores channel n from its record; the ids in keep are left as they stand.
    void restoreChannel (int n, juce::ValueTree record, const juce::StringArray& keep = {});
    // The real values of the held ids, in heldIds order.
    std::vector<float> heldValues() const;
    void applyChannel();
    void applySelections (int n);
    bool adoptDeviceChannel();
    float channelDefault (int n, const juce::String& id) const;
    void setParameterValue (const juce::String& id, float value);
    bool switchState (int i) const;
    juce::ValueTree lineupSnapshot();

    // Paired lineups.
    int pairedChannel (int n) const;
    ToneValues toneValues() const;
    void applyToneValues (int n, const ToneValues& knobs);

    // The blend of the current channel's own row when it is locked; published by the message
    // thread on every change of channel, read lock-free by any thread.
    void publishLockedBlend();
    std::optional<float> lockedBlendSnapshot() const noexcept;

    //==============================================================================
    // Tone controls.
    int deviceIndexOf (int n) const;
    std::vector<Tone> deviceControls (int n) const;
    std::vector<Tone> toneControls (int n) const;
    juce::StringArray toneNames (int n) const;
    juce::String toneParameterId (int n, int k) const;
    int toneIndexOf (int n, const juce::String& id) const;
    std::vector<SelectionEntry> defaultSelections (int n) const;

    //==============================================================================
    // Cabinet slots, on lineups that draw their cabinets. Each slot holds a cabinet
    // description; the slot in use is stored on the lineup node and per channel, and picking a
    // slot or applying a channel asks the processor to render its cabinet.
    int cabinetSlot() const;
    // Picks slot n (clamped) and requests its cabinet, even when that cabinet is in use.
    void setCabinetSlot (int n);
    // The description slot n holds; empty out of range or for a factory id with no cabinet.
    juce::String cabinetSlotText (int n) const;
    // The display name of the factory drawn cabinet of slot n; empty for a slot without one.
    juce::String factoryCabName (int n) const;
    // The drawn cabinet in use, or the one requested and not landed yet; empty for none.
    juce::String drawnCabText();
    // The description of the drawn cabinet being rendered for the state, until it lands; empty
    // when none is on its way.
    juce::String drawnCabOnItsWay() const;
    // Requests the cabinet of the description unless it is in use or requested already.
    void setDrawnCab (const juce::String& text);
    void forgetDrawnCab();
    bool isCabOn() const;
    void setCabOn (bool on);

    //==============================================================================
    // The IR file list, for lineups that play files: the factory IRs the product's set offers,
    // then the user's files. A lineup that draws its cabinets keeps it empty.
    struct ImportResult
    {
        std::int32_t count = 0;       // user entries new after the import
        std::int32_t firstIndex = -1; // list index of the first of them
        juce::StringArray tooLarge;   // file names refused for their size, in the order met
        juce::StringArray refused;    // file names whose bytes the cabinet does not play
        bool cancelled = false;       // stopped before the end; what was written is whole
    };

    void rescanIrs();
    // Copies files, folders and zip archives into the user IR folder under free names, here
    // and now.
    ImportResult importIrFiles (const juce::Array<juce::File>& files);
    // The same on a worker: the list is rescanned and done told on the message thread when it
    // ends (never after this facade is gone). False, and nothing started, while one runs.
    bool startIrImport (const juce::Array<juce::File>& files, std::function<void (const ImportResult&)> done);
    // Stops the running import at its next file or block; the file being written is dropped.
    void cancelIrImport();
    bool importingIrs() const;
    // The running or last import's progress; null before the first.
    const IrImportProgress* irImportProgress() const;
    // Makes entry index the cabinet: reads it into the IR store and names it in the state.
    void selectIr (int index);
    // Names a file as the selection without reading it; the stored key stays.
    void selectUserIrFile (const juce::File& file);
    // Renames a user entry's file (its extension kept) and the channels that name it.
    bool renameUserIr (int index, const juce::String& newName);
    juce::String selectedUserIrName() const;
    // The entry in use, by name, else by the key of its bytes; -1 when none.
    int selectedIrIndex();
    // The entry in use holds other bytes or another name than the state records.
    bool selectionDiffers();
    int defaultFactoryIr() const;
    // A factory entry's folder relative to the factory "IRs" folder; empty otherwise.
    juce::String factoryIrPath (int index) const;

private:
    const ChannelDef& rowOf (int n) const noexcept;
    // The record index of channel n: on paired lineups the pair's even channel.
    int recordIndexOf (int n) const noexcept;
    // The row that gives channel n's defaults, default slot and written blend.
    const ChannelDef& defaultsRowOf (int n) const noexcept { return rowOf (recordIndexOf (n)); }
    const ChainItem* namItemOf (int n) const;
    std::array<juce::String, 6> toneIdsOf (int n) const;
    float realValue (const juce::String& id) const;
    const juce::String& contentIdOf (int index);
    // Where a slot's factory id sits: the family (1 bass, 2 guitar) and the position in its
    // table; family 0 when the slot has no factory id or the id is in no table.
    std::pair<int, int> factoryPlaceOf (int n) const;
    void requestDrawnCab (const juce::String& text);
    ImportResult resultOf (const juce::Array<juce::File>& before, const IrImportReport& report) const;

    AmpProcessor& processor;
    const Lineup& lineup;
    juce::StringArray held;
    juce::StringArray toneIds;

public:
    juce::Array<juce::File> irFiles;
    std::int32_t factoryIrCount = 0;
    std::vector<std::optional<juce::String>> contentIds;

    // The drawn cabinet most recently requested and "cab_ir_from" when it was.
    juce::String pendingText;
    juce::String pendingFrom;

private:
    std::unique_ptr<IrImportJob> irImport;
    const juce::Identifier nodeType;
    std::atomic<float> lockedBlendNow;
    static_assert (std::atomic<float>::is_always_lock_free);
};
} // namespace vantrellamp::channels
