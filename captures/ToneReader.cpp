#include "captures/PositionNumber.h"
#include "captures/Rig.h"
#include "captures/RigValues.h"

#include <algorithm>
#include <set>

// Tone and blend entries carry stricter rules than the rest of a description: a structural
// contradiction (two kinds in one tone, a frequency table nobody follows) makes the whole
// rig unreadable, because the rig player could only guess what the maker meant; a bad
// position or section only drops its own entry.
namespace vantrellamp
{
namespace
{
using namespace rigvalues;

enum class ToneKind { none, measured, sections, frequencyTable };

// A named tone as the surveys saw it, kept or not.
struct NamedTone
{
    std::string name;
    bool frequencyTable = false;
    bool needsQ = false;
};

// A sweep section that follows a frequency table.
struct HzByNote
{
    std::string name;
    bool hasQAt = false;
};

ToneGrid readGrid (const Json* o)
{
    ToneGrid grid;
    if (o != nullptr && o->is_object())
    {
        grid.f_lo = real (*o, "f_lo", 20.0);
        grid.f_hi = real (*o, "f_hi", 20000.0);
        grid.points = integer (*o, "points", 0);
    }
    return grid;
}

TrustedRange readTrusted (const Json* o)
{
    TrustedRange range;
    if (o != nullptr && o->is_object())
    {
        range.lo_hz = real (*o, "lo_hz", 0.0);
        range.hi_hz = real (*o, "hi_hz", 0.0);
        range.lo_index = integer (*o, "lo_index", 0);
        range.hi_index = integer (*o, "hi_index", 0);
        range.span_db = real (*o, "span_db", 0.0);
        range.levels = integer (*o, "levels", 0);
    }
    return range;
}

// An array of exactly two numbers.
bool readPair (const Json* v, std::vector<double>& out)
{
    if (v == nullptr || ! v->is_array() || v->size() != 2 || ! (*v)[0].is_number() || ! (*v)[1].is_number())
        return false;
    out = { (*v)[0].get<double>(), (*v)[1].get<double>() };
    return true;
}

// "hz_at" or "q_at": absent is fine; present it must be two numbers above 0, and an entry
// equal to the section's own value is stored as 0.
bool readMovingPair (const Json& o, const char* key, double own, std::vector<double>& out)
{
    const auto* v = member (o, key);
    if (v == nullptr)
        return true;
    if (! readPair (v, out) || ! (out[0] > 0.0) || ! (out[1] > 0.0))
        return false;
    for (auto& x : out)
        if (x == own)
            x = 0.0;
    return true;
}

bool hasAnyOf (const Json& o, std::initializer_list<const char*> keys)
{
    return std::any_of (keys.begin(), keys.end(), [&o] (const char* k) { return has (o, k); });
}

const Json* arrayMember (const Json& o, const char* key)
{
    const auto* v = member (o, key);
    return v != nullptr && v->is_array() ? v : nullptr;
}

bool isFrequencyTable (const Tone& tone)
{
    return ! tone.positions.empty() && tone.sections.empty() && tone.positions.front().hz > 0.0;
}

bool anyPositionValued (const std::vector<TonePosition>& positions, const std::string& value)
{
    return std::any_of (positions.begin(), positions.end(), [&value] (const TonePosition& p) { return p.value == value; });
}

// Reads the positions of a tone of the given kind; false drops the tone.
bool readTonePositions (const Json& list, ToneKind kind, bool needsQ, Tone& tone)
{
    const bool swept = tone.sweep > 0;
    for (const auto& o : list)
    {
        if (! o.is_object())
            continue;

        TonePosition position;
        position.value = text (o, "value");
        position.label = text (o, "label");
        if (swept)
            position.norm = real (o, "norm", 0.0);

        switch (kind)
        {
            case ToneKind::frequencyTable:
            {
                const auto hz = realOf (member (o, "hz"));
                if (! hz || ! isFinite (*hz) || ! (*hz > 0.0))
                    return false;
                position.hz = *hz;
                if (needsQ)
                {
                    const auto q = realOf (member (o, "q"));
                    if (! q || ! isFinite (*q) || ! (*q > 0.0))
                        return false;
                    position.q = *q;
                }
                else
                {
                    position.q = real (o, "q", 0.0);
                }
                if (swept)
                {
                    const auto norm = realOf (member (o, "norm"));
                    if (! norm || ! (*norm >= 0.0 && *norm <= 1.0))
                        return false;
                    if (! tone.positions.empty() && ! (*norm > tone.positions.back().norm))
                        return false;
                }
                if (! position.value.empty())
                    tone.positions.push_back (std::move (position));
                break;
            }

            case ToneKind::sections:
            {
                const auto* sections = arrayMember (o, "sections");
                if (sections == nullptr)
                    return false;
                for (const auto& s : *sections)
                {
                    EqSection section;
                    if (! s.is_object() || ! readEqSection (s, section))
                        return false;
                    position.sections.push_back (section);
                }
                if (! position.value.empty())
                    tone.positions.push_back (std::move (position));
                break;
            }

            case ToneKind::measured:
            case ToneKind::none:
            {
                position.level_db = real (o, "level_db", 0.0);
                if (const auto* db = arrayMember (o, "db"))
                    for (const auto& v : *db)
                        if (v.is_number())
                            position.db.push_back (v.get<double>());
                if (! position.value.empty() && (long long) position.db.size() == (long long) tone.grid.points)
                    tone.positions.push_back (std::move (position));
                break;
            }
        }
    }
    return true;
}

enum class Outcome { kept, dropped, failed };

Outcome readTone (const Json& o, std::vector<NamedTone>& names, std::vector<HzByNote>& hzBys, Tone& tone)
{
    if (has (o, "positions") && has (o, "sections"))
        return Outcome::failed;

    tone.name = text (o, "name");
    tone.sweep = integer (o, "sweep", 0);
    tone.placement = text (o, "placement", "post");
    tone.reference = text (o, "reference");
    tone.defaultValue = text (o, "default");
    tone.operating_point = valueTexts (member (o, "operating_point"));
    tone.trusted = readTrusted (member (o, "trusted"));
    tone.grid = readGrid (member (o, "grid"));

    // Survey of the positions.
    const auto* positions = arrayMember (o, "positions");
    bool anyHz = false, anyDb = false, anySections = false, needsQ = false;
    if (positions != nullptr)
        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            const bool hz = has (p, "hz"), db = has (p, "db"), sections = has (p, "sections");
            if ((int) hz + (int) db + (int) sections > 1)
                return Outcome::failed;
            if (const auto* list = arrayMember (p, "sections"))
                for (const auto& s : *list)
                    if (s.is_object() && hasAnyOf (s, { "range_db", "hz_at", "q_at", "hz_by" }))
                        return Outcome::failed;
            anyHz = anyHz || hz;
            anyDb = anyDb || db;
            anySections = anySections || sections;
            needsQ = needsQ || (hz && has (p, "q"));
        }

