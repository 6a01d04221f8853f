/*
 * Checks how readRig turns JSON text into a Rig, and which numbers and defaults positionNumberOf
 * and pickDefaultValue return. The texts are nested by helpers: fileWith puts members into a model
 * file, namItem puts them into a chain item, and rigWith closes the rig around it. In the reader
 * table a row gives the expected ok flag and a check on the returned rig. The check runs after a
 * refusal too, because a refused text may still hand back part of the rig.
 */
#include "captures/PositionNumber.h"
#include "captures/Rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// Both arguments are pasted in raw. A non-empty top must begin with its own comma, since it lands
// right after the name: ,"schema":5 with the chain [] gives "name":"Rig
// Name","schema":5,"chain":[]. The chain must be a complete JSON value, which lets a row pass {}
// to test the wrong type.
std::string rigWith (const std::string& top, const std::string& chain)
{
    return R"({"format":"vantrellrig","rig_id":"r1","name":"Rig Name")" + top + R"(,"chain":)" + chain + "}";
}

// The members follow "slot":"amp", so they also begin with a comma. The chain has exactly one
// item, which is why the checks read chain[0].
std::string namItem (const std::string& members)
{
    return rigWith ("", R"([{"kind":"nam","slot":"amp")" + members + "}]");
}

struct RigCase
{
    const char* name;
    std::string text;
    bool ok;
    // Called for accepted and refused rows alike, so every row has to set it: calling an empty
    // std::function throws.
    std::function<void (const Rig&)> check;
};

// For texts refused over their JSON, format or schema. Rows refused over the chain need a check of
// their own, because there the name read before it stays in the rig.
void isEmptyRig (const Rig& rig)
{
    EXPECT_TRUE (rig.rig_id.empty());
    EXPECT_TRUE (rig.name.empty());
    EXPECT_TRUE (rig.chain.empty());
}

// Returns a reference into the rig, or to an empty static file when the shape is wrong.
// ADD_FAILURE records the failure without leaving the function, so the caller still needs
// something valid to read; the static outlives the call.
const ModelFile& onlyFile (const Rig& rig)
{
    static const ModelFile none;
    // The chain's size is tested first, so that chain[0] is not touched on an empty chain.
    if (rig.chain.size() != 1 || rig.chain[0].models.files.size() != 1)
    {
        ADD_FAILURE() << "expected one model file";
        return none;
    }
    return rig.chain[0].models.files[0];
}

// Supplies the file name itself, because an entry without one is dropped and the member under test
// would go with it.
std::string fileWith (const std::string& members)
{
    return namItem (R"(,"files":[{"file":"a.nam")" + members + "}]");
}

