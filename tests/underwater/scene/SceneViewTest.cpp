// The frame's view and quality as numbers, with no GL: the camera, projection and frustum, the
// quality rung and its blends, and the GPU timer's ring.

#include "underwater/scene/SceneView.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrellamp::underwater;

namespace
{
double dot (const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Where a camera-relative point lands in normalised device coordinates.
std::array<double, 3> project (const Mat4& m, const Vec3& p)
{
    // The matrix is stored by columns: row r of column c is at 4c + r, which puts the translation
    // at 12 to 14. The point's own w is taken as 1, and the divide needs a point that is not in
    // the camera's plane, where clip w is 0.
    std::array<double, 4> clip {};
    for (int r = 0; r < 4; ++r)
        clip[(std::size_t) r] = m[(std::size_t) r] * p[0] + m[(std::size_t) (4 + r)] * p[1] + m[(std::size_t) (8 + r)] * p[2]
                                + m[(std::size_t) (12 + r)];
    return { clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3] };
}

// An offset made of metres along the camera's axes. It is a direction, not a place, so callers add
// the eye to get a world point.
Vec3 along (const CameraBasis& b, double right, double up, double forward)
{
    Vec3 v {};
    for (std::size_t i = 0; i < 3; ++i)
        v[i] = right * b.right[i] + up * b.up[i] + forward * b.forward[i];
    return v;
}
} // namespace

TEST (SceneView, TheLightAndCameraAxesAreOrthonormal)
{
    const auto& l = lightVectors();
    EXPECT_NEAR (dot (l.light, l.light), 1.0, 1e-12);
    EXPECT_NEAR (dot (l.light, l.shaftA), 0.0, 1e-12);
    EXPECT_NEAR (dot (l.light, l.shaftB), 0.0, 1e-12);
    EXPECT_NEAR (dot (l.shaftA, l.shaftB), 0.0, 1e-12);
    EXPECT_GT (l.light[1], 0.0) << "the light comes from above";

    // The first pair is spelled out to give the list its element type, which the bare braces after
    // it take on.
    for (const auto [yaw, pitch] : { std::pair { 0.0, 0.0 }, { 0.35, -0.061 }, { -2.0, 0.4 } })
    {
        // At yaw 0 and pitch 0 forward is (0, 0, -1); pitch shortens the part over the ground by
        // its cosine.
        const auto b = cameraBasis (yaw, pitch);
        EXPECT_NEAR (dot (b.right, b.up), 0.0, 1e-12);
        EXPECT_NEAR (dot (b.right, b.forward), 0.0, 1e-12);
        EXPECT_NEAR (dot (b.up, b.forward), 0.0, 1e-12);
        EXPECT_NEAR (dot (b.forward, b.forward), 1.0, 1e-12);
        // Forward over the ground is (sin yaw, -cos yaw), as the world travels.
        EXPECT_NEAR (b.forward[0], std::sin (yaw) * std::cos (pitch), 1e-12);
        EXPECT_NEAR (b.forward[2], -std::cos (yaw) * std::cos (pitch), 1e-12);
    }
}

