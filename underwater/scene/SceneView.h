#pragma once

#include <array>

// The view of one frame of the underwater scene as plain numbers, with no GL: the light's fixed
// vectors, the camera's basis, projection and frustum, and every value the passes hand their
// programs. Positions sent to the GPU are relative to the camera's cell, whose whole metres are
// exact in float; the offsets of repeating patterns are fractions computed in double from that
// cell, so precision never degrades far from the origin.

namespace vantrellamp::underwater
{
class UnderwaterWorld;

using Vec3 = std::array<double, 3>;
// Column-major: element (row r, column c) is at 4 c + r.
using Mat4 = std::array<double, 16>;
// (a, b, c, d): a x + b y + c z + d, its normal of unit length.
using Plane = std::array<double, 4>;

inline constexpr double nearPlane = 0.3, farPlane = 600.0; // metres

// x - floor (x).
double frac (double x);
Vec3 normalise (const Vec3& v);

// Toward the light (up and slanted), and two axes across its shafts. Computed once per process.
struct LightVectors
{
    Vec3 light, shaftA, shaftB;
};
const LightVectors& lightVectors();

struct CameraBasis
{
    Vec3 right, up, forward;
};
CameraBasis cameraBasis (double yaw, double pitch);

// The projection of a scene of that size: the horizontal tangent given, the vertical one from
// the aspect, the view's centre line shifted to normalised device y = shear.
Mat4 projection (double tanX, double shear, int width, int height);
// Rows right, up and -forward about the eye.
Mat4 viewMatrix (const CameraBasis& basis, const Vec3& eye);
Mat4 multiply (const Mat4& a, const Mat4& b);

// The six planes of the view-projection, plus a seventh under the panel's solid bottom band
// (band in normalised device y, above -1) when asked.
struct Frustum
{
    std::array<Plane, 7> planes {};
    int count = 6;

    // Some plane has the point more than margin behind it.
    bool pointOutside (const Vec3& p, double margin) const;
    // Some plane has the box's corner farthest along its normal more than margin behind it.
    bool boxOutside (const Vec3& low, const Vec3& high, double margin) const;
};
Frustum frustumPlanes (const Mat4& viewProj, bool belowBand, double band);

// Everything a frame's passes derive from the world before they draw.
struct FrameValues
{
    double silt = 0.0;
    double posX = 0.0, posZ = 0.0;   // the camera, in [0, period)
    double cellX = 0.0, cellZ = 0.0; // its cell: whole metres
    double fracX = 0.0, fracZ = 0.0; // its place within the cell
    double eyeY = 0.0;
    CameraBasis basis;
    double tanX = 0.0, tanY = 0.0, shear = 0.0;
    Mat4 viewProj {};
    std::array<float, 16> viewProjFloats {};
    Frustum frustum;
    bool cover = false; // the panel's cover is drawn this frame

    Vec3 fogLevel {}, fogDeep {}, fogUp {}, sunGlow {}, shaftColour {};
    double fogK = 0.0;
    Vec3 lampPos0 {}, lampPos1 {}, lampDir {}; // relative to the camera
    std::array<double, 2> off0 {}, off1 {}, off2 {};                   // the three height layers
    std::array<double, 2> cauOff1 {}, cauOff2 {}, cauOffW {};          // the caustic net
    std::array<double, 2> shaftOff1 {}, shaftOff2 {};
    double rayDrift = 0.0, rayDrift2 = 0.0;
    std::array<double, 2> hitT {}; // the last kick's age (at most 10000 s) and strength
    double thinDistance = 0.0;     // beyond it the thinnable half of the worms and plants is gone
};

FrameValues frameValues (const UnderwaterWorld& world, int width, int height, double tanX, double shear,
                         double thinBlend, bool cover, double band);
} // namespace vantrellamp::underwater