TEST (ReadRig, TableOfDescriptions)
{
    // A wrong format, schema or chain type makes ok false, while a bad optional member only leaves
    // its own field unset. Several rows sit on either side of a limit: schema 5 is read, 6 and 0
    // are not; epochs 2147483647, the largest 32-bit int, is kept and 2147483648 is not. Integers
    // are judged by how they are written, so schema 2.0 is refused.
    const std::vector<RigCase> cases = {
        { "format_case_matters", R"({"format":"VantrellRig","name":"x","chain":[]})", false, isEmptyRig },
        { "not_json", R"({"format":"vantrellrig",)", false, isEmptyRig },
        { "trailing_text", R"({"format":"vantrellrig","chain":[]} x)", false, isEmptyRig },
        { "not_an_object", R"(["format","vantrellrig"])", false, isEmptyRig },
        { "schema_5", rigWith (R"(,"schema":5)", "[]"), true, [] (const Rig& r) { EXPECT_EQ (r.name, "Rig Name"); } },
        { "schema_6", rigWith (R"(,"schema":6)", "[]"), false, isEmptyRig },
        { "schema_0", rigWith (R"(,"schema":0)", "[]"), false, isEmptyRig },
        { "schema_2_0", rigWith (R"(,"schema":2.0)", "[]"), false, isEmptyRig },
        { "schema_string", rigWith (R"(,"schema":"2")", "[]"), false, isEmptyRig },
        { "schema_absent", rigWith ("", "[]"), true, [] (const Rig& r) { EXPECT_EQ (r.rig_id, "r1"); } },
        { "http_url", rigWith (R"(,"url":"http://example.org")", "[]"), true, [] (const Rig& r) { EXPECT_EQ (r.url, ""); } },
        { "https_url", rigWith (R"(,"url":"https://x y")", "[]"), true, [] (const Rig& r) { EXPECT_EQ (r.url, "https://x y"); } },
        { "chain_object", rigWith ("", "{}"), false,
          [] (const Rig& r) { EXPECT_EQ (r.name, "Rig Name"); EXPECT_EQ (r.rig_id, "r1"); EXPECT_TRUE (r.chain.empty()); } },
        { "chain_absent", R"({"format":"vantrellrig","name":"n"})", false, [] (const Rig& r) { EXPECT_EQ (r.name, "n"); } },
        { "chain_empty", rigWith ("", "[]"), true, [] (const Rig& r) { EXPECT_TRUE (r.chain.empty()); } },
        { "non_object_elements", rigWith ("", R"([1,"nam",null,[],{}])"), true,
          [] (const Rig& r) { ASSERT_EQ (r.chain.size(), 1u); EXPECT_EQ (r.chain[0].kind, 3); } },
        { "kind_is_exact", rigWith ("", R"([{"kind":"NAM"},{"kind":"ir","files":["a.wav",3,"b.wav"]}])"), true,
          [] (const Rig& r) {
              ASSERT_EQ (r.chain.size(), 2u);
              // "NAM" does not match "nam" and gets kind 3, as the empty object in the row above
              // does, but the written text survives in kindText.
              EXPECT_EQ (r.chain[0].kind, 3);
              EXPECT_EQ (r.chain[0].kindText, "NAM");
              // The number between the two names is skipped; it does not cost the item its other
              // files.
              EXPECT_EQ (r.chain[1].irFiles, (std::vector<std::string> { "a.wav", "b.wav" }));
          } },
        { "control_values", namItem (R"(,"controls":[{"name":"Gain","role":"gain","sweep":4.0,"values":[1,"2",true,[3],{"x":1},null],"labels":["one",2]}])"), true,
          [] (const Rig& r) {
              // ASSERT leaves the lambda here if the list is empty, before controls[0] is read.
              ASSERT_EQ (r.chain[0].models.controls.size(), 1u);
              const auto& c = r.chain[0].models.controls[0];
              // Scalars become text, null included, while the array and the object are skipped:
              // six written values give four.
              EXPECT_EQ (c.values, (std::vector<std::string> { "1", "2", "true", "null" }));
              EXPECT_EQ (c.labels, (std::vector<std::string> { "one" }));
              // 4.0 is a real, not an integer, so the sweep stays at 0.
              EXPECT_EQ (c.sweep, 0);
              EXPECT_EQ (c.role, 1);
          } },
        { "controls_need_name_and_values", namItem (R"(,"controls":[{"name":"","values":["a"]},{"name":"x","values":[]},{"name":"y","values":[[1]]},{"name":"Ch","role":"Channel","values":["a"]}])"), true,
          [] (const Rig& r) {
              // Three of the four controls go: one has an empty name, one has no values, and one
              // has only [1], which yields no text and so leaves its list empty too.
              ASSERT_EQ (r.chain[0].models.controls.size(), 1u);
              EXPECT_EQ (r.chain[0].models.controls[0].role, 4); // role text is exact
          } },
        { "lag_48001_unset", fileWith (R"(,"lag_samples":48001,"input_lag_samples":-48000)"), true,
          [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).lag_samples); EXPECT_EQ (onlyFile (r).input_lag_samples, -48000); } },
        { "polarity_0_unset", fileWith (R"(,"polarity":0)"), true, [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).polarity); } },
        { "polarity_minus_1", fileWith (R"(,"polarity":-1)"), true, [] (const Rig& r) { EXPECT_EQ (onlyFile (r).polarity, -1); } },
        { "epochs_minus_1_unset", fileWith (R"(,"epochs":-1)"), true, [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).epochs); } },
        { "epochs_real_unset", fileWith (R"(,"epochs":5.0)"), true, [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).epochs); } },
        { "epochs_too_many_unset", fileWith (R"(,"epochs":2147483648)"), true, [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).epochs); } },
        { "epochs_set", fileWith (R"(,"epochs":2147483647,"esr":0.01)"), true,
          [] (const Rig& r) { EXPECT_EQ (onlyFile (r).epochs, 2147483647); EXPECT_EQ (onlyFile (r).esr, 0.01); } },
        { "esr_negative_unset", fileWith (R"(,"esr":-0.5)"), true, [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).esr); } },
        { "settings_texts", fileWith (R"(,"settings":{"Gain":3,"Bright":false,"Ch":"Lead","x":[1]})"), true,
          [] (const Rig& r) {
              // The array under "x" has no text form and is left out. The map sorts its keys, so
              // the order in the JSON does not matter.
              const std::map<std::string, std::string> expected { { "Bright", "false" }, { "Ch", "Lead" }, { "Gain", "3" } };
              EXPECT_EQ (onlyFile (r).settings, expected);
          } },
        { "clean_match_three_allpass_dropped", fileWith (R"(,"clean_match":{"lag_samples":10,"polarity":1,"allpass_hz":[100,200,300]})"), true,
          [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).clean_match); } },
        { "clean_match_allpass_half_dropped", fileWith (R"(,"clean_match":{"lag_samples":10,"polarity":1,"allpass_hz":[0.5]})"), true,
          [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).clean_match); } },
        { "clean_match_polarity_0_dropped", fileWith (R"(,"clean_match":{"lag_samples":10,"polarity":0})"), true,
          [] (const Rig& r) { EXPECT_FALSE (onlyFile (r).clean_match); } },
        { "clean_match_without_allpass_kept", fileWith (R"(,"clean_match":{"lag_samples":48000,"polarity":-1},"input_db":-3)"), true,
          [] (const Rig& r) {
              // The lag is right at the limit of 48000. A missing allpass_hz gives an empty list,
              // whereas a list that is too long or has a value below 1 drops the whole match.
              ASSERT_TRUE (onlyFile (r).clean_match);
              EXPECT_EQ (onlyFile (r).clean_match->lag_samples, 48000);
              EXPECT_EQ (onlyFile (r).clean_match->polarity, -1);
              EXPECT_TRUE (onlyFile (r).clean_match->allpass_hz.empty());
              // The integer -3 is accepted where a real is wanted; the reverse, a real for an
              // integer, is not.
              EXPECT_EQ (onlyFile (r).input_db, -3.0);
          } },
        { "clean_match_two_allpass_kept", fileWith (R"(,"clean_match":{"lag_samples":0,"polarity":1,"allpass_hz":[1,2500.5]})"), true,
          [] (const Rig& r) {
              ASSERT_TRUE (onlyFile (r).clean_match);
              EXPECT_EQ (onlyFile (r).clean_match->allpass_hz, (std::vector<double> { 1.0, 2500.5 }));
          } },
        { "file_without_name_dropped", namItem (R"(,"files":[{"file":""},{"settings":{}}])"), true,
          [] (const Rig& r) { EXPECT_TRUE (r.chain[0].models.files.empty()); } },
        { "model_set_names", rigWith ("", R"([{"kind":"nam","slot":"amp","gear":{"model":"M1","year":1988,"url":"http://no"}},{"kind":"nam"}])"), true,
          [] (const Rig& r) {
              // The set is named after the gear's model. The second item has no gear and falls
              // back to the rig's name, as the last line of this check shows.
              EXPECT_EQ (r.chain[0].models.name, "M1");
              EXPECT_EQ (r.chain[0].models.slot, "amp");
              EXPECT_EQ (r.chain[0].models.rig_id, "r1");
              EXPECT_EQ (r.chain[0].gear.year, 1988);
              // As at the top level, an http address is replaced by an empty text and the rest of
              // the gear is kept.
              EXPECT_EQ (r.chain[0].gear.url, "");
              EXPECT_EQ (r.chain[1].models.name, "Rig Name");
          } },
        { "pass_filters", namItem (R"(,"high_pass":{"hz":30,"db_per_oct":12,"placement":"pre"},"low_pass":{"hz":8000,"db_per_oct":6.0})"), true,
          [] (const Rig& r) {
              EXPECT_EQ (r.chain[0].high_pass.hz, 30.0);
              EXPECT_EQ (r.chain[0].high_pass.placement, "pre");
              EXPECT_EQ (r.chain[0].low_pass.hz, 0.0); // 6.0 is no integer: no filter
              EXPECT_EQ (r.chain[0].low_pass.placement, "post");
          } },
        { "eq_item", rigWith ("", R"([{"kind":"eq","model":"Bax","defaults":{"bass":0.5,"on":true,"x":{}},"hidden":["mid",1],"show_curve":"no"}])"), true,
          [] (const Rig& r) {
              const auto& item = r.chain[0];
              EXPECT_EQ (item.eqModel, "Bax");
              EXPECT_EQ (item.defaults, (std::map<std::string, std::string> { { "bass", "0.5" }, { "on", "true" } }));
              EXPECT_EQ (item.hidden, (std::vector<std::string> { "mid" }));
              // "no" is a text, not a boolean, so show_curve keeps its default of true.
              EXPECT_TRUE (item.show_curve);
              EXPECT_FALSE (item.tone_only);
          } },
    };

    for (const auto& c : cases)
    {
        // Names the row in each failure below, also in those raised inside the check or onlyFile,
        // whose own lines are shared by many rows.
        SCOPED_TRACE (c.name);
        // Starts as the opposite of what is expected, so the row passes only if readRig writes the
        // flag in both outcomes.
        bool ok = ! c.ok;
        const auto rig = readRig (c.text, &ok);
        EXPECT_EQ (ok, c.ok);
        // An ASSERT that fails in the check leaves only the check, and the loop goes on to the
        // next row.
        c.check (rig);
    }
}

