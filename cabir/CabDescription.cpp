#include "cabir/CabDescription.h"

#include "cabir/CabCatalog.h"
#include "cabir/TomlReader.h"
#include "cabir/TomlTableReader.h"
#include "cabir/TomlWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

namespace cabir
{
namespace
{
constexpr const char* backWords[] = { "own", "closed", "ported", "open", "half" }; // back -1..3

// ---- writing ----

TomlValue flag (bool b)
{
    TomlValue value;
    value.payload = b;
    return value;
}

// Half away from zero. No value for what no 64-bit integer holds (NaN, the infinities, beyond
// +-2^63), where the conversion itself would be undefined.
std::optional<std::int64_t> wholeNumber (double x)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double r = std::round (x);
    if (! (r >= -limit && r < limit))
        return std::nullopt;
    return static_cast<std::int64_t> (r);
}

// The root's own keys, in the description's order; false when horn_db cannot be printed.
bool putRootKeys (TomlTable& root, const State& s)
{
    const auto hornDb = wholeNumber (s.horn_db);
    if (! hornDb)
        return false;
    root.insert ("cabir", TomlValue::fromInteger (1), {});
    root.insert ("box", TomlValue::fromString (s.box), {});
    root.insert ("back", TomlValue::fromString (backWords[std::clamp (s.back, -1, 3) + 1]), {});
    if (! s.speaker.empty())
        root.insert ("speaker", TomlValue::fromString (s.speaker), {});
    if (s.wall)
        root.insert ("wall", flag (true), {});
    if (! s.cone.empty())
        root.insert ("cone", TomlValue::fromString (s.cone), {});
    if (! s.room.empty())
        root.insert ("room", TomlValue::fromString (s.room), {});
    root.insert ("horn", flag (s.horn), {});
    root.insert ("horn_db", TomlValue::fromInteger (*hornDb), {});
    root.insert ("blend", TomlValue::fromDouble (s.blend, 3), {});
    root.insert ("align", flag (s.align), {});
    root.insert ("invert", flag (s.invert), {});
    return true;
}

// The model is left out where the reader's default is the empty model, that is for the first
// microphone only: the second one's default is "u87", so its empty model (the box's own
// microphone) is written out, or it would read back as a u87.
TomlTable micTable (const Mic& mic, bool writeEmptyModel)
{
    TomlTable table;
    table.insert ("on", flag (mic.on), {});
    if (writeEmptyModel || ! mic.model.empty())
        table.insert ("model", TomlValue::fromString (mic.model), {});
    table.insert ("x", TomlValue::fromDouble (mic.x, 3), {});
    table.insert ("y", TomlValue::fromDouble (mic.y, 3), {});
    table.insert ("distance", TomlValue::fromDouble (mic.distance, 3), {});
    table.insert ("angle", TomlValue::fromDouble (mic.angle, 1), {});
    return table;
}

// No value when a frequency cannot be printed as a whole number.
std::optional<TomlTable> eqTable (const Eq& eq)
{
    const auto highPass = wholeNumber (eq.high_pass);
    const auto lowPass = wholeNumber (eq.low_pass);
    if (! highPass || ! lowPass)
        return std::nullopt;
    TomlTable table;
    table.insert ("on", flag (eq.on), {});
    table.insert ("high_pass", TomlValue::fromInteger (*highPass), {});
    table.insert ("low_pass", TomlValue::fromInteger (*lowPass), {});
    table.insert ("high_pass_slope", TomlValue::fromInteger (eq.high_pass_slope), {});
    table.insert ("low_pass_slope", TomlValue::fromInteger (eq.low_pass_slope), {});
    const char* names[] = { "bell1", "bell2", "bell3" };
    for (std::size_t i = 0; i < eq.bells.size(); ++i)
    {
        const auto hz = wholeNumber (eq.bells[i].hz);
        if (! hz)
            return std::nullopt;
        TomlTable bell;
        bell.insert ("hz", TomlValue::fromInteger (*hz), {});
        bell.insert ("db", TomlValue::fromDouble (eq.bells[i].db, 1), {});
        bell.insert ("q", TomlValue::fromDouble (eq.bells[i].q, 2), {});
        table.insert (names[i], TomlValue::fromTable (std::move (bell)), {});
    }
    return table;
}

// ---- reading ----

// Integers beyond this magnitude are refused as numbers.
constexpr std::int64_t largestNumberInteger = 900719925474099;

constexpr double powersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9 };

double valueOf (const TomlDecimal& d)
{
    return d.negative_zero ? -0.0 : static_cast<double> (d.mantissa) / powersOfTen[d.digits];
}

std::int32_t slopeOf (std::int64_t raw)
{
    return raw < 9 ? 6 : raw < 18 ? 12 : raw < 36 ? 24 : 48;
}

