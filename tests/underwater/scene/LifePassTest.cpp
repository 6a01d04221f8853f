#include "face/ArtFiles.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/TestArt.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace vantrellamp;
using namespace vantrellamp::underwater;
using namespace juce::gl;

// The life of the water in whole frames of the scene driver on Mesa's software GL: the jellies,
// the visitor and the particles over the factory art of the build's faces folder and over the
// tests' art, which has no atlas, no sea and no sprites text.

#if JUCE_LINUX
 #define SKIP_OFF_LINUX()
#else
 #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
#endif

namespace
{
constexpr int frameWidth = 836, frameHeight = 470;
constexpr double step = 1.0 / 60.0;

// A frame's pixels as the output frame buffer holds them: RGBA, rows bottom first.
struct Frame
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator== (const Frame&) const = default;

    // The summed brightness (R + G + B) over a rectangle, y counted from the top.
    double brightness (int x0, int y0, int x1, int y1) const
    {
        double sum = 0.0;
        for (int y = std::max (0, y0); y < std::min (height, y1); ++y)
            for (int x = std::max (0, x0); x < std::min (width, x1); ++x)
            {
                const auto* p = &rgba[((std::size_t) (height - 1 - y) * (std::size_t) width + (std::size_t) x) * 4];
                sum += (double) p[0] + p[1] + p[2];
            }
        return sum;
    }

    juce::Image image() const
    {
        juce::Image picture (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* p = &rgba[((std::size_t) (height - 1 - y) * (std::size_t) width + (std::size_t) x) * 4];
                picture.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
            }
        return picture;
    }
};

// The scene driver over an art folder, built on the host's context.
struct Scene
{
    Scene (qdtest::SceneGlHost& h, const juce::File& art) : host (h), variable (artFolderVariable, art.getFullPathName().toStdString())
    {
        drive = std::make_unique<UnderwaterDrive> (loadScenePictures (face::shippedFiles (productCode, artFolderVariable, {})));
        host.onGlThread ([this] { built = drive->buildGl(); });
    }

    ~Scene()
    {
        host.onGlThread ([this] { drive->releaseGl(); });
    }

    // Frames of dt seconds each, as the windscreen drives them; the last one read back.
    Frame run (int frames, double dt, float scale = 1.0f)
    {
        Frame f;
        host.onGlThread ([&] {
            for (int i = 0; i < frames; ++i)
            {
                drive->advance (dt);
                drive->render (frameWidth, frameHeight, scale, host.framebuffer(), 0, 0);
            }
            EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
            drive->readPixels (f.rgba, f.width, f.height);
        });
        return f;
    }

    // The same frame again: the world is not stepped and the jellies do not move.
    Frame again (float scale = 1.0f)
    {
        Frame f;
        host.onGlThread ([&] {
            drive->world.lastDt = 0.0;
            drive->render (frameWidth, frameHeight, scale, host.framebuffer(), 0, 0);
            EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
            drive->readPixels (f.rgba, f.width, f.height);
        });
        return f;
    }

    // The jelly instances of the last frame, as the instance buffer holds them.
    std::vector<float> jellyInstances()
    {
        std::vector<float> values;
        host.onGlThread ([&] {
            values.resize ((std::size_t) drive->gl.jellyInstanceCount * UnderwaterGl::jellyFloats);
            glBindBuffer (GL_ARRAY_BUFFER, drive->gl.jellyInstanceBuffer);
            glGetBufferSubData (GL_ARRAY_BUFFER, 0, (GLsizeiptr) (values.size() * sizeof (float)), values.data());
            glBindBuffer (GL_ARRAY_BUFFER, 0);
        });
        return values;
    }

    // Where a camera-cell-relative point lands in the frame, y from the top; false behind the eye.
    bool project (const Vec3& p, int& x, int& y) const
    {
        const auto& m = drive->gl.frame.viewProj;
        const double cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const double cy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const double cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        if (cw <= 0.0)
            return false;
        x = (int) std::lround ((cx / cw * 0.5 + 0.5) * frameWidth);
        y = (int) std::lround ((0.5 - cy / cw * 0.5) * frameHeight);
        return true;
    }

    qdtest::SceneGlHost& host;
    qdtest::ScopedVariable variable;
    std::unique_ptr<UnderwaterDrive> drive;
    bool built = false;
};

juce::File factoryArt() { return juce::File (QD_FACES_FOLDER); }

bool factoryArtThere() { return factoryArt().getChildFile ("atlas.webp").existsAsFile(); }
// The factory art on a context of the test's own; skipped where either is missing.
class LifeOverFactoryArt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_OFF_LINUX();
        if (! factoryArtThere())
            GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;
        context = std::make_unique<qdtest::SceneGlHost>();
        ASSERT_TRUE (context->started());
    }

    std::unique_ptr<qdtest::SceneGlHost> context;
};
} // namespace