TEST (SceneView, TheProjectionPutsTheViewsCentreLineBelowTheMiddleAndSpansTheFieldOfView)
{
    const auto b = cameraBasis (0.35, -0.05);
    const Vec3 eye { 0.25, 3.0, 0.75 };
    // The view is applied first and the projection second. The view matrix takes the eye away
    // again, so the points below are built with the eye added.
    const auto vp = multiply (projection (18.0 / 13.0, -0.2339, 1024, 576), viewMatrix (b, eye));
    const auto at = [&] (double right, double up, double forward) {
        const auto d = along (b, right, up, forward);
        return project (vp, { eye[0] + d[0], eye[1] + d[1], eye[2] + d[2] });
    };
    const auto centre = at (0.0, 0.0, 10.0);
    EXPECT_NEAR (centre[0], 0.0, 1e-9);
    // The shear moves the picture by the same amount at any depth, so straight ahead lands at
    // -0.2339 and not at 0.
    EXPECT_NEAR (centre[1], -0.2339, 1e-9);
    EXPECT_NEAR (at (10.0 * 18.0 / 13.0, 0.0, 10.0)[0], 1.0, 1e-9) << "the horizontal tangent reaches the edge";
    // The vertical tangent is 18/13 x 576/1024 = 0.779. A point 7.79 m up at 10 m would reach 1
    // without the shear and lands at 0.7661 with it.
    EXPECT_NEAR (at (0.0, 10.0 * 18.0 / 13.0 * 576.0 / 1024.0, 10.0)[1], 1.0 - 0.2339, 1e-9);
    EXPECT_NEAR (at (0.0, 0.0, 0.3)[2], -1.0, 1e-6) << "near plane at 0.3 m";
    EXPECT_NEAR (at (0.0, 0.0, 600.0)[2], 1.0, 1e-6) << "far plane at 600 m";
}

TEST (SceneView, TheFrustumKeepsWhatIsInViewAndTheSeventhPlaneCutsBelowThePanelBand)
{
    const auto b = cameraBasis (0.0, 0.0);
    const Vec3 eye { 0.5, 2.0, 0.5 };
    const auto vp = multiply (projection (18.0 / 13.0, -0.2339, 1024, 576), viewMatrix (b, eye));
    const auto point = [&] (double right, double up, double forward) {
        const auto d = along (b, right, up, forward);
        return Vec3 { eye[0] + d[0], eye[1] + d[1], eye[2] + d[2] };
    };
    // The flag decides: with it false the band height of 0.5 adds no plane.
    const auto six = frustumPlanes (vp, false, 0.5);
    EXPECT_EQ (six.count, 6);
    EXPECT_FALSE (six.pointOutside (point (0.0, 0.0, 20.0), 0.0));
    EXPECT_TRUE (six.pointOutside (point (0.0, 0.0, -5.0), 0.0)) << "behind the camera";
    EXPECT_TRUE (six.pointOutside (point (0.0, 0.0, 700.0), 0.0)) << "past the far plane";
    // At 20 m the right edge is 20 x 18/13 = 27.7 m out, so 60 m is well past it.
    EXPECT_TRUE (six.pointOutside (point (60.0, 0.0, 20.0), 0.0)) << "off to the right";
    // 0.2 m ahead is 0.1 m short of the near plane, less than the margin of 0.5.
    EXPECT_FALSE (six.pointOutside (point (0.0, 0.0, 0.2), 0.5)) << "within the margin of the near plane";

    // A band at normalised device y = -0.5: what projects below it is cut, what projects above is kept.
    EXPECT_EQ (frustumPlanes (vp, true, -1.0).count, 6) << "no band, no seventh plane";
    const auto seven = frustumPlanes (vp, true, -0.5);
    ASSERT_EQ (seven.count, 7);
    const double tanY = 18.0 / 13.0 * 576.0 / 1024.0;
    // Height in the picture is up / (forward x tanY) - 0.2339, solved here for up: -0.7 gives a
    // point 7.26 m below the centre line at 20 m, and -0.3 gives one 1.03 m below it.
    const auto below = point (0.0, 20.0 * tanY * (-0.7 + 0.2339), 20.0);
    const auto above = point (0.0, 20.0 * tanY * (-0.3 + 0.2339), 20.0);
    EXPECT_TRUE (seven.pointOutside (below, 0.0));
    EXPECT_FALSE (seven.pointOutside (above, 0.0));
    // -0.7 is still above the view's bottom edge at -1, so only the seventh plane can have cut
    // this point.
    EXPECT_FALSE (six.pointOutside (below, 0.0));
    // A box reaching from below the band to above it stays.
    EXPECT_FALSE (seven.boxOutside ({ below[0] - 0.1, below[1], below[2] - 0.1 }, { above[0] + 0.1, above[1], above[2] + 0.1 }, 0.0));
    // A box goes only when the whole of it is beyond a plane. This one has its top at the height
    // of the cut point, so no corner reaches the band.
    EXPECT_TRUE (seven.boxOutside ({ below[0] - 0.1, below[1] - 1.0, below[2] - 0.1 }, { below[0] + 0.1, below[1], below[2] + 0.1 }, 0.0));
}

