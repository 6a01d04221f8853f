/*
 * Builds the scene's fixed geometry on the CPU: the rock, the tube, bell and tendril grids, and
 * five plants. Each builder works in doubles with 32-bit indices and passes through narrowed at
 * the end, which makes the floats and 16-bit indices of a Mesh. The plants are assembled with
 * FloraBuilder, whose add methods append to shared vertex and index arrays and offset their
 * indices by the vertices already there, so parts can be added one after another before finish.
 * floraExtents then measures the finished plants.
 */
#include "underwater/scene/SceneMeshes.h"

#include "underwater/scene/WorldMath.h"
#include "underwater/scene/WorldTextures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>

// The meshes come out the same bits on every machine, as the world does: doubles with the
// world's own sine and cosine, narrowed once at the end.
namespace vantrellamp::underwater
{
namespace wm = worldmath;

namespace
{
using Vec3 = FloraBuilder::Vec3;

Vec3 operator+ (const Vec3& a, const Vec3& b) { return { a[0] + b[0], a[1] + b[1], a[2] + b[2] }; }
Vec3 operator- (const Vec3& a, const Vec3& b) { return { a[0] - b[0], a[1] - b[1], a[2] - b[2] }; }
Vec3 operator* (const Vec3& a, double k) { return { a[0] * k, a[1] * k, a[2] * k }; }
Vec3 cross (const Vec3& a, const Vec3& b)
{
    return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

// The unit vector along v; a zero vector stays as it is (its length counts as 1).
Vec3 normalise (const Vec3& v)
{
    const double length = std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return v * (1.0 / (length > 0.0 ? length : 1.0));
}

// Indices keep their low 16 bits only, so an indexed mesh must stay within 65536 vertices; index
// 65536 would come out as 0. Passing no indices gives an unindexed mesh.
Mesh narrowed (int floatsPerVertex, const std::vector<double>& vertices, const std::vector<std::uint32_t>& indices)
{
    Mesh mesh;
    mesh.floatsPerVertex = floatsPerVertex;
    mesh.vertices.reserve (vertices.size());
    for (const double v : vertices)
        mesh.vertices.push_back ((float) v);
    mesh.indices.reserve (indices.size());
    for (const auto i : indices)
        mesh.indices.push_back ((std::uint16_t) (i & 0xFFFFu));
    return mesh;
}

// The two triangles of every cell of a grid of (rings + 1) rows of (around + 1) vertices.
std::vector<std::uint32_t> gridIndices (int around, int rings)
{
    std::vector<std::uint32_t> indices;
    // A row holds one vertex more than it has cells. With around = 4 the stride is 5, and the cell
    // at r = 1, c = 2 gives the triangles 7, 8, 12 and 8, 13, 12.
    const auto w = (std::uint32_t) around + 1;
    for (std::uint32_t r = 0; r < (std::uint32_t) rings; ++r)
        for (std::uint32_t c = 0; c < (std::uint32_t) around; ++c)
        {
            const auto base = r * w;
            indices.insert (indices.end(), { base + c, base + c + 1, base + w + c, base + c + 1, base + w + c + 1, base + w + c });
        }
    return indices;
}

// The golden ratio: the corners (±1, ±phi, 0) and their rotations form an icosahedron whose edges
// are all 2 long before normalising.
constexpr double phi = 1.618033988749895;

const Vec3 bark { 0.85, 0.45, 0.18 };
const Vec3 bushTip { 1.0, 0.72, 0.32 };
} // namespace

Mesh buildRock (std::uint32_t seed)
{
    std::vector<Vec3> points = { { -1, phi, 0 }, { 1, phi, 0 }, { -1, -phi, 0 }, { 1, -phi, 0 }, { 0, -1, phi }, { 0, 1, phi },
                                 { 0, -1, -phi }, { 0, 1, -phi }, { phi, 0, -1 }, { phi, 0, 1 }, { -phi, 0, -1 }, { -phi, 0, 1 } };
    for (auto& p : points)
        p = normalise (p);
    using Face = std::array<std::uint32_t, 3>;
    const std::vector<Face> faces = { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 }, { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 },
                                      { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 }, { 3, 2, 6 }, { 3, 6, 8 },
                                      { 3, 8, 9 }, { 4, 9, 5 }, { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } };

    std::unordered_map<std::uint32_t, std::uint32_t> midpoints;
    const auto midpoint = [&] (std::uint32_t a, std::uint32_t b) {
        // The larger index is added to the smaller one times 4096, so an edge has the same key
        // from either side. The pairs are the original corners 0 to 11, so keys cannot collide.
        const auto key = std::max (a, b) + std::min (a, b) * 4096u;
        if (const auto found = midpoints.find (key); found != midpoints.end())
            return found->second;
        // Faces that meet at an edge share this one point, so the 20 faces ask 60 times but add 30
        // points, 42 in all. Pushing the midpoint out to unit length rounds the shape.
        points.push_back (normalise ((points[a] + points[b]) * 0.5));
        const auto index = (std::uint32_t) points.size() - 1;
        midpoints.emplace (key, index);
        return index;
    };
    std::vector<Face> split;
    for (const auto& [a, b, c] : faces)
    {
        const auto ab = midpoint (a, b), bc = midpoint (b, c), ca = midpoint (c, a);
        // Three corner triangles and the middle one, each wound like the parent face, so the
        // normals computed later all point outwards.
        split.insert (split.end(), { Face { a, ab, ca }, Face { b, bc, ab }, Face { c, ca, bc }, Face { ab, bc, ca } });
    }

    // Scales each shared point once, after the split, so midpoints get a radius of their own and
    // neighbouring faces still meet without cracks. A hash value of 0.5 gives 0.5 * 0.44 + 0.78 =
    // 1.0.
    for (std::size_t j = 0; j < points.size(); ++j)
        points[j] = points[j] * ((double) hs ((std::uint32_t) j + 1, seed) * 0.44 + 0.78);

