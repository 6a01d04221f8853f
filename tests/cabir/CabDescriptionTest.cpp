// Cabinet descriptions: the writer's fixed layout, what it leaves out and refuses, the readers'
// kinds, ranges and mappings, and the round trip of States through their text.

#include "cabir/CabDescription.h"
#include "tests/cabir/CabStatePrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace cabir
{
namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

State bassBox()
{
    State s;
    s.box = "4x10-classic";
    return s;
}

const std::string defaultText = "cabir = 1\n"
                                "box = \"4x10-classic\"\n"
                                "back = \"own\"\n"
                                "horn = true\n"
                                "horn_db = 0\n"
                                "blend = 0.500\n"
                                "align = true\n"
                                "invert = false\n"
                                "\n"
                                "[mic.a]\n"
                                "on = true\n"
                                "x = -0.300\n"
                                "y = 0.000\n"
                                "distance = 0.050\n"
                                "angle = 0.0\n"
                                "\n"
                                "[mic.b]\n"
                                "on = false\n"
                                "model = \"u87\"\n"
                                "x = 0.400\n"
                                "y = 0.000\n"
                                "distance = 0.250\n"
                                "angle = 0.0\n"
                                "shift = 0.000\n";

// What a State becomes after being printed: each number at its printed precision, halves
// away from zero, the slopes as the reader maps them.
double at (double x, double scale)
{
    return std::round (x * scale) / scale;
}

Mic printed (Mic m)
{
    m.x = at (m.x, 1000);
    m.y = at (m.y, 1000);
    m.distance = at (m.distance, 1000);
    m.angle = at (m.angle, 10);
    return m;
}

State printed (State s)
{
    s.back = std::clamp (s.back, -1, 3);
    s.horn_db = std::round (s.horn_db);
    s.mic_a = printed (s.mic_a);
    s.mic_b = printed (s.mic_b);
    s.blend = at (s.blend, 1000);
    s.shift = at (s.shift, 1000);
    s.eq.high_pass = std::round (s.eq.high_pass);
    s.eq.low_pass = std::round (s.eq.low_pass);
    for (auto& b : s.eq.bells)
    {
        b.hz = std::round (b.hz);
        b.db = at (b.db, 10);
        b.q = at (b.q, 100);
    }
    return s;
}
} // namespace

TEST (CabDescription, DefaultStateWritesTheFixedLayout)
{
    EXPECT_EQ (writeCabToml (bassBox()), defaultText);
    EXPECT_EQ (readCabState (defaultText), bassBox());
    // Without a box the State still writes, as the empty box; no reader takes that text.
    const auto noBox = writeCabToml (State {});
    EXPECT_NE (noBox.find ("box = \"\"\n"), std::string::npos);
    EXPECT_FALSE (readCabState (noBox));
}

TEST (CabDescription, OptionalKeysAndBackWords)
{
    auto s = bassBox();
    s.speaker = "neo";
    s.wall = true;
    s.cone = "paper";
    s.room = "hall";
    s.back = 7;
    EXPECT_TRUE (writeCabToml (s).starts_with ("cabir = 1\nbox = \"4x10-classic\"\nback = \"half\"\nspeaker = \"neo\"\n"
                                              "wall = true\ncone = \"paper\"\nroom = \"hall\"\nhorn = true\n"))
        << writeCabToml (s);
    s.back = -5;
    EXPECT_NE (writeCabToml (s).find ("back = \"own\"\n"), std::string::npos);
    s.back = 1;
    EXPECT_NE (writeCabToml (s).find ("back = \"ported\"\n"), std::string::npos);
}

