/*
 * Turns the visitor's world position and heading into camera-relative quads for one frame: a
 * billboard facing the camera, plus glow and beam lights for the lamps of its two atlas cells.
 * makeVisitorView takes the nearest copy in the repeating world, derives the line of sight from
 * it, then the heading against that line, then the two cells and their blend, and places the lamps
 * last. visitorDrawn must hold before it runs, since it divides by the atlas's scale and cell
 * count.
 */
#include "underwater/scene/VisitorView.h"

#include "underwater/scene/UnderwaterWorld.h"

#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
using Vec3 = VisitorView::Vec3;

Vec3 operator+ (const Vec3& a, const Vec3& b) { return { a[0] + b[0], a[1] + b[1], a[2] + b[2] }; }
Vec3 operator- (const Vec3& a, const Vec3& b) { return { a[0] - b[0], a[1] - b[1], a[2] - b[2] }; }
Vec3 operator* (const Vec3& a, double k) { return { a[0] * k, a[1] * k, a[2] * k }; }

// An offset along one axis of the repeating world, taken to its nearest copy (halves up).
double nearestCopy (double d) noexcept
{
    // The result lies in [-15120, 15120): an offset of 30000 m gives floor (1.49) = 1 and becomes
    // -240.
    return d - UnderwaterWorld::period * std::floor (d / UnderwaterWorld::period + 0.5);
}

bool finite (const VisitorView::Light& light) noexcept
{
    for (const Vec3* v : { &light.quad.centre, &light.quad.axisA, &light.quad.axisB, &light.colour })
        for (const double x : *v)
            if (! std::isfinite (x))
                return false;
    return true;
}

// A lamp line of the atlas whose numbers did not read gives no light rather than a quad of NaNs.
void addLight (std::vector<VisitorView::Light>& lights, const VisitorView::Light& light)
{
    if (finite (light))
        lights.push_back (light);
}

constexpr double glowPull = 0.4;                // metres toward the camera, so the glow sits in front of the hull
constexpr Vec3 glowTint { 1.0, 0.88, 0.7 };     // warm lamp light
constexpr Vec3 beamTint { 0.22, 0.1936, 0.154 }; // the same hue, faint: a beam is long
constexpr double beamReach = 5.5;               // metres, for a lamp of strength 0
} // namespace

bool visitorDrawn (const UnderwaterWorld& world, const LampAtlas& atlas, bool atlasTextureMade) noexcept
{
    return world.visitorOn && world.visitorFade > 0.003 && atlasTextureMade && ! atlas.cells.empty()
        && atlas.pxPerMetre > 0.0;
}

double visitorHeadingDegrees (double vx, double vz, double hx, double hz) noexcept
{
    // The cross product stands for the sine and the negated dot product for the cosine. With v =
    // (0, -1) and h = (1, 0) this is atan2 (1, 0), or 90 degrees.
    double theta = std::atan2 (hz * vx - hx * vz, -(hz * vz + hx * vx)) * (180.0 / 3.141592653589793);
    if (theta < 0.0)
        theta += 360.0;
    // Adding 360 to a tiny negative angle can round to exactly 360, which has to wrap to 0.
    return theta >= 360.0 ? theta - 360.0 : theta;
}

AtlasHeading atlasHeading (double headingDegrees, int cellCount) noexcept
{
    const double a = headingDegrees / (360.0 / cellCount);
    const double whole = std::floor (a);
    AtlasHeading h;
    // With 8 cells, 350 degrees gives a = 7.78: cell0 is 7, cell1 wraps to 0 and mix is 0.78.
    h.cell0 = (int) std::fmod (whole, (double) cellCount);
    if (h.cell0 < 0)
        h.cell0 += cellCount;
    h.cell1 = (h.cell0 + 1) % cellCount;
    h.mix = a - whole;
    return h;
}

