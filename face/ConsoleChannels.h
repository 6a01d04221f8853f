#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/FilePaths.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrellamp::face
{
// One selector switch of a channel's device: its values and which one is chosen.
struct ChannelSelector
{
    int index = 0;              // 0 drives "preamp_sel1", 1 "preamp_sel2"
    juce::String name;
    juce::StringArray values;
    int valueIndex = 0;
    bool pinned = false;        // the channel fixes its value: no key for it
};

// One tone control of a channel's device, as far as its response curve needs it.
struct ToneControl
{
    struct Section
    {
        int type = 0;           // 0 low shelf, 1 peak, 2 high shelf, 3 tilted shelf
        double f0 = 0.0;        // Hz
        double q = 0.0;
        double gainDb = 0.0;
        double secondGainDb = 0.0; // used instead of gainDb when not 0
        double tilt = 0.0;      // the tilted shelf's factor
    };

    std::vector<Section> sections; // the control's own, or those of its last stored position
    std::vector<float> grid;       // dB, spread in log frequency from gridLowHz to gridHighHz
    double gridLowHz = 0.0;
    double gridHighHz = 0.0;
};

// What the console asks of the channel lineup: the channels, their tones and switches and the
// cabinet they play. The console holds one when the product has a channel engine.
class ConsoleChannels
{
public:
    virtual ~ConsoleChannels() = default;

    virtual int channelCount() const = 0;
    virtual int currentChannel() const = 0;
    virtual void selectChannel (int channel) = 0;
    // Empty when that knob has no parameter on the channel.
    virtual juce::String toneParameterId (int channel, int knob) const = 0;
    virtual juce::StringArray toneNames (int channel) const = 0;
    virtual std::vector<ToneControl> toneControls (int channel) const = 0;
    virtual std::vector<ChannelSelector> defaultSelections (int channel) const = 0;

    virtual bool drawsCabinets() const = 0;
    virtual int cabinetCount() const = 0;
    virtual int cabinetSlot() const = 0;
    virtual juce::String factoryCabName (int slot) const = 0;
    virtual bool isCabOn() const = 0;
    // The shown name of entry i of the impulse-response list; empty outside the list.
    virtual juce::String irDisplayText (int index) const = 0;

    // The preset the sound came from (empty: none), and whether the sound has moved since it
    // was loaded or saved. A lineup without presets has none.
    virtual juce::String currentPresetName() const { return {}; }
    virtual bool presetSoundChanged() const { return false; }

    // What the web face tells of each channel: its row's name and capture id, whether the
    // lineup pairs its channels, and a parameter's default on a channel (none: the
    // parameter's own) or in the lineup's list of defaults (none: not listed).
    virtual juce::String channelName (int) const { return {}; }
    virtual juce::String channelPack (int) const { return {}; }
    virtual bool pairsChannels() const { return false; }
    virtual std::optional<float> channelDefault (int, const juce::String&) const { return {}; }
    virtual std::optional<float> lineupDefault (const juce::String&) const { return {}; }
    // A drawn-cabinet slot's file text (its factory id) and the cabinet the program opens with.
    virtual juce::String cabinetFile (int) const { return {}; }
    virtual juce::String openingCabinet() const { return {}; }

    // Cabinet slots and the cabinet switch.
    virtual void setCabinetSlot (int) {}
    virtual void setCabOn (bool) {}

    // The impulse-response list of lineups that play files: factory entries first.
    struct IrImport
    {
        int count = 0;
        int firstIndex = -1;
        juce::StringArray tooLarge;
        juce::StringArray refused; // files whose bytes the cabinet does not play
        bool cancelled = false;
    };
    virtual int irCount() const { return 0; }
    virtual int factoryIrCount() const { return 0; }
    virtual juce::File irFile (int) const { return {}; }
    // The factory entry's folder inside the factory "IRs" folder; empty otherwise.
    virtual juce::String factoryIrPath (int) const { return {}; }
    virtual int selectedIrIndex() { return -1; }
    virtual void selectIr (int) {}
    virtual void rescanIrs() {}
    virtual IrImport importIrFiles (const juce::Array<juce::File>&) { return {}; }
    // The import on a worker where the lineup has one; done gets the result on the message
    // thread. By default it is importIrFiles here and now.
    virtual void startIrImport (const juce::Array<juce::File>& files, std::function<void (const IrImport&)> done)
    {
        const auto result = importIrFiles (files);
        if (done)
            done (result);
    }
    // Stops a running import before its next file; what it wrote stays, whole.
    virtual void cancelIrImport() {}
    // The files written and the files met so far by a running import; false when none runs.
    virtual bool irImportProgress (int& /*written*/, int& /*met*/) const { return false; }
    virtual bool renameUserIr (int, const juce::String&) { return false; }

    // The cabinet panel of a lineup that plays files, with what its picks and keys do; none
    // for a lineup without one.
    struct CabPanelActions
    {
        std::function<void (int)> pick;
        std::function<void()> add, save, rename, remove, ok, bypass;
    };
    virtual std::unique_ptr<juce::Component> makeCabPanel (juce::Point<int>, CabPanelActions) { return {}; }

    // The preset store, for the preset menu; a lineup without presets keeps these defaults and
    // the menu stays shut.
    virtual bool hasPresets() const { return false; }
    // The folder of the preset files (made when missing) and their suffix ("." + product code).
    virtual juce::File presetFolder() const { return {}; }
    virtual juce::String presetSuffix() const { return {}; }
    // The file of a preset, always inside the folder; an invalid file for a name that cannot
    // be one's (presetNameProblem says why).
    virtual juce::File presetFile (const juce::String& name) const
    {
        const auto clean = platform::cleanFileName (name);
        return clean.isEmpty() ? juce::File() : platform::childOf (presetFolder(), clean + presetSuffix());
    }
    virtual juce::String presetNameProblem (const juce::String& name) const
    {
        if (platform::cleanFileName (name).isNotEmpty())
            return {};
        return "\"" + name + "\" cannot name a preset: it needs a letter, a digit or another sign a file name can "
               "hold, and may not begin with a dot.";
    }
    virtual bool presetExists (const juce::String& name) const
    {
        const auto file = presetFile (name);
        return file != juce::File() && file.existsAsFile();
    }
    // False, with the sound unchanged, for a preset of another amp or no preset at all.
    virtual bool loadPreset (const juce::String&) { return false; }
    // False, with the previous name kept, when the file cannot be written.
    virtual bool savePreset (const juce::String&) { return false; }
    virtual bool renameCurrentPreset (const juce::String&) { return false; }
    virtual void setCurrentPresetName (const juce::String&) {}
    // The type of the lineup's node in the state (channel memories, cabinet slots, the preset).
    virtual juce::Identifier lineupNodeType() const { return {}; }
};

// The response shape under a tone knob: 40 values in 0..1 from 30 Hz to 16 kHz.
std::vector<float> toneCurve (const ToneControl& control);
} // namespace vantrellamp::face
