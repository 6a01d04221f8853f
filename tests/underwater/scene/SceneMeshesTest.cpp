// The scene's meshes: counts, grids, seams, normals, flags and the flora's extents.
#include "underwater/scene/SceneMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrellamp::underwater;

namespace
{
// Vertices lie one after another in a flat array: with 6 floats each, component 3 of vertex 2 is
// float 2 * 6 + 3 = 15.
double at (const Mesh& m, int vertex, int component) { return (double) m.vertices[(std::size_t) (vertex * m.floatsPerVertex + component)]; }

void expectIndicesInRange (const Mesh& m, const char* name)
{
    // A failed assertion here leaves only this helper; the calling test is marked as failed but
    // goes on.
    for (const auto i : m.indices)
        ASSERT_LT ((int) i, m.vertexCount()) << name;
}
} // namespace

TEST (SceneMeshes, RocksAreLumpyStonesOfFlatUnitNormals)
{
    for (const std::uint32_t seed : { 77u, 78u })
    {
        // The 240 vertices are 80 faces of three corners each, drawn without indices, since
        // corners of neighbouring faces cannot share a flat normal.
        const auto rock = buildRock (seed);
        ASSERT_EQ (rock.floatsPerVertex, 6);
        ASSERT_EQ (rock.vertexCount(), 240);
        EXPECT_TRUE (rock.indices.empty());
        // Both start outside the allowed radii, so the first vertex replaces them.
        double least = 10, most = 0;
        for (int v = 0; v < 240; ++v)
        {
            const double r = std::hypot (at (rock, v, 0), at (rock, v, 1), at (rock, v, 2));
            least = std::min (least, r);
            most = std::max (most, r);
            EXPECT_NEAR (std::hypot (at (rock, v, 3), at (rock, v, 4), at (rock, v, 5)), 1.0, 1e-5) << v;
            // Flat: the three corners of a face share its normal.
            EXPECT_EQ (at (rock, v, 3), at (rock, v - v % 3, 3));
        }
        EXPECT_GE (least, 0.78 - 1e-6);
        EXPECT_LE (most, 1.22 + 1e-6);
        EXPECT_GT (most - least, 0.2) << "lumpy, not a sphere";

        // Each face's normal points outwards: counter-clockwise seen from outside.
        for (int f = 0; f < 80; ++f)
        {
            // The stone lies around the origin, so the line from there to a face's centre points
            // outwards, and a positive dot product with the normal means that the normal does too.
            double centre[3] = {}, dot = 0;
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    centre[c] += at (rock, 3 * f + k, c) / 3.0;
            for (int c = 0; c < 3; ++c)
                dot += centre[c] * at (rock, 3 * f, 3 + c);
            EXPECT_GT (dot, 0.0) << "face " << f;
        }
    }
    EXPECT_NE (buildRock (77).vertices, buildRock (78).vertices);
}

