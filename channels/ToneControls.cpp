// A channel's tone controls: its device's tone entries sorted into knobs, switches and a
// sweep, the parameter each knob drives (the universal EQ when the device has none), the
// knobs' names and starting positions, and the device selectors a channel starts with.
// Computed on demand from the lineup and the processor's device list; nothing is cached.
#include "channels/Channels.h"

#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"

#include <algorithm>

namespace vantrellamp::channels
{
namespace
{
// The same six as the id array in toneIdsOf and the bound in toneParameterId. deviceControls cuts
// to it, so an entry's index stays below six.
constexpr std::size_t toneEntryCount = 6;
// Controls with this role are passed over by defaultSelections and use up none of its two places.
constexpr int gainRole = 1;

juce::String textOf (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

// Independent of the locale and, unlike std::isspace, defined for negative chars.
bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A whole number of one to six decimal digits, surrounding white space aside; -1 otherwise.
int wholeNumberOf (const std::string& text)
{
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end && isWhiteSpace (*begin))
        ++begin;
    while (end != begin && isWhiteSpace (*(end - 1)))
        --end;

    // Six digits keep the value at 999999 or less, well inside an int. Blank text has length 0 and
    // fails here; "+5" and "2.5" fail at the digit test.
    const auto length = end - begin;
    if (length < 1 || length > 6)
        return -1;

    int value = 0;
    for (auto it = begin; it != end; ++it)
    {
        if (*it < '0' || *it > '9')
            return -1;
        value = value * 10 + (*it - '0');
    }
    return value;
}
} // namespace

const juce::StringArray defaultToneNames { "Davi", "Middle", "Treble" };

// Sorts by what an entry holds and returns indices into entries, not copies, so they hold only for
// that list. The order of the tests matters: a frequency sweep that also has a step count must be
// caught first or it would become a knob. An entry that fits no test is dropped.
ControlLayout layOutControls (const std::vector<Tone>& entries)
{
    ControlLayout layout;

    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& entry = entries[(std::size_t) i];

        if (! entry.positions.empty() && entry.sections.empty() && entry.positions.front().hz > 0.0)
        {
            // A frequency sweep; a second one is neither knob nor switch.
            if (layout.sweep < 0)
                layout.sweep = i;
        }
        else if (entry.sweep >= 1)
        {
            layout.knobs.push_back (i);
        }
        else if (std::any_of (entry.positions.begin(), entry.positions.end(),
                              [] (const TonePosition& p) { return ! p.sections.empty(); }))
        {
            layout.switches.push_back (i);
        }
    }

    return layout;
}

// Gives a position from 0 to 1, with 0.5 when the text names no known position or is no whole
// number. Among listed positions the place counts: the third of five gives 2 / 4 = 0.5. With a
// step count the number is divided by it: "3" of 10 gives 0.3, and "12" of 10 is clamped to 1.
float defaultTonePosition (const Tone& entry)
{
    const auto& text = entry.defaultValue.empty() ? entry.reference : entry.defaultValue;

    if (entry.sweep < 1)
    {
        const auto& positions = entry.positions;
        const auto found = std::find_if (positions.begin(), positions.end(),
                                         [&text] (const TonePosition& p) { return p.value == text; });
        if (found == positions.end())
            return 0.5f;
        // With a single position the division below would be 0 / 0.
        if (positions.size() == 1)
            return 0.0f;
        return (float) (found - positions.begin()) / (float) (positions.size() - 1);
    }

    const int steps = wholeNumberOf (text);
    if (steps < 0)
        return 0.5f;
    return std::clamp ((float) steps / (float) entry.sweep, 0.0f, 1.0f);
}

//==============================================================================
int Channels::deviceIndexOf (int n) const
{
    const char* captureId = rowOf (n).captureId;
    if (captureId == nullptr || *captureId == 0)
        return -1;

    const auto wanted = juce::String::fromUTF8 (captureId);
    const auto& devices = processor.capturedBlock.devices;
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference (i).rigId == wanted)
            return i;
    // Covers a device that is not in the list at present; callers treat it like a channel that
    // names none.
    return -1;
}

// The pointer leads into the processor's device list, so use it at once and do not keep it across
// a change of that list.
const ChainItem* Channels::namItemOf (int n) const
{
    const int device = deviceIndexOf (n);
    if (device < 0)
        return nullptr;

    const auto& chain = processor.capturedBlock.devices.getReference (device).rig.chain;
    const auto item = std::find_if (chain.begin(), chain.end(), [] (const ChainItem& c) { return c.kind == 0; });
    return item != chain.end() ? &*item : nullptr;
}

