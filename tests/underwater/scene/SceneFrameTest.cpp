// The scene's frame on Mesa's software GL over the factory art of the build's faces folder: the
// build, all or nothing; the panel laid over the view at full and at reduced scale; the pixels
// under the dashboard's solid parts and over bare glass; and release and rebuild.

#include "tests/harness/TestFolder.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "face/ArtFiles.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

using namespace vantrellamp;
using namespace vantrellamp::underwater;
using namespace juce::gl;

namespace
{
#if JUCE_LINUX
 // GTEST_SKIP returns from the function it stands in, so this has to be a macro used straight in
 // the test's body; in a helper function it would leave only the helper.
 #define SKIP_OFF_LINUX()
#else
 #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
#endif

// pixelAt and picturePixel are worked out from this size, so they fit only frames that
// FactoryScene renders, not the 320 by 180 first frame at the end.
constexpr int viewWidth = 1024, viewHeight = 576;

// The factory art's drive on a context of its own, and a clock the test moves.
struct FactoryScene
{
    // The members are set up before this body runs, so the art folder variable already names the
    // faces folder when the pictures are loaded. With either picture missing the drive stays null,
    // which FACTORY_SCENE turns into a skip.
    FactoryScene()
    {
        if (! faces.getChildFile ("dashboard.webp").existsAsFile() || ! faces.getChildFile ("sea.webp").existsAsFile())
            return;
        drive = std::make_unique<UnderwaterDrive> (
            loadScenePictures (face::shippedFiles (underwater::productCode, underwater::artFolderVariable, {})));
        // The lambda holds this fixture's address, so a scene must stay where it was made. Time
        // stands still between frames unless frame() moves it.
        drive->gl.clockMs = [this] { return nowMs; };
        drive->poseAtStart (1, false);
    }

    ~FactoryScene()
    {
        // GL objects are released on the thread that owns the context, while the drive and the
        // host both still exist. Without a context there is no such thread to run on, so the
        // release is left out.
        if (drive != nullptr && host.created.load())
            host.onGlThread ([this] { drive->releaseGl(); });
    }

    bool ready() { return drive != nullptr && host.started(); }

    bool build()
    {
        bool built = false;
        // The call waits for the work to end, so the result can be written through a reference to
        // a local.
        host.onGlThread ([&] { built = drive->buildGl(); });
        return built;
    }

    // One frame at that scale after dt milliseconds, read back from the output.
    std::vector<std::uint8_t> frame (float scale, double dtMs = 16.0)
    {
        // The clock moves before the render. A step of 0 draws again at the same moment, which is
        // what lets two frames be compared pixel by pixel.
        nowMs += dtMs;
        std::vector<std::uint8_t> rgba;
        host.onGlThread ([&] {
            drive->render (viewWidth, viewHeight, scale, host.framebuffer(), 0, 0);
            int w = 0, h = 0;
            // When the read fails, readWidth and readHeight keep the values of the frame before,
            // or 0 if there was none.
            if (drive->readPixels (rgba, w, h))
            {
                readWidth = w;
                readHeight = h;
            }
        });
        return rgba;
    }

