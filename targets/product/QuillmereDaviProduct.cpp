/*
 * Defines one bass amplifier product: its channels, cabinets, default values, parameters and
 * engine, and the factory function that creates its processor. buildLineup assembles the lineup
 * once, and the default, parameter and engine hooks all read that same object through
 * underwaterLineup. The hooks are gathered in quillmereDaviProduct, which createPluginFilter hands
 * to each new AmpProcessor.
 */
#include "targets/product/QuillmereDaviProduct.h"

#include "channels/ChannelEngine.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/LayoutDefaults.h"
#include "processor/ParameterLayout.h"
#include "underwater/EditorFactory.h"
#include "underwater/UnderwaterEditor.h"

#include <cstring>

namespace vantrellamp
{
// A cabinet's position here is its index: cabIndexOf searches this table and buildLineup fills
// lineup.cabs in the same order. Reordering it changes the number each cabinet goes by.
const std::array<const char*, 12> cabIdTable {
    "rock-03-8x10-stack", "rock-09-6x10-wall", "rock-08-4x10-crunch", "modern-02-4x10-sheen",
    "metal-14-2x12-torque", "punk-07-2x10-gutter", "rock-14-1x15-thump", "modern-18-1x15-extended",
    "punk-17-1x12-squat", "rock-17-1x12-club", "punk-19-4x6-box", "modern-13-4x6-neo",
};

namespace
{
// Compares text, not pointers. "rock-14-1x15-thump" gives 6; an id absent from the table gives 0,
// which is also the index of the first entry.
std::int32_t cabIndexOf (const char* id)
{
    for (std::size_t i = 0; i < cabIdTable.size(); ++i)
        if (std::strcmp (cabIdTable[i], id) == 0)
            return static_cast<std::int32_t> (i);

    return 0;
}

channels::ChannelDef channel (const char* name, const char* captureId, const char* deviceName, const char* cabId, float blend,
                             bool locked)
{
    channels::ChannelDef def;
    def.name = name;
    def.captureId = captureId;
    def.deviceName = deviceName;
    def.reverbType = "Plate";
    // An explicit zero still counts as a value: fillDefaults tests reverbMix with has_value, so 0
    // replaces what the defaults record held.
    def.reverbMix = 0.0f;
    def.delayMix = 0.0f;
    def.cabIndex = cabIndexOf (cabId);
    def.blend = blend;
    def.blendLocked = locked;
    return def;
}

channels::Lineup buildLineup()
{
    channels::Lineup lineup;
    lineup.name = "underwater";
    lineup.channelParam = "underwater_channel";
    lineup.defaultCab = "4x10-classic";
    // Row order matters: addParameters lists the names in this order, so the channel parameter's
    // values are 0 for CLEAN, 1 for DIRT and 2 for DRIVE.
    lineup.channels = {
        channel ("CLEAN", "vadadu-bass-clean-0fba", "Brackenfold Clean 71", "rock-14-1x15-thump", 1.0f, true),
        channel ("DIRT", "vadadu-bass-dirt-e9d4", "Brackenfold Crunch 88", "rock-03-8x10-stack", 0.8f, false),
        channel ("DRIVE", "vadadu-bass-drive-2655", "Brackenfold Drive 96", "rock-03-8x10-stack", 0.9f, false),
    };
    lineup.paired = false;
    lineup.extraHeld = { "amp_blend_wet", "octave", "chorus", "comp_threshold" };
    // Parameter ids with plain float values, switches included. comp_character is looked up by
    // name so that it follows the order of compCharacterNames; indexOf would give -1 for a name
    // not in that list.
    lineup.defaults = {
        { "amp_blend_invert", 0.0f },
        { "comp_on", 1.0f },
        { "comp", 0.75f },
        { "comp_ratio", 4.0f },
        { "comp_character", static_cast<float> (compCharacterNames.indexOf ("Opto")) },
        { "octave_present", 1.0f },
        { "octave_on", 1.0f },
        { "filter_present", 0.0f },
        { "chorus_present", 1.0f },
        { "chorus_on", 1.0f },
        { "davi_hpf_on", 1.0f },
        { "davi_lpf_on", 1.0f },
        { "delay_present", 0.0f },
        { "reverb_present", 1.0f },
        { "reverb_on", 1.0f },
    };
    // Counted from 0, so the channel parameter defaults to DIRT.
    lineup.defaultChannel = 1;
    lineup.drawsCabinets = true;
    for (const auto* id : cabIdTable)
        lineup.cabs.push_back ({ nullptr, true, nullptr, id });
    return lineup;
}

std::unique_ptr<ProductEngine> makeEngine (AmpProcessor& processor)
{
    // The engine is given the static lineup, the same object for each processor, and not a copy
    // made for the call.
    return std::make_unique<channels::Engine> (processor, underwaterLineup());
}
} // namespace

const channels::Lineup& underwaterLineup()
{
    static const channels::Lineup lineup = buildLineup();
    return lineup;
}

namespace quillmere
{
// Works in two steps: first the lineup's default row and boost, then the id list. The product and
// the last argument are not used.
void fillDefaults (const Product&, LayoutDefaults& defaults, int)
{
    const auto& lineup = underwaterLineup();
    // Leaves the record wholly as it came, since the id list below is skipped too.
    if (lineup.channels.empty())
        return;

    const auto& row = lineup.defaultRow();
    defaults.preferredDevice = row.captureId;
    defaults.reverbType = row.reverbType;
    defaults.delayMix = row.delayMix;
    // An absent optional keeps the value already in the record; the same holds for blend and
    // outBoost.
    if (row.reverbMix.has_value())
        defaults.reverbMix = *row.reverbMix;
    if (row.blend.has_value())
        defaults.ampBlend = *row.blend;
    if (lineup.outBoost.has_value())
        defaults.outBoost = *lineup.outBoost;

    // Copies just the ids that have a branch below; others, such as comp_ratio, are passed over.
    // Switches turn on above 0.5, so comp_on at 1.0 gives true and filter_present at 0.0 gives
    // false, while comp is copied as it is, 0.75.
    for (const auto& [id, value] : lineup.defaults)
    {
        const std::string_view key (id);
        if (key == "comp")
            defaults.compMix = value;
        else if (key == "davi_lpf_on")
            defaults.daviLpfOn = value > 0.5f;
        else if (key == "comp_on")
            defaults.compOn = value > 0.5f;
        else if (key == "filter_present")
            defaults.filterPresent = value > 0.5f;
        else if (key == "reverb_present")
            defaults.reverbPresent = value > 0.5f;
    }
}

void addParameters (const Product& product, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    const auto& lineup = underwaterLineup();

    juce::StringArray names;
    for (const auto& row : lineup.channels)
        names.add (row.name);

    // The 1 beside the id is JUCE's version hint for the parameter, not a channel number.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { lineup.channelParam, 1 },
                                                              "Channel", names, lineup.defaultChannel));

