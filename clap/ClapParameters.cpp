/*
 * Translates between a processor's parameters and what a CLAP host asks for. The constructor fills
 * the entries once and builds a list sorted by id for lookups; entries are not added or moved
 * afterwards, so their addresses can serve as host cookies. Reads and writes go through toPlain
 * and toNormalised, which rely on the limits and flags stored in each entry. Changes made on the
 * plug-in side travel separately: markPending sets bits for a parameter, and pushPending later
 * turns them into output events, keeping whatever the host does not accept.
 */
#include "clap/ClapParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp::clap
{
namespace
{
// The finite test is needed because an infinite value equals its own rounding and would otherwise
// pass as whole.
bool isWhole (double v) noexcept { return std::isfinite (v) && v == std::round (v); }

void copyText (const juce::String& text, char* out, std::size_t capacity) noexcept
{
    if (capacity == 0)
        return;

    // copyToUTF8 never splits a character and always terminates within the capacity
    text.copyToUTF8 (out, capacity);
}

// Joins the names of the enclosing groups from the outermost in, skipping unnamed ones: a group EQ
// inside a group Tone gives "Tone/EQ". A parameter outside any group gets an empty path.
juce::String modulePath (const juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter)
{
    juce::StringArray names;
    for (const auto* group : processor.getParameterTree().getGroupsForParameter (&parameter))
        if (group->getName().isNotEmpty())
            names.add (group->getName());

    return names.joinIntoString ("/");
}
} // namespace

clap_id ParameterTable::idForParameterId (const juce::String& parameterId) noexcept
{
    // FNV-1a over the id's UTF-8 bytes: the same id gives the same number in every build.
    std::uint32_t hash = 2166136261u;
    for (auto* p = parameterId.toRawUTF8(); *p != 0; ++p)
    {
        // The cast to an unsigned byte keeps bytes above 127 from being sign-extended into the
        // upper bits of the hash.
        hash ^= (std::uint8_t) *p;
        hash *= 16777619u;
    }

    // CLAP_INVALID_ID is reserved, so a hash that lands on it moves down by one.
    return hash == CLAP_INVALID_ID ? hash - 1 : hash;
}

ParameterTable::ParameterTable (juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    const auto* bypass = processor.getBypassParameter();

    entries.resize ((std::size_t) parameters.size());
    pending = std::make_unique<std::atomic<std::uint32_t>[]> (entries.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& e = entries[(std::size_t) i];
        auto* p = parameters.getUnchecked (i);
        e.parameter = p;
        e.ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (p);
        // A parameter without an id of its own is named by its position, such as "index:3", so its
        // number changes if the parameters are reordered.
        e.id = idForParameterId (hosted != nullptr ? hosted->getParameterID() : "index:" + juce::String (i));

        const bool discrete = p->isDiscrete() || p->isBoolean();
        bool stepped = false;
        if (e.ranged != nullptr)
        {
            const auto& range = e.ranged->getNormalisableRange();
            e.minValue = range.start;
            e.maxValue = range.end;
            // A discrete range from 0 to 4 with interval 1 is stepped; one from 0 to 1 with
            // interval 0.1 is not, because rounding its plain values would lose the steps between.
            stepped = discrete && isWhole (range.start) && isWhole (range.end) && range.interval >= 1.0f;
        }
        else
        {
            // Without a range the plain value is the normalised 0 to 1, and only an on/off
            // parameter survives rounding to whole numbers.
            stepped = p->isBoolean();
        }

        if (stepped)
            e.flags |= CLAP_PARAM_IS_STEPPED;
        if (stepped && dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
            e.flags |= CLAP_PARAM_IS_ENUM;
        if (p->isAutomatable())
            e.flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (p == bypass)
            e.flags |= CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;

        // Comes after the flags and limits are set, because toPlain reads the stepped flag to
        // decide on rounding and the clamp needs the final range.
        e.defaultValue = std::clamp (toPlain (e, p->getDefaultValue()), e.minValue, e.maxValue);
        e.module = modulePath (processor, *p);
    }

    byId.reserve (entries.size());
    for (std::uint32_t i = 0; i < size(); ++i)
    {
        // A hash collision moves the later parameter to the next free id; the order of the
        // layout decides, so the result is still the same in every build of one layout.
        auto& id = entries[i].id;
        // find sees only the entries inserted so far, so the earlier parameter keeps its id.
        // Stepping past CLAP_INVALID_ID wraps to 0 and the search goes on from there.
        while (find (id) != nullptr || id == CLAP_INVALID_ID)
            ++id;

        // Inserting at the sorted position keeps byId ordered after every step, which the binary
        // search in find needs, including the searches made by this loop.
        byId.insert (std::upper_bound (byId.begin(), byId.end(), std::make_pair (id, 0u)), { id, i });
    }
}

const ParameterTable::Entry* ParameterTable::find (clap_id id) const noexcept
{
    const auto it = std::lower_bound (byId.begin(), byId.end(), id,
                                      [] (const auto& item, clap_id wanted) { return item.first < wanted; });
    return it != byId.end() && it->first == id ? &entries[it->second] : nullptr;
}

const ParameterTable::Entry* ParameterTable::find (clap_id id, const void* cookie) const noexcept
{
    // Trust a cookie only when it points at one of our entries with the same id.
    if (cookie != nullptr && ! entries.empty())
    {
        const auto* first = entries.data();
        const auto* e = static_cast<const Entry*> (cookie);
        // std::less orders unrelated pointers consistently, which the built-in comparison does not
        // promise. The range test comes first, so the id is read only from an address within the
        // table.
        if (std::less_equal<const Entry*>() (first, e) && std::less<const Entry*>() (e, first + entries.size())
            && e->id == id)
            return e;
    }

    return find (id);
}

double ParameterTable::toPlain (const Entry& entry, float normalised) noexcept
{
    double plain = entry.ranged != nullptr ? (double) entry.ranged->convertFrom0to1 (normalised) : (double) normalised;
    if ((entry.flags & CLAP_PARAM_IS_STEPPED) != 0)
        plain = std::round (plain);
    return plain;
}

float ParameterTable::toNormalised (const Entry& entry, double plain) noexcept
{
    // Out-of-range values land on the nearest limit: 12 in a range of 0 to 10 is treated as 10.
    // NaN would pass through the clamp, so callers test for finite values beforehand.
    plain = std::clamp (plain, entry.minValue, entry.maxValue);
    if (entry.ranged != nullptr)
        return std::clamp (entry.ranged->convertTo0to1 ((float) plain), 0.0f, 1.0f);
    return (float) plain;
}

void ParameterTable::fillInfo (std::uint32_t index, clap_param_info_t& info) const noexcept
{
    const auto& e = entries[index];
    std::memset (&info, 0, sizeof (info));
    info.id = e.id;
    info.flags = e.flags;
    // The host hands this pointer back with its events, and find checks it before falling back to
    // the search by id.
    info.cookie = const_cast<Entry*> (&e);
    copyText (e.parameter->getName ((int) CLAP_NAME_SIZE - 1), info.name, sizeof (info.name));
    copyText (e.module, info.module, sizeof (info.module));
    info.min_value = e.minValue;
    info.max_value = e.maxValue;
    info.default_value = e.defaultValue;
}

bool ParameterTable::valueToText (const Entry& entry, double plain, char* out, std::uint32_t capacity) const
{
    if (out == nullptr || capacity == 0 || ! std::isfinite (plain))
        return false;

    // The parameter's text is limited first, then the label is added, so a long label may be cut
    // when copyText fits the whole into the buffer.
    auto text = entry.parameter->getText (toNormalised (entry, plain), (int) capacity - 1);
    const auto label = entry.parameter->getLabel();
    if (label.isNotEmpty())
        text << " " << label;

    copyText (text, out, capacity);
    return true;
}

bool ParameterTable::textToValue (const Entry& entry, const char* text, double& plain) const
{
    if (text == nullptr)
        return false;

    const auto trimmed = juce::String::fromUTF8 (text).trim();
    if (trimmed.isEmpty())
        return false;

    const float normalised = entry.parameter->getValueForText (trimmed);
    if (! std::isfinite (normalised))
        return false;

    // plain is written only on success; on the failing paths above the caller's value stays as it
    // was.
    plain = std::clamp (toPlain (entry, normalised), entry.minValue, entry.maxValue);
    return true;
}

void ParameterTable::markPending (int processorIndex, std::uint32_t what) noexcept
{
    if (processorIndex < 0 || (std::size_t) processorIndex >= entries.size())
        return;

    // The bits go in before the flag is raised. pushPending lowers the flag before it reads the
    // bits, so a change arriving during its scan is either sent at once or leaves the flag up for
    // the next call.
    pending[(std::size_t) processorIndex].fetch_or (what, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);
}

void ParameterTable::pushPending (const clap_output_events_t& out) noexcept
{
    // The null test comes first, so a queue without try_push leaves the flag raised and the
    // changes waiting.
    if (out.try_push == nullptr || ! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        auto what = pending[i].exchange (0, std::memory_order_acq_rel);
        if (what == 0)
            continue;

        const auto& e = entries[i];
        auto pushGesture = [&] (std::uint16_t type)
        {
            clap_event_param_gesture_t g {};
            g.header = { sizeof (g), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            g.param_id = e.id;
            return out.try_push (&out, &g.header);
        };

        // Begin, value and end go out in that order, and a refused event holds back the later ones
        // of the same parameter. With all three bits set (7), an accepted begin leaves 6; if the
        // value is then refused, 6 is stored again and the next call starts with the value.
        bool ok = true;
        if ((what & gestureBegan) != 0 && (ok = pushGesture (CLAP_EVENT_PARAM_GESTURE_BEGIN)))
            what &= ~(std::uint32_t) gestureBegan;

        if (ok && (what & valueChanged) != 0)
        {
            clap_event_param_value_t v {};
            v.header = { sizeof (v), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            v.param_id = e.id;
            v.cookie = const_cast<Entry*> (&e);
            v.note_id = -1;
            v.port_index = -1;
            v.channel = -1;
            v.key = -1;
            // The value is read at the moment of sending, so several changes since the last push
            // become one event with the latest value.
            v.value = plainValue (e);
            if ((ok = out.try_push (&out, &v.header)))
                what &= ~(std::uint32_t) valueChanged;
        }

        if (ok && (what & gestureEnded) != 0 && (ok = pushGesture (CLAP_EVENT_PARAM_GESTURE_END)))
            what &= ~(std::uint32_t) gestureEnded;

        if (what != 0)
        {
            // The host's queue is full: keep the rest for the next block.
            pending[i].fetch_or (what, std::memory_order_release);
            // The flag was lowered at the top, so without raising it again the kept bits would
            // wait until some other change was marked.
            anyPending.store (true, std::memory_order_release);
        }
    }
}
} // namespace vantrellamp::clap
