/*
 * Derives the numbers one frame is drawn with from the world's state and the target's size.
 * frameValues drives the rest: it splits the camera's position into a whole-metre cell and a
 * fraction, multiplies projection by view about that fraction, and cuts the culling planes from
 * the product, so the planes too take points relative to the cell. The only state kept between
 * calls is the light's vectors, made on first use.
 */
#include "underwater/scene/SceneView.h"

#include "underwater/scene/UnderwaterWorld.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
Vec3 cross (const Vec3& a, const Vec3& b)
{
    return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

double dot (const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 combine (double a, const Vec3& u, double b, const Vec3& v, double c, const Vec3& w)
{
    return { a * u[0] + b * v[0] + c * w[0], a * u[1] + b * v[1] + c * w[1], a * u[2] + b * v[2] + c * w[2] };
}

// Flooring keeps the fraction from going negative: with a period of 420, 430 gives 10 / 420, about
// 0.024, and -10 gives 410 / 420, about 0.976.
std::array<double, 2> fracs (double x, double z, double period) { return { frac (x / period), frac (z / period) }; }

Plane normalisedPlane (const Plane& p)
{
    const double length = std::sqrt (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Negated so that a NaN length returns here as well as a zero one. Dividing d along with the
    // normal leaves the plane where it was and makes its value a distance in metres.
    if (! (length > 0.0))
        return p;
    return { p[0] / length, p[1] / length, p[2] / length, p[3] / length };
}
} // namespace

double frac (double x) { return x - std::floor (x); }

Vec3 normalise (const Vec3& v)
{
    const double length = std::sqrt (dot (v, v));
    if (! (length > 0.0))
        return v;
    return { v[0] / length, v[1] / length, v[2] / length };
}

const LightVectors& lightVectors()
{
    static const LightVectors vectors = [] {
        LightVectors l;
        l.light = normalise ({ 0.45, 0.8, -0.35 });
        // (y, -x, 0) has a zero dot product with (x, y, z), and the light's y of 0.8 keeps it from
        // zero length.
        l.shaftA = normalise ({ l.light[1], -l.light[0], 0.0 });
        l.shaftB = normalise (cross (l.light, l.shaftA));
        return l;
    }();
    return vectors;
}

CameraBasis cameraBasis (double yaw, double pitch)
{
    const double sy = std::sin (yaw), cy = std::cos (yaw), sp = std::sin (pitch), cp = std::cos (pitch);
    // Yaw 0 and pitch 0 look along -z with +x to the right; positive yaw turns toward +x, positive
    // pitch looks up.
    return { { cy, 0.0, sy }, { -sy * sp, cp, cy * sp }, { sy * cp, sp, -cy * cp } };
}

Mat4 projection (double tanX, double shear, int width, int height)
{
    const double tanY = tanX * (double) height / (double) width;
    Mat4 m {};
    m[0] = 1.0 / tanX;
    m[5] = 1.0 / tanY;
    // Clip w is -z, so after the division this term adds exactly shear to y, whatever the depth.
    m[4 * 2 + 1] = -shear;
    // This and -0.6003001 below are -(far + near) / (far - near) and -2 far near / (far - near)
    // for 0.3 and 600, written out: changing nearPlane or farPlane alone does not move them.
    m[4 * 2 + 2] = -1.0010005;
    m[4 * 2 + 3] = -1.0;
    m[4 * 3 + 2] = -0.6003001;
    return m;
}

Mat4 viewMatrix (const CameraBasis& basis, const Vec3& eye)
{
    const Vec3 back { -basis.forward[0], -basis.forward[1], -basis.forward[2] };
    const Vec3* rows[3] = { &basis.right, &basis.up, &back };
    Mat4 m {};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            m[(std::size_t) (4 * c + r)] = (*rows[r])[(std::size_t) c];
        m[(std::size_t) (12 + r)] = -dot (*rows[r], eye);
    }
    m[15] = 1.0;
    return m;
}

Mat4 multiply (const Mat4& a, const Mat4& b)
{
    Mat4 m {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[(std::size_t) (4 * k + r)] * b[(std::size_t) (4 * c + k)];
            m[(std::size_t) (4 * c + r)] = sum;
        }
    return m;
}

bool Frustum::pointOutside (const Vec3& p, double margin) const
{
    for (int i = 0; i < count; ++i)
    {
        const auto& q = planes[(std::size_t) i];
        if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] < -margin)
            return true;
    }
    return false;
}

bool Frustum::boxOutside (const Vec3& low, const Vec3& high, double margin) const
{
    for (int i = 0; i < count; ++i)
    {
        const auto& q = planes[(std::size_t) i];
        // If the corner farthest along the normal is behind the plane, so are the other seven. A
        // box outside the frustum but not wholly behind one plane is kept.
        const Vec3 far { q[0] >= 0.0 ? high[0] : low[0], q[1] >= 0.0 ? high[1] : low[1], q[2] >= 0.0 ? high[2] : low[2] };
        if (q[0] * far[0] + q[1] * far[1] + q[2] * far[2] + q[3] < -margin)
            return true;
    }
    return false;
}

