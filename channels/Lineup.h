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
    const char* name = nullptr;           // an entry of the channel choice list
    const char* captureId = nullptr;      // rig id of the device the channel plays
    const char* deviceName = nullptr;     // that device's shown name, as its factory pack has it
    const char* reverbType = nullptr;     // a name of the reverb type list
    std::optional<float> reverbMix;       // percent
    float delayMix = 0.0f;                // percent
    const char* pinnedSelector = nullptr; // a device selector control the channel sets itself
    const char* pinnedValue = nullptr;    // the value it sets that selector to
    std::int32_t cabIndex = 0;            // index into Lineup::cabs
    std::optional<float> blend;           // amp_blend_wet, 0..1
    bool blendLocked = false;             // the blend is forced whenever the channel is applied
    std::optional<float> gain;            // preamp_gain
};

// One drawn-cabinet slot of a lineup. A slot with a factory id plays that factory cabinet;
// the other fields describe the cabinet of a slot without one.
struct LineupCab
{
    const char* box = nullptr;
    bool horn = false;
    const char* secondMicModel = nullptr;
    const char* factoryId = nullptr;
};

// The channel lineup a product fills in.
struct Lineup
{
    const char* name = nullptr;          // type of the lineup's child node in the state tree
    const char* channelParam = nullptr;  // id of the channel choice parameter
    const char* defaultCab = nullptr;    // the default factory IR of lineups that play files
    std::vector<ChannelDef> channels;
    bool paired = false;                 // channels 2k and 2k+1 share one stored record
    std::vector<const char*> extraHeld;  // parameters every channel remembers besides the common ones
    std::vector<std::pair<const char*, float>> defaults; // written into a fresh state, in order
    std::int32_t defaultChannel = 0;
    bool drawsCabinets = false;
    std::vector<LineupCab> cabs;
    std::optional<float> outBoost;       // dB

    // The row at defaultChannel clamped to the rows; the lineup holds at least one row.
    const ChannelDef& defaultRow() const
    {
        const auto last = static_cast<std::int32_t> (channels.size()) - 1;
        const auto index = defaultChannel < 0 ? 0 : (defaultChannel > last ? last : defaultChannel);
        return channels[static_cast<std::size_t> (index)];
    }
};
} // namespace vantrellamp::channels