// The EQ is written whole when any of its fields differs from the default EQ, and not at all
// otherwise.
TEST (CabDescription, EqWrittenWholeWhenAnyFieldDiffers)
{
    EXPECT_EQ (writeCabToml (bassBox()).find ("[eq"), std::string::npos);

    const std::function<void (Eq&)> changes[] = {
        [] (Eq& e) { e.on = true; },
        [] (Eq& e) { e.high_pass = 40; },
        [] (Eq& e) { e.low_pass = 9000; },
        [] (Eq& e) { e.high_pass_slope = 24; },
        [] (Eq& e) { e.low_pass_slope = 6; },
        [] (Eq& e) { e.bells[0].hz = 251; },
        [] (Eq& e) { e.bells[1].db = -0.5; },
        [] (Eq& e) { e.bells[2].q = 1.5; },
        [] (Eq& e) { e.bells[2].db = -0.05; }, // prints as -0.1
        [] (Eq& e) { e.high_pass_slope = 18; }, // reads as 24
    };
    for (std::size_t i = 0; i < std::size (changes); ++i)
    {
        auto s = bassBox();
        changes[i] (s.eq);
        const auto text = writeCabToml (s);
        const auto eq = text.find ("\n[eq]\non = ");
        ASSERT_NE (eq, std::string::npos) << i;
        for (const char* key : { "high_pass = ", "low_pass = ", "high_pass_slope = ", "low_pass_slope = ", "\n[eq.bell1]\nhz = ",
                                 "\n[eq.bell2]\nhz = ", "\n[eq.bell3]\nhz = " })
            EXPECT_NE (text.find (key, eq), std::string::npos) << i << " " << key;
    }

    // A change the text cannot show reads back as the default EQ, so it is not written either:
    // the text written again from what it reads is the same.
    const std::function<void (Eq&)> unseen[] = {
        [] (Eq& e) { e.bells[2].db = -0.0001; },
        [] (Eq& e) { e.bells[0].q = 1.004; },
        [] (Eq& e) { e.high_pass = 0.4; },
        [] (Eq& e) { e.low_pass_slope = 13; },
        [] (Eq& e) { e.bells[1].hz = 799.5001; },
    };
    for (std::size_t i = 0; i < std::size (unseen); ++i)
    {
        auto s = bassBox();
        unseen[i] (s.eq);
        EXPECT_EQ (writeCabToml (s), defaultText) << i;
    }

    auto s = bassBox();
    s.eq.on = true;
    s.eq.high_pass = 39.5;
    s.eq.low_pass = 8000.49;
    s.eq.bells[0] = { 119.5, -3.25, 0.705 };
    const auto text = writeCabToml (s);
    EXPECT_EQ (text.substr (text.find ("[eq]")), "[eq]\non = true\nhigh_pass = 40\nlow_pass = 8000\nhigh_pass_slope = 12\n"
                                                 "low_pass_slope = 12\n\n[eq.bell1]\nhz = 120\ndb = -3.3\nq = 0.71\n\n"
                                                 "[eq.bell2]\nhz = 800\ndb = 0.0\nq = 1.00\n\n[eq.bell3]\nhz = 3500\ndb = 0.0\nq = 1.00\n");
}

// A number the text cannot hold writes no text at all, never a part of one. The whole numbers
// (horn_db and the frequencies) are converted to integers, which for these values would be
// undefined.
TEST (CabDescription, UnprintableStatesWriteAnEmptyText)
{
    const std::function<void (State&)> breaks[] = {
        [] (State& s) { s.blend = nan; },
        [] (State& s) { s.shift = inf; },
        [] (State& s) { s.mic_a.x = 1e300; },
        [] (State& s) { s.mic_b.angle = -nan; },
        [] (State& s) { s.horn_db = nan; },
        [] (State& s) { s.horn_db = -inf; },
        [] (State& s) { s.horn_db = 1e300; },
        [] (State& s) { s.horn_db = 9223372036854775808.0; }, // 2^63
        [] (State& s) { s.eq.high_pass = nan; },
        [] (State& s) { s.eq.low_pass = inf; },
        [] (State& s) { s.eq.low_pass = -1e19; },
        [] (State& s) { s.eq.bells[1].hz = 1e19; },
        [] (State& s) { s.eq.bells[2].hz = nan; },
        [] (State& s) { s.eq.bells[0].q = inf; },
    };
    for (std::size_t i = 0; i < std::size (breaks); ++i)
    {
        auto s = bassBox();
        breaks[i] (s);
        EXPECT_EQ (writeCabToml (s), "") << i;
    }

    // Far out of range but printable: written, and then refused by the readers.
    auto s = bassBox();
    s.horn_db = -9223372036854775808.0; // -2^63
    const auto text = writeCabToml (s);
    EXPECT_NE (text.find ("horn_db = -9223372036854775808\n"), std::string::npos);
    EXPECT_FALSE (readCabState (text));
}

