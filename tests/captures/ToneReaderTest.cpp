/*
 * Feeds single "tone" and "blend" entries to readRig inside a rig with one nam item, and separates
 * faults that refuse the whole text from faults that cost only the entry. rigOf pastes a row's
 * fragments into the rig; the loop then either expects an empty rig or hands the one chain item to
 * the row's check. Small builders vary one member of an otherwise valid entry, so a row's result
 * can be put down to that member. The final test covers a fault that comes after a good item.
 */
#include "captures/Rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Tone and blend entries: each row either makes the whole rig unreadable, or is read and
// then checked (an entry dropped, or kept as the row says).
namespace vantrellamp
{
namespace
{
// A dropped entry still counts as read: ok is true, and only the row's check can tell that the
// entry is gone.
enum class Outcome { unreadable, read };

struct ToneCase
{
    const char* name;
    std::string tones;  // the elements of "tone"
    std::string blends; // the elements of "blend"
    Outcome outcome;
    // Runs for read rows only; unreadable rows pass a function that does nothing.
    std::function<void (const ChainItem&)> check;
};

// The fragments go between the brackets as they are. An empty one gives an empty array, and two
// entries need a comma between them, as in tableF + "," + follower(...).
std::string rigOf (const ToneCase& c)
{
    return R"({"format":"vantrellrig","name":"R","chain":[{"kind":"nam","tone":[)" + c.tones + R"(],"blend":[)" + c.blends + "]}]}";
}

// The grid has three points and "b" has two values, so "b" alone is left out. "a" and "c" remain,
// which is enough, since a tone with a single position is dropped.
const char* const measured3 = R"({"name":"T","reference":"a","grid":{"points":3},"positions":[
    {"value":"a","db":[1,2,3]},{"value":"b","db":[1,2]},{"value":"c","db":[4,5,6],"level_db":-2}]})";

// The reference is a text inside the JSON, and for a swept tone it must be a whole number within
// the sweep: "0", "5" and "10" are kept, "11", "5.0" and "" are not.
std::string swept (const char* reference)
{
    return std::string (R"({"name":"S","sweep":10,"reference":")") + reference
           + R"(","sections":[{"type":"bell","hz":500,"q":0.7,"range_db":[-12,12]}]})";
}

// Its positions carry only a frequency each. Another tone picks the table up by naming "F" in
// hz_by, and the rows below demand exactly one such follower. At the reference "B" the table says
// 200, the value the follower's own hz has to match.
const char* const tableF = R"({"name":"F","reference":"B","positions":[{"value":"A","hz":100},{"value":"B","hz":200}]})";