    // The order of these members matters: the variable takes its value from faces, and the drive
    // comes after the host so that it is destroyed before the context goes.
    const juce::File faces { QD_FACES_FOLDER };
    const qdtest::ScopedVariable art { underwater::artFolderVariable, faces.getFullPathName().toStdString() };
    qdtest::SceneGlHost host { viewWidth, viewHeight };
    std::unique_ptr<UnderwaterDrive> drive;
    double nowMs = 1000.0;
    int readWidth = 0, readHeight = 0;
};

// Plain statements without a block of their own, so the scene lives to the end of the test and a
// skip or failed assertion leaves the test itself. Missing art only skips; a context that does not
// start or a build that fails is a failure. The null check has to come before build() and
// glError(), which use the drive.
#define FACTORY_SCENE(scene)                                                                                   \
    SKIP_OFF_LINUX();                                                                                          \
    FactoryScene scene;                                                                                        \
    if (scene.drive == nullptr)                                                                                \
        GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;                             \
    ASSERT_TRUE (scene.ready()) << "a GL context of the virtual display";                                   \
    ASSERT_TRUE (scene.build()) << scene.drive->glError()

// The output pixel (x, y from the top left) of a frame read bottom row first.
const std::uint8_t* pixelAt (const std::vector<std::uint8_t>& rgba, int x, int y)
{
    // The rows are flipped: y = 0 lies in row 575, at byte 575 * 1024 * 4 = 2355200, and y = 575
    // lies in row 0.
    return rgba.data() + ((std::size_t) (viewHeight - 1 - y) * viewWidth + (std::size_t) x) * 4;
}

// The picture pixel under the centre of an output pixel.
std::pair<int, int> picturePixel (const UnderwaterGl::Picture& p, int x, int y)
{
    // The half moves the lookup to the pixel's centre. In a picture 2048 wide, x = 2 gives 2.5 /
    // 1024 * 2048 = 5.
    return { std::min (p.width - 1, (int) ((x + 0.5) / viewWidth * p.width)),
             std::min (p.height - 1, (int) ((y + 0.5) / viewHeight * p.height)) };
}
} // namespace

TEST (SceneFrame, TheFactoryArtBuildsEverythingAndTheGlFrameDrawsThePanel)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    for (const auto program : gl.programs)
        EXPECT_NE (program, 0u);
    for (const auto texture : { gl.heightTexture, gl.detailTexture, gl.causticTexture, gl.dashboardTexture, gl.seaTexture,
                                gl.atlasTexture, gl.maskTexture })
        EXPECT_NE (texture, 0u);
    EXPECT_GT (gl.coverVertexCount, 0) << "the factory dashboard has solid blocks";
    EXPECT_TRUE (scene.drive->drawsPanel());
    // drawsPanel() follows the switch at once, without a frame in between; the panel is put back
    // on afterwards.
    scene.drive->setPanelOn (false);
    EXPECT_FALSE (scene.drive->drawsPanel());
    scene.drive->setPanelOn (true);

    // Instance buffers hold every window full and the jellies' 1920 floats.
    GLint cellBytes = 0, jellyBytes = 0, usage = 0;
    // Buffer queries need the context current, so they run on the GL thread, and the numbers are
    // checked back on the test's thread. The usage is read while the cell buffer is bound, so it
    // speaks for that buffer alone.
    scene.host.onGlThread ([&] {
        glBindBuffer (GL_ARRAY_BUFFER, gl.cellInstanceBuffer);
        glGetBufferParameteriv (GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &cellBytes);
        glGetBufferParameteriv (GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        glBindBuffer (GL_ARRAY_BUFFER, gl.jellyInstanceBuffer);
        glGetBufferParameteriv (GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &jellyBytes);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    });
    // The sizes are in bytes: 15716 * 8 = 125728 for the cells and 1920 floats of 4 bytes = 7680
    // for the jellies.
    EXPECT_EQ (cellBytes, 15716 * 8);
    EXPECT_EQ (jellyBytes, 1920 * 4);
    EXPECT_EQ (usage, (GLint) GL_DYNAMIC_DRAW);
}

TEST (SceneFrame, AtFullScaleThePostPassWritesTheOutputAndThePanelBlendsOverIt)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    const auto rgba = scene.frame (1.0f);
    // At scale 1 the post pass needs no target between: it writes the output's own frame buffer,
    // and the panel program runs after it.
    EXPECT_EQ (gl.lastDraw.postTarget, gl.outputFbo);
    EXPECT_EQ (gl.postFbo, 0u) << "no post target is made at full size";
    EXPECT_EQ (gl.lastDraw.panelProgram, gl.programs[UnderwaterGl::panelSlot]);
    EXPECT_EQ (scene.readWidth, viewWidth);
    EXPECT_EQ (scene.readHeight, viewHeight);
    EXPECT_EQ (rgba.size(), (std::size_t) viewWidth * viewHeight * 4);
    EXPECT_EQ (gl.sceneWidth, viewWidth);
    EXPECT_EQ (gl.sceneHeight, viewHeight);
}

