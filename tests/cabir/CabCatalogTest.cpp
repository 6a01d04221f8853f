// The box catalogues: families, indices, size labels and own backs.

#include "cabir/CabCatalog.h"

#include <gtest/gtest.h>

namespace cabir
{
namespace
{
// Names must match whole: a change of case or a trailing space gives family 0, the same as an
// empty name.
TEST (CabCatalog, FamiliesByExactName)
{
    EXPECT_EQ (cabFamilyOf ("4x10-classic"), 1);
    EXPECT_EQ (cabFamilyOf ("2x15-light"), 1);
    EXPECT_EQ (cabFamilyOf ("2x12-open"), 2);
    EXPECT_EQ (cabFamilyOf ("4x12-closed"), 2);
    EXPECT_EQ (cabFamilyOf (""), 0);
    EXPECT_EQ (cabFamilyOf ("4X10-CLASSIC"), 0);
    EXPECT_EQ (cabFamilyOf ("4x10-classic "), 0);

    EXPECT_EQ (daviCabCatalog().boxes.size(), 28u);
    EXPECT_EQ (guitarCabCatalog().boxes.size(), 7u);
    // Indices run from 0 to 27 over the 28 boxes of daviCabCatalog; a guitar box gets -1 here
    // although its family is 2.
    EXPECT_EQ (cabBoxIndex ("1x15-classic"), 0);
    EXPECT_EQ (cabBoxIndex ("4x6-neo"), 20);
    EXPECT_EQ (cabBoxIndex ("2x15-light"), 27);
    EXPECT_EQ (cabBoxIndex ("2x12-open"), -1);
}

TEST (CabCatalog, SizeLabelsFromDriverCountAndConeClass)
{
    const std::pair<const char*, const char*> labels[] = {
        { "1x15-classic", "1x15" }, { "8x10-classic", "8x10" }, { "2x12-round", "2x12" },
        { "8x8-round", "8x8" },     { "4x6-neo", "4x6" },       { "2x15-light", "2x15" },
    };
    for (const auto& [box, label] : labels)
        EXPECT_EQ (cabSizeLabel (cabBoxIndex (box)), label) << box;
    // Both ends just outside the range: -1 is what cabBoxIndex gives for a name it lacks, 28 is
    // one past the last box.
    EXPECT_EQ (cabSizeLabel (-1), "");
    EXPECT_EQ (cabSizeLabel (28), "");

    // Strict bounds in single precision.
    EXPECT_EQ (coneSizeClass (0.12f), 10);
    EXPECT_EQ (coneSizeClass (0.1201f), 12);
    // 0.15f widens to about 0.150000006, so comparing it with a double 0.15 would put it above
    // that bound.
    EXPECT_EQ (coneSizeClass (0.15f), 12);
    EXPECT_EQ (coneSizeClass (0.095f), 8);
    EXPECT_EQ (coneSizeClass (0.07f), 6);
}

TEST (CabCatalog, OwnBacks)
{
    EXPECT_EQ (defaultBackOf (cabBoxIndex ("4x10-classic")), backClosed);
    EXPECT_EQ (defaultBackOf (cabBoxIndex ("4x10-classic-tall")), backPorted);
    EXPECT_EQ (defaultBackOf (cabBoxIndex ("8x10-plain")), backClosed);
    // An index with no box still gets a back, the ported one.
    EXPECT_EQ (defaultBackOf (-1), backPorted);

    // Guitar boxes have no cabBoxIndex, so their backs are looked up by catalogue and name.
    const auto& guitar = guitarCabCatalog();
    EXPECT_EQ (backKindOf (guitar, "4x12-closed"), backClosed);
    EXPECT_EQ (backKindOf (guitar, "2x12-vertical"), backHalf);
    EXPECT_EQ (backKindOf (guitar, "1x10-open"), backOpen);
    int ported = 0;
    for (const auto& box : daviCabCatalog().boxes)
        ported += backKindOf (daviCabCatalog(), box.name) == backPorted;
    // The other 7 of the 28 boxes have a different back.
    EXPECT_EQ (ported, 21);
}
} // namespace
} // namespace cabir
