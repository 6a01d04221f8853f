// The product's scene driver without GL: kicks from the bass, the start pose, the glass under
// the dashboard (made-up pictures, the tests' art and the factory art), the lamp atlas it hands
// its renderer, and the failing build that sends the windscreen to its fallback.
#include "face/ArtFiles.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/TestArt.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/UnderwaterPlaces.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrellamp;
using underwater::UnderwaterDrive;
using underwater::UnderwaterGl;

namespace
{
// With every source empty the driver has no dashboard to sample, so tests that are not about the
// glass start here.
UnderwaterGl::Pictures noPictures() { return {}; }

// A picture of width x height whose alpha is alphaAt (x, y).
template <typename Alpha>
UnderwaterGl::Picture pictureOf (int width, int height, Alpha alphaAt)
{
    // Every byte starts as 90 and only the fourth of each pixel is overwritten, so a mask that
    // read a colour channel would show 90s.
    UnderwaterGl::Picture p { width, height, std::vector<std::uint8_t> ((std::size_t) width * (std::size_t) height * 4, 90) };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[((std::size_t) y * (std::size_t) width + (std::size_t) x) * 4 + 3] = alphaAt (x, y);
    return p;
}

UnderwaterGl::Pictures withDashboard (UnderwaterGl::Picture picture)
{
    UnderwaterGl::Pictures pictures;
    // The picture is captured by value, so the source can be called any number of times and
    // outlives the argument.
    pictures.dashboard = [picture] { return picture; };
    return pictures;
}

// -20 dBFS: level (−20 + 50) / 38.
constexpr float peakOfTenth = 0.1f;
constexpr double frame = 1.0 / 60.0;
} // namespace

TEST (UnderwaterDrive, ASharpRiseOfTheBassKicksAtMostOnceEvery140Ms)
{
    UnderwaterDrive drive (noPictures());
    drive.setListening (true);

    // Silence counts as -120 dBFS: nothing rises, the level stays 0.
    drive.hear (0.0f, 1.0f);
    // This frame also moves the drive clock to one frame, which the kick below is stamped with.
    drive.advance (frame);
    EXPECT_EQ (drive.smoothLevel, 0.0);
    EXPECT_EQ (drive.world.kickStrength, 0.0);

    drive.hear (peakOfTenth, 1.0f);
    drive.hear (-0.05f, 1.0f); // the largest absolute level counts
    // NaN must not replace the peak already heard, or the level of the whole frame would be lost.
    drive.hear (std::nanf (""), 1.0f);
    // The level goes from 0 to 30/38 = 0.789, a rise well over 0.28, and 1.6 x 0.789 = 1.26 is cut
    // to 1.
    drive.advance (frame);
    EXPECT_EQ (drive.world.kickStrength, 1.0) << "1.6 x 0.789, clamped";
    // The kick carries the clock as it was before this frame's step was added: one frame, not two.
    EXPECT_EQ (drive.lastKickAt, frame);
    const double level = (double) ((20.0f * std::log10 (peakOfTenth) + 50.0f) / 38.0f);
    // The smoothing has a time constant of 0.06 s, so one frame covers 1 - exp(-0.278) = 0.243 of
    // the way, to about 0.19.
    EXPECT_NEAR (drive.smoothLevel, (1.0 - std::exp (-frame / 0.06)) * level, 1e-12);
    EXPECT_EQ (drive.heard, 0.0f) << "heard is forgotten every frame";
    const double kickAge = drive.world.kickAge;

    // A frame later the level still rises by more than 0.28, but too soon after the first.
    drive.hear (peakOfTenth, 1.0f);
    // The rise is still 0.789 - 0.19 = 0.6, but only 16.7 ms have gone by of the 140 ms between
    // kicks. The age growing shows that the first kick was not restarted.
    drive.advance (frame);
    EXPECT_EQ (drive.lastKickAt, frame);
    EXPECT_GT (drive.world.kickAge, kickAge);

    // A step of 0 keeps the smoothed level.
    const double smooth = drive.smoothLevel;
    drive.hear (1.0f, 1.0f);
    // With no time the smoothing factor is 1 - exp(0) = 0, so even a full-scale peak leaves the
    // level alone.
    drive.advance (0.0);
    EXPECT_EQ (drive.smoothLevel, smooth);
    // Three frames had a length; the one of 0 adds nothing.
    EXPECT_EQ (drive.driveClock, 3 * frame);

    // Turning listening off ends the glow in the same frame and forgets the level.
    drive.setListening (false);
    // 10000 s is the age of a kick long over, at which the flash leaves the light unchanged.
    EXPECT_EQ (drive.world.kickAge, 10000.0);
    EXPECT_EQ (drive.world.kickStrength, 0.0);
    EXPECT_EQ (drive.smoothLevel, 0.0);
    drive.hear (1.0f, 1.0f);
    EXPECT_EQ (drive.heard, 0.0f) << "nothing is heard while not listening";
    drive.advance (frame);
    EXPECT_EQ (drive.driveClock, 4 * frame) << "the clock runs while not listening";
}

