#pragma once

#include "face/ConsoleChannels.h"

#include <functional>

namespace vantrellamp
{
class AmpProcessor;
struct Tone;
}

namespace vantrellamp::channels
{
class Engine;
}

namespace vantrellamp::underwater
{
// The response a tone knob draws of a device's tone control: its own moving sections (gain the
// second number of the range when that is set), else the sections and the measured curve of its
// last position.
face::ToneControl toneControlOf (const Tone& tone);

// The console's view of the product's channel lineup: the channel engine's facade read and
// switched for the console, which may not see the channels itself. While it lives it holds the
// engine's channel-change callback. Message thread only.
class LineupChannels final : public face::ConsoleChannels
{
public:
    LineupChannels (AmpProcessor& processor, channels::Engine& engine, std::function<void()> onChannelChanged);
    ~LineupChannels() override;

    int channelCount() const override;
    int currentChannel() const override;
    void selectChannel (int channel) override;
    juce::String toneParameterId (int channel, int knob) const override;
    juce::StringArray toneNames (int channel) const override;
    std::vector<face::ToneControl> toneControls (int channel) const override;
    std::vector<face::ChannelSelector> defaultSelections (int channel) const override;

    bool drawsCabinets() const override;
    int cabinetCount() const override;
    int cabinetSlot() const override;
    juce::String factoryCabName (int slot) const override;
    bool isCabOn() const override;
    juce::String irDisplayText (int index) const override;

    juce::String currentPresetName() const override;
    bool presetSoundChanged() const override;
    bool hasPresets() const override { return true; }
    juce::File presetFolder() const override;
    juce::String presetSuffix() const override;
    bool presetExists (const juce::String& name) const override;
    bool loadPreset (const juce::String& name) override;
    bool savePreset (const juce::String& name) override;
    bool renameCurrentPreset (const juce::String& name) override;
    void setCurrentPresetName (const juce::String& name) override;
    juce::Identifier lineupNodeType() const override;

    juce::String channelName (int channel) const override;
    juce::String channelPack (int channel) const override;
    bool pairsChannels() const override;
    std::optional<float> channelDefault (int channel, const juce::String& id) const override;
    std::optional<float> lineupDefault (const juce::String& id) const override;
    juce::String cabinetFile (int slot) const override;
    juce::String openingCabinet() const override;
    void setCabinetSlot (int slot) override;
    void setCabOn (bool on) override;

private:
    AmpProcessor& processor;
    channels::Engine& engine;

    JUCE_DECLARE_NON_COPYABLE (LineupChannels)
};
} // namespace vantrellamp::underwater