Frustum frustumPlanes (const Mat4& viewProj, bool belowBand, double band)
{
    const auto row = [&viewProj] (int r) {
        return Plane { viewProj[(std::size_t) r], viewProj[(std::size_t) (4 + r)], viewProj[(std::size_t) (8 + r)],
                       viewProj[(std::size_t) (12 + r)] };
    };
    const auto w = row (3);
    Frustum f;
    for (int i = 0; i < 3; ++i)
    {
        const auto r = row (i);
        Plane plus, minus;
        for (std::size_t k = 0; k < 4; ++k)
        {
            // A visible point has -w <= r <= w, so w + r and w - r are both at least zero inside.
            plus[k] = w[k] + r[k];
            minus[k] = w[k] - r[k];
        }
        f.planes[(std::size_t) (2 * i)] = normalisedPlane (plus);
        f.planes[(std::size_t) (2 * i + 1)] = normalisedPlane (minus);
    }
    f.count = 6;
    if (belowBand && band > -1.0)
    {
        const auto r = row (1);
        Plane above;
        // This is y / w >= band rearranged for positive w; at band -1 it would only repeat the
        // bottom plane.
        for (std::size_t k = 0; k < 4; ++k)
            above[k] = r[k] - band * w[k];
        f.planes[6] = normalisedPlane (above);
        f.count = 7;
    }
    return f;
}

FrameValues frameValues (const UnderwaterWorld& world, int width, int height, double tanX, double shear,
                         double thinBlend, bool cover, double band)
{
    FrameValues v;
    const double s = world.cruiseA;
    v.silt = s;
    v.posX = world.posX;
    v.posZ = world.posZ;
    v.cellX = std::floor (v.posX);
    v.cellZ = std::floor (v.posZ);
    v.fracX = v.posX - v.cellX;
    v.fracZ = v.posZ - v.cellZ;
    v.eyeY = world.eyeY;
    v.basis = cameraBasis (world.yaw, world.pitch);
    v.tanX = tanX;
    v.tanY = tanX * (double) height / (double) std::max (1, width);
    v.shear = shear;
    // The eye enters at its fraction: posX 130.25 gives cell 130 and 0.25, so positions must be
    // relative to the cell before this matrix applies.
    v.viewProj = multiply (projection (tanX, shear, std::max (1, width), std::max (1, height)),
                           viewMatrix (v.basis, { v.fracX, v.eyeY, v.fracZ }));
    for (std::size_t i = 0; i < 16; ++i)
        v.viewProjFloats[i] = (float) v.viewProj[i];
    v.cover = cover;
    v.frustum = frustumPlanes (v.viewProj, cover, band);

    v.fogLevel = { 0.06 + 0.02 * s, 0.40 - 0.02 * s, 0.44 - 0.03 * s };
    v.fogDeep = { 0.02, 0.07, 0.16 };
    v.fogUp = { 0.46, 0.84, 0.8 };
    v.sunGlow = { 0.65, 0.55, 0.35 };
    v.shaftColour = { 0.55, 0.85, 0.8 };
    v.fogK = 1.0 / 26.0;

    const auto& b = v.basis;
    v.lampPos0 = combine (0.55, b.up, -1.3, b.right, 1.06, b.forward);
    v.lampPos1 = combine (0.55, b.up, 1.3, b.right, 1.06, b.forward);
    v.lampDir = normalise (combine (1.0, b.forward, -0.45, b.up, 0.0, b.right));

    v.off0 = fracs (v.cellX, v.cellZ, 420.0);
    v.off1 = fracs (v.cellX, v.cellZ, 96.0);
    v.off2 = fracs (v.cellX, v.cellZ, 27.0);
    v.cauOff1 = fracs (v.cellX, v.cellZ, 2.1);
    v.cauOff2 = fracs (v.cellX, v.cellZ, 1.44);
    v.cauOffW = fracs (v.cellX, v.cellZ, 19.0);

    const auto& l = lightVectors();
    const double a = l.shaftA[0] * v.cellX + l.shaftA[2] * v.cellZ;
    const double c = l.shaftB[0] * v.cellX + l.shaftB[2] * v.cellZ;
    v.shaftOff1 = { frac (a / 16.0), frac (c / 16.0) };
    v.shaftOff2 = { frac (a / 6.5), frac (c / 6.5) };
    // Uses the full position, unlike the offsets above, so it moves within a cell too; d = 90
    // gives 0.5 and 0.75.
    const double d = (l.shaftA[0] * v.posX + l.shaftA[2] * v.posZ) + 0.4 * (l.shaftB[0] * v.posX + l.shaftB[2] * v.posZ);
    v.rayDrift = frac (d / 60.0);
    v.rayDrift2 = frac (d / 120.0);

    v.hitT = { std::min (10000.0, world.kickAge), world.kickStrength };
    // 290 m at thinBlend 0, 165 at 0.5 and 40 at 1.
    v.thinDistance = (1.0 - thinBlend) * 250.0 + 40.0;
    return v;
}
} // namespace vantrellamp::underwater