TEST (ReadRig, WithoutAnOkFlagReadsTheSame)
{
    const auto rig = readRig (rigWith ("", R"([{"kind":"nam"}])"));
    EXPECT_EQ (rig.chain.size(), 1u);
}

struct PickCase
{
    const char* name;
    int role;
    std::vector<std::string> values;
    // Above 0 it sets the target in place of the values: sweep 12 aims at 6 and picks "6". The
    // values 0 to 9 alone have their middle at 4.5, equally near to "3" and "6".
    int sweep;
    std::string expected;
};

TEST (PickDefaultValue, TableOfControls)
{
    // Role 1 picks the number nearest the target, role 2 looks for "Off" or "0", and both fall
    // back to the first value. The answer is the value as written, so " Off " keeps its spaces.
    const std::vector<PickCase> cases = {
        { "no_values", 1, {}, 0, "" },
        { "gain_0_to_10", 1, { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" }, 0, "5" },
        { "gain_1_to_4", 1, { "1", "2", "3", "4" }, 0, "2" },
        { "gain_without_numbers", 1, { "a", "b" }, 0, "a" },
        { "gain_sweep_decides", 1, { "0", "3", "6", "9" }, 12, "6" },
        { "gain_ignores_texts", 1, { "low", "8", " 2 " }, 0, "8" },    // target 5: 8 and 2 equally near, the first wins
        { "boost_off_as_written", 2, { "On", " Off " }, 0, " Off " },
        { "boost_zero", 2, { "1", "0" }, 0, "0" },
        { "boost_without_off", 2, { "Low", "High" }, 0, "Low" },
        { "channel_first", 0, { "Lead", "Clean" }, 0, "Lead" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Control control;
        control.name = "c";
        control.role = c.role;
        control.values = c.values;
        control.sweep = c.sweep;
        EXPECT_EQ (pickDefaultValue (control), c.expected);
    }
}

// -1 can mark an unreadable text because signs are refused, so no accepted text yields it. Spaces,
// tabs and line ends are trimmed at the ends only: " 12 " is 12 but "1 2" is refused. 999999 is
// accepted, the seven digits of 1234567 are not.
TEST (PositionNumber, DigitsOnlyAfterTrimming)
{
    const std::pair<const char*, int> cases[] = { { "0", 0 },     { " 12 ", 12 },  { "\t999999\n", 999999 }, { "1234567", -1 },
                                                  { "", -1 },     { "  ", -1 },    { "+1", -1 },             { "-1", -1 },
                                                  { "1.0", -1 },  { "1 2", -1 },   { "x", -1 },              { "007", 7 } };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (positionNumberOf (text), expected) << '"' << text << '"';
}
} // namespace
} // namespace vantrellamp