std::array<float, 4> atlasRect (const LampAtlas& atlas, int cell) noexcept
{
    const int columns = atlas.columns, rows = atlas.rows;
    const double left = (double) (cell % columns) / columns;
    // The integer division picks the row: cell 5 of a 4 by 2 atlas has left 0.25 and top 0.5.
    const double top = (double) (cell / columns) / rows;
    return { (float) left, (float) top, (float) (left + 1.0 / columns), (float) (top + 1.0 / rows) };
}

void makeVisitorView (const UnderwaterWorld& world, const LampAtlas& atlas, VisitorView& view)
{
    view.lights.clear();
    const double dx = nearestCopy (world.visitorX - world.posX), dz = nearestCopy (world.visitorZ - world.posZ);
    double r = std::hypot (dx, dz);
    // Written as a negation so that a NaN distance also becomes 1; for a zero one it keeps the
    // divisions below defined.
    if (! (r > 0.0))
        r = 1.0;
    view.offset = { dx, 0.0, dz };
    view.distance = r;
    view.toVisitor = { dx / r, 0.0, dz / r };
    const Vec3& v = view.toVisitor;
    // A quarter turn of toVisitor in the horizontal plane: looking along -z, this is +x.
    view.across = { -v[2], 0.0, v[0] };
    const Vec3& across = view.across;

    view.headingDegrees = visitorHeadingDegrees (v[0], v[2], world.visitorDirX, world.visitorDirZ);
    const auto heading = atlasHeading (view.headingDegrees, (int) atlas.cells.size());
    view.cell0 = heading.cell0;
    view.cell1 = heading.cell1;
    view.mix = heading.mix;

    const double halfWidth = atlas.cellWidth / atlas.pxPerMetre / 2.0;
    const double halfHeight = atlas.cellHeight / atlas.pxPerMetre / 2.0;
    // The whole metres of the camera's place are dropped: a camera at x 1200.25 with the visitor
    // 10 m along x gives 10.25.
    const Vec3 centre { world.posX - std::floor (world.posX) + dx, world.visitorY, world.posZ - std::floor (world.posZ) + dz };
    view.sprite = { centre, across * halfWidth, { 0.0, halfHeight, 0.0 } };

    const Vec3 up { 0.0, 1.0, 0.0 };
    const double fade = world.visitorFade;
    const int cells[] { view.cell0, view.cell1 };
    // The weights add up to 1, so the lamps of one cell fade out as those of the next fade in.
    const double weights[] { 1.0 - view.mix, view.mix };
    for (int k = 0; k < 2; ++k)
        for (const Lamp& lamp : atlas.cells[(std::size_t) cells[k]])
        {
            const double along = (lamp.x - atlas.cellWidth / 2.0) / atlas.pxPerMetre;
            Vec3 glowCentre = centre + across * along - v * glowPull;
            // Atlas rows count downward, so the lamp's height is flipped about the cell's middle.
            glowCentre[1] = world.visitorY + (atlas.cellHeight / 2.0 - lamp.y) / atlas.pxPerMetre;
            const double g = std::fmax (0.0, lamp.strength);
            const double radius = 0.55 * g + 0.35;
            const double shade = weights[k] * fade;
            addLight (view.lights, { 0, { glowCentre, across * radius, up * radius }, glowTint * ((0.75 * g + 0.25) * shade) });

            const double length = (1.0 - 0.8 * g) * beamReach;
            // Half the beam's length, so that a quad centred one axis beyond the glow starts at
            // the glow. With (dx, dy) a unit vector it runs 5.5 m at strength 0 and 1.1 m at
            // strength 1.
            const Vec3 axis = (across * lamp.dx - up * lamp.dy) * (0.5 * length);
            // Swapping dx and dy with the signs as they are makes the second axis perpendicular to
            // the beam.
            addLight (view.lights, { 1, { glowCentre + axis, axis, (across * lamp.dy + up * lamp.dx) * 0.5 }, beamTint * shade });
        }
}
} // namespace vantrellamp::underwater