    // A fresh record seeded from the lineup, not the one the common parameters were made from.
    LayoutDefaults defaults;
    fillDefaults (product, defaults, 0);
    addDaviParameters (layout, defaults);
}
} // namespace quillmere

// Initialised by position, so the entries must keep the order of Product's members. The header's
// extern declaration gives this const the external linkage other sources need.
const Product quillmereDaviProduct {
    "QuillmereDavi",
    &underwater::createUnderwaterEditor,
    &quillmere::addParameters,
    &makeEngine,
    nullptr,
    &quillmere::fillDefaults,
    true,
    1,
    false,
    false,
    false,
    false,
    false,
    25.0,
    true,
    nullptr,
    "1.0.0",
    &underwater::attachMissingFileNotice,
};

} // namespace vantrellamp

// Every deliverable obtains its processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using vantrellamp::AmpProcessor;

    constexpr auto alignment = std::align_val_t { alignof (AmpProcessor) };
    static_assert (alignof (AmpProcessor) >= 64);

    // Allocation and construction are kept apart so that they fail differently: no memory returns
    // null, while an exception from the constructor reaches the caller.
    void* storage = ::operator new (sizeof (AmpProcessor), alignment, std::nothrow);
    if (storage == nullptr)
        return nullptr;

    try
    {
        // On success the caller owns the processor.
        return new (storage) AmpProcessor (vantrellamp::quillmereDaviProduct);
    }
    catch (...)
    {
        ::operator delete (storage, alignment);
        // Placement new does not release the storage when the constructor throws, so it is freed
        // first, with the alignment it was allocated with.
        throw;
    }
}
