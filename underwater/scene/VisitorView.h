#pragma once

#include "underwater/scene/LampAtlas.h"

#include <array>
#include <vector>

namespace vantrellamp::underwater
{
class UnderwaterWorld;

// How the visitor is drawn this frame, worked out on the CPU so that the sprite and glow passes
// only hand the quads to GL: its billboard cut from the two atlas cells nearest its heading
// against the line of sight, and a glow and a beam for every lamp of those cells. Positions are
// metres relative to the camera cell, the heights absolute, as every program of the scene takes
// them.
struct VisitorView
{
    using Vec3 = std::array<double, 3>;

    // A quad about a centre: corners centre ± axisA ± axisB.
    struct Quad
    {
        Vec3 centre {}, axisA {}, axisB {};
    };

    // A lamp's light: mode 0 a glow disc, 1 a beam; its colour is already weighted by the cell's
    // share and the visitor's fade, and is added as it stands.
    struct Light
    {
        int mode = 0;
        Quad quad;
        Vec3 colour {};
    };

    Vec3 offset {};          // from the camera to the visitor's nearest copy, y 0
    double distance = 1.0;   // horizontal; 1 when the visitor sits on the camera
    Vec3 toVisitor {};       // unit, horizontal
    Vec3 across {};          // the billboard's horizontal axis, unit
    double headingDegrees = 0.0; // its heading against the line of sight, 0 facing the camera, [0, 360)
    int cell0 = 0, cell1 = 0;    // the two nearest atlas cells
    double mix = 0.0;            // how far from cell0 toward cell1
    Quad sprite;
    std::vector<Light> lights; // cell0's lamps then cell1's, each a glow then its beam; a glow
                               // or beam whose numbers did not read is left out
};

// Whether the visitor pass draws: the visitor is out, not faded away, and the atlas has its
// texture, a cell and a scale.
bool visitorDrawn (const UnderwaterWorld& world, const LampAtlas& atlas, bool atlasTextureMade) noexcept;

// The visitor's heading against the line of sight in degrees, [0, 360): 0 when it swims straight
// at the camera, 180 when it swims away. toVisitor is the unit horizontal direction from the camera
// to it, heading its own unit direction of travel, both as (x, z).
double visitorHeadingDegrees (double toVisitorX, double toVisitorZ, double headingX, double headingZ) noexcept;

// The two atlas cells of a heading among cellCount evenly spaced ones (cellCount above 0), and how
// far the heading lies from the first toward the second.
struct AtlasHeading
{
    int cell0 = 0, cell1 = 0;
    double mix = 0.0;
};
AtlasHeading atlasHeading (double headingDegrees, int cellCount) noexcept;

// An atlas cell in texture coordinates: (left, top, right, bottom), rows counted from the top.
// The atlas reader keeps columns and rows within 1..64.
std::array<float, 4> atlasRect (const LampAtlas& atlas, int cell) noexcept;

// The whole view of the visitor into view, whose list of lights keeps its storage from frame to
// frame; only meaningful while visitorDrawn holds.
void makeVisitorView (const UnderwaterWorld& world, const LampAtlas& atlas, VisitorView& view);
} // namespace vantrellamp::underwater