// The header of the table "mic" is taken out where the writer puts it, after the root keys; a
// string among those keys that holds the same bytes stays as it is.
TEST (CabDescription, MicHeaderDroppedOnlyWhereItStands)
{
    auto s = bassBox();
    s.speaker = "a\n[mic]\n\n[mic.a]\nb";
    s.room = "[mic]\n\n[mic.a]";
    const auto text = writeCabToml (s);
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.find ("\n[mic]\n"), text.find ("a\n[mic]\n\n[mic.a]\nb") + 1);
    const auto back = readCabState (text);
    ASSERT_TRUE (back);
    EXPECT_EQ (*back, s);
    EXPECT_EQ (writeCabToml (*back), text);
}

// An empty model is the box's own microphone. The second microphone's default model is not
// empty, so its empty model must be written out to survive.
TEST (CabDescription, EmptyModelsSurvive)
{
    auto s = bassBox();
    s.mic_a.model = "";
    s.mic_b.model = "";
    const auto text = writeCabToml (s);
    EXPECT_EQ (text.find ("model"), text.find ("[mic.b]\non = false\nmodel = \"\"\n") + 19) << text;
    EXPECT_EQ (readCabState (text), s);
    s.mic_a.model = "sm57";
    EXPECT_EQ (readCabState (writeCabToml (s)), s);
}

// Written and read again, a State comes back as it was up to the printed precision: 3 decimals
// for the positions, blend and shift, 1 for angles and bell gains, 2 for q, whole numbers for
// horn_db and the frequencies.
TEST (CabDescription, RoundTripUpToThePrintedPrecision)
{
    std::vector<State> states;
    {
        auto s = bassBox();
        s.back = 3;
        s.speaker = "neo";
        s.wall = true;
        s.cone = "paper";
        s.room = "studio";
        s.horn = false;
        s.horn_db = -12;
        s.mic_a = { true, "md421", -1.5, 1.5, 0.001, 90 };
        s.mic_b = { true, "", 1.5, -1.5, 2, 0 };
        s.blend = 1;
        s.align = false;
        s.invert = true;
        s.shift = -2;
        s.eq = { true, 2000, 24000, 6, 48, { { { 20, -24, 0.1 }, { 20000, 24, 20 }, { 1000, 0, 1 } } } };
        states.push_back (s);
        s.back = 0;
        s.horn_db = 0;
        s.blend = 0;
        s.shift = 2;
        s.mic_a.distance = 2;
        s.eq = { false, 0, 0, 12, 24, { { { 250, 0, 1 }, { 800, 0, 1 }, { 3500, 0, 1 } } } };
        states.push_back (s);
    }
    // And a few hundred drawn at random across every range, off the printed grid.
    std::mt19937 random (20240607);
    const auto in = [&] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };
    const auto coin = [&] { return (random() & 1) != 0; };
    const int slopes[] = { 6, 12, 24, 48 };
    for (int n = 0; n < 300; ++n)
    {
        auto s = bassBox();
        s.back = (int) (random() % 5) - 1;
        s.wall = coin();
        s.horn = coin();
        s.horn_db = in (-12.49, -0.01);
        for (auto* m : { &s.mic_a, &s.mic_b })
            *m = { coin(), coin() ? "u87" : "", in (-1.4995, 1.4995), in (-1.4995, 1.4995), in (0.0015, 1.9995), in (0, 89.95) };
        s.blend = in (0, 0.9995);
        s.align = coin();
        s.invert = coin();
        s.shift = in (-1.9995, 1.9995);
        s.eq.on = coin();
        s.eq.high_pass = in (0, 1999.5);
        s.eq.low_pass = in (0, 23999.5);
        s.eq.high_pass_slope = slopes[random() % 4];
        s.eq.low_pass_slope = slopes[random() % 4];
        for (auto& b : s.eq.bells)
            b = { in (20, 19999.5), in (-23.95, 23.95), in (0.1, 19.995) };
        states.push_back (s);
    }

    for (const auto& s : states)
    {
        const auto text = writeCabToml (s);
        const auto back = readCabState (text);
        ASSERT_TRUE (back) << text;
        EXPECT_EQ (*back, printed (s)) << text;
        EXPECT_EQ (writeCabToml (*back), text);
    }
}

