// Finding the capture for a set of control positions: exactly, or the one that keeps most of
// the other positions when a control moves where nothing was captured.

#include "captures/Rig.h"
#include "tests/captures/RigItems.h"

#include <gtest/gtest.h>

namespace vantrellamp
{
namespace
{
using rigtest::control;
using rigtest::file;
using Settings = ModelSet::Settings;

// Builds a whole chain item through the shared helper and keeps only its models, the part these
// lookups work on.
ModelSet setOf (std::vector<Control> controls, std::vector<ModelFile> files)
{
    return rigtest::namItem (std::move (controls), std::move (files)).models;
}

// gain (captured at 5 and 7, default 5) and mode (A, B; default A).
ModelSet gainAndMode()
{
    // No capture has gain 7 with mode A, or gain 5 with mode B, so changing one control from a
    // captured pair always lands on a gap.
    return setOf ({ control ("gain", { "5", "7" }, 1, 10), control ("mode", { "A", "B" }) },
                  { file ("five.nam", { { "gain", "5" }, { "mode", "A" } }), file ("seven.nam", { { "gain", "7" }, { "mode", "B" } }) });
}

// Equal scores: both candidates keep one setting. "first" keeps voice (not its default),
// "second" keeps mode, which is at its default: more defaults win over file order.
// "third" scores and counts like "first" and comes later.
ModelSet tiedScores()
{
    // From gain 1, mode A, voice Y a move to gain 2 leaves three candidates, each keeping one of
    // the two other settings. The values Q and D are in no control's list, so they can neither
    // match the start nor count as a default.
    return setOf ({ control ("gain", { "1", "2" }, 1, 2), control ("mode", { "A", "C" }), control ("voice", { "X", "Y" }) },
                  { file ("start.nam", { { "gain", "1" }, { "mode", "A" }, { "voice", "Y" } }),
                    file ("first.nam", { { "gain", "2" }, { "mode", "C" }, { "voice", "Y" } }),
                    file ("second.nam", { { "gain", "2" }, { "mode", "A" }, { "voice", "Q" } }),
                    file ("third.nam", { { "gain", "2" }, { "mode", "D" }, { "voice", "Y" } }) });
}

// One move of one control: the starting settings, the control with its new value, then the capture
// and settings that should result. The set is given as a function, so each case builds its own.
struct NearestCase
{
    const char* name;
    ModelSet (*set)();
    Settings settings;
    std::string control, value;
    const char* expectedFile; // null: none
    Settings expectedSettings;
};

ModelSet noFiles() { return setOf ({ control ("gain", { "5", "7" }, 1, 10) }, {}); }

ModelSet tiedWithoutDefaults()
{
    // Index 2 is "second", since "start" is at 0. Erasing keeps the order of the rest, and the
    // expected winner depends on that order.
    auto set = tiedScores();
    set.files.erase (set.files.begin() + 2); // "second" gone: first and third tie on everything
    return set;
}

// In the first case gain 7 with mode A does not exist; seven.nam is the only capture at gain 7, so
// mode has to follow to B. The cases without a result expect the old settings back, including the
// absence of a key that was not there before.
const NearestCase nearestCases[] = {
    { "no_exact_file_takes_the_only_candidate", gainAndMode, { { "gain", "5" }, { "mode", "A" } }, "gain", "7", "seven.nam",
      { { "gain", "7" }, { "mode", "B" } } },
    { "no_candidate_keeps_the_settings", gainAndMode, { { "gain", "5" }, { "mode", "A" } }, "gain", "6", nullptr,
      { { "gain", "5" }, { "mode", "A" } } },
    { "exact_file_keeps_the_new_value", gainAndMode, { { "gain", "7" }, { "mode", "A" } }, "mode", "B", "seven.nam",
      { { "gain", "7" }, { "mode", "B" } } },
    { "failure_removes_an_entry_that_was_not_there", gainAndMode, { { "gain", "5" } }, "mode", "C", nullptr, { { "gain", "5" } } },
    { "no_files_leave_the_settings_untouched", noFiles, { { "gain", "5" } }, "mode", "C", nullptr, { { "gain", "5" } } },
    { "equal_scores_go_to_more_defaults", tiedScores, { { "gain", "1" }, { "mode", "A" }, { "voice", "Y" } }, "gain", "2",
      "second.nam", { { "gain", "2" }, { "mode", "A" }, { "voice", "Q" } } },
    { "equal_scores_and_defaults_go_to_the_earlier", tiedWithoutDefaults, { { "gain", "1" }, { "mode", "A" }, { "voice", "Y" } },
      "gain", "2", "first.nam", { { "gain", "2" }, { "mode", "C" }, { "voice", "Y" } } },
};

class Nearest : public ::testing::TestWithParam<NearestCase>
{
};

TEST_P (Nearest, FindsTheCaptureThatKeepsMostSettings)
{
    const auto& c = GetParam();
    const auto set = c.set();
    // nearestFile changes the settings it is given, and the test parameter is const, so it works
    // on a copy.
    auto settings = c.settings;
    const auto* found = set.nearestFile (settings, c.control, c.value);

    // The streamed found->file is evaluated only when the expectation fails, which means found is
    // not null there. The other branch maps null to "none", so a missing result is reported and
    // not dereferenced.
    if (c.expectedFile == nullptr)
        EXPECT_EQ (found, nullptr) << found->file;
    else
        EXPECT_EQ (found != nullptr ? found->file : "none", c.expectedFile);
    // Checked for failed lookups too, where the settings must come back unchanged.
    EXPECT_EQ (settings, c.expectedSettings);
}

// The parameter name becomes part of the test name, so each name in the table must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (ModelSet, Nearest, ::testing::ValuesIn (nearestCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (ModelSet, FindFileWantsTheSameKeysNotJustAgreeingOnes)
{
    // extra.nam comes first and agrees on both wanted keys, so a lookup that ignored surplus keys
    // would return it.
    const auto set = setOf ({}, { file ("extra.nam", { { "gain", "5" }, { "mode", "A" }, { "room", "x" } }),
                                  file ("plain.nam", { { "gain", "5" }, { "mode", "A" } }) });
    const auto* found = set.findFile ({ { "gain", "5" }, { "mode", "A" } });
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->file, "plain.nam");
    // Too few keys must fail as well, and so must the right keys with one differing value.
    EXPECT_EQ (set.findFile ({ { "gain", "5" } }), nullptr);
    EXPECT_EQ (set.findFile ({ { "gain", "5" }, { "mode", "A" }, { "room", "y" } }), nullptr);
}

TEST (ModelSet, DefaultsComeFromEveryControlAndTheLaterOfTwoNamesakesWins)
{
    // 4 and 6 are equally far from 5, the middle of 0 to 10, and 4 is expected. boost should give
    // Off although On is listed first. The two mode controls would give A and C, and C must
    // remain.
    const auto set = setOf ({ control ("gain", { "0", "4", "6", "10" }, 1, 10), control ("boost", { "On", "Off" }, 2),
                              control ("mode", { "A", "B" }), control ("mode", { "C", "D" }) },
                            {});
    EXPECT_EQ (set.defaultSettings(), (Settings { { "boost", "Off" }, { "gain", "4" }, { "mode", "C" } }));
}
} // namespace
} // namespace vantrellamp
