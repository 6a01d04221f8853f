// The editor's short names of drawn cabinets, and the catalogue lists they and the readers use.

#include "cabir/CabCatalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cabir
{
namespace
{
// A std::string and not a plain literal, so that the rows below can join it to literals with +.
// Its trailing blank stays in the label even when no microphone follows.
const std::string dot = " \xC2\xB7 "; // a blank, U+00B7 in UTF-8, a blank

// One row holds the settings of a State and the label expected from them. A back of -1 stands for
// the box's own back, and an empty model for the box's own microphone.
struct LabelCase
{
    const char* what;
    const char* box;
    int back;
    bool wall;
    const char* cone;
    bool aOn;
    const char* aModel;
    bool bOn;
    const char* bModel;
    std::string label;
};
} // namespace

// For the bass boxes found by name, the part before the hyphen is kept, then come the back if it
// differs from the box's own, WALL and the cone in capitals. So 4x10-classic with back 1 and the
// wall gives "4x10 PORTED WALL", while back 0, its own, adds no word. A guitar box keeps its full
// name and shows neither back, wall nor cone. A name in other letter case is not found and is
// likewise shown whole, and its empty microphone model leaves nothing before the "+".
TEST (CabLabel, SizeBackWallConeAndMicrophones)
{
    const LabelCase cases[] = {
        { "own back, own mic a", "4x10-classic", -1, false, "", true, "", true, "u87", "4x10" + dot + "MD421+U87" },
        { "another back and the wall", "4x10-classic", 1, true, "", true, "", true, "u87", "4x10 PORTED WALL" + dot + "MD421+U87" },
        { "the box's own back named", "1x15-classic", 1, false, "", false, "", true, "ribbon", "1x15" + dot + "RIBBON" },
        { "a guitar box", "2x12-open", -1, false, "", true, "", false, "u87", "2x12-open" + dot },
        { "a guitar box, a model", "2x12-open", 2, true, "paper", true, "e906", false, "", "2x12-open" + dot + "E906" },
        { "both microphones off", "4x10-classic", 0, false, "", false, "", false, "u87", "4x10" + dot },
        { "a cone variant", "4x10-classic", -1, true, "paper", true, "", false, "", "4x10 WALL PAPER" + dot + "MD421" },
        { "half on a ported box", "8x8-round", 3, false, "", true, "re20", true, "", "8x8 HALF" + dot + "RE20+MD421" },
        { "open, own mic re20", "8x10-classic", 2, false, "", false, "", true, "", "8x10 OPEN" + dot + "RE20" },
        { "closed on a ported box", "4x6-neo", 0, false, "Foam-2", true, "sm57", true, "", "4x6 CLOSED FOAM-2" + dot + "SM57+MD421" },
        { "a back beyond the words", "2x15-light", 9, false, "", true, "", false, "", "2x15" + dot + "D112" },
        { "other letter case", "4X10-CLASSIC", 1, true, "paper", true, "", true, "u87", "4X10-CLASSIC" + dot + "+U87" },
        { "no box", "", -1, false, "", true, "", false, "", dot },
    };
    for (const auto& c : cases)
    {
        // A fresh State for each row, so no setting carries over from the row before.
        State s;
        s.box = c.box;
        s.back = c.back;
        s.wall = c.wall;
        s.cone = c.cone;
        s.mic_a.on = c.aOn;
        s.mic_a.model = c.aModel;
        s.mic_b.on = c.bOn;
        s.mic_b.model = c.bModel;
        EXPECT_EQ (cabLabel (s), c.label) << c.what;
        EXPECT_EQ (cabLabel (std::optional<State> (s)), c.label) << c.what;
    }
    // No state at all gives an empty string, whereas a State without a box still gives the
    // separator.
    EXPECT_EQ (cabLabel (std::nullopt), "");
}

TEST (CabLabel, MicrophoneLabels)
{
    Mic m;
    m.model = "md421";
    // A model that is named wins over the box, so an index of -1 does no harm here.
    EXPECT_EQ (micLabel (-1, m), "MD421");
    m.model = "r\xC3\xb6hre-7"; // only a to z change
    EXPECT_EQ (micLabel (cabBoxIndex ("4x10-classic"), m), "R\xC3\xb6HRE-7");
    m.model.clear();
    EXPECT_EQ (micLabel (cabBoxIndex ("8x10-plain"), m), "RE20");
    EXPECT_EQ (micLabel (cabBoxIndex ("2x15-light"), m), "D112");
    // With no model and an index that yields no own microphone, the label is empty on either side
    // of the range.
    EXPECT_EQ (micLabel (-1, m), "");
    EXPECT_EQ (micLabel (28, m), "");
}

// The readers check microphone names against these lists, and lookups take the first match,
// so both the names and their order matter.
TEST (CabCatalog, MicrophonesAndBacksOfBothFamilies)
{
    const auto& bass = daviCabCatalog();
    EXPECT_EQ (bass.micIds, (std::vector<std::string> { "md421", "sm57", "re20", "d112", "u87", "u47", "ribbon" }));
    EXPECT_EQ (bass.closedBoxes, (std::vector<std::string> { "2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain",
                                                             "2x10-plain", "4x10-plain", "8x10-plain" }));
    EXPECT_TRUE (bass.openBoxes.empty());
    EXPECT_TRUE (bass.halfBoxes.empty());

    const auto& guitar = guitarCabCatalog();
    EXPECT_EQ (guitar.micIds, (std::vector<std::string> { "sm57", "e906", "md421", "re20", "u87", "ribbon" }));
    EXPECT_EQ (guitar.closedBoxes, (std::vector<std::string> { "4x12-closed" }));
    EXPECT_EQ (guitar.openBoxes, (std::vector<std::string> { "2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open" }));
    EXPECT_EQ (guitar.halfBoxes, (std::vector<std::string> { "2x12-vertical" }));
    // Name and microphone are joined in catalogue order, so one comparison checks the pairing, the
    // order and the number of boxes.
    std::vector<std::string> names;
    for (const auto& box : guitar.boxes)
        names.push_back (box.name + " " + box.mic);
    EXPECT_EQ (names, (std::vector<std::string> { "4x12-closed sm57", "2x12-vertical sm57", "2x12-open sm57", "1x12-open sm57",
                                                  "4x10-open sm57", "2x10-open sm57", "1x10-open sm57" }));
}
} // namespace cabir