// One table of texts for the reader: each is the default description with one change.
TEST (CabDescription, ReaderKindsRangesAndMappings)
{
    const std::string root = "cabir = 1\nbox = \"4x10-classic\"\n";
    struct Case
    {
        const char* what;
        std::string text;
        std::function<void (State&)> expected; // the default State changed so; none: refused
    };
    const auto same = [] (State&) {};
    const std::vector<Case> cases = {
        { "the default text", defaultText, same },
        { "root keys alone", root, same },
        { "no cabir", "box = \"4x10-classic\"\n", nullptr },
        { "cabir 2", "cabir = 2\nbox = \"4x10-classic\"\n", nullptr },
        { "cabir as a decimal", "cabir = 1.0\nbox = \"4x10-classic\"\n", nullptr },
        { "cabir as a string", "cabir = \"1\"\nbox = \"4x10-classic\"\n", nullptr },
        { "no box", "cabir = 1\n", nullptr },
        { "an empty box", "cabir = 1\nbox = \"\"\n", nullptr },
        { "a box of another kind", "cabir = 1\nbox = 4\n", nullptr },
        { "a syntax error", root + "horn = \n", nullptr },
        { "back closed", root + "back = \"closed\"\n", [] (State& s) { s.back = 0; } },
        { "back ported", root + "back = \"ported\"\n", [] (State& s) { s.back = 1; } },
        { "back open", root + "back = \"open\"\n", [] (State& s) { s.back = 2; } },
        { "back half", root + "back = \"half\"\n", [] (State& s) { s.back = 3; } },
        { "an unknown back word", root + "back = \"Closed\"\n", [] (State& s) { s.back = -1; } },
        { "back as a number", root + "back = 0\n", nullptr },
        { "wall", root + "wall = true\n", [] (State& s) { s.wall = true; } },
        { "wall as an integer", root + "wall = 1\n", nullptr },
        { "texts", root + "speaker = \"neo\"\ncone = \"paper\"\nroom = \"hall\"\n",
          [] (State& s) { s.speaker = "neo", s.cone = "paper", s.room = "hall"; } },
        { "horn_db -12", root + "horn_db = -12\n", [] (State& s) { s.horn_db = -12; } },
        { "horn_db -13", root + "horn_db = -13\n", nullptr },
        { "horn_db 1", root + "horn_db = 1\n", nullptr },
        { "horn_db as a decimal", root + "horn_db = -6.0\n", nullptr },
        { "blend as an integer", root + "blend = 1\n", [] (State& s) { s.blend = 1; } },
        { "blend 1.001", root + "blend = 1.001\n", nullptr },
        { "blend -0.0", root + "blend = -0.0\n", [] (State& s) { s.blend = -0.0; } },
        { "distance 0", root + "[mic.a]\ndistance = 0\n", nullptr },
        { "distance 0.001", root + "[mic.a]\ndistance = 0.001\n", [] (State& s) { s.mic_a.distance = 0.001; } },
        { "angle 90", root + "[mic.b]\nangle = 90\n", [] (State& s) { s.mic_b.angle = 90; } },
        { "angle 90.1", root + "[mic.b]\nangle = 90.1\n", nullptr },
        { "x -1.5", root + "[mic.a]\nx = -1.500\n", [] (State& s) { s.mic_a.x = -1.5; } },
        { "y 1.501", root + "[mic.b]\ny = 1.501\n", nullptr },
        { "shift 2", root + "[mic.b]\nshift = 2\n", [] (State& s) { s.shift = 2; } },
        { "shift in mic.a is not read", root + "[mic.a]\nshift = 1.0\n", same },
        { "shift -2.001", root + "[mic.b]\nshift = -2.001\n", nullptr },
        { "a model", root + "[mic.a]\nmodel = \"anything\"\n", [] (State& s) { s.mic_a.model = "anything"; } },
        { "a model of another kind", root + "[mic.a]\nmodel = 57\n", nullptr },
        { "q 0.1", root + "[eq.bell1]\nq = 0.1\n", [] (State& s) { s.eq.bells[0].q = 0.1; } },
        { "q 0.09", root + "[eq.bell1]\nq = 0.09\n", nullptr },
        { "hz 20000", root + "[eq.bell3]\nhz = 20000\n", [] (State& s) { s.eq.bells[2].hz = 20000; } },
        { "db -24.1", root + "[eq.bell2]\ndb = -24.1\n", nullptr },
        { "high_pass 2000.0", root + "[eq]\nhigh_pass = 2000.0\n", [] (State& s) { s.eq.high_pass = 2000; } },
        { "low_pass 24001", root + "[eq]\nlow_pass = 24001\n", nullptr },
        { "a slope as a decimal", root + "[eq]\nlow_pass_slope = 12.0\n", nullptr },
        { "mic as a string", root + "mic = \"a\"\n", nullptr },
        { "mic.a as an integer", root + "mic.a = 1\n", nullptr },
        { "eq as a bool", root + "eq = true\n", nullptr },
        { "a bell as a number", root + "[eq]\nbell2 = 3\n", nullptr },
        { "a mic table without a or b", root + "[mic]\nc = 1\n", same },
        { "inline and dotted tables", root + "mic.a = { on = false, x = 0.25 }\neq.bell1.hz = 100\n",
          [] (State& s) { s.mic_a.on = false, s.mic_a.x = 0.25, s.eq.bells[0].hz = 100; } },
        { "extra keys at every level", root + "name = \"X\"\nstyle = 3\n[mic.a]\ncolour = \"red\"\n[eq]\nfoo = []\n[eq.bell4]\nhz = 1\n", same },
    };
    for (const auto& c : cases)
    {
        const auto got = readCabState (c.text);
        if (! c.expected)
        {
            EXPECT_FALSE (got) << c.what;
            continue;
        }
        auto want = bassBox();
        c.expected (want);
        ASSERT_TRUE (got) << c.what;
        EXPECT_EQ (*got, want) << c.what;
    }
    const auto negativeZero = readCabState (root + "blend = -0.000\n");
    ASSERT_TRUE (negativeZero);
    EXPECT_TRUE (std::signbit (negativeZero->blend));
}