// The EQ as its text reads back: the numbers at their printed precision, the slopes mapped.
// No value when a number cannot be printed.
std::optional<Eq> asRead (const Eq& eq)
{
    const auto printed = [] (double x, int digits) -> std::optional<double> {
        const auto value = TomlValue::fromDouble (x, digits);
        const auto* d = value.decimal();
        return d->isValid() ? std::optional<double> (valueOf (*d)) : std::nullopt;
    };
    const auto whole = [] (double x) -> std::optional<double> {
        const auto n = wholeNumber (x);
        return n ? std::optional<double> (static_cast<double> (*n)) : std::nullopt;
    };
    Eq out;
    out.on = eq.on;
    const auto highPass = whole (eq.high_pass);
    const auto lowPass = whole (eq.low_pass);
    if (! highPass || ! lowPass)
        return std::nullopt;
    out.high_pass = *highPass;
    out.low_pass = *lowPass;
    out.high_pass_slope = slopeOf (eq.high_pass_slope);
    out.low_pass_slope = slopeOf (eq.low_pass_slope);
    for (std::size_t i = 0; i < eq.bells.size(); ++i)
    {
        const auto hz = whole (eq.bells[i].hz);
        const auto db = printed (eq.bells[i].db, 1);
        const auto q = printed (eq.bells[i].q, 2);
        if (! hz || ! db || ! q)
            return std::nullopt;
        out.bells[i] = { *hz, *db, *q };
    }
    return out;
}

// A number within lo..hi (ends included) from a decimal or an integer.
bool readNumber (TomlTableReader& r, std::string_view key, double lo, double hi, double& out)
{
    const auto* value = r.get (key, true);
    if (value == nullptr)
        return false;
    double x = 0.0;
    if (const auto* d = value->decimal())
    {
        if (d->digits >= std::size (powersOfTen))
        {
            r.report (TomlDiagnostic::refused, r.pathOf (key), value->position);
            return false;
        }
        x = valueOf (*d);
    }
    else if (const auto* i = value->integer())
    {
        if (*i < -largestNumberInteger || *i > largestNumberInteger)
        {
            r.report (TomlDiagnostic::refused, r.pathOf (key), value->position);
            return false;
        }
        x = static_cast<double> (*i);
    }
    else
    {
        r.report (TomlDiagnostic::wrongKind, r.pathOf (key), value->position);
        return false;
    }
    if (! (x >= lo && x <= hi))
    {
        r.report (TomlDiagnostic::refused, r.pathOf (key), value->position);
        return false;
    }
    out = x;
    return true;
}

bool readInteger (TomlTableReader& r, std::string_view key, bool required, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    const auto* value = r.get (key, ! required);
    if (value == nullptr)
        return false;
    const auto* i = value->integer();
    if (i == nullptr)
    {
        r.report (TomlDiagnostic::wrongKind, r.pathOf (key), value->position);
        return false;
    }
    if (*i < lo || *i > hi)
    {
        r.report (TomlDiagnostic::refused, r.pathOf (key), value->position);
        return false;
    }
    out = *i;
    return true;
}

void readFlag (TomlTableReader& r, std::string_view key, bool& out)
{
    const auto* value = r.get (key, true);
    if (value == nullptr)
        return;
    if (const auto* b = value->boolean())
        out = *b;
    else
        r.report (TomlDiagnostic::wrongKind, r.pathOf (key), value->position);
}

// The optional sub-table under the key, read by its steps with a reader of its own.
template <class Steps>
void readTable (TomlTableReader& parent, std::string_view key, Steps&& steps)
{
    const auto* value = parent.get (key, true);
    if (value == nullptr)
        return;
    const auto* table = value->table();
    if (table == nullptr)
    {
        parent.report (TomlDiagnostic::wrongKind, parent.pathOf (key), value->position);
        return;
    }
    auto reader = parent.child (*table, key);
    steps (reader);
    reader.finish();
}

void readMic (TomlTableReader& r, Mic& mic)
{
    readFlag (r, "on", mic.on);
    r.readString ("model", mic.model, false);
    readNumber (r, "x", -1.5, 1.5, mic.x);
    readNumber (r, "y", -1.5, 1.5, mic.y);
    readNumber (r, "distance", 0.001, 2.0, mic.distance);
    readNumber (r, "angle", 0.0, 90.0, mic.angle);
}

bool knownMic (const CabCatalog& catalog, const std::string& model)
{
    return model.empty() || std::find (catalog.micIds.begin(), catalog.micIds.end(), model) != catalog.micIds.end();
}
} // namespace

