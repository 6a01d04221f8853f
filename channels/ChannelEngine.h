#pragma once

#include "channels/Lineup.h"
#include "processor/ProductEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrellamp
{
class AmpProcessor;
}

namespace vantrellamp::channels
{
// The product's channel engine. Until the channel lineup is wired to the parameters it only
// remembers the channel parameter's index; switching channels changes nothing else yet.
class Engine final : public ProductEngine
{
public:
    Engine (AmpProcessor& processor, const Lineup& lineup);

    void sync() override;
    void noteChannel() override;
    void forgetDrawnCab() override {}
    bool drawsCabinets() const override { return lineup.drawsCabinets; }
    std::optional<float> lockedBlend() const override;

    int channelIndex() const noexcept { return rememberedChannel; }

private:
    int readChannel() const;

    AmpProcessor& processor;
    const Lineup& lineup;
    juce::RangedAudioParameter* channelParameter = nullptr;
    int rememberedChannel = 0;
};
} // namespace vantrellamp::channels