TEST (SceneView, TheFramesValuesFollowTheWorld)
{
    UnderwaterWorld world;
    // The quarter and half metres are exact in binary, so the split into whole cell and fraction
    // can be compared with EXPECT_EQ.
    world.posX = 30239.75;
    world.posZ = 12.5;
    world.eyeY = 4.0;
    world.cruiseA = 0.5;
    world.kickAge = 1e9;
    world.kickStrength = 0.7;
    const auto v = frameValues (world, 1024, 576, 18.0 / 13.0, -0.2339, 1.0, false, -1.0);
    EXPECT_EQ (v.cellX, 30239.0);
    EXPECT_EQ (v.fracX, 0.75);
    EXPECT_EQ (v.cellZ, 12.0);
    EXPECT_EQ (v.fracZ, 0.5);
    // 30239 is 71 x 420 + 419, so the offset is 419/420: the whole cell wraps every 420 m and the
    // fraction stays out of it.
    EXPECT_NEAR (v.off0[0], std::fmod (30239.0, 420.0) / 420.0, 1e-12);
    EXPECT_NEAR (v.fogLevel[0], 0.07, 1e-12);
    EXPECT_NEAR (v.fogLevel[2], 0.425, 1e-12);
    EXPECT_EQ (v.hitT[0], 10000.0) << "a kick long ago holds its age at 10000 s";
    EXPECT_EQ (v.hitT[1], 0.7);
    // The sixth argument is the thinning: 1 brings the distance in to 40 m, 0 leaves it at 290 m.
    EXPECT_EQ (v.thinDistance, 40.0);
    EXPECT_EQ (frameValues (world, 1024, 576, 18.0 / 13.0, -0.2339, 0.0, false, -1.0).thinDistance, 290.0);
    // The lamps hang to either side, above and ahead, shining ahead and down.
    const auto& b = v.basis;
    // Lamp positions are relative to the eye, so they are measured along the axes without taking
    // the eye away first.
    EXPECT_NEAR (dot (v.lampPos0, b.right), -1.3, 1e-12);
    EXPECT_NEAR (dot (v.lampPos1, b.right), 1.3, 1e-12);
    EXPECT_NEAR (dot (v.lampPos0, b.up), 0.55, 1e-12);
    EXPECT_NEAR (dot (v.lampPos0, b.forward), 1.06, 1e-12);
    EXPECT_LT (dot (v.lampDir, b.up), 0.0);
}

TEST (SceneQuality, TheRenderScaleChoosesTheRungAndTheSceneSize)
{
    // The scales sit on both sides of each boundary: 0.99 and 0.75 already belong to rung 1, while
    // 0.995 is still rung 0 and 0.74 is rung 2.
    const struct { float scale; int rung; } rungs[] = { { 1.0f, 0 }, { 0.995f, 0 }, { 0.99f, 1 }, { 0.75f, 1 },
                                                        { 0.74f, 2 }, { 0.5f, 2 } };
    for (const auto& c : rungs)
        EXPECT_EQ (UnderwaterGl::rungFor (c.scale), c.rung) << c.scale;

    // Sides round to the nearest whole pixel with halves going up, 2.5 to 3 and 511.5 to 512, and
    // never fall below 2, even for a side of 1.
    const struct { int side; float scale; int scene; } sides[] = { { 1024, 0.75f, 768 }, { 1023, 0.5f, 512 },
                                                                   { 3, 0.5f, 2 }, { 4, 0.6f, 2 }, { 1, 1.0f, 2 },
                                                                   { 5, 0.5f, 3 } };
    for (const auto& c : sides)
        EXPECT_EQ (UnderwaterGl::sceneSide (c.side, c.scale), c.scene) << c.side << " x " << c.scale;
}