TEST (UnderwaterDrive, KicksNeedARiseOfMoreThan028AndAreAtLeast03Strong)
{
    struct Case
    {
        float peak;
        double strength; // 0: no kick
    };
    // Levels: 10^((38 l - 50) / 20).
    const auto peakOf = [] (double l) { return (float) std::pow (10.0, (38.0 * l - 50.0) / 20.0); };
    // Each case gets a new driver with a level of 0, so the rise is the level itself: 0.27 is too
    // small, 0.3 gives 1.6 x 0.3 = 0.48 and 0.5 gives 0.8.
    const Case cases[] = {
        { peakOf (0.27), 0.0 },
        { peakOf (0.3), 0.48 },
        { peakOf (0.5), 0.8 },
        { 0.00316f, 0.0 },   // -50 dBFS: level 0
        { 1.0f, 1.0 },        // 0 dBFS: level 1
    };
    for (const auto& c : cases)
    {
        UnderwaterDrive drive (noPictures());
        drive.setListening (true);
        drive.hear (c.peak, 0.0f);
        // The drive clock is still 0 here, and a new driver has no earlier kick that could hold
        // this one back.
        drive.advance (frame);
        EXPECT_NEAR (drive.world.kickStrength, c.strength, 1e-5) << c.peak;
    }
    // A rise from a level already heard for a while does not kick.
    UnderwaterDrive drive (noPictures());
    drive.setListening (true);
    // One second is many times the 0.06 s constant, so the smoothed level ends up very close to
    // 0.5.
    for (int i = 0; i < 60; ++i)
    {
        drive.hear (peakOf (0.5), 0.0f);
        drive.advance (frame);
    }
    // The first of those frames did kick, so the strength is cleared by hand; a rise of 0.75 - 0.5
    // = 0.25 must then leave it at 0.
    drive.world.kickStrength = 0.0;
    drive.hear (peakOf (0.75), 0.0f);
    drive.advance (frame);
    EXPECT_EQ (drive.world.kickStrength, 0.0);
}

TEST (UnderwaterDrive, TheStartPoseBuildsSnapsAndSettles)
{
    UnderwaterDrive drive (noPictures());
    drive.setParked (false);
    // The world is not built yet; the pose builds it, so no other call has to come first.
    drive.poseAtStart (2, true);
    EXPECT_TRUE (drive.world.built);
    EXPECT_EQ (drive.world.gear, 2);
    EXPECT_EQ (drive.speed(), 3.6f) << "the speed snapped to the gear's";
    EXPECT_NE (drive.world.eyeY, 0.0) << "settled at clock 0";
    EXPECT_EQ (drive.world.tilt, underwater::UnderwaterWorld::defaultTilt);

    // A gear change at the start snaps again; the same gear leaves the speed.
    drive.poseAtStart (7, false);
    // A gear above the last is taken as the last, 3.
    EXPECT_EQ (drive.world.gear, 3);
    EXPECT_EQ (drive.speed(), 7.2f);
    // A speed that belongs to no gear shows whether the pose overwrote it.
    drive.world.speed = 5.0;
    drive.poseAtStart (3, false);
    EXPECT_EQ (drive.world.speed, 5.0);

    // After travel the pose keeps the eye where it is.
    drive.advance (0.02);
    const double eye = drive.world.eyeY;
    drive.world.eyeY = eye + 1.0;
    drive.poseAtStart (3, false);
    EXPECT_EQ (drive.world.eyeY, eye + 1.0);
}

