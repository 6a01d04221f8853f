/*
 * Checks the kick's flash as the shaders compute it against the same formula on the CPU. A list of
 * cases, each an age, a strength and a step, is drawn on the host's GL thread as one-row float
 * pictures, and the red channel comes back as one row of factors per case. The tests then compare
 * those rows with kickFlash, with the moment the flash should arrive, and with the age the world
 * hands over after a long silence. A failed build leaves no rows, so the row count is asserted
 * before anything is indexed.
 */
#include "tests/underwater/scene/GlDrawing.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/scene/GlPrograms.h"
#include "underwater/scene/KickFlash.h"
#include "underwater/scene/SceneView.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vantrellamp::underwater;
using namespace juce::gl;

namespace
{
// Each pixel of a row the kick's flash at its own distance: pixel x at x times uStep metres.
const char* const flashFrag = "#define HTEX(uv) texture (uHeight, (uv))\n"
                              "#include \"underwater/common.glsl\"\n"
                              "#include \"underwater/light.glsl\"\n"
                              "uniform float uStep;\n"
                              "out vec4 outValue;\n"
                              "void main()\n"
                              "{\n"
                              "    float dist = floor (gl_FragCoord.x) * uStep;\n"
                              "    outValue = vec4 (hitK (dist), dist, 0.0, 1.0);\n"
                              "}\n";

constexpr int width = 64;

struct FlashCase
{
    // Age in seconds, then strength, in the order kickFlash takes them.
    std::array<float, 2> hitT;
    float step; // metres a pixel
};

// The flash of every pixel of the row, for each case, drawn by the shaders' own hitK.
std::vector<std::vector<float>> shaderFlashes (qdtest::SceneGlHost& host, const std::vector<FlashCase>& cases)
{
    qdtest::TestBundle files;
    files.add ("underwater/full.vert", qdtest::fullViewVertex).add ("underwater/flash.frag", flashFrag);
    std::vector<std::vector<float>> rows;
    host.onGlThread ([&] {
        GLuint program = 0;
        // A failed ASSERT returns from this lambda only, not from the test, so the caller then
        // sees an empty result.
        std::string error;
        ASSERT_TRUE (buildProgram (program, error, "underwater/full.vert", "underwater/flash.frag", "flash", {}, files.bundle))
            << error;
        for (const auto& c : cases)
        {
            const auto values = qdtest::drawFloatPicture (program, width, 1, [&] {
                // glUniform acts on the program in use, so these are set inside the draw's
                // callback and not before it.
                glUniform2f (glGetUniformLocation (program, "uHitT"), c.hitT[0], c.hitT[1]);
                glUniform1f (glGetUniformLocation (program, "uStep"), c.step);
            });
            std::vector<float> row;
            // Four floats a pixel with hitK in the first: pixel 30 is read at value 120.
            for (int x = 0; x < width; ++x)
                row.push_back (values[(std::size_t) x * 4]);
            rows.push_back (row);
        }
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
        glDeleteProgram (program);
    });
    return rows;
}
} // namespace

TEST (SceneShading, TheShadersKickFlashIsTheWorldsFormula)
{
    SKIP_OFF_LINUX();
    qdtest::SceneGlHost host;
    ASSERT_TRUE (host.started());
    // Long silence, for any strength; then the flash as it runs out over 0..63 m at several
    // ages, and over 0..630 m.
    const std::vector<FlashCase> cases {
        { { 10000.0f, 0.0f }, 1.0f },  { { 10000.0f, 0.4f }, 1.0f }, { { 10000.0f, 1.0f }, 10.0f },
        { { 0.0f, 1.0f }, 1.0f },      { { 0.1f, 1.0f }, 1.0f },     { { 0.2f, 0.7f }, 1.0f },
        { { 0.35f, 1.0f }, 1.0f },     { { 1.5f, 0.25f }, 10.0f },   { { 4.0f, 1.0f }, 10.0f },
    };
    const auto rows = shaderFlashes (host, cases);
    ASSERT_EQ (rows.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        for (int x = 0; x < width; ++x)
        {
            // The product is taken in float, as the shader takes it, and only then widened; a
            // double product could ask kickFlash about a slightly different distance.
            const double dist = (double) ((float) x * cases[k].step);
            const double expected = kickFlash (cases[k].hitT[0], cases[k].hitT[1], dist);
            // Silence must multiply the light by exactly 1, so it is compared without a tolerance;
            // elsewhere the tolerance is relative, so a factor of 3 may be off by 6e-6.
            if (cases[k].hitT[0] == 10000.0f)
                EXPECT_EQ (rows[k][(std::size_t) x], 1.0f) << "silence, strength " << cases[k].hitT[1] << " at " << dist << " m";
            else
                EXPECT_NEAR (rows[k][(std::size_t) x], expected, 2e-6 * expected)
                    << "age " << cases[k].hitT[0] << " strength " << cases[k].hitT[1] << " at " << dist << " m";
        }
}

TEST (SceneShading, TheFlashReaches30MetresAFifthOfASecondAfterTheKick)
{
    SKIP_OFF_LINUX();
    qdtest::SceneGlHost host;
    ASSERT_TRUE (host.started());
    // Pixel 30 stands 30 m away.
    const auto rows = shaderFlashes (host, { { { 0.19f, 1.0f }, 1.0f }, { { 0.21f, 1.0f }, 1.0f } });
    // A front that covers 30 m in 0.2 s stands at 28.5 m after 0.19 s and at 31.5 m after 0.21 s,
    // so pixel 28 is lit in the first row and pixel 30 only in the second.
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0][30], 1.0f) << "not there yet";
    EXPECT_GT (rows[0][28], 1.0f) << "nearer, it has arrived";
    EXPECT_GT (rows[1][30], 3.0f);
}

TEST (SceneShading, AfterALongSilenceTheWorldHandsTheShadersTheAgeThatLeavesEveryLightAlone)
{
    SKIP_OFF_LINUX();
    qdtest::SceneGlHost host;
    ASSERT_TRUE (host.started());
    UnderwaterWorld w;
    w.ensureBuilt();
    w.kick (1.0);
    // 1200 steps of 9 s ask for 10800 s, past the 10000 s at which the age is held.
    for (int i = 0; i < 1200; ++i)
        w.step (9.0);
    const auto hitT = frameValues (w, 836, 470, 18.0 / 13.0, -0.2339, 0.0, false, -1.0).hitT;
    EXPECT_EQ (hitT[0], 10000.0);
    const auto rows = shaderFlashes (host, { { { (float) hitT[0], (float) hitT[1] }, 10.0f } });
    ASSERT_EQ (rows.size(), 1u);
    for (const float k : rows[0])
        EXPECT_EQ (k, 1.0f);
}