TEST (LifePass, OverTheTestsArtNoVisitorOrLampIsDrawnAndNothingFails)
{
    SKIP_OFF_LINUX();
    qdtest::SceneGlHost host;
    ASSERT_TRUE (host.started());
    qdtest::TestFolder folder { "life-art" };
    const juce::File art (folder.string());
    ASSERT_TRUE (qdtest::writeTestArt (art));
    Scene scene (host, art);
    ASSERT_TRUE (scene.built) << scene.drive->glError();
    EXPECT_EQ (scene.drive->gl.atlasTexture, 0u);

    scene.drive->poseAtStart (1, false);
    const auto before = scene.run (3, step);
    // The visitor is out and right in front, but there is no atlas to show it.
    auto& w = scene.drive->world;
    w.visitorOn = true;
    w.visitorFade = 1.0;
    w.visitorX = w.posX + 12.0 * std::sin (w.yaw);
    w.visitorZ = w.posZ - 12.0 * std::cos (w.yaw);
    w.visitorY = w.eyeY;
    EXPECT_FALSE (scene.drive->gl.visitorShown());
    const auto out = scene.again();
    w.visitorOn = false;
    EXPECT_EQ (out, scene.again()) << "the visitor changed nothing";
    EXPECT_EQ (out.width, frameWidth);
    EXPECT_GT (scene.drive->gl.jellyInstanceCount, 0) << "the jellies are there all the same";
    qdtest::keepShot (before.image(), "life-tests-art");
}

TEST_F (LifeOverFactoryArt, WhenFullyThinnedTheOddJelliesAreGoneFromTheInstances)
{
    auto& host = *context;
    // Two fresh drivers in the same pose; the second draws at rung 2 from its first frame on,
    // which jumps straight to the thinned scene.
    Scene scene (host, factoryArt()), thin (host, factoryArt());
    ASSERT_TRUE (scene.built) << scene.drive->glError();
    ASSERT_TRUE (thin.built) << thin.drive->glError();
    scene.drive->poseAtStart (2, false);
    thin.drive->poseAtStart (2, false);
    scene.run (2, step);
    thin.run (2, step, 0.5f);
    EXPECT_EQ (scene.drive->gl.thinBlend, 0.0);
    EXPECT_EQ (thin.drive->gl.thinBlend, 1.0);

    const auto full = scene.jellyInstances();
    const auto count = (std::size_t) scene.drive->gl.jellyInstanceCount;
    ASSERT_GT (count, 4u);
    const auto thinned = thin.jellyInstances();
    const auto kept = (std::size_t) thin.drive->gl.jellyInstanceCount;
    EXPECT_LT (kept, count);
    EXPECT_GT (kept, 0u);
    // Every kept instance is one of the full set, fully opaque, and one of an even index.
    std::vector<Vec3> evens;
    for (const auto& j : scene.drive->world.jellies)
        if ((j.index & 1) == 0)
            evens.push_back (j.rel);
    for (std::size_t k = 0; k < kept; ++k)
    {
        const float* r = &thinned[k * UnderwaterGl::jellyFloats];
        EXPECT_EQ (r[11], 1.0f) << "opacity";
        bool inFull = false;
        for (std::size_t m = 0; m < count && ! inFull; ++m)
            inFull = std::equal (r, r + UnderwaterGl::jellyFloats, &full[m * UnderwaterGl::jellyFloats]);
        EXPECT_TRUE (inFull) << k;
        const auto& f = scene.drive->gl.frame;
        const bool even = std::any_of (evens.begin(), evens.end(), [&] (const Vec3& rel) {
            return (float) (f.fracX + rel[0]) == r[0] && (float) (f.eyeY + rel[1]) == r[1] && (float) (f.fracZ + rel[2]) == r[2];
        });
        EXPECT_TRUE (even) << k;
    }
}

namespace
{
// The frame's jelly instance that looks largest: its place and its radius in pixels.
struct Bright
{
    int x = 0, y = 0, radius = 0;
    double dist = 0.0;
};

Bright largestJelly (Scene& scene)
{
    const auto instances = scene.jellyInstances();
    const auto& f = scene.drive->gl.frame;
    Bright best;
    double bestSize = 0.0;
    for (std::size_t k = 0; k * UnderwaterGl::jellyFloats < instances.size(); ++k)
    {
        const float* r = &instances[k * UnderwaterGl::jellyFloats];
        const Vec3 p { r[0], r[1], r[2] };
        const double dist = std::hypot (p[0] - f.fracX, p[1] - f.eyeY, p[2] - f.fracZ);
        int x = 0, y = 0;
        if (! scene.project (p, x, y) || x < 0 || y < 0 || x >= frameWidth || y >= frameHeight)
            continue;
        const double size = (double) r[3] / std::max (dist, 0.5);
        if (size > bestSize)
        {
            bestSize = size;
            best = { x, y, std::max (6, (int) (size * frameWidth / (2.0 * f.tanX) * 1.5)), dist };
        }
    }
    return best;
}
} // namespace