TEST (UnderwaterDrive, AResetRebuildsTheSameWorldAtAPlaceKeepingGearAndParking)
{
    UnderwaterDrive drive (noPictures());
    drive.setGear (3);
    drive.setParked (true);
    drive.advance (0.02);
    // A copy taken before the reset: the rebuilt world must produce the same heights, value for
    // value.
    const auto height = drive.world.heightTex;
    drive.setListening (true);
    drive.reset (10.0, 20.0, 1.0);
    EXPECT_TRUE (drive.world.built);
    EXPECT_EQ (drive.world.gear, 3);
    EXPECT_TRUE (drive.world.parked);
    EXPECT_EQ (drive.world.posX, 10.0);
    EXPECT_EQ (drive.world.posZ, 20.0);
    EXPECT_EQ (drive.world.yaw, 1.0);
    EXPECT_EQ (drive.world.clock, 0.0);
    EXPECT_EQ (drive.world.heightTex, height);
    EXPECT_TRUE (drive.listening);
    // The world's clock starts again at 0 but the driver's own runs on, as it also times the gap
    // between kicks.
    EXPECT_EQ (drive.driveClock, 0.02);
}

TEST (UnderwaterDrive, ItsConstantsAndItsControls)
{
    UnderwaterDrive drive (noPictures());
    EXPECT_STREQ (drive.name(), "Rodeduvuvu");
    EXPECT_EQ (drive.gearCount(), 3);
    EXPECT_EQ (drive.speedLag(), 0.45);
    EXPECT_EQ (drive.terrainKind(), 4);
    EXPECT_EQ (drive.footCount(), 0);
    EXPECT_EQ (drive.gearSpeed (1), 1.6f);
    EXPECT_EQ (drive.gearSpeed (2), 3.6f);
    // A gear past the last has the last gear's speed.
    EXPECT_EQ (drive.gearSpeed (9), 7.2f);
    const struct
    {
        int asked, drawn;
    } repeats[] = { { 0, 1 }, { -5, 1 }, { 1, 1 }, { 7, 7 }, { 16, 16 }, { 100, 16 } };
    // The repeat is held to 1..16, whatever is asked.
    for (const auto& r : repeats)
    {
        drive.setRepeat (r.asked);
        EXPECT_EQ (drive.gl.sceneRepeat, r.drawn) << r.asked;
    }
    drive.setGear (0);
    EXPECT_EQ (drive.world.gear, 1);
    // NaN steers straight ahead, and other values are held to -1..1, so -4 becomes -1.
    drive.setSteer (std::nanf (""));
    EXPECT_EQ (drive.world.steer, 0.0);
    drive.setSteer (-4.0f);
    EXPECT_EQ (drive.world.steer, -1.0);
    EXPECT_EQ (drive.gl.horizontalTangent, 18.0 / 13.0);
    EXPECT_EQ (drive.gl.viewShear, -0.2339);
}

TEST (UnderwaterDrive, ItsBuildFailsHonestlyAndLeavesNothingToReadOrDraw)
{
    UnderwaterDrive drive (noPictures());
    // No context is current on this thread, so the build stops with an error, but only after the
    // world has been built.
    EXPECT_FALSE (drive.buildGl());
    EXPECT_TRUE (drive.world.built) << "the world is built before the programs";
    EXPECT_EQ (drive.glError(), "no GL context was current to build it in") << "built on a thread with no context";
    drive.setPanelOn (true);
    // Rendering after a failed build draws nothing: no panel, no GPU time and a scene width of 0.
    drive.render (640, 360, 1.0f, 0, 0, 0);
    EXPECT_FALSE (drive.drawsPanel());
    EXPECT_LT (drive.gpuMs(), 0.0f);
    EXPECT_EQ (drive.sceneWidth(), 0);
    std::vector<std::uint8_t> rgba { 1, 2, 3 };
    int w = 7, h = 7;
    // A failed read leaves the caller's buffer as it was, here still three bytes long.
    EXPECT_FALSE (drive.readPixels (rgba, w, h));
    EXPECT_EQ (rgba.size(), 3u);
    drive.releaseGl();
    // Releasing twice, or after a build that failed, has to work, and a later build may still be
    // tried.
    drive.releaseGl();
    EXPECT_FALSE (drive.buildGl());
}