TEST (SceneFrame, AtReducedScaleThePanelIsLaidOverTheViewAndGoesFlatAfterTheBlend)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    scene.frame (1.0f); // the first frame jumps the blends to full size's
    EXPECT_EQ (gl.flatBlend, 0.0);
    scene.frame (0.9f);
    // Only 16 ms after the change the blend is still under way, so the panel is drawn by the
    // ordinary over program and not yet by the flat one.
    EXPECT_EQ (gl.rung, 1);
    EXPECT_NE (gl.postFbo, 0u);
    EXPECT_EQ (gl.lastDraw.postTarget, gl.postFbo);
    // The scaled sides are rounded to the nearest pixel: 1024 * 0.9 = 921.6 gives 922 and 576 *
    // 0.9 = 518.4 gives 518.
    EXPECT_EQ (gl.sceneWidth, 922);
    EXPECT_EQ (gl.sceneHeight, 518);
    EXPECT_EQ (gl.lastDraw.panelProgram, gl.programs[UnderwaterGl::panelOverSlot]);
    // A single step of 1500 ms carries the blend to exactly 1, and from there the flat program
    // takes over.
    scene.frame (0.9f, 1500.0);
    EXPECT_EQ (gl.flatBlend, 1.0);
    EXPECT_EQ (gl.lastDraw.panelProgram, gl.programs[UnderwaterGl::flatPanelOverSlot]);

    // With the panel off the reduced view reaches the output by a blit.
    scene.drive->setPanelOn (false);
    scene.frame (0.9f);
    EXPECT_TRUE (gl.lastDraw.viewBlitted);
    // A program of 0 records that no panel was drawn in this frame.
    EXPECT_EQ (gl.lastDraw.panelProgram, 0u);
}

