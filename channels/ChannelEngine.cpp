#include "channels/ChannelEngine.h"

#include "processor/AmpProcessor.h"

#include <cmath>

namespace vantrellamp::channels
{
Engine::Engine (AmpProcessor& p, const Lineup& l) : processor (p), lineup (l)
{
    channelParameter = processor.parameters.getParameter (lineup.channelParam);
    rememberedChannel = readChannel();
}

int Engine::readChannel() const
{
    if (channelParameter == nullptr || lineup.channels.empty())
        return 0;

    const auto plain = channelParameter->convertFrom0to1 (channelParameter->getValue());
    const auto last = static_cast<int> (lineup.channels.size()) - 1;
    return juce::jlimit (0, last, static_cast<int> (std::nearbyint (plain)));
}

void Engine::sync()
{
    rememberedChannel = readChannel();
}

void Engine::noteChannel()
{
    rememberedChannel = readChannel();
}

std::optional<float> Engine::lockedBlend() const
{
    if (lineup.channels.empty())
        return std::nullopt;

    const auto& channel = lineup.channels[(std::size_t) rememberedChannel];
    if (channel.blendLocked && channel.blend.has_value())
        return channel.blend;

    return std::nullopt;
}
} // namespace vantrellamp::channels