TEST (UnderwaterDrive, TheGlassIsWhereTheDashboardsSampledAlphaIsBelowHalf)
{
    // 10 x 6 pixels sampled at x 0, 4, 8 and y 0, 4: a grid of 3 x 2. The alpha rises with x and
    // y, so each sample tells which pixel was read.
    const auto picture = pictureOf (10, 6, [] (int x, int y) { return (std::uint8_t) (x * 12 + y * 20); });
    UnderwaterDrive drive (withDashboard (picture));
    // The mask takes every fourth pixel starting at 0 and rounds up: 10 / 4 gives 3 columns and 6
    // / 4 gives 2 rows.
    ASSERT_EQ (drive.hitMask.columns, 3);
    ASSERT_EQ (drive.hitMask.rows, 2);
    // Row by row: at y 0 the alphas are 0, 48 and 96, and at y 4 they are 80, 128 and 176.
    const std::vector<std::uint8_t> sampled { 0, 48, 96, 80, 128, 176 };
    EXPECT_EQ (drive.hitMask.cells, sampled);

    struct Case
    {
        float x, y;
        bool glass;
    };
    // Positions are parts of the picture's width and height: x 0.7 is column 2 because 0.7 x 3 =
    // 2.1, and y 0.6 is row 1 because 0.6 x 2 = 1.2. Anything outside is held to the nearest cell.
    // Glass is an alpha below 128.
    const Case cases[] = {
        { 0.0f, 0.0f, true },          // 0
        { 0.5f, 0.2f, true },          // column 1: 48
        { 0.7f, 0.2f, true },          // column 2: 96
        { 0.5f, 0.6f, false },         // row 1, column 1: 128 is not below half
        { 0.9f, 0.6f, false },         // 176
        { 1.0f, 1.0f, false },         // the last cell
        { -3.0f, 0.6f, true },         // column 0: 80
        { std::nanf (""), 0.6f, true }, // column 0
        { 0.5f, 7.0f, false },         // the last row
        { 0.34f, -1.0f, true },        // row 0
    };
    for (const auto& c : cases)
        EXPECT_EQ (drive.isGlassAt (c.x, c.y), c.glass) << c.x << ", " << c.y;
}

TEST (UnderwaterDrive, WithoutAUsableDashboardEverythingIsGlass)
{
    // A 4 x 4 picture needs 64 bytes and this one has 63, so it must be turned down before it is
    // sampled.
    UnderwaterGl::Picture wrongSize { 4, 4, std::vector<std::uint8_t> (63, 255) };
    for (auto pictures : { noPictures(), withDashboard ({}), withDashboard (wrongSize) })
    {
        // The loop variable is already a copy of the list's element, so it can be moved from.
        UnderwaterDrive drive (std::move (pictures));
        EXPECT_TRUE (drive.hitMask.cells.empty());
        for (const float x : { 0.0f, 0.5f, 1.0f })
            EXPECT_TRUE (drive.isGlassAt (x, 0.9f));
    }
}

TEST (UnderwaterDrive, TheDashboardIsDecodedOnceAndTheSpritesTextBecomesTheLampAtlas)
{
    int calls = 0;
    UnderwaterGl::Pictures pictures;
    pictures.dashboard = [&calls] {
        ++calls;
        return pictureOf (8, 8, [] (int, int) { return (std::uint8_t) 255; });
    };
    pictures.sea = [] { return UnderwaterGl::Picture {}; };
    pictures.spritesText = "# cells 512 x 288 px, 96 px per metre; atlas 4 x 4\ncell\nlamp a 1 2 3 4 0.5\n";
    UnderwaterDrive drive (std::move (pictures));
    // The constructor decodes the dashboard for its mask; the source itself is kept, so the
    // renderer can ask for the picture again.
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (drive.gl.pictures.dashboard);
    EXPECT_TRUE (drive.gl.pictures.sea);
    EXPECT_FALSE (drive.gl.pictures.atlas);
    // The lamps come from the text alone: the header gives the scale, "cell" opens a cell and
    // "lamp" adds to it, all without an atlas picture.
    EXPECT_EQ (drive.gl.lampAtlas.pxPerMetre, 96.0);
    ASSERT_EQ (drive.gl.lampAtlas.cells.size(), 1u);
    EXPECT_EQ (drive.gl.lampAtlas.cells[0].size(), 1u);
    EXPECT_FALSE (drive.isGlassAt (0.5f, 0.5f));
}

namespace
{
struct Art
{
    juce::File folder;
    // Initialised from folder, which must therefore stay declared above it. It points the art
    // folder's variable at this folder before drive() looks for the files.
    qdtest::ScopedVariable variable { underwater::artFolderVariable, folder.getFullPathName().toStdString() };