std::string writeCabToml (const State& s)
{
    TomlTable root;
    if (! putRootKeys (root, s))
        return {};
    // The writer prints a header for the table "mic" although it holds only its two
    // sub-tables; that header is dropped. It stands right after the root keys and the empty
    // line that follows them, so it is found by that position: a multi-line string among the
    // root keys may hold the same bytes.
    const auto keys = writeToml (root);
    if (! keys)
        return {};

    TomlTable mic;
    mic.insert ("a", TomlValue::fromTable (micTable (s.mic_a, false)), {});
    auto b = micTable (s.mic_b, true);
    b.insert ("shift", TomlValue::fromDouble (s.shift, 3), {});
    mic.insert ("b", TomlValue::fromTable (std::move (b)), {});
    root.insert ("mic", TomlValue::fromTable (std::move (mic)), {});

    // The EQ is left out when its text would read back as the default EQ, so that a
    // description read and written again is the same text: an EQ that differs from the default
    // only below the printed precision (a gain of -0.0001 dB, a slope of 13) reads back as
    // the default and would then be left out the second time.
    const auto readBack = asRead (s.eq);
    if (! readBack || ! (*readBack == Eq {}))
    {
        auto eq = eqTable (s.eq);
        if (! eq)
            return {};
        root.insert ("eq", TomlValue::fromTable (std::move (*eq)), {});
    }

    auto text = writeToml (root);
    if (! text)
        return {};
    constexpr std::string_view micHeaders = "[mic]\n\n[mic.a]";
    const auto at = keys->size() + 1;
    if (at + micHeaders.size() <= text->size() && text->compare (at, micHeaders.size(), micHeaders) == 0)
        text->erase (at, 7); // "[mic]\n\n"
    return std::move (*text);
}

std::optional<State> readCabState (std::string_view text)
{
    auto parsed = parseToml (text);
    const auto* root = std::get_if<TomlTable> (&parsed);
    if (root == nullptr)
        return std::nullopt;

    State s;
    std::string backWord = "own";
    std::int64_t hornLevel = 0;
    std::int64_t rawSlopes[2] = { 12, 12 };

    const auto diagnostics = readTomlDocument (
        *root,
        [&] (TomlTableReader& r) {
            std::int64_t version = 0;
            readInteger (r, "cabir", true, 1, 1, version);
            r.readString ("box", s.box, true);
            r.readString ("back", backWord, false);
            r.readString ("speaker", s.speaker, false);
            readFlag (r, "wall", s.wall);
            r.readString ("cone", s.cone, false);
            r.readString ("room", s.room, false);
            readFlag (r, "horn", s.horn);
            readInteger (r, "horn_db", false, -12, 0, hornLevel);
            readNumber (r, "blend", 0.0, 1.0, s.blend);
            readFlag (r, "align", s.align);
            readFlag (r, "invert", s.invert);
            readTable (r, "mic", [&] (TomlTableReader& mic) {
                readTable (mic, "a", [&] (TomlTableReader& a) { readMic (a, s.mic_a); });
                readTable (mic, "b", [&] (TomlTableReader& b) {
                    readMic (b, s.mic_b);
                    readNumber (b, "shift", -2.0, 2.0, s.shift);
                });
            });
            readTable (r, "eq", [&] (TomlTableReader& eq) {
                readFlag (eq, "on", s.eq.on);
                readNumber (eq, "high_pass", 0.0, 2000.0, s.eq.high_pass);
                readNumber (eq, "low_pass", 0.0, 24000.0, s.eq.low_pass);
                readInteger (eq, "high_pass_slope", false, 6, 48, rawSlopes[0]);
                readInteger (eq, "low_pass_slope", false, 6, 48, rawSlopes[1]);
                const char* names[] = { "bell1", "bell2", "bell3" };
                for (std::size_t i = 0; i < s.eq.bells.size(); ++i)
                    readTable (eq, names[i], [&] (TomlTableReader& bell) {
                        readNumber (bell, "hz", 20.0, 20000.0, s.eq.bells[i].hz);
                        readNumber (bell, "db", -24.0, 24.0, s.eq.bells[i].db);
                        readNumber (bell, "q", 0.1, 20.0, s.eq.bells[i].q);
                    });
            });
        },
        1);

    for (const auto& d : diagnostics)
        if (d.severity == 0)
            return std::nullopt;
    if (s.box.empty())
        return std::nullopt;

    s.back = -1;
    for (int i = 1; i < 5; ++i)
        if (backWord == backWords[i])
            s.back = i - 1;
    s.horn_db = static_cast<double> (hornLevel);
    s.eq.high_pass_slope = slopeOf (rawSlopes[0]);
    s.eq.low_pass_slope = slopeOf (rawSlopes[1]);
    return s;
}

std::optional<State> readCabToml (const std::string& text)
{
    auto s = readCabState (text);
    if (! s)
        return std::nullopt;
    const int family = cabFamilyOf (s->box);
    if (family == 0)
        return std::nullopt;
    const auto& catalog = family == 2 ? guitarCabCatalog() : daviCabCatalog();
    if (! knownMic (catalog, s->mic_a.model) || ! knownMic (catalog, s->mic_b.model))
        return std::nullopt;
    return s;
}
} // namespace cabir