TEST (SceneMeshes, GridsRepeatTheirSeamColumnAndCountAsTheScenesDrawsNeedThem)
{
    const auto worm = buildGridTube (6, 9);
    // Six sides need 7 columns, the last repeating the first, and 9 spans need 10 rings: 7 * 10 =
    // 70 vertices and 6 * 9 * 6 = 324 indices.
    ASSERT_EQ (worm.vertexCount(), 70);
    EXPECT_EQ (worm.indices.size(), 324u);
    expectIndicesInRange (worm, "worm");
    for (int r = 0; r <= 9; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (at (worm, r * 7, c), at (worm, r * 7 + 6, c), 1e-6) << "ring " << r;
    for (int c = 0; c <= 6; ++c)
    {
        EXPECT_EQ (at (worm, c, 1), 0.0f);
        // The last ring starts at vertex 9 * 7 = 63.
        EXPECT_EQ (at (worm, 63 + c, 1), 1.0f);
    }
    // The first cell's two triangles.
    const std::uint16_t first[] = { 0, 1, 7, 1, 8, 7 };
    // Vertices 0 and 1 are on the first ring, 7 and 8 right above them on the second; both
    // triangles share the edge from 1 to 7.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (worm.indices[(std::size_t) k], first[k]);

    const auto bell = buildBellGrid (28, 12);
    // 29 columns by 13 rows make 377 vertices, and 28 * 12 cells of 6 indices make 2016. Vertex 28
    // ends the first row and 376 the last.
    EXPECT_EQ (bell.vertexCount(), 377);
    EXPECT_EQ (bell.indices.size(), 2016u);
    expectIndicesInRange (bell, "bell");
    EXPECT_EQ (at (bell, 28, 0), 1.0f);
    EXPECT_EQ (at (bell, 376, 1), 1.0f);

    const auto tendrils = buildTendrils (10, 14);
    // Each of the 10 tendrils has 15 rows of two vertices, and 14 spans of 6 indices: 300 and 840
    // in all. No indices join one tendril to the next.
    EXPECT_EQ (tendrils.vertexCount(), 300);
    EXPECT_EQ (tendrils.indices.size(), 840u);
    expectIndicesInRange (tendrils, "tendrils");
    EXPECT_EQ (at (tendrils, 299, 0), 1.0f); // the last tendril's tip, its second side, index 9
    EXPECT_EQ (at (tendrils, 299, 1), 1.0f);
    EXPECT_EQ (at (tendrils, 299, 2), 9.0f);
}

TEST (SceneMeshes, TheFloraComeInKindOrderWithTheirCounts)
{
    const auto flora = buildFloraMeshes();
    const struct
    {
        const char* name;
        int vertices, triangles;
    } expected[] = { { "fan", 81, 128 }, { "bush", 155, 176 }, { "anemone", 177, 148 }, { "kelp", 18, 16 }, { "polyp", 7, 6 } };
    // The order is part of the contract: later checks pick the fan as 0, the kelp as 3 and the
    // polyp as 4.
    for (std::size_t k = 0; k < 5; ++k)
    {
        ASSERT_EQ (flora[k].floatsPerVertex, floraFloats);
        EXPECT_EQ (flora[k].vertexCount(), expected[k].vertices) << expected[k].name;
        EXPECT_EQ (flora[k].indices.size(), (std::size_t) expected[k].triangles * 3) << expected[k].name;
        expectIndicesInRange (flora[k], expected[k].name);
        for (int v = 0; v < flora[k].vertexCount(); ++v)
        {
            EXPECT_GE (at (flora[k], v, 1), -1e-6f) << expected[k].name << " stands on y = 0";
            EXPECT_LE (at (flora[k], v, 1), 1.3f) << expected[k].name;
        }
    }
    // The polyp glows all over; the fan sways all over.
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ (at (flora[4], v, 11), 10.0f);
    for (int v = 0; v < 81; ++v)
        EXPECT_EQ (at (flora[0], v, 11), 1.0f);
}

TEST (SceneMeshes, TubesHaveNoSeamVertexAndRibbonsCarryTheTipFlagOnTheirLastTwoRows)
{
    FloraBuilder tube;
    tube.addTube ({ { 0, 0, 0 }, { 0, 0.5, 0.1 }, { 0.2, 1, 0 } }, 5, { 0.1, 0.05, 0.02 }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
                  { 0, 1, 11 });
    const auto t = tube.finish();
    // Three rings of 5 without a repeated column, so the sides close by indices that wrap round to
    // the ring's first vertex.
    ASSERT_EQ (t.vertexCount(), 15);
    EXPECT_EQ (t.indices.size(), 2u * 5 * 6);
    for (int v = 0; v < 15; ++v)
    {
        // With no seam vertex the first texture coordinate stops short of 1.
        EXPECT_LT (at (t, v, 9), 1.0f);
        EXPECT_EQ (at (t, v, 10), (float) (v / 5) / 2.0f) << "uv.y: 0 on the first ring, 1 on the last";
        // Whole-number division gives the ring, and each ring takes its own flag from the list:
        // vertices 0 to 4 have 0, 5 to 9 have 1 and 10 to 14 have 11.
        EXPECT_EQ (at (t, v, 11), v < 10 ? (v < 5 ? 0.0f : 1.0f) : 11.0f);
        EXPECT_NEAR (std::hypot (at (t, v, 3), at (t, v, 4), at (t, v, 5)), 1.0, 1e-5);
    }

    FloraBuilder ribbon;
    ribbon.addRibbon ({ 0, 0, 0 }, { 0, 1, 0 }, 5, 0.1, 0.02, { 1, 0, 0 }, { 0, 0, 0 }, { 1, 1, 1 }, 2, 12);
    const auto r = ribbon.finish();
    // Five spans make 6 rows of two vertices. Rows 4 and 5, vertices 8 to 11, carry the tip flag
    // 12, the others the flag 2.
    ASSERT_EQ (r.vertexCount(), 12);
    for (int v = 0; v < 12; ++v)
        EXPECT_EQ (at (r, v, 11), v / 2 >= 4 ? 12.0f : 2.0f) << "row " << v / 2;
    // The two vertices of a row lie a full width apart, from 0.1 at the root to 0.02 at the tip.
    EXPECT_NEAR (at (r, 1, 0) - at (r, 0, 0), 0.1f, 1e-6f);
    EXPECT_NEAR (at (r, 11, 0) - at (r, 10, 0), 0.02f, 1e-6f);
}

TEST (SceneMeshes, FloraExtentsAreMeasuredOnceFromTheMeshes)
{
    const auto& extents = floraExtents();
    // The same address from both calls shows that the extents are kept and not measured anew.
    EXPECT_EQ (&extents, &floraExtents());
    // The fan's radius is measured across both ground axes: the root of 0.25 + 0.0036, about
    // 0.5036.
    EXPECT_NEAR (extents[0].radius, std::sqrt (0.5 * 0.5 + 0.06 * 0.06), 1e-6);
    EXPECT_EQ (extents[0].depth, 0.0);
    EXPECT_NEAR (extents[0].height, 1.0, 1e-7);
    EXPECT_NEAR (extents[3].height, 1.0, 1e-7);  // kelp
    EXPECT_NEAR (extents[4].radius, 0.09, 1e-6); // polyp
    EXPECT_NEAR (extents[4].height, 0.12, 1e-6);
    for (const auto& e : extents)
        EXPECT_GT (e.radius, 0.0);
}