std::vector<Tone> Channels::deviceControls (int n) const
{
    const auto* item = namItemOf (n);
    if (item == nullptr)
        return {};

    const auto count = std::min (item->tones.size(), toneEntryCount);
    return { item->tones.begin(), item->tones.begin() + (std::ptrdiff_t) count };
}

std::vector<Tone> Channels::toneControls (int n) const
{
    auto entries = deviceControls (n);
    if (! processor.getProduct().isBassChain())
        return entries;

    // On a bass chain switches and the sweep are left out, so place k here is the k-th knob and no
    // longer the entry's own index. A device without knobs gives an empty list, even where
    // toneNames falls back to the default names.
    std::vector<Tone> knobs;
    for (const int k : layOutControls (entries).knobs)
        knobs.push_back (entries[(std::size_t) k]);
    return knobs;
}

juce::StringArray Channels::toneNames (int n) const
{
    const auto entries = deviceControls (n);
    juce::StringArray names;

    if (! processor.getProduct().isBassChain())
    {
        for (const auto& entry : entries)
            names.add (textOf (entry.name).trim());
        return names;
    }

    // The same test as in toneIdsOf, so that names and ids fall back to the universal EQ together.
    // A device with switches but no knobs gets no names and no ids.
    const auto layout = layOutControls (entries);
    if (layout.knobs.empty() && layout.switches.empty())
        return defaultToneNames;

    for (const int k : layout.knobs)
        names.add (textOf (entries[(std::size_t) k].name).trim());
    return names;
}

std::array<juce::String, 6> Channels::toneIdsOf (int n) const
{
    std::array<juce::String, 6> ids;

    if (! processor.getProduct().isBassChain())
    {
        const int count = std::min ((int) ids.size(), toneNames (n).size());
        for (int k = 0; k < count; ++k)
            ids[(std::size_t) k] = preampMeasId (k);
        return ids;
    }

    const auto layout = layOutControls (deviceControls (n));
    if (layout.knobs.empty() && layout.switches.empty())
    {
        // No tone of its own (or no device at all): the three knobs play the universal EQ.
        ids[0] = preampEqId ("lo_db");
        ids[1] = preampEqBandDbId (0);
        ids[2] = preampEqId ("hi_db");
        return ids;
    }

    // The id takes the entry's index, not the knob's place: with knobs at entries 0 and 2 and a
    // switch at 1, the second knob drives preampMeasId (2).
    for (std::size_t k = 0; k < layout.knobs.size() && k < ids.size(); ++k)
        ids[k] = preampMeasId (layout.knobs[k]);
    return ids;
}

juce::String Channels::toneParameterId (int n, int k) const
{
    if (k < 0 || k >= 6)
        return {};
    return toneIdsOf (n)[(std::size_t) k];
}

int Channels::toneIndexOf (int n, const juce::String& id) const
{
    // Unused places in the id array are empty strings, so an empty id would otherwise match the
    // first of them.
    if (id.isEmpty())
        return -1;

    const auto ids = toneIdsOf (n);
    const auto found = std::find (ids.begin(), ids.end(), id);
    return found != ids.end() ? (int) (found - ids.begin()) : -1;
}

// Keeps the first two controls that offer a real choice, in the device's order. An entry's index
// counts the kept ones, so it can be lower than the control's place in the device.
std::vector<SelectionEntry> Channels::defaultSelections (int n) const
{
    std::vector<SelectionEntry> entries;
    const auto* item = namItemOf (n);
    if (item == nullptr)
        return entries;

    const auto& row = rowOf (n);
    for (const auto& control : item->models.controls)
    {
        if (entries.size() >= 2)
            break;
        if (control.role == gainRole || control.values.size() < 2)
            continue;

        SelectionEntry entry;
        entry.index = (int) entries.size();
        entry.name = textOf (control.name);
        for (const auto& value : control.values)
            entry.values.add (textOf (value));
        entry.pinned = row.pinnedSelector != nullptr && control.name == row.pinnedSelector;

        const auto wanted = entry.pinned ? std::string (row.pinnedValue != nullptr ? row.pinnedValue : "")
                                         : pickDefaultValue (control);
        const auto found = std::find (control.values.begin(), control.values.end(), wanted);
        // A wanted value the control does not offer, pinned or default, falls back to its first
        // value; a pinned entry stays marked as pinned.
        entry.value = found != control.values.end() ? (int) (found - control.values.begin()) : 0;

        entries.push_back (std::move (entry));
    }

    return entries;
}
} // namespace vantrellamp::channels
