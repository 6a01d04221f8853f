#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vantrellamp::channels
{
// One channel of a lineup.
struct ChannelDef
{
    const char* name = nullptr;        // an entry of the channel choice list
    const char* captureId = nullptr;   // capture id of the device the channel plays
    const char* reverbType = nullptr;  // a name of the reverb type list
    std::optional<float> reverbMix;    // percent
    float delayMix = 0.0f;             // percent
    std::int32_t cabIndex = 0;         // index into Lineup::cabs
    std::optional<float> blend;        // 0..1
    bool blendLocked = false;
    std::optional<float> preampGain;
};

// One drawn-cabinet slot of a lineup.
struct LineupCab
{
    const char* text = nullptr;
    bool flag = false;
    const char* secondText = nullptr;
    const char* presetId = nullptr;
};

// The channel lineup a product fills in.
struct Lineup
{
    const char* name = nullptr;          // the lineup's child node in the state tree
    const char* channelParam = nullptr;  // id of the channel choice parameter
    const char* defaultCab = nullptr;
    std::vector<ChannelDef> channels;
    bool pairedChannels = false;
    std::vector<const char*> heldParams;
    std::vector<std::pair<const char*, float>> defaults;
    std::int32_t defaultChannelIndex = 0;
    bool drawsCabinets = false;
    std::vector<LineupCab> cabs;
    std::optional<float> outBoost;       // dB

    // The row at defaultChannelIndex clamped to the rows; the lineup holds at least one row.
    const ChannelDef& defaultChannel() const
    {
        const auto last = static_cast<std::int32_t> (channels.size()) - 1;
        const auto index = defaultChannelIndex < 0 ? 0 : (defaultChannelIndex > last ? last : defaultChannelIndex);
        return channels[static_cast<std::size_t> (index)];
    }
};
} // namespace vantrellamp::channels
