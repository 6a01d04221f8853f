// The shipped cabinet tables against the catalogues: every box has its section and agrees
// with its catalogue row, every microphone has its section, the sections whose values are
// fixed carry exactly those values, and every box reads into a sound record.

#include "cabir/CabCatalog.h"
#include "cabir/CabRecord.h"
#include "cabir/EmbeddedResources.h"
#include "tests/cabir/CabFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace cabir::synth
{
namespace
{
// One shipped cabinet table paired with its catalogue, the parameter of every Contents test. The
// number selects the parsed table through cabinetTable, and also decides how long a box's inherit
// chain must be. The text is the same cabinet data unparsed, which the FixedContents tests parse
// themselves.
struct Family
{
    const char* name;
    int number;
    // Held as a function and called only inside test bodies, so building the families array at
    // static initialisation does not need the catalogue.
    const CabCatalog& (*catalog)();
    // A view that owns nothing: the embedded resource behind it must outlive the tests.
    std::string_view text;
};

// Cases print as their names in test listings.
void PrintTo (const Family& c, std::ostream* os)
{
    *os << c.name;
}

// The order matters: the FixedContents tests take the bass text as element 0 and the guitar text
// as element 1. Each view gets an explicit length, so it does not depend on a terminating zero in
// the resource.
const Family families[] = {
    { "Bass", 1, &daviCabCatalog, { davidata::cabinets_txt, (std::size_t) davidata::cabinets_txtSize } },
    { "Guitar", 2, &guitarCabCatalog, { guitardata::guitarcabinets_txt, (std::size_t) guitardata::guitarcabinets_txtSize } },
};

// Splits the "inherit" value at commas and trims spaces, keeping the order: "defaults, mic-md421,
// pos-cap" gives three names. A section without the key falls back to the empty text and gives an
// empty list.
std::vector<std::string> inheritList (const KeyMap& keys)
{
    std::vector<std::string> names;
    std::string token;
    // The comma added at the end closes the last name, so it is stored by the same branch as the
    // others and needs no extra step after the loop.
    for (const char c : textOr (keys, "inherit", "") + ",")
    {
        if (c != ',')
        {
            token += c;
            continue;
        }
        // Finds nothing when the piece is empty or all spaces, and such a piece is dropped. For "
        // mic-md421" the first index is 1 and the last 9, so 9 + 1 - 1 = 9 characters are kept.
        const auto first = token.find_first_not_of (' ');
        if (first != std::string::npos)
            names.push_back (token.substr (first, token.find_last_not_of (' ') + 1 - first));
        // Cleared for blank pieces too, or their spaces would run into the next name.
        token.clear();
    }
    return names;
}

// Returns every match and not just the first, so a caller can tell a missing section (0) from a
// duplicated one (2 or more). The pointers lead into the table passed in, which must therefore
// outlive the result.
std::vector<const KeyMap*> sectionsNamed (const Table& table, std::string_view name)
{
    std::vector<const KeyMap*> found;
    // Must iterate by reference: the address of the section's keys is kept, and with a copy it
    // would dangle after each step.
    for (const auto& section : table)
        if (section.name == name)
            found.push_back (&section.keys);
    return found;
}

// Carries no state of its own; each test below runs once per family and gets it from GetParam.
class Contents : public ::testing::TestWithParam<Family>
{
};

TEST_P (Contents, EveryBoxHasOneCapSectionOnItsOwnMicrophone)
{
    const auto& table = cabinetTable (GetParam().number);
    for (const auto& box : GetParam().catalog().boxes)
    {
        SCOPED_TRACE (box.name);
        // A box's section is its catalogue name followed by " cap", so the box "1x12-round" is
        // looked up as "1x12-round cap".
        const auto sections = sectionsNamed (table, box.name + " cap");
        // Fatal, because sections[0] is read next. It ends the whole test, so the boxes after a
        // failing one are not checked in that run.
        ASSERT_EQ (sections.size(), 1u);
        const auto chain = inheritList (*sections[0]);
        // Bass boxes inherit defaults, microphone and position. Guitar boxes have a speaker
        // section between defaults and microphone, which makes four. The fatal check also guards
        // the indexing from the end below.
        ASSERT_EQ (chain.size(), GetParam().number == 1 ? 3u : 4u);
        // The order of the chain is part of the contract, since a later section overrides an
        // earlier one: defaults have to come first to be overridable by the rest.
        EXPECT_EQ (chain.front(), "defaults");
        // Second from the end in both families: index 1 in a chain of three, index 2 in a chain of
        // four.
        EXPECT_EQ (chain[chain.size() - 2], "mic-" + box.mic);
        EXPECT_EQ (chain.back(), "pos-cap");
        // A name that leads to no section, or to two, would leave it unclear which values the box
        // inherits.
        for (const auto& name : chain)
            EXPECT_EQ (sectionsNamed (table, name).size(), 1u) << name;
        // Only the guitar chain has a speaker, always in second place.
        if (chain.size() == 4)
        {
            EXPECT_TRUE (chain[1].starts_with ("speaker-")) << chain[1];
        }
    }
    // Checked from the catalogue's side as well, because the loop over the boxes reaches only
    // those microphones that some box names as its own.
    for (const auto& mic : GetParam().catalog().micIds)
        EXPECT_EQ (sectionsNamed (table, "mic-" + mic).size(), 1u) << mic;
}

TEST_P (Contents, EveryBoxAgreesWithItsCatalogueRow)
{
    const auto& table = cabinetTable (GetParam().number);
    const auto& catalog = GetParam().catalog();
    // Collects the seeds within one family. The set is new for each run, so a bass box and a
    // guitar box are not compared with each other.
    std::set<double> seeds;
    for (const auto& box : catalog.boxes)
    {
        SCOPED_TRACE (box.name);
        // Two views of the same box: "own" holds just the keys written in its section, "keys" adds
        // what it inherits. Presence is tested on "own", so that an inherited value cannot stand
        // in for one the box must state itself. The at() throws if the section is missing instead
        // of reading past the end.
        const auto own = *sectionsNamed (table, box.name + " cap").at (0);
        const auto keys = collectSection (table, box.name + " cap");

        const auto drivers = pairList (keys, "driver_xy");
        EXPECT_EQ ((int) drivers.size(), box.driverCount);
        // Narrowed to float before the exact comparison: a decimal such as 0.105 rounds to
        // different values in float and double. A missing key reads as 0 and fails against any
        // real radius.
        EXPECT_EQ ((float) numberOr (keys, "effective_radius_m", 0), box.coneRadius);

        const auto back = backKindOf (catalog, box.name);
        // Translates the catalogue's back kind into the table's word. Whatever is not closed, open
        // or half counts as ported, so a new kind of back would need its own case here.
        const char* alignment = back == backClosed ? "sealed" : back == backOpen ? "open" : back == backHalf ? "half" : "ported";
        EXPECT_EQ (textOr (own, "alignment", ""), alignment);
        const bool ported = back == backPorted;
        // The tuning frequency and the port position are present exactly when the back is ported:
        // "1x12-round cap" has both, the sealed "8x10-classic cap" has neither.
        EXPECT_EQ (own.contains ("fb_hz"), ported);
        EXPECT_EQ (own.contains ("equivalent_port_xy"), ported);
        // The key may be left out, as in "1x12-round cap", or written out, as in "4x6-neo cap";
        // either way the only face accepted is the rear.
        EXPECT_EQ (textOr (own, "port_face", "rear"), "rear");

        // Either a whole horn or none.
        const bool horn = own.contains ("horn_xy");
        EXPECT_EQ (own.contains ("horn_crossover_hz"), horn);
        EXPECT_EQ (own.contains ("horn_at_mic_db"), horn);
        // A box without a horn has to say so with "absent". Leaving out both the position and that
        // word fails, since a missing "horn" key reads as "present"; giving a position together
        // with "absent" fails too.
        EXPECT_EQ (textOr (own, "horn", "present") == "absent", ! horn);

        // Drivers, port and horn lie on the baffle; no two cones overlap.
        const auto baffle = numberList (textOr (keys, "baffle", ""));
        // Width, height and a third dimension. Fatal because the first two are indexed next.
        ASSERT_EQ (baffle.size(), 3u);
        // Positions are measured from the centre of the baffle, so the limits are half its width
        // and half its height.
        const double halfWidth = baffle[0] / 2, halfHeight = baffle[1] / 2, r = box.coneRadius;
        for (std::size_t i = 0; i < drivers.size(); ++i)
        {
            // The whole cone has to fit, not just its centre. In "1x12-round cap" the driver at x
            // = -0.09 with radius 0.13 reaches 0.22, within the half width of 0.26.
            EXPECT_LE (std::abs (drivers[i].x) + r, halfWidth) << "driver " << i;
            EXPECT_LE (std::abs (drivers[i].y) + r, halfHeight) << "driver " << i;
            // Starts at i + 1 so that each pair is compared once and no driver with itself.
            // Centres must be at least two radii apart: in "2x10-classic-tall cap" they are 0.28
            // apart and need 0.21.
            for (std::size_t j = i + 1; j < drivers.size(); ++j)
                EXPECT_GE (std::hypot (drivers[i].x - drivers[j].x, drivers[i].y - drivers[j].y), 2 * r) << i << " " << j;
        }
        for (const char* key : { "equivalent_port_xy", "horn_xy" })
            for (const auto& p : pairList (own, key))
            {
                // Only the centre of a port or horn is held inside the baffle; unlike for the
                // cones, no radius is added.
                EXPECT_LE (std::abs (p.x), halfWidth) << key;
                EXPECT_LE (std::abs (p.y), halfHeight) << key;
                // The centre must not fall inside a cone. In "4x6-neo cap" the port at 0/-0.10 is
                // about 0.091 from the driver at 0.09/-0.11, more than the radius of 0.06.
                for (const auto& d : drivers)
                    EXPECT_GE (std::hypot (p.x - d.x, p.y - d.y), r) << key;
            }

        // Inserting reports false when the value is already in the set, so the failure appears at
        // the later of two boxes with equal seeds, and the trace names that box.
        EXPECT_TRUE (seeds.insert (numberOr (own, "seed", -1)).second) << "seed shared with another box";
    }
}

TEST_P (Contents, EveryBoxReadsIntoASoundRecord)
{
    const auto& table = cabinetTable (GetParam().number);
    for (const auto& box : GetParam().catalog().boxes)
    {
        SCOPED_TRACE (box.name);
        // The record is read from the merged section, because a box's own keys leave out values
        // such as the microphone distance, which come from the sections it inherits.
        const auto keys = collectSection (table, box.name + " cap");
        const auto cab = readCab (keys);
        // The scalars come with their field names, so a failure says which one is infinite or not
        // a number; the list values below come without names.
        for (const auto& [name, value] : test::scalarsOf (cab))
            EXPECT_TRUE (std::isfinite (value)) << name;
        for (const double value : test::listNumbersOf (cab))
            EXPECT_TRUE (std::isfinite (value));
        EXPECT_GT (cab.radius, 0);
        EXPECT_GT (cab.baffleDepth, 0);
        EXPECT_GT (cab.chamberLitres, 0);
        EXPECT_GT (cab.qts, 0);
        EXPECT_GT (cab.fs, 0);
        EXPECT_GT (cab.vasLitres, 0);
        // The list must be filled whichever key the section uses: "8x10-classic cap" gives
        // cavity_modes_per_chamber where the other bass boxes fixed below give cavity_modes.
        EXPECT_FALSE (cab.cavityModes.empty());
        EXPECT_FALSE (cab.panelModes.empty());

        const auto modeCount = (std::size_t) numberOr (keys, "mode_count", -1);
        // The bass defaults set exactly 12; the guitar speakers fixed below range from 20 to 28.
        EXPECT_GE (modeCount, 12u);
        // The three driver lists run in parallel, one entry per driver, so their sizes must agree
        // with the catalogue and with each other.
        ASSERT_EQ (cab.drivers.size(), (std::size_t) box.driverCount);
        ASSERT_EQ (cab.driverModes.size(), cab.drivers.size());
        EXPECT_EQ (cab.driverGains.size(), cab.drivers.size());
        for (const auto& modes : cab.driverModes)
        {
            // Each driver has a mode list of its own, and it must hold the full count, with no
            // mode dropped on the way.
            EXPECT_EQ (modes.size(), modeCount);
            for (const auto& m : modes)
            {
                EXPECT_GT (m.frequency, 0);
                EXPECT_GT (m.q, 0);
            }
        }
    }
}

// The last argument names each run after its family, giving test names that end in /Bass and
// /Guitar in place of an index. Names used here must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P (Families, Contents, ::testing::ValuesIn (families),
                          [] (const auto& i) { return std::string (i.param.name); });

//------------------------------------------------------------------------------------------
// The sections whose every value is fixed.

struct FixedSection
{
    const char* name;
    // Values are compared as text, so spelling counts: "1.0" and "1" are different here even
    // though they read as the same number.
    KeyMap keys;
};

// Each entry lists all the keys written in that section of the bass text, with "inherit" as an
// ordinary key and nothing merged in. A key added to or removed from one of these sections has to
// be changed here as well.
const std::vector<FixedSection>& bassFixed()
{
    static const std::vector<FixedSection> sections = {
        { "defaults",
          { { "floor_gap_m", "0" }, { "floor_reflection", "0.9" }, { "length_ms", "100" }, { "tail_fade_ms", "15" },
            { "cone_fixed_mass_fraction", "0.4" }, { "coil_corner_hz", "1300" }, { "mode_count", "12" },
            { "mode_spacing_jitter_fraction", "0.25" }, { "mode_Q", "4..12" }, { "mode_level_rel_piston_db_first3", "4..8" },
            { "mode_level_rel_piston_db_rest", "-2..4" }, { "mode_axisymmetric_share", "0.5" }, { "mode_asymmetry_eps", "0.2" },
            { "port_loss_Q", "7" }, { "diffraction_total_amplitude_db", "-24" }, { "diffraction_lowpass_hz", "4000" },
            { "cone_depth_fraction_of_radius", "0.25" }, { "driver_sensitivity_spread_db", "-0.5..0.5" },
            { "driver_mode_frequency_spread_percent", "-1.5..1.5" }, { "driver_mode_residue_spread_db", "-1..1" } } },
        { "mic-md421",
          { { "proximity_strength", "1.0" }, { "proximity_corner_hz", "80" }, { "mic_highpass_hz", "80" },
            { "mic_presence_eq", "4500/0.8/3.5" }, { "mic_top_corner_hz", "14000" } } },
        { "mic-re20",
          { { "proximity_strength", "0.15" }, { "proximity_corner_hz", "0" }, { "mic_highpass_hz", "40" },
            { "mic_presence_eq", "5000/0.8/2" }, { "mic_top_corner_hz", "13000" } } },
        { "mic-sm57",
          { { "proximity_strength", "1.0" }, { "proximity_corner_hz", "80" }, { "mic_highpass_hz", "90" },
            { "mic_presence_eq", "5500/0.8/5" }, { "mic_top_corner_hz", "13000" } } },
        { "mic-d112",
          { { "proximity_strength", "0.7" }, { "proximity_corner_hz", "0" }, { "mic_highpass_hz", "30" },
            { "mic_presence_eq", "80/1/3, 450/0.8/-5, 4000/0.9/5" }, { "mic_top_corner_hz", "14000" } } },
        { "mic-u87",
          { { "proximity_strength", "1.2" }, { "proximity_corner_hz", "0" }, { "mic_highpass_hz", "30" },
            { "mic_presence_eq", "10000/1/3" }, { "mic_top_corner_hz", "20000" } } },
        { "mic-u47",
          { { "proximity_strength", "1.3" }, { "proximity_corner_hz", "0" }, { "mic_highpass_hz", "25" },
            { "mic_presence_eq", "200/0.7/1.5, 7000/1/1" }, { "mic_top_corner_hz", "15000" } } },
        { "mic-ribbon",
          { { "proximity_strength", "1.4" }, { "proximity_corner_hz", "100" }, { "mic_highpass_hz", "25" },
            { "mic_presence_eq", "none" }, { "mic_top_corner_hz", "9000" }, { "mic_pattern", "figure8" } } },
        { "pos-cap", { { "mic_distance_m", "0.05" }, { "mic_radial_offset_fraction", "0" }, { "mic_axis_tilt_deg", "0" } } },
        { "1x12-round cap",
          { { "inherit", "defaults, mic-md421, pos-cap" }, { "seed", "11201" }, { "alignment", "ported" },
            { "ts", "46, 0.38, 60" }, { "chamber", "58, 1, 1" }, { "fb_hz", "43" }, { "baffle", "0.52, 0.40, 0.40" },
            { "driver_xy", "-0.09/0" }, { "effective_radius_m", "0.13" }, { "equivalent_port_xy", "0.17/-0.12" },
            { "horn_xy", "0.17/0.08" }, { "horn_crossover_hz", "4000" }, { "horn_at_mic_db", "-12" },
            { "coil_corner_hz", "1800" }, { "breakup_hz", "1300..6500" }, { "woofer_lowpass_hz", "5500" },
            { "body_eq", "300/0.8/-1.5, 900/1/1.5" }, { "cavity_modes", "330/5/0.10, 520/4/-0.08, 700/5/0.06" },
            { "panel_modes", "180/3/0.06" } } },
        { "2x10-classic-tall cap",
          { { "inherit", "defaults, mic-md421, pos-cap" }, { "seed", "21051" }, { "alignment", "sealed" },
            { "ts", "70, 0.75, 40" }, { "chamber", "40, 2, 1" }, { "baffle", "0.33, 0.61, 0.28" },
            { "driver_xy", "0/0.14, 0/-0.14" }, { "effective_radius_m", "0.105" }, { "horn", "absent" },
            { "coil_corner_hz", "1300" }, { "breakup_hz", "1500..6500" }, { "woofer_lowpass_hz", "4800" },
            { "body_eq", "300/0.8/-1.5, 800/1/2.5, 1200/1.2/1" },
            { "cavity_modes", "300/5/0.10, 610/5/-0.08, 1040/4/0.05" }, { "panel_modes", "220/3/0.03" } } },
        { "8x10-classic cap",
          { { "inherit", "defaults, mic-re20, pos-cap" }, { "seed", "81051" }, { "alignment", "sealed" },
            { "ts", "52, 0.62, 24" }, { "chamber", "58, 2, 4" }, { "baffle", "0.66, 1.22, 0.41" },
            { "driver_xy", "-0.15/0.42, 0.15/0.42, -0.15/0.14, 0.15/0.14, -0.15/-0.14, 0.15/-0.14, -0.15/-0.42, 0.15/-0.42" },
            { "effective_radius_m", "0.105" }, { "horn_xy", "0/0.565" }, { "horn_crossover_hz", "4000" },
            { "horn_at_mic_db", "-12" }, { "coil_corner_hz", "1300" }, { "breakup_hz", "1500..6500" },
            { "woofer_lowpass_hz", "4600" }, { "body_eq", "300/0.8/-1.5, 800/1/3, 1200/1.2/1.5" },
            { "cavity_modes_per_chamber", "290/5/0.10, 420/5/-0.08, 530/4/0.06" },
            { "panel_modes", "150/3/0.03, 240/3/-0.02" } } },
        { "1x15-plain cap",
          { { "inherit", "defaults, mic-d112, pos-cap" }, { "seed", "11591" }, { "alignment", "sealed" },
            { "ts", "36, 0.48, 160" }, { "chamber", "130, 1, 1" }, { "baffle", "0.60, 0.66, 0.46" },
            { "driver_xy", "0/0.03" }, { "effective_radius_m", "0.165" }, { "horn", "absent" },
            { "coil_corner_hz", "1100" }, { "breakup_hz", "700..4000" }, { "woofer_lowpass_hz", "3000" },
            { "body_eq", "150/0.9/1, 600/0.9/2.5, 2500/1/-1.5" },
            { "cavity_modes", "290/5/0.12, 450/5/0.10, 680/4/-0.07" }, { "panel_modes", "130/4/0.04, 220/3/-0.03" } } },
        { "4x6-neo cap",
          { { "inherit", "defaults, mic-md421, pos-cap" }, { "seed", "60471" }, { "alignment", "ported" },
            { "ts", "75, 0.45, 4" }, { "chamber", "30, 4, 1" }, { "fb_hz", "55" }, { "baffle", "0.40, 0.40, 0.36" },
            { "driver_xy", "-0.09/0.07, 0.09/0.07, -0.09/-0.11, 0.09/-0.11" }, { "effective_radius_m", "0.06" },
            { "port_face", "rear" }, { "equivalent_port_xy", "0/-0.10" }, { "horn_xy", "0/0.165" },
            { "horn_crossover_hz", "3500" }, { "horn_at_mic_db", "-8" }, { "coil_corner_hz", "3000" },
            { "breakup_hz", "2500..9000" }, { "woofer_lowpass_hz", "7000" }, { "body_eq", "250/0.8/-1, 800/1/-1, 2000/1/1" },
            { "cavity_modes", "420/5/0.08, 610/5/-0.07, 880/4/0.05" }, { "panel_modes", "260/3/0.03" } } },
    };
    return sections;
}

// Builds one guitar speaker section; all of them share the same thirteen keys. The arguments are
// all plain strings, so two in the wrong order still compile and show up only as a failed
// comparison. The name goes in without its prefix: "mid" for the section "speaker-mid".
KeyMap speaker (const char* name, const char* ts, const char* coil, const char* breakup, const char* count, const char* q,
                const char* first3, const char* rest, const char* decouple, const char* lowpass, const char* envelopeQ,
                const char* second, const char* bodyEq)
{
    return { { "speaker_name", name },
             { "ts", ts },
             { "coil_corner_hz", coil },
             { "breakup_hz", breakup },
             { "mode_count", count },
             { "mode_Q", q },
             { "mode_level_rel_piston_db_first3", first3 },
             { "mode_level_rel_piston_db_rest", rest },
             { "cone_decouple_hz", decouple },
             { "woofer_lowpass_hz", lowpass },
             { "woofer_envelope_Q", envelopeQ },
             { "woofer_lowpass_second", second },
             { "body_eq", bodyEq } };
}

// The five keys shared by the guitar microphones. The few that carry one more, such as a pattern
// or a lowpass, add it through with().
KeyMap mic (const char* strength, const char* corner, const char* highpass, const char* presence, const char* top)
{
    return { { "proximity_strength", strength },
             { "proximity_corner_hz", corner },
             { "mic_highpass_hz", highpass },
             { "mic_presence_eq", presence },
             { "mic_top_corner_hz", top } };
}

// Returns the first map extended by the second. The first is taken by value, so shared maps such
// as openCap are not altered by the entries built from them.
KeyMap with (KeyMap keys, const KeyMap& more)
{
    // Assigns over an existing key, so "more" wins where both have it; a plain insert would keep
    // the old value.
    for (const auto& [key, value] : more)
        keys.insert_or_assign (key, value);
    return keys;
}

// Builds a guitar box section. The microphone, the position and the absent horn are the same for
// every box made here. Speaker values such as "ts" and "body_eq" are missing on purpose, since
// they arrive through the inherited speaker section.
KeyMap guitarBox (const char* speakerName, const char* seed, const char* alignment, const char* chamber, const char* baffle,
                  const char* drivers, const char* radius, const char* cavity, const char* panel)
{
    // The whole string is compared, commas and spaces included: "mid" gives "defaults,
    // speaker-mid, mic-sm57, pos-cap".
    return { { "inherit", std::string ("defaults, speaker-") + speakerName + ", mic-sm57, pos-cap" },
             { "seed", seed },
             { "alignment", alignment },
             { "chamber", chamber },
             { "baffle", baffle },
             { "driver_xy", drivers },
             { "effective_radius_m", radius },
             { "horn", "absent" },
             { "cavity_modes", cavity },
             { "panel_modes", panel } };
}

const std::vector<FixedSection>& guitarFixed()
{
    // Shared by several open and half-open boxes below. It replaces the cap_top of the defaults,
    // "-22/8500/11000/0.7", and openTail replaces their top_tail as well.
    const KeyMap openCap = { { "cap_top", "-22/8500/9500/1.4" } };
    const KeyMap openTail = { { "cap_top", "-22/8500/9500/1.4" }, { "top_tail", "-33/4000/12" } };
    // These are the sections before the options are applied. So "mic-ribbon" has
    // proximity_strength "0.85" here, while the value "1.0" stands in its own section, "option
    // ribbon: mic-ribbon", and no speaker lists a "top_eq".
    static const std::vector<FixedSection> sections = {
        { "defaults",
          { { "box_q_factor", "0.65" }, { "box_echo", "-0.35/400/2000/1" }, { "box_tail", "-9/200/1500/20/-17" },
            { "top_tail", "-27/4000/12" }, { "cap_top", "-22/8500/11000/0.7" }, { "mic_off_axis", "10/12000" },
            { "floor_gap_m", "0" }, { "floor_reflection", "0.9" }, { "length_ms", "100" }, { "tail_fade_ms", "15" },
            { "cone_fixed_mass_fraction", "0.4" }, { "mode_spacing_jitter_fraction", "0.3" },
            { "mode_axisymmetric_share", "0.8" }, { "mode_asymmetry_eps", "0.2" },
            { "diffraction_total_amplitude_db", "-24" }, { "diffraction_lowpass_hz", "4000" },
            { "cone_depth_fraction_of_radius", "0.3" }, { "driver_sensitivity_spread_db", "-0.5..0.5" },
            { "driver_mode_frequency_spread_percent", "-2..2" }, { "driver_mode_residue_spread_db", "-1.5..1.5" },
            { "open_back_lowpass_hz", "400" }, { "open_back_loss", "2.0" }, { "open_back_full_below_step", "0" },
            { "back_wall_m", "0.4" }, { "back_wall_reflection", "0.8" }, { "open_back_cavity_share", "0.4" } } },
        { "speaker-mid", speaker ("mid", "85, 0.9, 60", "2500", "1300..7000", "28", "30..90", "5..9", "-8..6", "6000", "5800",
                                  "2.2", "6200/0.6", "1150/8/-9, 2200/1.2/1, 4000/0.9/8, 3500/0.7/3") },
        { "speaker-bright", speaker ("bright", "95, 1.0, 50", "2800", "1500..8000", "28", "30..90", "5..9", "-8..6", "6500",
                                     "6600", "2.0", "7000/0.6", "1250/8/-8, 3000/1/3, 4500/1/6, 3500/0.7/3") },
        { "speaker-dark", speaker ("dark", "75, 0.8, 70", "2000", "1200..6000", "26", "30..72", "5..8", "-8..6", "5000", "5000",
                                   "1.8", "5400/0.6", "1100/7/-7, 2500/1/2, 3500/1/5, 3500/0.7/3") },
        { "speaker-snap", speaker ("snap", "90, 1.3, 30", "3000", "1800..9000", "26", "30..84", "5..8", "-8..5", "7000", "7000",
                                   "2.0", "7500/0.6", "1500/8/-8, 3500/1/4, 5000/1/6, 3500/0.7/3") },
        { "speaker-scoop", speaker ("scoop", "90, 0.7, 50", "2800", "1500..7500", "28", "30..90", "5..9", "-8..6", "6500", "6400",
                                    "2.2", "6800/0.6", "800/1.2/-5, 1300/8/-6, 2600/1.2/4, 5000/1.4/5, 3500/0.7/3") },
        { "speaker-flat", speaker ("flat", "60, 0.6, 90", "3500", "1400..6500", "20", "24..60", "3..6", "-8..3", "5500", "5600",
                                   "1.4", "6000/0.6", "1200/6/-3, 3500/1/5, 3500/0.7/3") },
        { "mic-sm57", mic ("0.6", "80", "90", "5500/0.8/5", "13000") },
        { "mic-e906", with (mic ("0.1", "80", "70", "5000/1/5", "0"), { { "mic_lowpass_hz", "9500" } }) },
        { "mic-md421", mic ("1.4", "80", "70", "4000/0.8/6, 15000/1.5/5", "18000") },
        { "mic-re20", mic ("0.1", "0", "40", "5000/0.8/2", "13000") },
        { "mic-u87", mic ("0.7", "0", "30", "10000/1/3", "20000") },
        { "mic-ribbon", with (mic ("0.85", "100", "25", "none", "9000"), { { "mic_pattern", "figure8" } }) },
        { "pos-cap", { { "mic_distance_m", "0.03" }, { "mic_radial_offset_fraction", "0" }, { "mic_axis_tilt_deg", "0" } } },
        { "4x12-closed cap",
          guitarBox ("mid", "41214", "sealed", "120, 4, 1", "0.76, 0.76, 0.36",
                     "-0.185/0.185, 0.185/0.185, -0.185/-0.185, 0.185/-0.185", "0.125",
                     "225/5/0.24, 320/4/-0.16, 470/5/0.12, 900/8/0.08", "120/3/0.08") },
        { "2x12-vertical cap",
          with (guitarBox ("dark", "21232", "half", "80, 2, 1", "0.545, 0.70, 0.30", "0/0.165, 0/-0.165", "0.125",
                           "245/4/0.16, 315/5/-0.12, 572/5/0.16", "140/3/0.06"),
                openCap) },
        { "2x12-open cap",
          with (guitarBox ("bright", "21201", "open", "70, 2, 1", "0.70, 0.50, 0.27", "-0.17/0, 0.17/0", "0.125",
                           "245/5/0.16, 343/4/-0.12, 635/5/0.16", "130/3/0.06"),
                with (openCap, { { "open_q_factor", "0.45" } })) },
        { "1x12-open cap",
          with (guitarBox ("dark", "11220", "open", "45, 1, 1", "0.60, 0.48, 0.25", "0/-0.02", "0.125",
                           "286/5/0.16, 357/4/-0.12, 686/5/0.16", "150/3/0.06"),
                openTail) },
        { "4x10-open cap",
          with (guitarBox ("snap", "41022", "open", "70, 4, 1", "0.62, 0.62, 0.25",
                           "-0.145/0.145, 0.145/0.145, -0.145/-0.145, 0.145/-0.145", "0.105",
                           "277/5/0.16, 343/4/-0.12, 686/5/0.16", "140/3/0.06"),
                { { "open_q_factor", "0.45" } }) },
        { "2x10-open cap",
          with (guitarBox ("snap", "21021", "open", "40, 2, 1", "0.60, 0.46, 0.24", "-0.14/0, 0.14/0", "0.105",
                           "286/5/0.16, 373/4/-0.12, 715/5/0.16", "160/3/0.06"),
                with (openTail, { { "open_q_factor", "1.1" } })) },
        { "1x10-open cap",
          with (guitarBox ("snap", "11011", "open", "25, 1, 1", "0.46, 0.40, 0.22", "0/0", "0.105",
                           "373/5/0.16, 429/4/-0.12, 780/5/0.16", "180/3/0.06"),
                with (openTail, { { "open_q_factor", "1.2" } })) },
        { "option speakers: speaker-dark",
          { { "label", "SPEAKERS" }, { "top_eq", "6300/2/2, 8000/2/2.5, 10000/2/1, 16000/1.2/-5" } } },
        { "option speakers: speaker-flat", { { "top_eq", "6300/2/1.5, 8000/2/2.5, 16000/1.2/-4" } } },
        { "option speakers: speaker-mid", { { "top_eq", "8000/2/1, 16000/1.2/-1" } } },
        { "option speakers: speaker-bright", { { "top_eq", "8000/2/-1, 13000/1.2/2" } } },
        { "option speakers: speaker-scoop", { { "top_eq", "8000/2/-1.5, 16000/1.2/-1" } } },
        { "option speakers: speaker-snap", { { "top_eq", "8000/2/-2.5, 13000/1.2/1.5" } } },
        { "option ribbon: mic-ribbon",
          { { "label", "RIBBON" }, { "proximity_strength", "1.0" }, { "mic_presence_eq", "12000/1.6/-10.5, 16500/2.5/5.5" } } },
        { "option air: 4x12-closed cap", { { "label", "4X12 AIR" }, { "cap_top", "-22/6500/11000/0.7" } } },
    };
    return sections;
}

// Compares the listed sections with the text as written. Sections in the text that are not listed
// are passed over.
void expectFixed (std::string_view text, const std::vector<FixedSection>& fixed)
{
    // Parsed directly and not taken from cabinetTable, where the guitar options have already
    // changed the sections they target.
    const auto raw = parseSectionedText (text);
    for (const auto& section : fixed)
    {
        SCOPED_TRACE (section.name);
        const auto found = sectionsNamed (raw, section.name);
        // Fatal only for this helper: it returns to the calling test, which goes on with its
        // remaining checks.
        ASSERT_EQ (found.size(), 1u);
        // Compares whole maps, so an extra key fails just as a missing or changed one does.
        EXPECT_EQ (*found[0], section.keys);
    }
}

TEST (FixedContents, BassSectionsCarryExactlyTheirValues)
{
    expectFixed (families[0].text, bassFixed());
}

TEST (FixedContents, GuitarSectionsCarryExactlyTheirValues)
{
    expectFixed (families[1].text, guitarFixed());

    // The option sections are applied in this order.
    std::vector<std::string> options;
    // Walks the sections in the order of the text and keeps those whose name parses as an option.
    for (const auto& section : parseSectionedText (families[1].text))
        if (parseOptionLine (section.name))
            options.push_back (section.name);
    // Compares the complete list, so an option added to the text fails here, although expectFixed
    // would pass over it.
    EXPECT_EQ (options, (std::vector<std::string> { "option speakers: speaker-dark", "option speakers: speaker-flat",
                                                    "option speakers: speaker-mid", "option speakers: speaker-bright",
                                                    "option speakers: speaker-scoop", "option speakers: speaker-snap",
                                                    "option ribbon: mic-ribbon", "option air: 4x12-closed cap" }));
}

TEST (FixedContents, EverySpeakerHasItsPaperVariant)
{
    const auto& table = cabinetTable (2);
    // Each frequency is the lower end of that speaker's breakup_hz range, for example 1300 from
    // "1300..7000" for mid. It replaces the much higher value of the speaker itself, 6000 for mid.
    const std::pair<const char*, const char*> decouple[] = {
        { "mid", "1300" }, { "bright", "1500" }, { "dark", "1200" }, { "snap", "1800" }, { "scoop", "1500" }, { "flat", "1400" },
    };
    for (const auto& [voicing, hz] : decouple)
    {
        SCOPED_TRACE (voicing);
        const auto speakerName = std::string ("speaker-") + voicing;
        // The variant's own keys, without inheritance, so the four checks below prove that it
        // states these values itself.
        const auto own = sectionsNamed (table, speakerName + "-paper");
        ASSERT_EQ (own.size(), 1u);
        EXPECT_EQ (own[0]->at ("inherit"), speakerName);
        EXPECT_EQ (own[0]->at ("cone_decouple_floor"), "0.8");
        EXPECT_EQ (own[0]->at ("cone_floor_jitter_ms"), "0.3");
        EXPECT_EQ (own[0]->at ("cone_decouple_hz"), hz);
        // A body of its own, with as many bands as its speaker's.
        const auto paper = collectSection (table, speakerName + "-paper");
        // Both are merged, so the comparisons cover what a box would receive from either section.
        const auto base = collectSection (table, speakerName);
        EXPECT_NE (paper.at ("body_eq"), base.at ("body_eq"));
        EXPECT_EQ (bandList (paper, "body_eq").size(), bandList (base, "body_eq").size());
        // The variant keeps the plain voicing as its speaker name, "mid" and not "mid-paper".
        EXPECT_EQ (paper.at ("speaker_name"), voicing);
        // No speaker section in the text has a top_eq; an option adds it to the speaker, and it
        // has to reach the variant unchanged.
        EXPECT_EQ (paper.at ("top_eq"), base.at ("top_eq"));
    }
    // Indexing without a size check is sound here, because the loop above has already asserted
    // exactly one paper section for each voicing.
    const auto mid = sectionsNamed (table, "speaker-mid-paper");
    EXPECT_EQ (mid[0]->at ("body_eq"), "1150/8/-9, 2200/1.2/2, 4000/0.9/5, 3500/0.7/3");
    const auto dark = sectionsNamed (table, "speaker-dark-paper");
    // Both ranges are set lower than in "speaker-dark", which has "5..8" and "-8..6".
    EXPECT_EQ (dark[0]->at ("mode_level_rel_piston_db_first3"), "4..7");
    EXPECT_EQ (dark[0]->at ("mode_level_rel_piston_db_rest"), "-8..4");
}

TEST (FixedContents, TheCapSectionMergesDefaultsMicrophonePositionThenItsOwnKeys)
{
    const auto& table = cabinetTable (1);
    // Rebuilds the merge by hand, independently of collectSection: the sections are laid over each
    // other in inheritance order, each key overwriting an earlier one.
    KeyMap expected;
    for (const char* name : { "defaults", "mic-md421", "pos-cap", "1x12-round cap" })
        for (const auto& [key, value] : *sectionsNamed (table, name).at (0))
            expected.insert_or_assign (key, value);
    const auto merged = collectSection (table, "1x12-round cap");
    // The expected map also holds the box's "inherit" key, so the merge has to keep that key and
    // not strip it.
    EXPECT_EQ (merged, expected);
    // Comes from "pos-cap" alone, as mic_highpass_hz below comes from "mic-md421".
    EXPECT_EQ (merged.at ("mic_distance_m"), "0.05");
    EXPECT_EQ (merged.at ("coil_corner_hz"), "1800"); // the box's own over the defaults
    EXPECT_EQ (merged.at ("mic_highpass_hz"), "80");
}

TEST (FixedContents, GuitarOptionsReachWhatInheritsTheirTargets)
{
    const auto& table = cabinetTable (2);
    // The option targets "speaker-dark", not its paper variant. The variant shows the new top_eq
    // only if options are applied to their target before inheritance is resolved.
    const auto darkPaper = collectSection (table, "speaker-dark-paper");
    EXPECT_EQ (darkPaper.at ("top_eq"), "6300/2/2, 8000/2/2.5, 10000/2/1, 16000/1.2/-5");
    // The variant's own value still wins over the "5000" of the speaker it inherits.
    EXPECT_EQ (darkPaper.at ("cone_decouple_hz"), "1200");
    // The label describes the option itself and must not be copied into the section it targets.
    EXPECT_FALSE (darkPaper.contains ("label"));

    const auto ribbon = collectSection (table, "mic-ribbon");
    // The option overwrites the "0.85" and "none" written in the section, while a key it does not
    // mention, the highpass of "25", stays.
    EXPECT_EQ (ribbon.at ("proximity_strength"), "1.0");
    EXPECT_EQ (ribbon.at ("mic_presence_eq"), "12000/1.6/-10.5, 16500/2.5/5.5");
    EXPECT_EQ (ribbon.at ("mic_highpass_hz"), "25");

    // Every voicing carries its top.
    for (const char* voicing : { "mid", "bright", "dark", "snap", "scoop", "flat" })
        EXPECT_TRUE (collectSection (table, std::string ("speaker-") + voicing).contains ("top_eq")) << voicing;
}
} // namespace
} // namespace cabir::synth
