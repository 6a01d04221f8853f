#include "tests/underwater/scene/GlDrawing.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <functional>
#include <string>
#include <vector>

// Frames of the scene with its floor and the objects on it, drawn by the renderer itself on a
// context of the test's own: first frames against pictures a person has looked at, and the
// floor's drawing choices that must not change a pixel.

using namespace vantrellamp::underwater;
using namespace juce::gl;

namespace
{
using GlHost = qdtest::SceneGlHost;

struct Frame
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // bottom row first
};

struct FrameOptions
{
    int gear = 1;
    int width = 836, height = 470;
    float scale = 1.0f;
    const ShaderBundle* bundle = nullptr; // the embedded one unless set
    bool multiDraw = true;                // as the context offers it, else one draw per range
};

// A fresh drive posed at its start, panel off, built (from the bundle asked for) and drawn once
// at a scale, on the host's context.
Frame firstFrame (GlHost& host, const FrameOptions& options)
{
    Frame frame;
    host.onGlThread ([&] {
        UnderwaterDrive drive ({});
        drive.setPanelOn (false);
        drive.poseAtStart (options.gear, false);
        drive.world.ensureBuilt();
        const bool built = options.bundle != nullptr ? drive.gl.buildPrograms (*options.bundle) : drive.buildGl();
        if (! built)
        {
            ADD_FAILURE() << drive.glError();
            return;
        }
        drive.gl.multiDraw = drive.gl.multiDraw && options.multiDraw;
        drive.render (options.width, options.height, options.scale, 0, 0, 0);
        if (! drive.readPixels (frame.rgba, frame.width, frame.height))
            ADD_FAILURE() << "no frame to read";
        drive.releaseGl();
    });
    return frame;
}

juce::Image imageOf (const Frame& f)
{
    juce::Image image (juce::Image::RGB, f.width, f.height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
        {
            const auto* p = &f.rgba[((std::size_t) (f.height - 1 - y) * (std::size_t) f.width + (std::size_t) x) * 4];
            data.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
        }
    return image;
}

// How far two pictures of one size lie apart: the mean absolute difference of the colour
// channels (0..255) and the share of pixels with some channel off by more than 16.
struct Difference
{
    double mean = 0.0, farShare = 0.0;
};

Difference differenceOf (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    long far = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            const int d[] { std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                            std::abs (p.getBlue() - q.getBlue()) };
            sum += d[0] + d[1] + d[2];
            far += (d[0] > 16 || d[1] > 16 || d[2] > 16) ? 1 : 0;
        }
    const double pixels = (double) a.getWidth() * a.getHeight();
    return { sum / (3.0 * pixels), (double) far / pixels };
}

juce::File goldenFolder() { return juce::File (QD_SCENE_GOLDENS); }

// The embedded shaders with one file's text edited.
struct EditedBundle
{
    EditedBundle (const std::string& path, const std::string& from, const std::string& to)
    {
        const auto [bytes, length] = findShaderFile (path);
        std::string text (bytes, length);
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace (at, from.size(), to);
        files.add (path, text);
    }

    qdtest::TestBundle files;
};
} // namespace

// A fresh drive's first frame as the editor's stills take it.
Frame stillFrame (int gear)
{
    UnderwaterDrive drive ({});
    auto first = qdtest::renderFirstFrame (drive, 836, 470, gear, false);
    EXPECT_TRUE (first.built) << first.error;
    EXPECT_TRUE (first.read);
    return { first.width, first.height, std::move (first.rgba) };
}

TEST (FloorFrames, FirstFramesOfEachGearMatchThePicturesLookedAt)
{
    SKIP_OFF_LINUX();
    for (int gear = 1; gear <= 3; ++gear)
    {
        const auto frame = stillFrame (gear);
        ASSERT_EQ (frame.width, 836);
        ASSERT_EQ (frame.height, 470);
        const auto picture = imageOf (frame);
        const auto name = "first-frame-gear-" + juce::String (gear);
        qdtest::keepShot (picture, name);

        const auto golden = juce::ImageFileFormat::loadFrom (goldenFolder().getChildFile (name + ".png"));
        EXPECT_TRUE (golden.isValid()) << name << ".png is missing from " << goldenFolder().getFullPathName();
        if (! golden.isValid())
            continue;
        ASSERT_EQ (golden.getBounds(), picture.getBounds());
        // Loose enough for another Mesa release's rounding, tight enough for any change of look.
        const auto d = differenceOf (picture, golden);
        EXPECT_LT (d.mean, 2.0) << name;
        EXPECT_LT (d.farShare, 0.005) << name;
    }
}

TEST (FloorFrames, TwoFreshDrivesOnTwoContextsDrawTheSamePixels)
{
    SKIP_OFF_LINUX();
    const auto a = stillFrame (2), b = stillFrame (2);
    ASSERT_FALSE (a.rgba.empty());
    EXPECT_TRUE (a.rgba == b.rgba);
}

TEST (FloorFrames, OneDrawPerRangeGivesTheSamePixelsAsOneMultiDraw)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    bool offered = false;
    host.onGlThread ([&] { offered = glMultiDrawElements != nullptr; });
    EXPECT_TRUE (offered) << "Mesa offers the multi-draw, so both ways are compared";
    // At full size (few fine ranges) and fully thinned (fine and coarse runs, many ranges).
    for (const float scale : { 1.0f, 0.5f })
    {
        const auto multi = firstFrame (host, { 1, 836, 470, scale, nullptr, true });
        const auto single = firstFrame (host, { 1, 836, 470, scale, nullptr, false });
        ASSERT_FALSE (multi.rgba.empty());
        EXPECT_TRUE (multi.rgba == single.rgba) << "scale " << scale;
        qdtest::keepShot (imageOf (multi), "first-frame-at-scale-" + juce::String (scale, 2));
    }
}

TEST (FloorFrames, AtFullDetailTheFloorsMorphMovesNoVertex)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    // The floor's vertex stage without its morph: every vertex stays where the lattice put it.
    const EditedBundle still ("underwater/floor.vert", "vec2 g = aGrid - mod (aGrid, 2.0) * k;", "vec2 g = aGrid + 0.0 * k;");
    const auto morphed = firstFrame (host, { 1 });
    const auto unmorphed = firstFrame (host, { 1, 836, 470, 1.0f, &still.files.bundle });
    ASSERT_FALSE (morphed.rgba.empty());
    EXPECT_TRUE (morphed.rgba == unmorphed.rgba);

    // Thinned, the morph does move the far floor: the comparison can see it.
    const auto thinMorphed = firstFrame (host, { 1, 836, 470, 0.5f });
    const auto thinUnmorphed = firstFrame (host, { 1, 836, 470, 0.5f, &still.files.bundle });
    EXPECT_FALSE (thinMorphed.rgba == thinUnmorphed.rgba);
}
