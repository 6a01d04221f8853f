/*
 * Turns the JSON text of a rig into a Rig and picks default values for its controls. readRig
 * checks the header, reads the rig's own fields and then hands the chain elements one by one to
 * readChainItem, which fills the common fields and those of the item's kind. Unusable optional
 * values are mostly left at their defaults or skipped, while a failed tone or blend check drops
 * the whole rig. pickDefaultValue works apart from the parsing, on a finished Control.
 */
#include "captures/PositionNumber.h"
#include "captures/Rig.h"
#include "captures/RigValues.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace vantrellamp
{
namespace
{
using namespace rigvalues;

constexpr long long maxLag = 48000;

// Both a positive hz and a positive slope are needed: 80 Hz without db_per_oct stays at hz 0,
// which means off.
PassFilter readPassFilter (const Json& item, const char* key)
{
    PassFilter filter;
    const auto* o = member (item, key);
    if (o == nullptr || ! o->is_object())
        return filter;

    const double hz = real (*o, "hz", 0.0);
    const int slope = integer (*o, "db_per_oct", 0);
    if (hz > 0.0 && isFinite (hz) && slope > 0)
    {
        filter.hz = hz;
        filter.db_per_oct = slope;
        filter.placement = text (*o, "placement", "post");
    }
    return filter;
}

void readControls (const Json& item, std::vector<Control>& controls)
{
    const auto* list = member (item, "controls");
    if (list == nullptr || ! list->is_array())
        return;

    for (const auto& o : *list)
    {
        if (! o.is_object())
            continue;

        Control control;
        control.name = text (o, "name");
        control.role = controlRoleOf (text (o, "role", "generic"));
        control.sweep = integer (o, "sweep", 0);

        if (const auto* values = member (o, "values"); values != nullptr && values->is_array())
            for (const auto& v : *values)
                if (auto t = valueText (v))
                    control.values.push_back (std::move (*t));

        // Labels are not matched up with values here, so their counts may differ; check the size
        // before using a value's index on them.
        if (const auto* labels = member (o, "labels"); labels != nullptr && labels->is_array())
            for (const auto& l : *labels)
                if (l.is_string())
                    control.labels.push_back (l.get<std::string>());

        // A control without a name could not be told apart in the settings, and one without values
        // has nothing to choose.
        if (! control.name.empty() && ! control.values.empty())
            controls.push_back (std::move (control));
    }
}

// All or nothing: a bad field gives no spec, not a partly filled one.
std::optional<CleanMatchSpec> readCleanMatch (const Json* o)
{
    if (o == nullptr || ! o->is_object())
        return std::nullopt;

    const auto lag = integerOf (member (*o, "lag_samples"), 0, maxLag);
    const auto polarity = integerOf (member (*o, "polarity"), -1, 1);
    // The range -1 to 1 lets 0 through, which is no polarity, so it is turned away here.
    if (! lag || ! polarity || *polarity == 0)
        return std::nullopt;

    CleanMatchSpec spec;
    spec.lag_samples = static_cast<int> (*lag);
    spec.polarity = static_cast<int> (*polarity);

    // Optional: without the key the list stays empty. A third frequency or one below 1 Hz rejects
    // the spec.
    if (const auto* allpass = member (*o, "allpass_hz"))
    {
        if (! allpass->is_array() || allpass->size() > 2)
            return std::nullopt;
        for (const auto& hz : *allpass)
        {
            if (! hz.is_number() || ! isFinite (hz.get<double>()) || hz.get<double>() < 1.0)
                return std::nullopt;
            spec.allpass_hz.push_back (hz.get<double>());
        }
    }
    return spec;
}

void readFiles (const Json& item, std::vector<ModelFile>& files)
{
    const auto* list = member (item, "files");
    if (list == nullptr || ! list->is_array())
        return;

    for (const auto& o : *list)
    {
        if (! o.is_object())
            continue;

        ModelFile file;
        file.file = text (o, "file");
        // Kept as texts, because findFile compares settings text by text.
        file.settings = valueTexts (member (o, "settings"));
        file.input_db = real (o, "input_db", 0.0);
        file.output_db = real (o, "output_db", 0.0);

        // Unlike in readCleanMatch, an unusable number leaves just its own field unset and the
        // file stays: a lag of 50000 is over maxLag, so lag_samples has no value.
        if (const auto lag = integerOf (member (o, "lag_samples"), -maxLag, maxLag))
            file.lag_samples = static_cast<int> (*lag);
        if (const auto lag = integerOf (member (o, "input_lag_samples"), -maxLag, maxLag))
            file.input_lag_samples = static_cast<int> (*lag);
        if (const auto polarity = integerOf (member (o, "polarity"), -1, 1); polarity && *polarity != 0)
            file.polarity = static_cast<int> (*polarity);

        file.clean_match = readCleanMatch (member (o, "clean_match"));

        // Only an unsigned JSON integer: -1 and 2.0 leave the count unset.
        if (const auto* epochs = member (o, "epochs"); epochs != nullptr && epochs->is_number_unsigned())
            if (const auto n = integerOf (epochs, 0, 2147483647))
                file.epochs = static_cast<int> (*n);

        if (const auto esr = realOf (member (o, "esr")); esr && isFinite (*esr) && *esr >= 0.0)
            file.esr = *esr;

        // Files keep the order of the description, as the first of several equals wins in findFile
        // and nearestFile. One without a member name is left out.
        if (! file.file.empty())
            files.push_back (std::move (file));
    }
}

// False when a tone or blend check fails the whole description.
bool readChainItem (const Json& o, const Rig& rig, ChainItem& item)
{
    // Unknown kinds fold into 3, so the text is kept beside the number.
    item.kindText = text (o, "kind");
    item.kind = chainKindOf (item.kindText);
    item.slot = text (o, "slot");

    if (const auto* gear = member (o, "gear"); gear != nullptr && gear->is_object())
    {
        item.gear.make = text (*gear, "make");
        item.gear.model = text (*gear, "model");
        item.gear.type = text (*gear, "type");
        item.gear.year = integer (*gear, "year", 0);
        item.gear.serial_number = text (*gear, "serial_number");
        item.gear.designed_in = text (*gear, "designed_in");
        item.gear.made_in = text (*gear, "made_in");
        item.gear.url = httpsOnly (text (*gear, "url"));
    }

    item.tone_type = text (o, "tone_type");
    item.voicing = text (o, "voicing");
    item.circuit = text (o, "circuit");
    item.input_db = real (o, "input_db", 0.0);
    item.output_db = real (o, "output_db", 0.0);
    item.high_pass = readPassFilter (o, "high_pass");
    item.low_pass = readPassFilter (o, "low_pass");

    // Fields of other kinds are not read, even when present. An unknown kind still returns true,
    // and its item stays in the chain with the common fields.
    switch (item.kind)
    {
        case 1:
            if (const auto* files = member (o, "files"); files != nullptr && files->is_array())
                for (const auto& f : *files)
                    if (f.is_string())
                        item.irFiles.push_back (f.get<std::string>());
            break;

        case 2:
            item.eqModel = text (o, "model");
            item.tone_only = flag (o, "tone_only", false);
            item.show_curve = flag (o, "show_curve", true);
            item.defaults = valueTexts (member (o, "defaults"));
            if (const auto* hidden = member (o, "hidden"); hidden != nullptr && hidden->is_array())
                for (const auto& h : *hidden)
                    if (h.is_string())
                        item.hidden.push_back (h.get<std::string>());
            break;

        case 0:
            // Needs the rig's name and id, so readRig must fill them before it walks the chain.
            item.models.name = item.gear.model.empty() ? rig.name : item.gear.model;
            item.models.rig_id = rig.rig_id;
            item.models.slot = item.slot;
            readControls (o, item.models.controls);
            readFiles (o, item.models.files);
            return readTonesAndBlends (o, item);

        default:
            break;
    }
    return true;
}

std::string trimmedLower (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\n\v\f\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\n\v\f\r");
    auto result = s.substr (first, last - first + 1);
    // Taken as unsigned char, because tolower is undefined for negative values, which bytes beyond
    // ASCII have where char is signed.
    std::transform (result.begin(), result.end(), result.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return result;
}
} // namespace

Rig readRig (const std::string& text, bool* ok)
{
    // Set first, so that the early returns below leave it false.
    if (ok != nullptr)
        *ok = false;

    // No callback and no exceptions: broken JSON gives a discarded value.
    const auto document = Json::parse (text, nullptr, false);
    // The parameter text hides the helper of that name, hence rigvalues::text.
    if (document.is_discarded() || ! document.is_object() || rigvalues::text (document, "format") != "vantrellrig")
        return {};

    // A missing schema is accepted; one that is present must be an integer from 1 to 5.
    if (const auto* schema = member (document, "schema"); schema != nullptr && ! integerOf (schema, 1, 5))
        return {};

    Rig rig;
    rig.rig_id = rigvalues::text (document, "rig_id");
    rig.family_id = rigvalues::text (document, "family_id");
    rig.name = rigvalues::text (document, "name");
    rig.modeled_by = rigvalues::text (document, "modeled_by");
    rig.picture = rigvalues::text (document, "picture");
    rig.url = httpsOnly (rigvalues::text (document, "url"));

    const auto* chain = member (document, "chain");
    // Without a chain the fields read so far are returned, with ok still false.
    if (chain == nullptr || ! chain->is_array())
        return rig;

    // Elements that are no objects are skipped; an empty chain still ends with ok true.
    for (const auto& element : *chain)
    {
        if (! element.is_object())
            continue;

        ChainItem item;
        if (! readChainItem (element, rig, item))
            return {};
        rig.chain.push_back (std::move (item));
    }

    if (ok != nullptr)
        *ok = true;
    return rig;
}

int chainKindOf (const std::string& text)
{
    if (text == "nam")
        return 0;
    if (text == "ir")
        return 1;
    if (text == "eq")
        return 2;
    return 3;
}

int controlRoleOf (const std::string& text)
{
    if (text == "channel")
        return 0;
    if (text == "gain")
        return 1;
    if (text == "boost")
        return 2;
    if (text == "topology")
        return 3;
    return 4;
}

std::string pickDefaultValue (const Control& control)
{
    const auto& values = control.values;
    if (values.empty())
        return {};

    if (control.role == 1)
    {
        int smallest = -1, largest = -1;
        for (const auto& v : values)
            if (const int n = positionNumberOf (v); n >= 0)
            {
                smallest = smallest < 0 ? n : std::min (smallest, n);
                largest = std::max (largest, n);
            }
        if (smallest < 0)
            return values.front();

        // Halves round down. A sweep of 10 aims at 5; without a sweep, steps 2, 4 and 9 aim at (2
        // + 9) / 2 = 5 and pick 4.
        const int target = control.sweep > 0 ? control.sweep / 2 : (smallest + largest) / 2;
        std::size_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            const int n = positionNumberOf (values[i]);
            if (n < 0)
                continue;
            const int distance = std::abs (n - target);
            // Strictly less, so of two equally near steps the earlier wins: for target 5, "4"
            // listed before "6" stays.
            if (distance < bestDistance)
            {
                best = i;
                bestDistance = distance;
            }
        }
        return values[best];
    }

    if (control.role == 2)
    {
        for (const auto& v : values)
        {
            // A blank text counts as off. The value is returned as written, not trimmed, so that
            // it still equals its entry in values.
            const auto t = trimmedLower (v);
            if (t.empty() || t == "off" || t == "no" || t == "false" || t == "0")
                return v;
        }
    }
    // Also reached by a boost without an off value.
    return values.front();
}
} // namespace vantrellamp
