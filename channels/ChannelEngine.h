#pragma once

#include "channels/Channels.h"
#include "channels/Lineup.h"
#include "processor/ProductEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vantrellamp
{
class AmpProcessor;
}

namespace vantrellamp::channels
{
// The product's channel engine: keeps the channel choice parameter and the lineup node of the
// processor's state in step, and owns the channels facade that does the channel work.
//
// Message thread only, except lockedBlend, which the host's preparation thread also calls:
// it reads a snapshot the message thread publishes, never the state tree.
class Engine final : public ProductEngine
{
public:
    // Builds the facade; a state without a lineup node gets one, its channel and the lineup's
    // defaults; then the current channel is applied and the parameter brought in line.
    Engine (AmpProcessor& processor, const Lineup& lineup);
    ~Engine() override;

    void sync() override;
    void noteChannel() override;
    void forgetDrawnCab() override;
    bool drawsCabinets() const override;
    std::optional<float> lockedBlend() const override;
    juce::String factoryDeviceName (const juce::String& rigId) const override;
    std::vector<int> channelDevices() const override;

    // The channel the parameter names: its value rounded (halves to even) and clamped into
    // the lineup; the lineup node's channel when there is no parameter.
    int channelIndex() const;

    // Switches the channels and the parameter to channel n (clamped). Always true.
    bool selectChannel (int n);

    // Writes a real value through the host unless the parameter already holds it; ids
    // without a parameter are ignored.
    void setParameter (const juce::String& id, float value);

    // The values of a fresh state; without full only those no control of the product sets.
    void applyChannelDefaults (bool full);

    Channels& channels() noexcept { return facade; }
    const Channels& channels() const noexcept { return facade; }

private:
    void writeChannelParameter();
    // Notes the held values as they stand: what a later sync compares against to tell the
    // values a host wrote together with the channel.
    void rememberHeld();

    Channels facade;

public:
    // Called after a sync that moved the channel; set by the face while it is open.
    std::function<void()> onChannelChanged;

private:
    AmpProcessor* processor = nullptr;
    juce::RangedAudioParameter* channelParameter = nullptr;
    int rememberedChannel = 0;
    std::vector<float> heldSeen;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
} // namespace vantrellamp::channels