    std::unique_ptr<UnderwaterDrive> drive() const
    {
        return std::make_unique<UnderwaterDrive> (
            underwater::loadScenePictures (face::shippedFiles (underwater::productCode, underwater::artFolderVariable, {})));
    }
};
} // namespace

TEST (UnderwaterDrive, TheTestsArtIsGlassAboveItsPanelBand)
{
    qdtest::TestFolder folder { "drive-art" };
    const juce::File art (folder.string());
    ASSERT_TRUE (qdtest::writeTestArt (art));
    const Art scoped { art };
    const auto drive = scoped.drive();
    EXPECT_FALSE (drive->gl.pictures.sea) << "the tests' art has no sea";
    EXPECT_TRUE (drive->gl.lampAtlas.cells.empty());
    // The band as a part of the height. The 0.02 on either side is about 19 of the 941 units,
    // enough to keep the samples clear of the edge itself.
    const float band = qdtest::testGlassBottom / 941.0f;
    for (const float x : { 0.01f, 0.3f, 0.5f, 0.99f })
    {
        EXPECT_TRUE (drive->isGlassAt (x, 0.02f)) << x;
        EXPECT_TRUE (drive->isGlassAt (x, band - 0.02f)) << x;
        EXPECT_FALSE (drive->isGlassAt (x, band + 0.02f)) << x;
        EXPECT_FALSE (drive->isGlassAt (x, 0.99f)) << x;
    }
}

TEST (UnderwaterDrive, TheFactoryDashboardIsGlassInTheMiddleAndUnderNoControl)
{
    const juce::File faces { QD_FACES_FOLDER };
    if (! faces.getChildFile ("dashboard.webp").existsAsFile())
        GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;
    const Art scoped { faces };
    const auto drive = scoped.drive();
    // One sample every four pixels: 836 columns, and 471 rows because 1882 does not divide by 4
    // and the last partial step still gets a row.
    ASSERT_EQ (drive->hitMask.columns, 3344 / 4);
    ASSERT_EQ (drive->hitMask.rows, (1882 + 3) / 4);
    EXPECT_TRUE (drive->isGlassAt (0.5f, 0.4f));
    for (const auto& box : underwater::underwaterBoxes())
    {
        // The boxes are laid out on a face of 1672 x 941, half the dashboard's pixel size, so
        // their centres are divided by that to get parts of the picture.
        const auto centre = box.box.getCentre();
        EXPECT_FALSE (drive->isGlassAt (centre.x / 1672.0f, centre.y / 941.0f)) << box.name;
    }

    // The factory atlas: 16 cells, each lamp inside its cell.
    const auto& atlas = drive->gl.lampAtlas;
    EXPECT_EQ (atlas.columns, 4);
    EXPECT_EQ (atlas.rows, 4);
    EXPECT_EQ (atlas.cellWidth, 512.0);
    EXPECT_EQ (atlas.cellHeight, 288.0);
    EXPECT_EQ (atlas.pxPerMetre, 96.0);
    ASSERT_EQ (atlas.cells.size(), 16u);
    for (const auto& cell : atlas.cells)
        for (const auto& lamp : cell)
        {
            // Lamp positions are pixels within their own cell, not within the whole atlas, so the
            // limits are one cell's width and height.
            EXPECT_GE (lamp.x, 0.0);
            EXPECT_LE (lamp.x, atlas.cellWidth);
            EXPECT_GE (lamp.y, 0.0);
            EXPECT_LE (lamp.y, atlas.cellHeight);
            EXPECT_TRUE (std::isfinite (lamp.dx) && std::isfinite (lamp.dy));
            EXPECT_GE (lamp.strength, 0.0);
            EXPECT_LE (lamp.strength, 1.0);
        }

    // The sources decode the factory pictures at their sizes.
    const auto sea = drive->gl.pictures.sea();
    EXPECT_EQ (sea.width, 1672);
    EXPECT_EQ (sea.height, 941);
    const auto atlasPicture = drive->gl.pictures.atlas();
    // The picture must match the grid its text describes, 2048 x 1152, or the lamps would not lie
    // on their sprites.
    EXPECT_EQ (atlasPicture.width, 4 * 512);
    EXPECT_EQ (atlasPicture.height, 4 * 288);
}
