// The cabinet record: value forms, section look-up with inherit chains, every member's
// default and dependent rule, and the seeded draws of the cone modes.

#include "cabir/CabRecord.h"
#include "tests/cabir/CabFields.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <map>
#include <set>

namespace cabir::synth
{
namespace
{
// Puts the lines under a section header and hands back that section's keys as parsed, without
// following an inherit line. Where a key occurs twice the later line wins, which the draw tests
// use to override a seed by appending to a section.
KeyMap keysOf (const std::string& lines)
{
    const auto table = parseSectionedText ("[s]\n" + lines);
    return table.empty() ? KeyMap {} : table.front().keys;
}

// Goes through the text parser rather than building a KeyMap, so the values reach readCab in the
// form a file would give them.
Cab cabOf (const std::string& lines)
{
    return readCab (keysOf (lines));
}

//------------------------------------------------------------------------------------------
// Value forms

TEST (Numbers, LongestDecimalPrefixOrZero)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Reading stops at the first character that cannot continue a decimal number, so "0x10" gives
    // the 0 before the x and "1e" drops an exponent without digits. In "0.00001e310" the exponent
    // alone is past the range of a double but the value, 1e305, is not, so digits and exponent
    // must be weighed together.
    const std::pair<const char*, double> cases[] = {
        { "0.5", 0.5 },        { "  7", 7.0 },          { "\t-3.25e2", -325.0 },   { "5abc", 5.0 },
        { "abc", 0.0 },        { "", 0.0 },              { "+4", 4.0 },             { "+-4", 0.0 },
        { ".5", 0.5 },         { "5.", 5.0 },            { "1e", 1.0 },             { "1,5", 1.0 },
        { "0x10", 0.0 },       { "1300..6500", 1300.0 }, { "1e999", inf },          { "-1e999", -inf },
        { "1e-999", 0.0 },     { "-0.001e-400", 0.0 },   { "0.00001e310", 1.0e305 },
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (numberOf (text), expected);
    }
    // Overflowing without an exponent, and underflowing to a negative zero.
    EXPECT_EQ (numberOf (std::string (400, '9')), inf);
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign has to be asked for separately.
    EXPECT_TRUE (std::signbit (numberOf ("-1e-999")));
}

// Replaces nothing but the decimal point of the classic locale, which gives a decimal comma on
// machines that have no such locale installed.
struct CommaPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

// A host running with a decimal comma must not change a single cabinet. The C library's locale
// changes too where the machine has a decimal-comma locale installed.
TEST (Numbers, ReadTheSameUnderADecimalCommaLocale)
{
    // The locale takes over the facet through its reference count and deletes it with the last
    // locale that uses it, so there is no delete here.
    std::locale::global (std::locale (std::locale::classic(), new CommaPoint));
    // setlocale returns null for a name that is not installed and changes nothing, so the loop
    // stops at the first one that works. If none does, the test still runs under the C++ locale
    // set above.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE" })
        if (std::setlocale (LC_ALL, name) != nullptr)
            break;

    // A reader that followed the locale would stop at the point and return 0 instead of 0.38.
    EXPECT_EQ (numberOf ("0.38"), 0.38);
    EXPECT_EQ (numberList ("46, 0.38, 60"), (std::vector<double> { 46.0, 0.38, 60.0 }));
    EXPECT_EQ (cabOf ("effective_radius_m = 0.13\n").radius, 0.13);

    // Both locales belong to the whole process, so they are put back for the tests that run after
    // this one. The checks above are EXPECT and not ASSERT, which lets a failure still reach these
    // lines.
    std::setlocale (LC_ALL, "C");
    std::locale::global (std::locale::classic());
}

TEST (Numbers, ListsSplitAtBlanksCommasAndSlashes)
{
    const std::vector<double> three { 50.0, 0.4, 30.0 };
    EXPECT_EQ (numberList ("50, 0.4, 30"), three);
    EXPECT_EQ (numberList ("50/0.4/30"), three);
    EXPECT_EQ (numberList ("50 0.4 30"), three);
    // Runs of separators count as one, and those at the ends add nothing. Otherwise the empty
    // pieces would read as zeros and shift the later numbers of a list.
    EXPECT_EQ (numberList (" 50,, 0.4//30 /"), three);
    // The tab stays inside the piece "50<tab>0.4", whose longest number is 50, so the second value
    // is lost.
    EXPECT_EQ (numberList ("50\t0.4"), (std::vector<double> { 50.0 })); // a tab is no separator
    EXPECT_TRUE (numberList ("").empty());
    EXPECT_TRUE (numberList (" ,/").empty());
}

TEST (Numbers, BandsPairsRangesAndWords)
{
    const auto keys = keysOf ("eq = 300/0.8/-1.5, 900/1/1.5, 4000\n"
                              "none = none\n"
                              "xy = -0.15/0.42, 0.15/0.42, 7\n"
                              "r = 1300..6500\n"
                              "one = 5\n"
                              "neg = -2..4\n"
                              "dots = ..\n"
                              "twice = 1..2..3\n"
                              "empty =\n"
                              "word = Ported\n");
    // Commas part the bands and slashes their three numbers. The last entry, 4000, lacks two of
    // its numbers and is dropped without disturbing the bands before it.
    EXPECT_EQ (bandList (keys, "eq"), (std::vector<Band> { { 300, 0.8, -1.5 }, { 900, 1, 1.5 } }));
    EXPECT_TRUE (bandList (keys, "none").empty());
    EXPECT_TRUE (bandList (keys, "missing").empty());
    EXPECT_EQ (pairList (keys, "xy"), (std::vector<Point> { { -0.15, 0.42 }, { 0.15, 0.42 } }));
    EXPECT_TRUE (pairList (keys, "missing").empty());

    using Range = std::pair<double, double>;
    EXPECT_EQ (rangeOr (keys, "r", 1, 2), (Range { 1300, 6500 }));
    // A single number serves as both ends, so a range written as "5" has no width.
    EXPECT_EQ (rangeOr (keys, "one", 1, 2), (Range { 5, 5 }));
    EXPECT_EQ (rangeOr (keys, "neg", 1, 2), (Range { -2, 4 }));
    EXPECT_EQ (rangeOr (keys, "dots", 1, 2), (Range { 0, 0 }));
    // The second end is read from "2..3" and stops at its first number, so what follows a second
    // pair of dots is ignored.
    EXPECT_EQ (rangeOr (keys, "twice", 1, 2), (Range { 1, 2 }));
    // For a range, a key that is present but empty reads as 0 to 0, and the fallback is used just
    // for a missing key. numberOr below differs: an empty value gives its fallback of 7, while a
    // word that is no number gives 0.
    EXPECT_EQ (rangeOr (keys, "empty", 1, 2), (Range { 0, 0 }));
    EXPECT_EQ (rangeOr (keys, "missing", 1, 2), (Range { 1, 2 }));

    EXPECT_EQ (numberOr (keys, "empty", 7), 7);
    EXPECT_EQ (numberOr (keys, "word", 7), 0);
    EXPECT_EQ (numberOr (keys, "missing", 7), 7);
    EXPECT_EQ (textOr (keys, "word", "x"), "Ported");
    EXPECT_EQ (textOr (keys, "missing", "x"), "x");
}

//------------------------------------------------------------------------------------------
// Sections and their inherit chains

TEST (CollectSection, InheritedSectionsInOrderThenTheSectionsOwnKeys)
{
    const auto table = parseSectionedText ("[a]\nmode_Q = 1..2\nfrom_a = 1\n"
                                           "[b]\nmode_Q = 3..4\nfrom_b = 1\n"
                                           "[later wins]\ninherit = a, b\n"
                                           "[own wins]\ninherit =  b ,, a  ,\nmode_Q = 5..6\n");
    // Section a is laid down first and b over it, so mode_Q is 3..4. The inherit line itself stays
    // among the keys as plain text.
    EXPECT_EQ (collectSection (table, "later wins"),
               (KeyMap { { "from_a", "1" }, { "from_b", "1" }, { "inherit", "a, b" }, { "mode_Q", "3..4" } }));
    const auto own = collectSection (table, "own wins");
    // Own keys are laid last and win over both parents. The list "b ,, a  ," also shows that
    // blanks around names and empty pieces are passed over, for no key is lost: four remain.
    EXPECT_EQ (own.at ("mode_Q"), "5..6");
    EXPECT_EQ (own.size(), 4u);
    EXPECT_TRUE (collectSection (table, "missing").empty());
    // Section names are matched with their letter case, so "A" does not find "a".
    EXPECT_TRUE (collectSection (table, "A").empty());
}

TEST (CollectSection, SectionsOfOneNameMergeLaterOverEarlier)
{
    const auto table = parseSectionedText ("[base]\nk = base\nb = 1\n"
                                           "[box]\nk = first\nf = 1\n"
                                           "[other]\nk = other\n"
                                           "[box]\ninherit = base\nl = 1\n");
    // The second section's chain is laid over the first section's keys, then its own keys.
    EXPECT_EQ (collectSection (table, "box"),
               (KeyMap { { "b", "1" }, { "f", "1" }, { "inherit", "base" }, { "k", "base" }, { "l", "1" } }));
}

TEST (CollectSection, ChainsAreCutAtDepthEight)
{
    // A section that inherits itself would recurse without end if the depth were not limited.
    // Laying the same keys over themselves changes nothing, so the result is simply its own keys.
    const auto self = parseSectionedText ("[loop]\ninherit = loop\nk = 1\n");
    EXPECT_EQ (collectSection (self, "loop"), (KeyMap { { "inherit", "loop" }, { "k", "1" } }));

    // s0 inherits s1 ... s9: s8 is reached at depth 8, its own inherit line is not followed.
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "[s" + std::to_string (i) + "]\ninherit = s" + std::to_string (i + 1) + "\nk" + std::to_string (i) + " = 1\n";
    const auto chain = collectSection (parseSectionedText (text), "s0");
    EXPECT_TRUE (chain.contains ("k8"));
    EXPECT_FALSE (chain.contains ("k9"));
    // Each section of the chain carries an inherit key, and the value left is that of s0, because
    // its own keys are laid last.
    EXPECT_EQ (chain.at ("inherit"), "s1");
}

//------------------------------------------------------------------------------------------
// Members

// The defaults of every member for a section without keys, and what the default constructor
// leaves for readCab to fill.
TEST (ReadCab, EveryMemberHasItsDefault)
{
    // The table has one row for each entry of scalarsOf, in stored units. Some values follow from
    // others: decoupleHz is 1200 because that is the low end of the default breakup range, and
    // roomAbsorptionHigh repeats the 0.3 of roomAbsorption.
    const std::map<std::string, double> defaults = {
        { "radius", 0.105 }, { "coneDepth", 0.25 }, { "baffleWidth", 0.6 }, { "baffleHeight", 0.6 },
        { "ported", 0 }, { "openBack", 0 }, { "openLowpassHz", 150 }, { "openLoss", 0.48 }, { "halfBack", 0 },
        { "halfClosedFraction", 0.5 }, { "halfQ", 1.2 }, { "openFullBelowStep", 0 }, { "backWall", 0 },
        { "backWallReflection", 0 }, { "openCavityShare", 1 }, { "boxQ", 1 }, { "openQ", 1 }, { "echoGain", 0 },
        { "echoLowHz", 300 }, { "echoHighHz", 3000 }, { "echoPaths", 3 }, { "fs", 50 }, { "qts", 0.4 },
        { "vasLitres", 30 }, { "chamberLitres", 60 }, { "chamberDrivers", 1 }, { "chambers", 1 }, { "fbHz", 45 },
        { "portLossQ", 8 }, { "rearPort", 0 }, { "hornAtMic", 0 }, { "coneFixedMass", 0 }, { "coilCornerHz", 0 },
        { "proximityStrength", 1 }, { "proximityCornerHz", 0 }, { "micTopCornerHz", 0 }, { "baffleDepth", 0.4 },
        { "figure8", 0 }, { "portX", 0 }, { "portY", 0 }, { "portAreaCm2", 150 }, { "portLeakHz", 700 },
        { "wooferLowpassHz", 5000 }, { "wooferQ", 0.707 }, { "decoupleHz", 1200 }, { "secondLowpassHz", 0 },
        { "secondLowpassQ", 0.707 }, { "capTop", 0 }, { "capTopInHz", 8500 }, { "capTopOffHz", 11000 },
        { "capTopQ", 0.707 }, { "tailTop", 0 }, { "tailTopFromHz", 4000 }, { "tailTopMs", 12 }, { "boxTail", 0 },
        { "boxTailOpen", 0 }, { "boxTailLowHz", 400 }, { "boxTailHighHz", 2000 }, { "boxTailMs", 12 },
        { "decoupleFloor", 0 }, { "floorJitterMs", 0.3 }, { "floorLowpassHz", 5000 }, { "horn", 0 }, { "hornX", 0 },
        { "hornY", 0 }, { "hornCrossoverHz", 4000 }, { "hornQ", 0.707 }, { "hornDb", 0 }, { "hornLowpassHz", 17000 },
        { "hornDepth", 0.04 }, { "diffractionDb", -24 }, { "diffractionLowpassHz", 4000 }, { "micHighpassHz", 35 },
        { "micLowpassHz", 12000 }, { "offAxisDb", 4 }, { "offAxisFullHz", 8000 }, { "micDistance", 0.05 },
        { "micX", 0 }, { "micY", 0 }, { "micTilt", 0 }, { "tableMicDistance", 0.05 }, { "tableMicX", 0 },
        { "tableMicTilt", 0 }, { "baffleStepDb", 0.5 }, { "floorGap", 0 }, { "floorReflection", 0 },
        { "roomWidth", 0 }, { "roomLength", 0 }, { "roomHeight", 0 }, { "roomBack", 1 }, { "roomSide", 0 },
        { "roomAbsorption", 0.3 }, { "roomAbsorptionHigh", 0.3 }, { "roomTail", 1 }, { "lengthMs", 200 },
        { "fadeMs", 30 }, { "timeZero", -1 }, { "sampleRate", 48000 },
    };
    // The members readCab may leave as they are: too short a list, no port or horn position,
    // no key at all.
    const std::set<std::string> keptFromConstruction = {
        "echoGain", "echoLowHz", "echoHighHz", "echoPaths", "secondLowpassHz", "secondLowpassQ", "capTop",
        "capTopInHz", "capTopOffHz", "capTopQ", "tailTop", "tailTopFromHz", "tailTopMs", "boxTail", "boxTailOpen",
        "boxTailLowHz", "boxTailHighHz", "boxTailMs", "offAxisDb", "offAxisFullHz", "portX", "portY", "hornX",
        "hornY", "micY", "timeZero", "sampleRate",
    };

    const auto read = test::scalarsOf (readCab ({}));
    // The loop below goes over the record's names alone, so the equal size is what reveals a row
    // of the table that scalarsOf does not return.
    ASSERT_EQ (read.size(), defaults.size());
    for (const auto& [name, value] : read)
    {
        // Asserted before the look-up, because at() throws on an unknown name and would end the
        // test without saying which one.
        ASSERT_TRUE (defaults.contains (name)) << name;
        EXPECT_EQ (value, defaults.at (name)) << name;
    }
    // A record that readCab has not filled holds the default for the names in the set and 0 for
    // the others. A member that gains an initializer other than 0 therefore has to be added to the
    // set.
    for (const auto& [name, value] : test::scalarsOf (Cab {}))
        EXPECT_EQ (value, keptFromConstruction.contains (name) ? defaults.at (name) : 0.0) << name;

    // Without driver positions there are no drivers, and so no mode lists either, whatever the
    // default mode count.
    const auto empty = readCab ({});
    EXPECT_TRUE (empty.drivers.empty());
    EXPECT_TRUE (empty.driverModes.empty());
    EXPECT_TRUE (empty.bodyEq.empty());
}

// One section's lines and the checks on the record read from them. The name becomes part of a test
// name, so it must be unique and hold just letters, digits and underscores.
struct ReadCase
{
    const char* name;
    const char* keys;
    std::function<void (const Cab&)> check;
};

// Cases print as their names in test listings.
void PrintTo (const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

// The instantiation further down reads this array while the program's globals are being set up, so
// the array has to stay above it in the file.
const ReadCase readCases[] = {
    { "BaffleWithOneNumber", "baffle = 0.5",
      [] (const Cab& c) {
          EXPECT_EQ (c.baffleWidth, 0.5);
          EXPECT_EQ (c.baffleHeight, 0.6);
          EXPECT_EQ (c.baffleDepth, 0.4);
      } },
    { "BoxEchoOfOnePath", "box_echo = -0.35/400/2000/1",
      [] (const Cab& c) {
          EXPECT_EQ (c.echoGain, -0.35);
          EXPECT_EQ (c.echoLowHz, 400);
          EXPECT_EQ (c.echoHighHz, 2000);
          // The path count is brought to a fixed range: 1 stays 1, 2 is raised to 3, 7 stays and 9
          // is lowered to 7. Without a fourth number the count keeps its default of 3.
          EXPECT_EQ (c.echoPaths, 1);
      } },
    { "BoxEchoWithoutPathCount", "box_echo = 0.2/300/3000", [] (const Cab& c) { EXPECT_EQ (c.echoPaths, 3); } },
    { "BoxEchoOfManyPaths", "box_echo = 0.2/300/3000/9", [] (const Cab& c) { EXPECT_EQ (c.echoPaths, 7); } },
    { "BoxEchoOfTwoPathsIsThree", "box_echo = 0.2/300/3000/2", [] (const Cab& c) { EXPECT_EQ (c.echoPaths, 3); } },
    { "BoxEchoOfSevenPaths", "box_echo = 0.2/300/3000/7", [] (const Cab& c) { EXPECT_EQ (c.echoPaths, 7); } },
    { "BoxEchoTooShort", "box_echo = 0.2/500",
      [] (const Cab& c) {
          // An echo needs at least three numbers. With two, even the gain that was given is
          // ignored, so the group is taken as a whole or not at all.
          EXPECT_EQ (c.echoGain, 0);
          EXPECT_EQ (c.echoLowHz, 300);
      } },
    { "NoBandsFromNoneOrAnIncompleteTriple", "mic_presence_eq = none\nbody_eq = 300/0.8",
      [] (const Cab& c) {
          EXPECT_TRUE (c.micPresenceEq.empty());
          EXPECT_TRUE (c.bodyEq.empty());
      } },
    { "TopEqAfterBodyEq", "top_eq = 8000/2/1\nbody_eq = 300/0.8/-1.5",
      [] (const Cab& c) { EXPECT_EQ (c.bodyEq, (std::vector<Band> { { 300, 0.8, -1.5 }, { 8000, 2, 1 } })); } },
    { "OneBreakupFrequency",
      "breakup_hz = 2000\nmode_count = 5\ndriver_xy = 0/0, 0.2/0\ndriver_mode_frequency_spread_percent = 0",
      [] (const Cab& c) {
          // One number makes a range with equal ends, so the logarithmic step between modes is 0
          // and the jitter, a fraction of that step, moves nothing. The driver spread is set to 0
          // as well, which leaves all five modes at exactly 2000.
          EXPECT_EQ (c.decoupleHz, 2000);
          ASSERT_EQ (c.driverModes.size(), 2u);
          for (const auto& modes : c.driverModes)
          {
              ASSERT_EQ (modes.size(), 5u);
              for (const auto& m : modes)
                  EXPECT_EQ (m.frequency, 2000);
          }
      } },
    { "SealedIsClosed", "alignment = sealed",
      [] (const Cab& c) {
          EXPECT_FALSE (c.ported);
          EXPECT_FALSE (c.openBack);
          EXPECT_FALSE (c.halfBack);
      } },
    { "HalfIsOpenAndHalf", "alignment = half",
      [] (const Cab& c) {
          // A half back sets both flags, so code that asks for openBack alone also takes half
          // backs.
          EXPECT_TRUE (c.openBack);
          EXPECT_TRUE (c.halfBack);
          EXPECT_FALSE (c.ported);
      } },
    { "OpenIsOpenOnly", "alignment = open",
      [] (const Cab& c) {
          EXPECT_TRUE (c.openBack);
          EXPECT_FALSE (c.halfBack);
      } },
    { "WordsMatchCase", "alignment = Ported\nmic_pattern = Figure8\nport_face = Rear",
      [] (const Cab& c) {
          // The words are compared with their letter case, and one that does not match falls back
          // quietly instead of being refused.
          EXPECT_FALSE (c.ported);
          EXPECT_FALSE (c.figure8);
          EXPECT_FALSE (c.rearPort);
      } },
    { "AbsentHornKeepsNoMouth", "horn = absent\nhorn_xy = 0.1/0.2",
      [] (const Cab& c) {
          EXPECT_FALSE (c.horn);
          EXPECT_EQ (c.hornX, 0);
      } },
    { "NoHornWithoutAMouth", "horn = present", [] (const Cab& c) { EXPECT_FALSE (c.horn); } },
    { "HornAtItsMouth", "horn_xy = 0.1/0.2, 0.3/0.4",
      [] (const Cab& c) {
          // The horn exists because a position is given, even without a horn key, and the second
          // pair is ignored.
          EXPECT_TRUE (c.horn);
          EXPECT_EQ (c.hornX, 0.1);
          EXPECT_EQ (c.hornY, 0.2);
      } },
    { "HornLevelAtTheMic", "horn_at_mic_db = \nhorn_attenuator_db = -3",
      [] (const Cab& c) {
          // The key's mere presence sets hornAtMic, and its empty value falls back to -10 dB. The
          // attenuator's -3 is then left out, whereas the next case adds attenuator and
          // sensitivity: -3 + 4.5 = 1.5.
          EXPECT_TRUE (c.hornAtMic);
          EXPECT_EQ (c.hornDb, -10);
      } },
    { "HornLevelFromAttenuatorAndSensitivity",
      "horn_attenuator_db = -3\nhorn_sensitivity_relative_one_woofer_db = 4.5",
      [] (const Cab& c) {
          EXPECT_FALSE (c.hornAtMic);
          EXPECT_EQ (c.hornDb, 1.5);
      } },
    { "FloorLowpassZeroFollowsTheWoofer", "cone_floor_lowpass_hz = 0\nwoofer_lowpass_hz = 4321",
      [] (const Cab& c) { EXPECT_EQ (c.floorLowpassHz, 4321); } },
    { "FloorLowpassOfItsOwn", "cone_floor_lowpass_hz = 900\nwoofer_lowpass_hz = 4321",
      [] (const Cab& c) { EXPECT_EQ (c.floorLowpassHz, 900); } },
    { "DecoupleFromTheBreakupsLowEnd", "breakup_hz = 1300..6500", [] (const Cab& c) { EXPECT_EQ (c.decoupleHz, 1300); } },
    { "RearPortSendsLessToTheFront", "port_face = rear\nequivalent_port_area_cm2 = 200\nequivalent_port_xy = 0/-0.1",
      [] (const Cab& c) {
          EXPECT_TRUE (c.rearPort);
          // A rear port keeps 0.35 of its area, so 200 becomes 70. The check allows rounding since
          // 0.35 has no exact binary form.
          EXPECT_DOUBLE_EQ (c.portAreaCm2, 70);
          EXPECT_EQ (c.portY, -0.1);
      } },
    { "LevelsStoredLinear", "cap_top = -20/6500/11000/0.7\ntop_tail = 0/4000/9\nbox_tail = -40/200/1500/20/-20",
      [] (const Cab& c) {
          // Decibels are turned into amplitude factors as 10^(dB/20): -20 gives 0.1, -40 gives
          // 0.01 and 0 gives exactly 1. The times and frequencies of the same lists are stored as
          // written.
          EXPECT_DOUBLE_EQ (c.capTop, 0.1);
          EXPECT_EQ (c.capTopInHz, 6500);
          EXPECT_EQ (c.tailTop, 1);
          EXPECT_EQ (c.tailTopMs, 9);
          EXPECT_DOUBLE_EQ (c.boxTail, 0.01);
          EXPECT_DOUBLE_EQ (c.boxTailOpen, 0.1);
          EXPECT_EQ (c.boxTailLowHz, 200);
          EXPECT_EQ (c.boxTailHighHz, 1500);
          EXPECT_EQ (c.boxTailMs, 20);
      } },
    { "ShortListsKeepTheirDefaults",
      "cap_top = -20/6500/11000\ntop_tail = 0/4000\nbox_tail = -40/200/1500/20\nmic_off_axis = 6\n"
      "woofer_lowpass_second = 6200",
      [] (const Cab& c) {
          // These lists are one number short of the four, three, five, two and two they need, so
          // none of their numbers is used.
          EXPECT_EQ (c.capTop, 0);
          EXPECT_EQ (c.tailTop, 0);
          EXPECT_EQ (c.boxTail, 0);
          EXPECT_EQ (c.offAxisDb, 4);
          EXPECT_EQ (c.secondLowpassHz, 0);
      } },
    { "ShortDriverAndChamberLists", "ts = 40\nchamber = 80",
      [] (const Cab& c) {
          // Unlike the lists above, these two are taken number by number, and the places left out
          // keep their defaults.
          EXPECT_EQ (c.fs, 40);
          EXPECT_EQ (c.qts, 0.4);
          EXPECT_EQ (c.vasLitres, 30);
          EXPECT_EQ (c.chamberLitres, 80);
          EXPECT_EQ (c.chamberDrivers, 1);
          EXPECT_EQ (c.chambers, 1);
      } },
    { "CavityModesPerChamberOnlyWithoutCavityModes",
      "cavity_modes = none\ncavity_modes_per_chamber = 290/5/0.1\npanel_modes = 150/3/0.03",
      [] (const Cab& c) {
          // The list per chamber is a fallback that is used when cavity_modes yields no bands, and
          // "none" counts as yielding none.
          EXPECT_EQ (c.cavityModes, (std::vector<Band> { { 290, 5, 0.1 } }));
          EXPECT_EQ (c.panelModes, (std::vector<Band> { { 150, 3, 0.03 } }));
      } },
    { "MicrophoneFromTheCapPlaneAndTheTableCopies",
      "mic_distance_from_cap_plane_m = 0.08\nmic_radial_offset_fraction = 0.5\nmic_axis_tilt_deg = 15",
      [] (const Cab& c) {
          EXPECT_EQ (c.micDistance, 0.08);
          EXPECT_EQ (c.tableMicDistance, 0.08);
          EXPECT_EQ (c.tableMicX, 0.5);
          EXPECT_EQ (c.tableMicTilt, 15);
      } },
    { "HighRoomAbsorptionFollowsTheLow", "room_absorption = 0.45", [] (const Cab& c) { EXPECT_EQ (c.roomAbsorptionHigh, 0.45); } },
    { "OpenBackFullBelowStepWhenPositive", "open_back_full_below_step = 0.5",
      [] (const Cab& c) { EXPECT_TRUE (c.openFullBelowStep); } },
    { "NoModesBelowOne", "mode_count = 0.9\ndriver_xy = 0/0",
      [] (const Cab& c) {
          // The count is truncated, so 0.9 means no modes. The driver still gets its empty list
          // and its gain, which keeps both vectors as long as the list of drivers.
          ASSERT_EQ (c.driverModes.size(), 1u);
          EXPECT_TRUE (c.driverModes[0].empty());
          EXPECT_EQ (c.driverGains.size(), 1u);
      } },
};

// Has no members of its own: TEST_P needs a class that carries the parameter type.
class ReadCabCases : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P (ReadCabCases, ReadsTheMembers)
{
    GetParam().check (cabOf (GetParam().keys));
}

// Without this name function the cases would be listed by their index, and inserting a row would
// rename those after it.
INSTANTIATE_TEST_SUITE_P (Cases, ReadCabCases, ::testing::ValuesIn (readCases),
                          [] (const auto& i) { return std::string (i.param.name); });

//------------------------------------------------------------------------------------------
// Draws

// A second, plain implementation of the draw: the top 53 bits of (second << 32 | first).
double plainDraw (std::mt19937& generator)
{
    // Two statements fix which output comes first. Inside one expression the order of the two
    // calls would be left to the compiler.
    const std::uint64_t first = generator();
    const std::uint64_t second = generator();
    // 32 bits of the second output above the upper 21 of the first make 53 bits, all that a double
    // holds exactly. Scaling by 2^-53 gives values from 0 up to, but never reaching, 1.
    return std::ldexp ((double) ((second << 21) | (first >> 11)), -53);
}

TEST (Draws, UniformDrawTakesTheFirstOutputAsTheLowWord)
{
    std::mt19937 ours (1);
    std::mt19937 plain (1);
    // Comparing a thousand draws in step also shows that a draw uses exactly two outputs, since
    // any other number would soon part the generators.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (uniformDraw (ours), plainDraw (plain)) << i;

    std::mt19937 check (1);
    const std::uint64_t low = check();
    const std::uint64_t high = check();
    std::mt19937 first (1);
    // States the formula a third way, without plainDraw, so that a mistake in that helper cannot
    // hide one in uniformDraw. The divisor is 2^53.
    EXPECT_EQ (uniformDraw (first), (double) (((high << 32) | low) >> 11) / 9007199254740992.0);
}

TEST (Draws, OneModeSitsAtTheLowEndMovedByItsJitter)
{
    const auto c = cabOf ("seed = 1\nmode_count = 1\nbreakup_hz = 1000..8000\nmode_spacing_jitter_fraction = 0.25\n"
                          "driver_xy = 0/0\ndriver_mode_frequency_spread_percent = 0");
    std::mt19937 g (1);
    const double x1 = plainDraw (g);
    ASSERT_EQ (c.driverModes.size(), 1u);
    ASSERT_EQ (c.driverModes[0].size(), 1u);
    // With one mode the step is the whole range, ln 8, and a jitter of 0.25 moves the mode by up
    // to a quarter of it either way: from about 595 to 1682 around 1000.
    EXPECT_DOUBLE_EQ (c.driverModes[0][0].frequency, 1000.0 * std::pow (8.0, (2.0 * x1 - 1.0) * 0.25));
}

// The draws as the record's contract states them, written out plainly.
struct ModeRules
{
    // The tests fill this struct by position, so a field added or moved here changes the meaning
    // of their number lists.
    int count;
    double lo, hi, qLo, qHi, rLo, rHi, gain, jitter;
    bool levels;
    // Read just when levels is true: the dB ranges for the first three modes and for the rest, the
    // share of modes with angular order 0, and the size of the asymmetry.
    double firstLo, firstHi, restLo, restHi, share, eps;
    // Low and high ends of the spread between drivers: frequency in percent, then residue and
    // sensitivity in dB.
    double fLo, fHi, eLo, eHi, sLo, sHi;
};

// Replays the draws of a section from one generator: first the shared modes, then for each driver
// two draws a mode and one for its gain. Six modes without levels and three drivers take 6 * 8 + 3
// * 13 = 87 draws. A draw added, dropped or moved in readCab shifts all that follow, so the order
// is as much a part of the result as the formulas.
void expectDrawnAsStated (const Cab& c, const ModeRules& r, std::uint32_t seed, std::size_t drivers)
{
    const double pi = 3.14159265358979323846;
    std::mt19937 g (seed);
    std::vector<ConeMode> shared;
    for (int i = 0; i < r.count; ++i)
    {
        // All eight are drawn whether or not levels are used, although x3, x4 and x6 then go
        // unread. Skipping them would shift the later draws.
        const double x1 = plainDraw (g), x2 = plainDraw (g), x3 = plainDraw (g), x4 = plainDraw (g);
        const double x5 = plainDraw (g), x6 = plainDraw (g), x7 = plainDraw (g), x8 = plainDraw (g);
        // The modes lie evenly on a logarithmic scale with the last at hi. Six modes from 1000 to
        // 8000 have a step of ln 8 / 5, a ratio of about 1.516. The max keeps a single mode from
        // dividing by 0.
        const double step = std::log (r.hi / r.lo) / std::max (r.count - 1, 1);
        ConeMode m;
        m.frequency = r.lo * std::exp (((2 * x1 - 1) * r.jitter + i) * step);
        // Spread evenly in ratio and not in difference: for 3 to 9, a draw of 0.5 gives 5.196, the
        // geometric mean, instead of 6.
        m.q = r.qLo * std::pow (r.qHi / r.qLo, x2);
        m.radialOrder = (int) std::floor (6.999 * x5);
        m.angularPhase = 2 * pi * x7;
        m.radialPhase = pi * x8;
        if (! r.levels)
        {
            // A draw of 0.5 between 0.1 and 0.3 gives 0.2, which a gain of 1.5 makes 0.3. The sign
            // is a draw of its own, as likely negative as positive.
            m.residue = (r.rLo + x4 * (r.rHi - r.rLo)) * r.gain * (x3 < 0.5 ? -1 : 1);
            m.angularOrder = (int) std::floor (3.999 * x6);
        }
        else
        {
            const double lo = i < 3 ? r.firstLo : r.restLo, hi = i < 3 ? r.firstHi : r.restHi;
            const double db = lo + plainDraw (g) * (hi - lo);
            // The residue is what must be added to 1 to reach the level: 6 dB gives about 0.995, 0
            // dB gives 0 and -2 dB gives about -0.206.
            m.residue = std::pow (10.0, db / 20) - 1;
            // The sign draw happens just for levels above 0 dB, because && skips its right side
            // otherwise. The number of draws a mode takes therefore depends on its own level.
            if (db > 0 && plainDraw (g) < 0.3)
                m.residue = -m.residue;
            // The second draw is made only when the first is not below the share, so this line
            // takes one or two draws. The orders it can give are 0, or 1 to 3.
            m.angularOrder = plainDraw (g) < r.share ? 0 : 1 + (int) std::floor (2.999 * plainDraw (g));
            m.asymmetry = plainDraw (g) < 0.5 ? -r.eps : r.eps;
        }
        shared.push_back (m);
    }

    // Fatal checks, because the loops below index both vectors by driver.
    ASSERT_EQ (c.driverModes.size(), drivers);
    ASSERT_EQ (c.driverGains.size(), drivers);
    for (std::size_t d = 0; d < drivers; ++d)
    {
        ASSERT_EQ (c.driverModes[d].size(), shared.size());
        for (std::size_t i = 0; i < shared.size(); ++i)
        {
            SCOPED_TRACE ("driver " + std::to_string (d) + " mode " + std::to_string (i));
            const auto& got = c.driverModes[d][i];
            const auto& want = shared[i];
            // Two draws for each mode of each driver, frequency before residue. With a spread of
            // -2 to 2 percent, a frequency draw of 0.75 raises 1000 to 1010.
            const double fu = plainDraw (g), eu = plainDraw (g);
            EXPECT_DOUBLE_EQ (got.frequency, want.frequency * (1 + (r.fLo + fu * (r.fHi - r.fLo)) / 100));
            EXPECT_DOUBLE_EQ (got.residue, want.residue * std::pow (10.0, (r.eLo + eu * (r.eHi - r.eLo)) / 20));
            // From here on the values are those of the shared mode, since the drivers differ in
            // frequency, residue and gain alone.
            EXPECT_DOUBLE_EQ (got.q, want.q);
            EXPECT_EQ (got.radialOrder, want.radialOrder);
            EXPECT_EQ (got.angularOrder, want.angularOrder);
            EXPECT_DOUBLE_EQ (got.angularPhase, want.angularPhase);
            EXPECT_DOUBLE_EQ (got.radialPhase, want.radialPhase);
            EXPECT_EQ (got.asymmetry, want.asymmetry);
        }
        // The gain is drawn after the driver's own modes and before the next driver's, so it
        // cannot be moved out of this loop.
        EXPECT_DOUBLE_EQ (c.driverGains[d], std::pow (10.0, (r.sLo + plainDraw (g) * (r.sHi - r.sLo)) / 20)) << d;
    }
}

// Ends with a line break so that tests can append lines, and a key appended this way overrides the
// one given here.
const std::string drawnSection = "seed = 1\nmode_count = 6\nbreakup_hz = 1000..8000\nmode_Q = 3..9\n"
                                 "mode_residue_abs = 0.1..0.3\nmode_gain = 1.5\nmode_spacing_jitter_fraction = 0.25\n"
                                 "driver_xy = -0.15/0, 0.15/0, 0/0.3\n"
                                 "driver_mode_frequency_spread_percent = -2..2\ndriver_mode_residue_spread_db = -1..1\n"
                                 "driver_sensitivity_spread_db = -6..6\n";

TEST (Draws, ModesWithoutLevelsInTheirOrder)
{
    // Repeats drawnSection field by field. The six zeros after false are the level fields, which
    // are not read in this case.
    const ModeRules rules { 6, 1000, 8000, 3, 9, 0.1, 0.3, 1.5, 0.25, false, 0, 0, 0, 0, 0, 0, -2, 2, -1, 1, -6, 6 };
    expectDrawnAsStated (cabOf (drawnSection), rules, 1, 3);
}

TEST (Draws, ModesWithLevelsInTheirOrder)
{
    // The first three levels are all above 0 dB (a sign draw each), the rest straddle it;
    // about half the modes take the extra angular draw.
    const auto c = cabOf (drawnSection + "mode_level_rel_piston_db_first3 = 4..8\nmode_level_rel_piston_db_rest = -2..4\n"
                                         "mode_axisymmetric_share = 0.5\nmode_asymmetry_eps = 0.2\n");
    const ModeRules rules { 6, 1000, 8000, 3, 9, 0.1, 0.3, 1.5, 0.25, true, 4, 8, -2, 4, 0.5, 0.2, -2, 2, -1, 1, -6, 6 };
    expectDrawnAsStated (c, rules, 1, 3);

    // Defaults of the level keys when only the first one is given.
    const auto defaults = cabOf ("seed = 9\nmode_count = 5\nmode_level_rel_piston_db_first3 = 4..8\ndriver_xy = 0/0\n");
    const ModeRules defaultRules { 5, 1200, 7000, 3, 9, 0.08, 0.4, 1, 0.2, true, 4, 8, -2, 4, 0.25, 0, -1.5, 1.5, -1, 1, -0.5, 0.5 };
    expectDrawnAsStated (defaults, defaultRules, 9, 1);

    // A level of exactly 0 dB takes no sign draw.
    const auto flat = cabOf (drawnSection + "mode_level_rel_piston_db_first3 = 0\nmode_level_rel_piston_db_rest = 0..0\n");
    // Every residue is 0 here, so a sign would not show in it. A sign draw taken by mistake would
    // instead shift the angular orders and all later draws.
    const ModeRules flatRules { 6, 1000, 8000, 3, 9, 0.1, 0.3, 1.5, 0.25, true, 0, 0, 0, 0, 0.25, 0, -2, 2, -1, 1, -6, 6 };
    expectDrawnAsStated (flat, flatRules, 1, 3);
}

// The orders are truncated from draws scaled a little short of 7, 4 and 3. These seeds draw
// just past a step of the full factor for their single mode, where the two differ.
TEST (Draws, OrdersScaleJustShortOfTheirCount)
{
    const std::string one = "mode_count = 1\ndriver_xy = 0/0\n";
    // 6.999 * 0.8571948 is 5.9995 and truncates to 5, where a factor of 7 would give 6. For the
    // next seed 3.999 * 0.7501302 is 2.9998, so 2 and not 3.
    EXPECT_EQ (cabOf (one + "seed = 1831\n").driverModes[0][0].radialOrder, 5);  // x5 = 0.8571948
    EXPECT_EQ (cabOf (one + "seed = 1805\n").driverModes[0][0].angularOrder, 2); // x6 = 0.7501302
    // A level below 0 dB takes no sign draw, and a share of 0 forces the angular draw. 1 +
    // floor(2.999 * 0.6668736) is then 2, where a factor of 3 would give 3.
    const auto levels = cabOf (one + "seed = 6850\nmode_level_rel_piston_db_first3 = -1\nmode_axisymmetric_share = 0\n");
    EXPECT_EQ (levels.driverModes[0][0].angularOrder, 2); // x12 = 0.6668736
}

TEST (Draws, TheSameSectionGivesTheSameRecordAndAnotherSeedOtherModes)
{
    const auto a = cabOf (drawnSection);
    EXPECT_EQ (a, cabOf (drawnSection));
    EXPECT_EQ (a.driverModes[0].size(), 6u);

    const auto other = cabOf (drawnSection + "seed = 2\n");
    EXPECT_NE (other.driverModes, a.driverModes);
    EXPECT_NE (other.driverGains, a.driverGains);
    // With modes and gains put back the records are equal, so the seed reaches no other compared
    // member.
    auto sameButModes = other;
    sameButModes.driverModes = a.driverModes;
    sameButModes.driverGains = a.driverGains;
    EXPECT_EQ (sameButModes, a);

    // Drivers share one mode table before their own spread: with no spread they agree.
    const auto even = cabOf (drawnSection + "driver_mode_frequency_spread_percent = 0\ndriver_mode_residue_spread_db = 0\n");
    // The first and last of the three drivers are compared, and their gains are left out because
    // the sensitivity spread still applies.
    EXPECT_EQ (even.driverModes[0], even.driverModes[2]);
}

TEST (Draws, TheSeedIsItsLowThirtyTwoBitsTruncated)
{
    const auto one = cabOf (drawnSection);
    // A seed that is no number counts as the default one.
    for (const char* seed : { "4294967297", "1.9", "-4294967295", "1e0", "nan", "inf" })
    {
        SCOPED_TRACE (seed);
        EXPECT_EQ (cabOf (drawnSection + "seed = " + seed + "\n"), one);
    }
    EXPECT_EQ (cabOf (drawnSection + "seed = -1\n"), cabOf (drawnSection + "seed = 4294967295\n"));
    // Truncation goes towards zero, so -0.5 becomes 0 and not -1, which would be the seed
    // 4294967295.
    EXPECT_EQ (cabOf (drawnSection + "seed = -0.5\n"), cabOf (drawnSection + "seed = 0\n"));
    // Past the 64-bit range the low bits of the integer still count (here all zero).
    EXPECT_EQ (cabOf (drawnSection + "seed = 1e30\n"), cabOf (drawnSection + "seed = 0\n"));
}
} // namespace
} // namespace cabir::synth