    std::vector<double> vertices;
    for (const auto& [a, b, c] : split)
    {
        // Taken from the displaced corners and repeated for all three, which is why corners are
        // written out per face and not shared: 80 faces make 240 vertices.
        const auto normal = normalise (cross (points[b] - points[a], points[c] - points[a]));
        for (const auto corner : { a, b, c })
            vertices.insert (vertices.end(), { points[corner][0], points[corner][1], points[corner][2], normal[0], normal[1], normal[2] });
    }
    return narrowed (6, vertices, {});
}

// Both counts must be at least 1, since each is a divisor; a 0 would put NaN in the vertices. The
// last column lies a full turn on from the first, so gridIndices needs no wrap-around.
Mesh buildGridTube (int around, int rings)
{
    std::vector<double> vertices;
    for (int r = 0; r <= rings; ++r)
        for (int c = 0; c <= around; ++c)
        {
            const double a = wm::twoPi * c / around;
            vertices.insert (vertices.end(), { wm::cos (a), (double) r / rings, wm::sin (a) });
        }
    return narrowed (3, vertices, gridIndices (around, rings));
}

// Shares the layout and the index order of buildGridTube but stores only the parameters: u ends at
// 1 in the repeated column and is not wrapped back to 0.
Mesh buildBellGrid (int around, int rings)
{
    std::vector<double> vertices;
    for (int r = 0; r <= rings; ++r)
        for (int c = 0; c <= around; ++c)
            vertices.insert (vertices.end(), { (double) c / around, (double) r / rings });
    return narrowed (2, vertices, gridIndices (around, rings));
}

Mesh buildTendrils (int count, int segments)
{
    std::vector<double> vertices;
    std::vector<std::uint32_t> indices;
    for (int k = 0; k < count; ++k)
    {
        // Each strip starts at its own first vertex and no triangle joins two strips. With 4
        // segments a tendril takes 10 vertices, so the second one starts at 10.
        const auto first = (std::uint32_t) (vertices.size() / 3);
        for (int j = 0; j <= segments; ++j)
        {
            const double t = (double) j / segments;
            vertices.insert (vertices.end(), { t, 0.0, (double) k, t, 1.0, (double) k });
        }
        for (std::uint32_t j = 0; j < (std::uint32_t) segments; ++j)
        {
            const auto a = first + 2 * j;
            indices.insert (indices.end(), { a, a + 1, a + 2, a + 1, a + 3, a + 2 });
        }
    }
    return narrowed (3, vertices, indices);
}

// Writes exactly floraFloats values; vertexCount and finish rely on that to tell vertices apart.
void FloraBuilder::addVertex (const Vec3& p, const Vec3& n, const Vec3& colour, double u, double v, double flag)
{
    vertices.insert (vertices.end(), { p[0], p[1], p[2], n[0], n[1], n[2], colour[0], colour[1], colour[2], u, v, flag });
}

// Radii, colours and flags need an entry for each point, as they are read by the point's index.
// The ends are left open. A single point adds a ring but no triangles, and an empty list adds
// nothing.
void FloraBuilder::addTube (const std::vector<Vec3>& points, int sides, const std::vector<double>& radii,
                            const std::vector<Vec3>& colours, const std::vector<double>& flags)
{
    const auto n = points.size();
    const auto base = vertexCount();
    for (std::size_t i = 0; i < n; ++i)
    {
        // Inner points take the direction between their two neighbours, so a ring at a bend leans
        // halfway; the first and last points use their single segment.
        const auto tangent = normalise (points[std::min (i + 1, n - 1)] - points[i > 0 ? i - 1 : 0]);
        // A nearly vertical tangent would make the cross product with the y axis vanish, so the x
        // axis stands in. The bush's upright trunk takes this branch.
        const Vec3 up = std::abs (tangent[1]) < 0.9 ? Vec3 { 0, 1, 0 } : Vec3 { 1, 0, 0 };
        const auto normal = normalise (cross (tangent, up));
        const auto binormal = cross (tangent, normal);
        for (int s = 0; s < sides; ++s)
        {
            const double w = wm::twoPi * s / sides;
            // The normal and binormal are perpendicular unit vectors, so d has length 1 and serves
            // both as the offset direction and as the vertex normal.
            const auto d = normal * wm::cos (w) + binormal * wm::sin (w);
            addVertex (points[i] + d * radii[i], d, colours[i], (double) s / sides, n > 1 ? (double) i / (double) (n - 1) : 0.0,
                       flags[i]);
        }
    }
    const auto ring = [&] (std::size_t i, int s) { return base + (std::uint32_t) (i * (std::size_t) sides) + (std::uint32_t) s; };
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (int s = 0; s < sides; ++s)
        {
            // The last side closes onto the ring's first vertex, as no seam vertex exists: with 3
            // sides, s = 2 joins to 0.
            const int s1 = (s + 1) % sides;
            indices.insert (indices.end(), { ring (i, s), ring (i, s1), ring (i + 1, s1), ring (i, s), ring (i + 1, s1), ring (i + 1, s) });
        }
}

void FloraBuilder::addCone (double radius, double height, int sides, const Vec3& colour, double flag)
{
    const auto apex = vertexCount();
    addVertex ({ 0, height, 0 }, { 0, 1, 0 }, colour, 0.5, 1.0, flag);
    for (int s = 0; s < sides; ++s)
    {
        const double w = wm::twoPi * s / sides, c = wm::cos (w), sn = wm::sin (w);
        // The normal's upward tilt is a fixed 0.6, whatever the radius and height.
        addVertex ({ radius * c, 0, radius * sn }, normalise ({ c, 0.6, sn }), colour, (double) s / sides, 0.0, flag);
    }
    for (std::uint32_t s = 0; s < (std::uint32_t) sides; ++s)
        indices.insert (indices.end(), { apex + 1 + s, apex, apex + 1 + (s + 1) % (std::uint32_t) sides });
}

// Side must have unit length for the widths to be true. It must not be parallel to the span, or
// the single normal shared by the whole strip becomes zero.
void FloraBuilder::addRibbon (const Vec3& from, const Vec3& to, int segments, double width0, double width1, const Vec3& side,
                              const Vec3& colour0, const Vec3& colour1, double flag, double tipFlag)
{
    const auto base = vertexCount();
    const auto span = to - from;
    const auto normal = normalise (cross (normalise (span), side));
    for (int i = 0; i <= segments; ++i)
    {
        const double g = (double) i / segments;
        const auto centre = from + span * g;
        const double width = width0 + (width1 - width0) * g;
        const auto colour = colour0 + (colour1 - colour0) * g;
        // Marking two rows gives the whole last segment a constant tipFlag. With 5 segments, rows
        // 4 and 5 carry it, and the change from flag happens between rows 3 and 4.
        const double f = i >= segments - 1 ? tipFlag : flag;
        addVertex (centre - side * (width / 2), normal, colour, 0.0, g, f);
        addVertex (centre + side * (width / 2), normal, colour, 1.0, g, f);
    }
    for (std::uint32_t i = 0; i < (std::uint32_t) segments; ++i)
    {
        const auto left = base + 2 * i, right = left + 1;
        indices.insert (indices.end(), { left, right, right + 2, left, right + 2, left + 2 });
    }
}

Mesh FloraBuilder::finish() const { return narrowed (floraFloats, vertices, indices); }

std::array<Mesh, 5> buildFloraMeshes()
{
    // Adding 1 keeps the first seed from being 0; the unsigned product simply wraps on overflow.
    const auto seedOf = [] (int i) { return (std::uint32_t) (i + 1) * 0x9E3779B1u; };
    std::array<Mesh, 5> meshes;

    { // fan: a sheet the shader cuts into its outline and lace
        FloraBuilder fan;
        for (int row = 0; row <= 8; ++row)
            for (int column = 0; column <= 8; ++column)
            {
                const double u = column / 8.0, v = row / 8.0;
                // The sideways wave grows with v, so the foot row stays flat while the top corners
                // reach z = -0.06 and 0.06. The stored normal ignores this small bend.
                fan.addVertex ({ u - 0.5, v, wm::sin ((u - 0.5) * wm::pi) * 0.06 * v }, { 0, 0, 1 }, { 0.55, 0.22, 0.68 }, u, v, 1.0);
            }
        for (std::uint32_t r = 0; r < 8; ++r)
            for (std::uint32_t c = 0; c < 8; ++c)
            {
                // Nine vertices to a row for eight cells, 81 in all.
                const auto at = [] (std::uint32_t row, std::uint32_t column) { return row * 9 + column; };
                fan.indices.insert (fan.indices.end(), { at (r, c), at (r, c + 1), at (r + 1, c + 1), at (r, c), at (r + 1, c + 1), at (r + 1, c) });
            }
        meshes[0] = fan.finish();
    }

    { // bush: a trunk, seven branches and two twigs on each, glowing at the tips
        FloraBuilder bush;
        bush.addTube ({ { 0, 0, 0 }, { 0, 0.3, 0 } }, 4, { 0.07, 0.05 }, { bark, bark }, { 0, 0 });
        for (int i = 0; i < 7; ++i)
        {
            const auto s = seedOf (i);
            // Branches sit a seventh of a turn apart, each with its own offset on top.
            const double az = rnd (s, 0x8EF01142u) * 0.4 + i / 7.0 * wm::twoPi;
            const double el = rnd (s, 0x6777BF28u) * 0.35 + 0.55;
            const double length = rnd (s, 0x6E230E06u) * 0.2 + 0.55;
            const double h = length * wm::cos (el), hx = h * wm::cos (az), hz = h * wm::sin (az), up = length * wm::sin (el);
            // The middle lies halfway out but at less than half the climb, so the branch bends
            // upwards: with up = 0.5 it passes y = 0.53 and ends at 0.83. Starting at 0.28 tucks
            // the root inside the trunk, which ends at 0.3.
            const Vec3 middle { hx / 2, up / 2 + 0.28, hz / 2 };
            bush.addTube ({ { 0, 0.28, 0 }, middle, { hx, 1.1 * up + 0.28, hz } }, 3, { 0.045, 0.03, 0.012 }, { bark, bark, bushTip },
                          { 1, 1, 11 });
            for (int j = 0; j < 2; ++j)
            {
                // The twigs leave the branch's middle 0.9 radians to either side and climb 0.3
                // radians steeper. Their direction has unit length, so each is 0.28 long.
                const double g = j == 0 ? az - 0.9 : az + 0.9, e = el + 0.3;
                const Vec3 reach { wm::cos (g) * wm::cos (e), wm::sin (e), wm::sin (g) * wm::cos (e) };
                bush.addTube ({ middle, middle + reach * 0.28 }, 3, { 0.025, 0.01 }, { bark, bushTip }, { 1, 11 });
            }
        }
        meshes[1] = bush.finish();
    }

    { // anemone: a low cone and fourteen tentacles that curl shut
        FloraBuilder anemone;
        anemone.addCone (0.32, 0.14, 8, { 0.18, 0.46, 0.46 }, 0.0);
        for (int i = 0; i < 14; ++i)
        {
            const auto s = seedOf (i);
            const double az = rnd (s, 0x517719EBu) * 0.2 + i / 14.0 * wm::twoPi;
            const double r = rnd (s, 0xF117DADFu) * 0.16 + 0.08;
            const double length = rnd (s, 0xCCF25677u) * 0.3 + 0.6;
            const double e = rnd (s, 0x9A4DCD8Fu) * 0.5 + 0.75;
            const Vec3 foot { r * wm::cos (az), 0.12, r * wm::sin (az) };
            const Vec3 tip = foot + Vec3 { wm::cos (e) * wm::cos (az), wm::sin (e), wm::cos (e) * wm::sin (az) } * length;
            // The side vector is horizontal and at right angles to the tentacle's heading, so the
            // width runs round the anemone. Flag 12 is emissive 1 plus motion 2: the tip glows and
            // still curls.
            anemone.addRibbon (foot, tip, 5, 0.07, 0.025, { -wm::sin (az), 0, wm::cos (az) }, { 0.5, 0.28, 0.78 }, { 0.95, 0.5, 0.85 },
                               2.0, 12.0);
        }
        meshes[2] = anemone.finish();
    }

    { // kelp: one swaying blade
        FloraBuilder kelp;
        // Equal flags cancel the tip rule, so the blade sways without a glowing end.
        kelp.addRibbon ({ 0, 0, 0 }, { 0, 1, 0 }, 8, 0.085, 0.045, { 1, 0, 0 }, { 0.42, 0.66, 0.72 }, { 0.55, 0.78, 0.82 }, 1.0, 1.0);
        meshes[3] = kelp.finish();
    }

    { // polyp: a small glowing cone
        FloraBuilder polyp;
        // Flag 10 is emissive 1 with motion 0: it glows and stays still.
        polyp.addCone (0.09, 0.12, 6, { 0.35, 1.0, 0.9 }, 10.0);
        meshes[4] = polyp.finish();
    }
    return meshes;
}

const std::array<FloraExtent, 5>& floraExtents()
{
    // A function-local static is initialised once even when several threads arrive together; later
    // calls only return the reference.
    static const std::array<FloraExtent, 5> extents = [] {
        std::array<FloraExtent, 5> out;
        const auto meshes = buildFloraMeshes();
        for (std::size_t k = 0; k < meshes.size(); ++k)
        {
            const auto& v = meshes[k].vertices;
            for (std::size_t i = 0; i + floraFloats <= v.size(); i += floraFloats)
            {
                // Measures the narrowed floats as the meshes store them, at rest; movement asked
                // for by the flags is not included. The extents start at 0, so a plant with
                // nothing below y = 0 has depth 0.
                const double x = (double) v[i], y = (double) v[i + 1], z = (double) v[i + 2];
                out[k].radius = std::max (out[k].radius, std::sqrt (x * x + z * z));
                out[k].depth = std::max (out[k].depth, -y);
                out[k].height = std::max (out[k].height, y);
            }
        }
        return out;
    }();
    return extents;
}
} // namespace vantrellamp::underwater
