#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp::underwater
{
// A mesh of the scene: interleaved float vertices (the layout is the builder's) and 16-bit
// triangle indices, counter-clockwise; empty indices for a mesh drawn unindexed.
struct Mesh
{
    int floatsPerVertex = 0;
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;

    int vertexCount() const noexcept { return floatsPerVertex > 0 ? (int) vertices.size() / floatsPerVertex : 0; }
};

// A lumpy stone of radius 0.78..1.22 from the seed's series: a once-subdivided icosahedron,
// flat shaded, 240 unindexed vertices of position and face normal.
Mesh buildRock (std::uint32_t seed);

// A tube round the y axis, (cos a, ring height 0..1, sin a) per vertex, its seam column repeated.
Mesh buildGridTube (int around, int rings);

// The jelly's bell as a grid of (u, v) in 0..1, its seam column repeated.
Mesh buildBellGrid (int around, int rings);

// Strips of (t along 0..1, side 0 or 1, tendril index), one per tendril.
Mesh buildTendrils (int count, int segments);

// The flora's vertex: position (3), normal (3), colour (3), uv (2), flag (1), where the flag is
// 10 x emissive + motion (0 still, 1 sways, 2 a tentacle that also curls shut).
inline constexpr int floraFloats = 12;

// The five flora plants in kind order: fan, bush, anemone, kelp, polyp, each standing on y = 0
// in its own frame and at most about a unit tall.
std::array<Mesh, 5> buildFloraMeshes();

// Of each flora mesh: the largest distance of a vertex from the y axis, the largest depth below
// y = 0 and the largest height. Computed once per process; any thread.
struct FloraExtent
{
    double radius = 0.0, depth = 0.0, height = 0.0;
};
const std::array<FloraExtent, 5>& floraExtents();

// The flora builder's growing mesh, in doubles with 32-bit indices, narrowed when finished.
struct FloraBuilder
{
    using Vec3 = std::array<double, 3>;

    std::vector<double> vertices; // floraFloats per vertex
    std::vector<std::uint32_t> indices;

    std::uint32_t vertexCount() const noexcept { return (std::uint32_t) (vertices.size() / floraFloats); }
    void addVertex (const Vec3& p, const Vec3& n, const Vec3& colour, double u, double v, double flag);

    // Rings of sides vertices round the polyline (no repeated seam vertex), one radius, colour
    // and flag for each point's ring.
    void addTube (const std::vector<Vec3>& points, int sides, const std::vector<double>& radii,
                  const std::vector<Vec3>& colours, const std::vector<double>& flags);
    // An apex over a ring at y = 0.
    void addCone (double radius, double height, int sides, const Vec3& colour, double flag);
    // A strip of segments + 1 rows from one point to another, its width and colour blended along
    // it; the last two rows carry tipFlag.
    void addRibbon (const Vec3& from, const Vec3& to, int segments, double width0, double width1, const Vec3& side,
                    const Vec3& colour0, const Vec3& colour1, double flag, double tipFlag);

    Mesh finish() const;
};
} // namespace vantrellamp::underwater