TEST (SceneQuality, TheFirstFrameJumpsTheBlendsAndLaterARungChangeTakesASecondAndAHalf)
{
    UnderwaterWorld world;
    UnderwaterGl gl (world);
    // Nothing has been drawn yet, so there is no earlier state to blend from and rung 2 takes both
    // values to 1 at once.
    gl.advanceBlends (2, 1000.0);
    EXPECT_EQ (gl.flatBlend, 1.0);
    EXPECT_EQ (gl.thinBlend, 1.0);
    // 750 ms of the 1500 ms ramp moves each blend by half.
    gl.advanceBlends (0, 1750.0);
    EXPECT_NEAR (gl.flatBlend, 0.5, 1e-12);
    EXPECT_NEAR (gl.thinBlend, 0.5, 1e-12);
    // Rung 1 wants flat at 1 and thin at 0, so from the middle the two part: 375 ms is a quarter,
    // giving 0.75 and 0.25.
    gl.advanceBlends (1, 2125.0);
    EXPECT_NEAR (gl.flatBlend, 0.75, 1e-12) << "back toward reduced";
    EXPECT_NEAR (gl.thinBlend, 0.25, 1e-12) << "still toward unthinned";
    gl.advanceBlends (1, 2000.0);
    EXPECT_NEAR (gl.flatBlend, 0.75, 1e-12) << "a clock that steps back moves nothing";
    // Far more than a full ramp has passed; the blends stop at their ends and do not overshoot.
    gl.advanceBlends (1, 5000.0);
    EXPECT_EQ (gl.flatBlend, 1.0);
    EXPECT_EQ (gl.thinBlend, 0.0);

    gl.releaseGl();
    gl.advanceBlends (0, 5016.0);
    EXPECT_EQ (gl.flatBlend, 0.0) << "after a release the next frame jumps again";
}

TEST (SceneQuality, TheTimerRingFoldsReadyResultsOldestFirstAndBeginsNoFifth)
{
    UnderwaterWorld world;
    UnderwaterGl gl (world);
    // The handles are made up. The ring gets its ready test and its results from the two functions
    // passed in, so it runs without a GL context.
    gl.queries = { 11, 12, 13, 14 };
    std::vector<unsigned> asked;
    const auto never = [&] (unsigned q) { return asked.push_back (q), false; };
    const auto nanos = [] (unsigned q) { return (std::uint64_t) (q - 10) * 1000000u; };

    // The return value is the query to begin this frame; 0 means that none may begin.
    for (unsigned expected : { 11u, 12u, 13u, 14u })
        EXPECT_EQ (gl.collectTimerQueries (never, nanos), expected);
    EXPECT_EQ (gl.queriesInFlight, 4);
    const auto head = gl.queryHead;
    EXPECT_EQ (gl.collectTimerQueries (never, nanos), 0u) << "four in flight and none ready: none begins";
    EXPECT_EQ (gl.queriesInFlight, 4);
    EXPECT_EQ (gl.queryHead, head);
    // A negative time means that no result has come in yet.
    EXPECT_LT (gl.gpuMs, 0.0f);
    EXPECT_EQ (asked.back(), 11u) << "the oldest is the one asked";

    // The two oldest are ready: 1 ms taken as it is, then 2 ms folded in by a tenth.
    const auto firstTwo = [] (unsigned q) { return q == 11 || q == 12; };
    // Query 11 gives 1 ms as it is, then 12 gives 1 + 0.1 x (2 - 1) = 1.1. Query 13 is not ready,
    // which ends the folding, and the freed 11 begins again: 4 - 2 + 1 = 3 in flight.
    EXPECT_EQ (gl.collectTimerQueries (firstTwo, nanos), 11u);
    EXPECT_NEAR (gl.gpuMs, 1.1f, 1e-6f);
    EXPECT_EQ (gl.queriesInFlight, 3);
}