// Raw slopes 6..48 map to the four slopes the renderer knows; 5 and 49 are out of range.
TEST (CabDescription, RawSlopesMapToFourSlopes)
{
    for (int raw = 5; raw <= 49; ++raw)
    {
        const int want = raw < 9 ? 6 : raw < 18 ? 12 : raw < 36 ? 24 : 48;
        const auto text = std::to_string (raw);
        const auto high = readCabState ("cabir = 1\nbox = \"b\"\n[eq]\nhigh_pass_slope = " + text + "\n");
        const auto low = readCabState ("cabir = 1\nbox = \"b\"\n[eq]\nlow_pass_slope = " + text + "\n");
        if (raw == 5 || raw == 49)
        {
            EXPECT_FALSE (high) << raw;
            EXPECT_FALSE (low) << raw;
            continue;
        }
        ASSERT_TRUE (high && low) << raw;
        EXPECT_EQ (high->eq.high_pass_slope, want) << raw;
        EXPECT_EQ (high->eq.low_pass_slope, 12) << raw;
        EXPECT_EQ (low->eq.low_pass_slope, want) << raw;
    }
}

// The box must be in a catalogue and the microphones in that box's family (case matters);
// an empty model is the box's own and always fits.
TEST (CabDescription, CatalogueChecks)
{
    const auto with = [] (const char* box, const char* modelA, const char* modelB) {
        State s;
        s.box = box;
        s.mic_a.model = modelA;
        s.mic_b.model = modelB;
        return writeCabToml (s);
    };
    const struct
    {
        const char* box;
        const char* a;
        const char* b;
        bool read;
    } cases[] = {
        { "4x10-classic", "", "u87", true },   { "4x10-classic", "", "", true },
        { "4x10-classic", "ribbon", "d112", true }, { "4x10-classic", "e906", "", false },
        { "4x10-classic", "", "SM57", false }, { "4x10-classic", "md421", "nt1", false },
        { "2x12-open", "e906", "ribbon", true }, { "2x12-open", "", "u47", false },
        { "2x12-open", "d112", "", false },    { "1x10-open", "", "", true },
        { "8x10-fridge", "", "", false },      { "4X10-CLASSIC", "", "", false },
    };
    for (const auto& c : cases)
    {
        const auto text = with (c.box, c.a, c.b);
        ASSERT_TRUE (readCabState (text)) << c.box << " " << c.a << " " << c.b;
        EXPECT_EQ (readCabToml (text).has_value(), c.read) << c.box << " " << c.a << " " << c.b;
    }
}
} // namespace cabir