TEST (SceneFrame, CoveredCellsShowTheShimmeringDashboardAndBareGlassShowsTheWater)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    const auto dashboard = gl.pictures.dashboard();
    const auto sea = gl.pictures.sea();
    ASSERT_FALSE (sea.pixels.empty());
    // Both frames are drawn with a step of 0, so the water is at the same moment in each. If the
    // clock moved between them, the comparison over bare glass would also measure the water's
    // motion.
    const auto withPanel = scene.frame (1.0f, 0.0);
    scene.drive->setPanelOn (false);
    const auto viewAlone = scene.frame (1.0f, 0.0);
    ASSERT_EQ (withPanel.size(), viewAlone.size());

    const auto& mask = gl.panelMask;
    // The gain falls as cruiseA grows: 1 at cruiseA = 0 and 0.65 at cruiseA = 1. It is read from
    // the world the frames were drawn with, so the expected range follows the pose.
    const double gain = 1.0 - 0.35 * scene.drive->world.cruiseA;
    int covered = 0, bare = 0;
    // Every seventh pixel from 2 on gives 82 rows of 146, 11972 samples in all.
    for (int y = 2; y < viewHeight - 2; y += 7)
        for (int x = 2; x < viewWidth - 2; x += 7)
        {
            const auto [px, py] = picturePixel (dashboard, x, y);
            // The mask is stored row by row in cells of mask.cell picture pixels a side, so
            // whole-number division finds the cell. Samples in cells that are neither covered nor
            // bare glass are passed over.
            const auto cell = mask.cells[(std::size_t) (py / mask.cell) * (std::size_t) mask.columns + (std::size_t) (px / mask.cell)];
            const auto* out = pixelAt (withPanel, x, y);
            if (cell == PanelMask::covered)
            {
                ++covered;
                // The dashboard plus the sea's shimmer, k in 0.9..1.18 times the gain, over the
                // texels a linear lookup may reach.
                for (int c = 0; c < 3; ++c)
                {
                    // The range starts inside out, low at the top and high at the bottom, so the
                    // first texel sets both ends.
                    double low = 1.0, high = 0.0;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                        {
                            // At the picture's border the edge texel is repeated, so the
                            // neighbourhood of 5 by 5 never reads outside the pixels.
                            const int sx = std::clamp (px + dx, 0, dashboard.width - 1), sy = std::clamp (py + dy, 0, dashboard.height - 1);
                            const auto i = ((std::size_t) sy * (std::size_t) dashboard.width + (std::size_t) sx) * 4 + (std::size_t) c;
                            // The sea picture may be smaller: the same place in it.
                            const int qx = std::min (sea.width - 1, sx * sea.width / dashboard.width);
                            const int qy = std::min (sea.height - 1, sy * sea.height / dashboard.height);
                            const auto j = ((std::size_t) qy * (std::size_t) sea.width + (std::size_t) qx) * 4 + (std::size_t) c;
                            const double d = dashboard.pixels[i] / 255.0, s = sea.pixels[j] / 255.0;
                            // The sea's light s is taken out once and put back k * gain times.
                            // With d = 0.5, s = 0.4 and gain 1, the low end is 0.5 - 0.1 * 0.4 =
                            // 0.46 and the high end 0.5 + 0.18 * 0.4 = 0.572.
                            low = std::min (low, std::clamp (d + (0.9 * gain - 1.0) * s, 0.0, 1.0));
                            high = std::max (high, std::clamp (d + (1.18 * gain - 1.0) * s, 0.0, 1.0));
                        }
                    // Two steps of 255 on either side leave room for rounding in the shaders and
                    // in the 8-bit output.
                    ASSERT_GE (out[c] / 255.0, low - 2.0 / 255.0) << x << ", " << y << " channel " << c;
                    ASSERT_LE (out[c] / 255.0, high + 2.0 / 255.0) << x << ", " << y << " channel " << c;
                }
            }
            else if (cell == PanelMask::bareGlass)
            {
                ++bare;
                const auto* alone = pixelAt (viewAlone, x, y);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR (out[c], alone[c], 1) << "bare glass shows the water alone: " << x << ", " << y;
            }
        }
    // Without these counts a mask that marked hardly any cells would let the loop pass while
    // checking next to nothing.
    EXPECT_GT (covered, 500);
    EXPECT_GT (bare, 2000);

    // The water is blue-green, not the clear colour.
    const auto* middle = pixelAt (viewAlone, viewWidth / 2, viewHeight / 3);
    EXPECT_GT (middle[1] + middle[2], 60);
    EXPECT_GT (middle[2], middle[0]);
}

TEST (SceneFrame, ReleaseAndRebuildRestoreTheSamePictureTexturesAndTheFrame)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    // glGetTexImage is given no size and writes the whole of level 0, so width and height have to
    // be the texture's own. A pack alignment of 1 keeps the rows free of padding, as the vector's
    // size assumes.
    const auto textureBytes = [&] (unsigned texture, int width, int height) {
        std::vector<std::uint8_t> bytes ((std::size_t) width * (std::size_t) height * 4);
        scene.host.onGlThread ([&] {
            glBindTexture (GL_TEXTURE_2D, texture);
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glGetTexImage (GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
            glBindTexture (GL_TEXTURE_2D, 0);
        });
        return bytes;
    };
    const auto dashboard = gl.pictures.dashboard();
    const auto before = textureBytes (gl.dashboardTexture, dashboard.width, dashboard.height);
    // Kept to show that the rebuild works out the same band again, since the release sets it back
    // to -1.
    const auto band = gl.panelBand;
    const auto frameBefore = scene.frame (1.0f, 0.0);

    scene.host.onGlThread ([&] { scene.drive->releaseGl(); });
    for (const auto program : gl.programs)
        EXPECT_EQ (program, 0u);
    EXPECT_EQ (gl.dashboardTexture, 0u);
    EXPECT_EQ (gl.outputFbo, 0u);
    EXPECT_EQ (gl.panelBand, -1.0);
    EXPECT_FALSE (scene.drive->drawsPanel());

    ASSERT_TRUE (scene.build());
    EXPECT_EQ (textureBytes (gl.dashboardTexture, dashboard.width, dashboard.height), before);
    EXPECT_EQ (gl.panelBand, band);
    // The clock has not moved and the release left the world alone, so the frames must agree byte
    // for byte, not just nearly.
    EXPECT_EQ (scene.frame (1.0f, 0.0), frameBefore) << "the same world draws the same frame";
}