    if ((int) anyHz + (int) anyDb + (int) anySections > 1)
        return Outcome::failed;

    const auto kind = anyHz ? ToneKind::frequencyTable
                    : anySections ? ToneKind::sections
                    : anyDb || tone.grid.points > 0 ? ToneKind::measured
                    : ToneKind::none;

    if (! tone.name.empty())
        names.push_back ({ tone.name, kind == ToneKind::frequencyTable, needsQ });

    if (kind == ToneKind::frequencyTable)
    {
        if (! tone.name.empty() && positions != nullptr)
        {
            std::set<std::string> seen;
            for (const auto& p : *positions)
                if (p.is_object())
                    if (const auto value = text (p, "value"); ! value.empty() && ! seen.insert (value).second)
                        return Outcome::failed;
        }
        tone.placement = "post";
        tone.grid = ToneGrid();
        tone.trusted = TrustedRange();
    }

    if (positions != nullptr)
        for (const auto& p : *positions)
            if (p.is_object() && has (p, "norm") != (tone.sweep > 0))
                return Outcome::failed;

    if (kind == ToneKind::sections && tone.sweep > 0)
        return Outcome::failed;

    if (positions != nullptr && (kind == ToneKind::frequencyTable || kind == ToneKind::sections || tone.grid.points > 0))
        if (! readTonePositions (*positions, kind, needsQ, tone))
            return Outcome::dropped;