TEST_F (LifeOverFactoryArt, AKickLightsTheJelliesAndAfterHalfAMinuteOfSilenceTheyAreAsBefore)
{
    auto& host = *context;
    Scene scene (host, factoryArt());
    ASSERT_TRUE (scene.built) << scene.drive->glError();
    scene.drive->setPanelOn (false);
    // Parked, the curious jellies come to the glass.
    scene.drive->poseAtStart (1, false);
    scene.drive->setParked (true);
    scene.run (24, 0.5);
    auto& w = scene.drive->world;
    ASSERT_GT (w.parkedK, 0.9);

    w.kickAge = 10000.0;
    w.kickStrength = 0.0;
    const auto silent = scene.again();
    const auto jelly = largestJelly (scene);
    ASSERT_GT (jelly.radius, 0) << "a jelly in view";
    const int x0 = jelly.x - jelly.radius, y0 = jelly.y - jelly.radius, x1 = jelly.x + jelly.radius, y1 = jelly.y + jelly.radius;

    // The flash has just reached it.
    w.kick (1.0);
    w.kickAge = 0.05 + jelly.dist / 150.0;
    const auto kicked = scene.again();
    EXPECT_GT (kicked.brightness (x0, y0, x1, y1), silent.brightness (x0, y0, x1, y1));

    w.kickAge = 30.0;
    const auto after = scene.again();
    EXPECT_EQ (after.brightness (x0, y0, x1, y1), silent.brightness (x0, y0, x1, y1));
    EXPECT_EQ (after, silent) << "a silent scene looks the same whatever the last kick's strength";

    qdtest::keepShot (silent.image(), "life-parked-silent");
    qdtest::keepShot (kicked.image(), "life-parked-kicked");
}

TEST_F (LifeOverFactoryArt, TheVisitorSwimsPastWithItsLamps)
{
    auto& host = *context;
    Scene scene (host, factoryArt());
    ASSERT_TRUE (scene.built) << scene.drive->glError();
    EXPECT_NE (scene.drive->gl.atlasTexture, 0u);
    scene.drive->setPanelOn (false);
    scene.drive->poseAtStart (1, false);
    scene.run (2, step);

    // Out, 14 m ahead at the eye's height, crossing the view from left to right.
    auto& w = scene.drive->world;
    const double fx = std::sin (w.yaw), fz = -std::cos (w.yaw);
    w.visitorOn = false;
    const auto empty = scene.again();
    w.visitorOn = true;
    w.visitorFade = 1.0;
    w.visitorX = w.posX + 14.0 * fx;
    w.visitorZ = w.posZ + 14.0 * fz;
    w.visitorY = w.eyeY - 0.5;
    w.visitorDirX = -fz;
    w.visitorDirZ = fx;
    ASSERT_TRUE (scene.drive->gl.visitorShown());
    const auto out = scene.again();
    int x = 0, y = 0;
    const auto& f = scene.drive->gl.frame;
    ASSERT_TRUE (scene.project ({ f.fracX + 14.0 * fx, w.visitorY, f.fracZ + 14.0 * fz }, x, y));
    // The sprite is 5.3 m wide: about a third of the view's width at 14 m.
    const int half = (int) (frameWidth * 5.33 / (2.0 * 14.0 * f.tanX) / 2.0);
    int changed = 0, outside = 0;
    for (int py = 0; py < frameHeight; ++py)
        for (int px = 0; px < frameWidth; ++px)
        {
            const std::size_t i = ((std::size_t) (frameHeight - 1 - py) * frameWidth + (std::size_t) px) * 4;
            const bool differs = ! std::equal (&out.rgba[i], &out.rgba[i] + 3, &empty.rgba[i]);
            if (! differs)
                continue;
            ++changed;
            // The lamps' beams reach 5.5 m from the hull; nothing is drawn farther out.
            if (std::abs (px - x) > half * 3 || std::abs (py - y) > half * 3)
                ++outside;
        }
    EXPECT_GT (changed, half * half / 2) << "the visitor covers a good part of its quad";
    EXPECT_EQ (outside, 0);
    qdtest::keepShot (out.image(), "life-visitor");

    // Gone again, or faded out, the frame is the empty one.
    w.visitorFade = 0.003;
    EXPECT_FALSE (scene.drive->gl.visitorShown());
    EXPECT_EQ (scene.again(), empty);
}

TEST (LifePass, TwoFreshDriversGiveTheSameFirstFrameInEveryGear)
{
    SKIP_OFF_LINUX();
    if (! factoryArtThere())
        GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;
    const qdtest::ScopedVariable variable { artFolderVariable, factoryArt().getFullPathName().toStdString() };
    for (int gear = 1; gear <= 3; ++gear)
    {
        UnderwaterDrive first (loadScenePictures (face::shippedFiles (productCode, artFolderVariable, {})));
        UnderwaterDrive second (loadScenePictures (face::shippedFiles (productCode, artFolderVariable, {})));
        const auto a = qdtest::renderFirstFrame (first, frameWidth, frameHeight, gear, false);
        const auto b = qdtest::renderFirstFrame (second, frameWidth, frameHeight, gear, false);
        ASSERT_TRUE (a.built && a.read) << a.error;
        ASSERT_TRUE (b.built && b.read) << b.error;
        EXPECT_EQ (a.rgba, b.rgba) << "gear " << gear;
        qdtest::keepShot (Frame { a.width, a.height, a.rgba }.image(), "life-first-frame-gear-" + juce::String (gear));
    }
}