TEST (SceneFrame, ABrokenProgramLeavesNothingBuiltAndSaysWhy)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    // The particle program, the seventh, with a vertex stage that does not compile.
    ShaderBundle broken = embeddedShaders();
    // The bundle's entry is made from this string's data pointer and size, so the string stays
    // alive until the build has run.
    const std::string text = "void main() { this is not GLSL }\n";
    for (auto& file : broken.files)
        if (file.path == "underwater/particle.vert")
            file = { file.path, file.name, text.data(), text.size() };
    // Starts as true, so that the check below fails if the work never sets it.
    bool built = true;
    // FACTORY_SCENE has already built everything, so the zeros checked below show that a failed
    // build also takes down what stood before it.
    scene.host.onGlThread ([&] { built = gl.buildPrograms (broken); });
    EXPECT_FALSE (built);
    // rfind with position 0 tests for a prefix; the rest of the message is left open, as the
    // compiler's log differs between drivers. The three escaped bytes are a dash in UTF-8.
    EXPECT_EQ (gl.error.rfind ("the particle shader did not build \xe2\x80\x94 vertex: ", 0), 0u) << gl.error;
    for (const auto program : gl.programs)
        EXPECT_EQ (program, 0u);
    for (const auto name : { gl.heightTexture, gl.dashboardTexture, gl.maskTexture, gl.zeroBuffer, gl.cellInstanceBuffer,
                             gl.queries[0] })
        EXPECT_EQ (name, 0u);
    scene.frame (1.0f);
    EXPECT_EQ (gl.outputFbo, 0u) << "a frame after a failed build draws nothing";
}

TEST (SceneFrame, ASceneSideBelowTwoAndAHalfPixelsStillGetsTwo)
{
    FACTORY_SCENE (scene);
    auto& gl = scene.drive->gl;
    // Calls the renderer directly, past the drive. Half of 3 is 1.5, and each scene side comes out
    // at 2 while the output keeps its 3.
    scene.host.onGlThread ([&] { gl.renderFrame (3, 3, 0.5f, scene.host.framebuffer(), 0, 0); });
    EXPECT_EQ (gl.sceneWidth, 2);
    EXPECT_EQ (gl.sceneHeight, 2);
    EXPECT_EQ (gl.outputWidth, 3);
}

TEST (SceneFrame, TheFirstFrameOrderGivesTheViewWithoutThePanel)
{
    // No FactoryScene here: renderFirstFrame makes a host of its own, and also builds and releases
    // the drive.
    SKIP_OFF_LINUX();
    const juce::File faces { QD_FACES_FOLDER };
    if (! faces.getChildFile ("sea.webp").existsAsFile())
        GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;
    const qdtest::ScopedVariable art { underwater::artFolderVariable, faces.getFullPathName().toStdString() };
    UnderwaterDrive drive (loadScenePictures (face::shippedFiles (underwater::productCode, underwater::artFolderVariable, {})));
    // Gear 1, not fast; the option and the two flags keep their defaults.
    const auto first = qdtest::renderFirstFrame (drive, 320, 180, 1, false);
    ASSERT_TRUE (first.built) << first.error;
    ASSERT_TRUE (first.read);
    EXPECT_EQ (first.width, 320);
    EXPECT_EQ (first.height, 180);
    EXPECT_EQ (drive.gl.programs[0], 0u) << "released at the end";
    // The bottom rows, under the dashboard's solid band, show the view, not the panel: the frame
    // without its panel is water from top to bottom.
    const auto* bottom = first.rgba.data() + (std::size_t) (160 * 4);
    EXPECT_GT (bottom[2], bottom[0]);
}