    // Survey of the tone's own sweep sections.
    const auto* sections = arrayMember (o, "sections");
    if (sections != nullptr)
        for (const auto& s : *sections)
        {
            if (! s.is_object() || ! has (s, "hz_by"))
                continue;
            const auto* by = member (s, "hz_by");
            if (! by->is_string() || by->get<std::string>().empty() || has (s, "hz_at"))
                return Outcome::failed;
            hzBys.push_back ({ by->get<std::string>(), has (s, "q_at") });
        }

    if (sections != nullptr)
        for (const auto& s : *sections)
        {
            SweepSection section;
            if (! s.is_object() || ! readSweepSection (s, section))
                return Outcome::dropped;
            tone.sections.push_back (std::move (section));
        }

    if (! tone.sections.empty())
    {
        const int r = positionNumberOf (tone.reference);
        if (tone.sweep < 1 || r < 0 || r > tone.sweep)
            return Outcome::dropped;
    }
    if (! tone.positions.empty() && ! anyPositionValued (tone.positions, tone.reference))
        return Outcome::dropped;
    if (tone.sweep < 1 && ! tone.defaultValue.empty() && ! anyPositionValued (tone.positions, tone.defaultValue))
        tone.defaultValue.clear();
    if (tone.sections.empty() && tone.positions.size() < 2)
        return Outcome::dropped;
    if (tone.name.empty() || tone.positions.empty() == tone.sections.empty())
        return Outcome::dropped;
    return Outcome::kept;
}

// The checks that tie sweep sections to the frequency tables they follow.
bool linkFrequencyTables (const std::vector<NamedTone>& names, const std::vector<HzByNote>& hzBys, std::vector<Tone>& tones)
{
    for (const auto& note : hzBys)
    {
        const auto count = std::count_if (names.begin(), names.end(), [&note] (const NamedTone& n) { return n.name == note.name; });
        if (count != 1)
            return false;
        const auto& named = *std::find_if (names.begin(), names.end(), [&note] (const NamedTone& n) { return n.name == note.name; });
        if (! named.frequencyTable || (note.hasQAt && named.needsQ))
            return false;
    }
    for (const auto& named : names)
        if (named.frequencyTable
            && std::count_if (hzBys.begin(), hzBys.end(), [&named] (const HzByNote& n) { return n.name == named.name; }) != 1)
            return false;

    std::set<std::string> followed;
    for (auto& tone : tones)
        for (auto& section : tone.sections)
        {
            if (section.hz_by.empty())
                continue;

            const Tone* table = nullptr;
            for (const auto& candidate : tones)
                if (candidate.name == section.hz_by && isFrequencyTable (candidate))
                    table = &candidate;
            if (table == nullptr)
            {
                section.hz_by.clear();
                continue;
            }

            const TonePosition* reference = nullptr;
            for (const auto& p : table->positions)
                if (p.value == table->reference)
                    reference = &p;
            if (reference == nullptr || reference->hz != section.hz || (reference->q > 0.0 && reference->q != section.q))
                return false;
            followed.insert (section.hz_by);
        }

    tones.erase (std::remove_if (tones.begin(), tones.end(),
                                 [&followed] (const Tone& t) { return isFrequencyTable (t) && followed.count (t.name) == 0; }),
                 tones.end());
    return true;
}

// False when the blend fails the whole description; a blend without name or positions is
// simply not appended.
bool readBlend (const Json& o, std::vector<Blend>& blends)
{
    Blend blend;
    blend.name = text (o, "name");
    blend.sweep = integer (o, "sweep", 0);
    blend.reference = text (o, "reference");
    blend.dry_end = text (o, "dry_end");
    blend.defaultValue = text (o, "default");
    blend.law = text (o, "law", "linear");
    blend.gains_measured = flag (o, "gains_measured", false);
    if (const auto polarity = integerOf (member (o, "polarity"), std::numeric_limits<long long>::min(), -1))
        blend.polarity = -1;
    blend.operating_point = valueTexts (member (o, "operating_point"));
    blend.trusted = readTrusted (member (o, "trusted"));
    blend.grid = readGrid (member (o, "grid"));
    blend.dry_level_db = real (o, "dry_level_db", 0.0);
    if (const auto* dry = arrayMember (o, "dry"))
        for (const auto& v : *dry)
            if (v.is_number())
                blend.dry.push_back (v.get<double>());

    const bool swept = blend.sweep >= 1;
    if (const auto* positions = arrayMember (o, "positions"))
    {
        for (const auto& p : *positions)
            if (p.is_object() && has (p, "norm") != swept)
                return false;

        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            if (! swept && (! has (p, "dry_db") || ! has (p, "wet_db")))
                continue;

            BlendPosition position;
            position.value = text (p, "value");
            position.label = text (p, "label");
            if (swept)
                position.norm = real (p, "norm", 0.0);
            position.dry_db = real (p, "dry_db", -120.0);
            position.wet_db = real (p, "wet_db", 0.0);
            if (! position.value.empty())
                blend.positions.push_back (std::move (position));
        }
    }