// The extra members land inside the section after hz_by, so they begin with a comma.
// std::to_string writes 200 as 200.000000, which is still equal to the table's 200.
std::string follower (const char* name, double hz, const char* extra = "")
{
    return std::string (R"({"name":")") + name + R"(","sweep":10,"reference":"5","sections":[{"type":"bell","hz":)"
           + std::to_string (hz) + R"(,"q":1,"range_db":[-6,6],"hz_by":"F")" + extra + "}]}";
}

// The polarity is pasted without quotes, so its JSON type is part of the test: -3 is read as -1
// and 0 and 2 as 1, while -1.0 is a real and ends up as 1.
std::string blendWith (const char* polarity)
{
    return std::string (R"({"name":"B","polarity":)") + polarity + R"(,"positions":[{"value":"x","dry_db":-6,"wet_db":0}]})";
}

// Keeps the order of the item, so one comparison covers both which tones are left and how they are
// ordered.
std::vector<std::string> toneNames (const ChainItem& item)
{
    std::vector<std::string> names;
    for (const auto& t : item.tones)
        names.push_back (t.name);
    return names;
}

void noTones (const ChainItem& item) { EXPECT_TRUE (item.tones.empty()) << item.tones.size(); }

void keptSwept (const ChainItem& item)
{
    ASSERT_EQ (item.tones.size(), 1u);
    EXPECT_EQ (item.tones[0].sections.size(), 1u);
}

TEST (ReadTones, TableOfEntries)
{
    const auto u = Outcome::unreadable;
    const auto r = Outcome::read;
    // Stands in the unreadable rows, where the loop never reaches the check.
    const auto none = [] (const ChainItem&) {};

    // Mixing two forms of an entry refuses the text, as do positions beside sections, even when
    // both are empty. Norms belong to sweeps: with sweep 0 a norm is refused, with sweep 4 a
    // position without one is. A missing grid, name or second position only drops the tone. In the
    // row with norms 0.5 and 0.5 the table F is dropped because its norms do not rise; its
    // follower stays, with hz_by cleared.
    const std::vector<ToneCase> cases = {
        { "positions_and_sections_even_empty", R"({"name":"T","positions":[],"sections":[]})", "", u, none },
        { "norm_with_sweep_0", R"({"name":"T","reference":"a","grid":{"points":1},"positions":[{"value":"a","db":[1],"norm":0},{"value":"b","db":[2]}]})", "", u, none },
        { "sweep_4_position_without_norm", R"({"name":"T","sweep":4,"reference":"a","grid":{"points":1},"positions":[{"value":"a","db":[1],"norm":0},{"value":"b","db":[2]}]})", "", u, none },
        { "position_with_two_kinds", R"({"name":"T","positions":[{"value":"a","db":[1],"hz":100}]})", "", u, none },
        { "positions_of_two_kinds", R"({"name":"T","grid":{"points":1},"positions":[{"value":"a","db":[1]},{"value":"b","sections":[]}]})", "", u, none },
        { "position_section_with_sweep_keys", R"({"name":"T","positions":[{"value":"a","sections":[{"type":"bell","hz":1,"q":1,"hz_by":"F"}]}]})", "", u, none },
        { "sections_kind_with_sweep", R"({"name":"T","sweep":2,"reference":"a","positions":[{"value":"a","norm":0,"sections":[]},{"value":"b","norm":1,"sections":[]}]})", "", u, none },
        { "measured_3_2_3_keeps_two", measured3, "", r,
          [] (const ChainItem& item) {
              ASSERT_EQ (item.tones.size(), 1u);
              const auto& p = item.tones[0].positions;
              ASSERT_EQ (p.size(), 2u);
              EXPECT_EQ (p[0].value, "a");
              // The positions close up after "b" is left out, so "c" is now at index 1.
              EXPECT_EQ (p[1].value, "c");
              EXPECT_EQ (p[1].db, (std::vector<double> { 4, 5, 6 }));
              EXPECT_EQ (p[1].level_db, -2.0);
          } },
        { "db_without_grid_dropped", R"({"name":"T","reference":"a","positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", "", r, noTones },
        { "single_position_dropped", R"({"name":"T","reference":"a","grid":{"points":1},"positions":[{"value":"a","db":[1]}]})", "", r, noTones },
        { "reference_names_no_position_dropped", R"({"name":"T","reference":"z","grid":{"points":1},"positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", "", r, noTones },
        { "nameless_dropped", R"({"reference":"a","grid":{"points":1},"positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", "", r, noTones },
        { "default_naming_no_position_cleared", R"({"name":"T","reference":"a","default":"q","grid":{"points":1},"positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", "", r,
          [] (const ChainItem& item) { ASSERT_EQ (item.tones.size(), 1u); EXPECT_EQ (item.tones[0].defaultValue, ""); } },
        { "default_naming_a_position_kept", R"({"name":"T","reference":"a","default":"b","grid":{"points":1},"positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", "", r,
          [] (const ChainItem& item) { ASSERT_EQ (item.tones.size(), 1u); EXPECT_EQ (item.tones[0].defaultValue, "b"); } },
        { "swept_reference_5", swept ("5"), "", r, keptSwept },
        { "swept_reference_0", swept ("0"), "", r, keptSwept },
        { "swept_reference_10", swept ("10"), "", r, keptSwept },
        { "swept_reference_11_dropped", swept ("11"), "", r, noTones },
        { "swept_reference_5_0_dropped", swept ("5.0"), "", r, noTones },
        { "swept_reference_empty_dropped", swept (""), "", r, noTones },
        { "frequency_table_followed", std::string (tableF) + "," + follower ("Mid", 200), "", r,
          [] (const ChainItem& item) {
              // Both tones stay because the follower's 200 equals the table's frequency at its
              // reference. With 150, in the next row, the whole text is refused.
              EXPECT_EQ (toneNames (item), (std::vector<std::string> { "F", "Mid" }));
              EXPECT_EQ (item.tones[1].sections[0].hz_by, "F");
              EXPECT_EQ (item.tones[0].placement, "post");
          } },
        { "frequency_table_at_150", std::string (tableF) + "," + follower ("Mid", 150), "", u, none },
        { "frequency_table_unfollowed", tableF, "", u, none },
        { "frequency_table_followed_twice", std::string (tableF) + "," + follower ("Mid", 200) + "," + follower ("Treble", 200), "", u, none },
        { "hz_by_names_no_tone", follower ("Mid", 200), "", u, none },
        { "hz_by_with_hz_at", std::string (tableF) + "," + follower ("Mid", 200, R"(,"hz_at":[100,300])"), "", u, none },
        { "hz_by_empty", R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":5,"q":1,"range_db":[0,1],"hz_by":""}]})", "", u, none },
        { "frequency_table_values_repeat", R"({"name":"F","reference":"B","positions":[{"value":"B","hz":100},{"value":"B","hz":200}]},)" + follower ("Mid", 200), "", u, none },
        { "hz_at_equal_to_hz_stored_as_0", R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":200,"q":2,"range_db":[-3,3],"hz_at":[200,300],"q_at":[1,2]}]})", "", r,
          [] (const ChainItem& item) {
              ASSERT_EQ (item.tones.size(), 1u);
              // An entry equal to the section's own hz is stored as 0, so [200,300] with hz 200
              // becomes 0 and 300. The q list works the same way: [1,2] with q 2 becomes 1 and 0.
              // A 0 written in the JSON is not accepted as hz_at, and the next row drops the tone
              // for it.
              EXPECT_EQ (item.tones[0].sections[0].hz_at, (std::vector<double> { 0, 300 }));
              EXPECT_EQ (item.tones[0].sections[0].q_at, (std::vector<double> { 1, 0 }));
          } },
        { "hz_at_zero_drops", R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":200,"q":2,"range_db":[-3,3],"hz_at":[0,300]}]})", "", r, noTones },
        { "range_db_of_three_drops", R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":200,"q":2,"range_db":[-3,0,3]}]})", "", r, noTones },
        { "capital_bell_drops", R"({"name":"T","reference":"a","positions":[{"value":"a","sections":[{"type":"Bell","hz":100,"q":1,"gain_db":3}]},{"value":"b","sections":[]}]})", "", r, noTones },
        { "sections_positions_kept", R"({"name":"T","reference":"a","positions":[{"value":"a","sections":[{"type":"tilt","hz":100,"q":1,"gain_db":3,"pivot":1.5}]},{"value":"b","sections":[{"type":"low_shelf","hz":80,"q":0.7,"pivot":0.1}]}]})", "", r,
          [] (const ChainItem& item) {
              ASSERT_EQ (item.tones.size(), 1u);
              const auto& p = item.tones[0].positions;
              ASSERT_EQ (p.size(), 2u);
              EXPECT_EQ (p[0].sections[0].type, 3);
              // The written 1.5 is brought down to 1.0 in a section under a position. A swept tilt
              // keeps 1.5 as written, as the next row shows.
              EXPECT_EQ (p[0].sections[0].pivot, 1.0);
              EXPECT_EQ (p[1].sections[0].type, 0);
              // The 0.1 in the JSON is ignored and the default stays.
              EXPECT_EQ (p[1].sections[0].pivot, 0.5); // only a tilt has a pivot
          } },
        { "tilt_sweep_pivot_as_written", R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"tilt","hz":200,"q":2,"range_db":[-3,3],"pivot":1.5}]})", "", r,
          [] (const ChainItem& item) { ASSERT_EQ (item.tones.size(), 1u); EXPECT_EQ (item.tones[0].sections[0].pivot, 1.5); } },
        { "tilt_sweep_pivot_text_drops", R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"tilt","hz":200,"q":2,"range_db":[-3,3],"pivot":"1"}]})", "", r, noTones },
        { "swept_frequency_table_norms_rise", R"({"name":"F","sweep":2,"reference":"B","positions":[{"value":"A","hz":100,"norm":0.5},{"value":"B","hz":200,"norm":0.5}]},)" + follower ("Mid", 200), "", r,
          [] (const ChainItem& item) { EXPECT_EQ (toneNames (item), (std::vector<std::string> { "Mid" })); EXPECT_EQ (item.tones[0].sections[0].hz_by, ""); } },
        { "blend_polarity_minus_3", "", blendWith ("-3"), r, [] (const ChainItem& item) { ASSERT_EQ (item.blends.size(), 1u); EXPECT_EQ (item.blends[0].polarity, -1); } },
        { "blend_polarity_0", "", blendWith ("0"), r, [] (const ChainItem& item) { ASSERT_EQ (item.blends.size(), 1u); EXPECT_EQ (item.blends[0].polarity, 1); } },
        { "blend_polarity_2", "", blendWith ("2"), r, [] (const ChainItem& item) { ASSERT_EQ (item.blends.size(), 1u); EXPECT_EQ (item.blends[0].polarity, 1); } },
        { "blend_polarity_minus_1_0", "", blendWith ("-1.0"), r, [] (const ChainItem& item) { ASSERT_EQ (item.blends.size(), 1u); EXPECT_EQ (item.blends[0].polarity, 1); } },
        { "blend_without_wet_db_dropped", "", R"({"name":"B","positions":[{"value":"x","dry_db":-6}]})", r, [] (const ChainItem& item) { EXPECT_TRUE (item.blends.empty()); } },
        { "blend_sweep_0_with_norm", "", R"({"name":"B","positions":[{"value":"x","dry_db":-6,"wet_db":0,"norm":0}]})", u, none },
        { "blend_swept_defaults", "", R"({"name":"B","sweep":2,"law":"equal_power","dry":[1,"x",2],"positions":[{"value":"x","norm":0.5},{"value":"","norm":1}]})", r,
          [] (const ChainItem& item) {
              ASSERT_EQ (item.blends.size(), 1u);
              const auto& b = item.blends[0];
              EXPECT_EQ (b.law, "equal_power");
              // The text between the numbers is skipped and the list closes up.
              EXPECT_EQ (b.dry, (std::vector<double> { 1, 2 }));
              // The second position has an empty value and is left out; the blend survives with
              // one position, unlike a measured tone.
              ASSERT_EQ (b.positions.size(), 1u);
              EXPECT_EQ (b.positions[0].norm, 0.5);
              // Neither level is written for this position, so the swept blend fills in -120 and
              // 0. Without a sweep, the row that lacks wet_db loses the blend.
              EXPECT_EQ (b.positions[0].dry_db, -120.0);
              EXPECT_EQ (b.positions[0].wet_db, 0.0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starting at false proves that a good text sets the flag. That a refusal clears it is
        // shown by the last test, which starts at true.
        bool ok = false;
        const auto rig = readRig (rigOf (c), &ok);
        if (c.outcome == Outcome::unreadable)
        {
            EXPECT_FALSE (ok);
            EXPECT_TRUE (rig.chain.empty());
            // Here the name goes too, whereas a chain of the wrong type leaves the name in the
            // rig.
            EXPECT_TRUE (rig.name.empty());
            // The chain is empty after a refusal, so the code below must not run.
            continue;
        }
        EXPECT_TRUE (ok);
        // In the test body a failed ASSERT ends the whole test, not just this row.
        ASSERT_EQ (rig.chain.size(), 1u);
        c.check (rig.chain[0]);
    }
}

// A failure in a later item discards the items already read.
TEST (ReadTones, AFailureLeavesNoPartialChain)
{
    // The eq item is fine and comes first; the second item has both positions and sections. The
    // order matters, because the fault has to come up once there is an item to discard.
    const std::string text = R"({"format":"vantrellrig","name":"R","chain":[{"kind":"eq"},{"kind":"nam","tone":[{"name":"T","positions":[],"sections":[]}]}]})";
    bool ok = true;
    const auto rig = readRig (text, &ok);
    EXPECT_FALSE (ok);
    EXPECT_TRUE (rig.chain.empty());
}
} // namespace
} // namespace vantrellamp