    if (! blend.name.empty() && ! blend.positions.empty())
        blends.push_back (std::move (blend));
    return true;
}
} // namespace

std::optional<int> eqSectionTypeOf (const std::string& text)
{
    if (text == "low_shelf")
        return 0;
    if (text == "bell")
        return 1;
    if (text == "high_shelf")
        return 2;
    if (text == "tilt")
        return 3;
    return std::nullopt;
}

bool readEqSection (const Json& o, EqSection& section)
{
    const auto type = eqSectionTypeOf (text (o, "type"));
    if (! type)
        return false;
    section.type = *type;
    section.hz = real (o, "hz", 0.0);
    section.q = real (o, "q", 0.0);
    section.gain_db = real (o, "gain_db", 0.0);
    if (! (section.hz > 0.0) || ! (section.q > 0.0) || ! isFinite (section.gain_db))
        return false;
    section.pivot = *type == 3 ? std::clamp (real (o, "pivot", 0.5), 0.0, 1.0) : 0.5;
    return true;
}

bool readSweepSection (const Json& o, SweepSection& section)
{
    const auto type = eqSectionTypeOf (text (o, "type"));
    if (! type)
        return false;
    section.type = *type;
    section.hz = real (o, "hz", 0.0);
    section.q = real (o, "q", 0.0);
    if (! (section.hz > 0.0) || ! (section.q > 0.0))
        return false;
    if (! readPair (member (o, "range_db"), section.range_db))
        return false;
    if (*type == 3)
        if (const auto* pivot = member (o, "pivot"))
        {
            if (! pivot->is_number())
                return false;
            section.pivot = pivot->get<double>();
        }
    if (! readMovingPair (o, "hz_at", section.hz, section.hz_at) || ! readMovingPair (o, "q_at", section.q, section.q_at))
        return false;
    section.hz_by = text (o, "hz_by");
    return true;
}

bool readTonesAndBlends (const Json& item, ChainItem& out)
{
    std::vector<NamedTone> names;
    std::vector<HzByNote> hzBys;

    if (const auto* tones = arrayMember (item, "tone"))
    {
        for (const auto& o : *tones)
        {
            if (! o.is_object())
                continue;
            Tone tone;
            const auto outcome = readTone (o, names, hzBys, tone);
            if (outcome == Outcome::failed)
                return false;
            if (outcome == Outcome::kept)
                out.tones.push_back (std::move (tone));
        }
        if (! linkFrequencyTables (names, hzBys, out.tones))
            return false;
    }

    if (const auto* blends = arrayMember (item, "blend"))
        for (const auto& o : *blends)
            if (o.is_object() && ! readBlend (o, out.blends))
                return false;
    return true;
}
} // namespace vantrellamp
