#include "tests/underwater/scene/GlDrawing.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/scene/GlPrograms.h"
#include "underwater/scene/WorldTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <functional>
#include <string>

using namespace vantrellamp::underwater;
using namespace juce::gl;

namespace
{
using GlHost = qdtest::SceneGlHost;
using qdtest::TestBundle;

const char* const fullViewVert = qdtest::fullViewVertex;

// Every library function in use in both stages, so that the driver compiles all of them.
const char* const libraryVert = "#define HTEX(uv) textureLod (uHeight, (uv), 0.0)\n"
                                "#include \"underwater/common.glsl\"\n"
                                "#include \"underwater/light.glsl\"\n"
                                "in vec3 aPos;\n"
                                "out vec3 vCol;\n"
                                "void main()\n"
                                "{\n"
                                "    float h = floorH (aPos.xz);\n"
                                "    vec3 n = normalize (vec3 (0.1, 1.0, 0.2));\n"
                                "    vCol = shadeGround (vec3 (0.5), n, aPos, aPos - uCamRel, 3.0)\n"
                                "         + applyFog (vec3 (h), 10.0, n) * hitK (2.0) + vec3 (shafts (aPos), rays (n), sq (hs (1u, 2u)));\n"
                                "    gl_Position = vec4 (aPos, 1.0);\n"
                                "}\n";
// The jelly library, in the vertex stage it is made for.
const char* const jellyVert = "#define HTEX(uv) textureLod (uHeight, (uv), 0.0)\n"
                              "#include \"underwater/common.glsl\"\n"
                              "#include \"underwater/light.glsl\"\n"
                              "#include \"underwater/jelly.glsl\"\n"
                              "in vec2 aUV;\n"
                              "out vec3 vCol;\n"
                              "void main()\n"
                              "{\n"
                              "    float c = bellContraction (aPhase);\n"
                              "    vec3 local = bellShape (6.28318530718 * aUV.x, aUV.y, c);\n"
                              "    vec3 n = bellFrame (aAxis) * bellNormal (6.28318530718 * aUV.x, aUV.y, c);\n"
                              "    vCol = (aCol + aGlow * aTend) * aAlpha * max (dot (n, uLight), 0.0);\n"
                              "    gl_Position = uViewProj * vec4 (bellToScene (local), 1.0);\n"
                              "}\n";
const char* const libraryFrag = "#define HTEX(uv) texture (uHeight, (uv))\n"
                                "#include \"underwater/common.glsl\"\n"
                                "#include \"underwater/light.glsl\"\n"
                                "in vec3 vCol;\n"
                                "out vec4 outColour;\n"
                                "void main()\n"
                                "{\n"
                                "    vec3 p = vec3 (gl_FragCoord.xy, 1.0);\n"
                                "    outColour = vec4 (vCol * caustic (p.xz) * fogAmount (floorH (p.xy)) + waterColour (p)\n"
                                "                      + lamps (p, p), hcell (uvec2 (3u, 4u), 5u));\n"
                                "}\n";

// The world's hashes of each pixel's cell, salt and series index, into a float target that
// keeps their exact bits (the integer hash in two 16-bit halves).
const char* const hashFrag = "#define HTEX(uv) texture (uHeight, (uv))\n"
                             "#include \"underwater/common.glsl\"\n"
                             "out vec4 outValues;\n"
                             "void main()\n"
                             "{\n"
                             "    uvec2 p = uvec2 (gl_FragCoord.xy);\n"
                             "    uvec2 c = uvec2 (p.x * 67108879u + 5u, p.y * 2654435761u);\n"
                             "    uint salt = (p.x ^ (p.y << 3u)) & 127u;\n"
                             "    uint h = ih (c.x ^ c.y);\n"
                             "    outValues = vec4 (float (h >> 16u), float (h & 0xFFFFu), hcell (c, salt), hs (c.y, c.x));\n"
                             "}\n";

constexpr int grid = 64;
} // namespace

TEST (GlPrograms, TheLibraryFilesCompileAndLinkWithTheFixedAttributeLocations)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    TestBundle files;
    files.add ("underwater/library.vert", libraryVert).add ("underwater/library.frag", libraryFrag);

    host.onGlThread ([&] {
        GLuint program = 99;
        std::string error;
        ASSERT_TRUE (buildProgram (program, error, "underwater/library.vert", "underwater/library.frag", "library", {},
                                   files.bundle))
            << error;
        EXPECT_NE (program, 0u);
        EXPECT_EQ (error, "");
        EXPECT_EQ (glGetAttribLocation (program, "aPos"), 0);
        glDeleteProgram (program);

        files.add ("underwater/jelly.vert", jellyVert);
        ASSERT_TRUE (buildProgram (program, error, "underwater/jelly.vert", "underwater/library.frag", "jelly", {},
                                   files.bundle))
            << error;
        EXPECT_EQ (glGetAttribLocation (program, "aPos"), 0);
        EXPECT_EQ (glGetAttribLocation (program, "aTend"), 11);
        glDeleteProgram (program);

        // A program reading every attribute of the table finds each at its location.
        std::string reads = "vec4 (0.0)", declared;
        for (const auto& attribute : glAttributeNames)
        {
            const bool integer = std::string (attribute.name) == "aCell";
            declared += std::string (integer ? "in ivec2 " : "in vec4 ") + attribute.name + ";\n";
            reads += std::string (" + ") + (integer ? "vec4 (" + std::string (attribute.name) + ", 0.0, 0.0)" : attribute.name);
        }
        files.add ("underwater/attributes.vert", declared + "void main() { gl_Position = " + reads + "; }\n")
            .add ("underwater/plain.frag", "out vec4 o;\nvoid main() { o = vec4 (1.0); }\n");
        ASSERT_TRUE (buildProgram (program, error, "underwater/attributes.vert", "underwater/plain.frag", "attributes",
                                   {}, files.bundle))
            << error;
        for (const auto& attribute : glAttributeNames)
            EXPECT_EQ (glGetAttribLocation (program, attribute.name), (GLint) attribute.location) << attribute.name;
        glDeleteProgram (program);
    });
}

TEST (GlPrograms, AFailedStageNamesTheProgramAndTheStageWithTheDriversLog)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    const std::string broken = "void main() { this is not a shader; }\n";
    const std::string plainFrag = "out vec4 o;\nvoid main() { o = vec4 (1.0); }\n";
    struct Case
    {
        std::string vertex, fragment, expectedStart;
    };
    const Case cases[] {
        { broken, plainFrag, "the floor shader did not build \xe2\x80\x94 vertex: " },
        { fullViewVert, broken, "the floor shader did not build \xe2\x80\x94 fragment: " },
        // An include that cannot be resolved leaves the stage its version line alone, which this
        // driver refuses to compile (another may refuse to link it).
        { fullViewVert, "#include \"underwater/none.glsl\"\n" + plainFrag,
          "the floor shader did not build \xe2\x80\x94 fragment: " },
    };
    for (const auto& c : cases)
    {
        TestBundle files;
        files.add ("underwater/floor.vert", c.vertex).add ("underwater/floor.frag", c.fragment);
        host.onGlThread ([&] {
            GLuint program = 99;
            std::string error;
            EXPECT_FALSE (buildProgram (program, error, sceneProgramRecipes().front(), files.bundle));
            EXPECT_EQ (program, 0u);
            EXPECT_EQ (error.rfind (c.expectedStart, 0), 0u) << error;
            EXPECT_GT (error.size(), c.expectedStart.size()) << "the driver's log is missing";
        });
    }
}

TEST (GlPrograms, TheShadersHashesMatchTheWorldModelsBitForBit)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    TestBundle files;
    files.add ("underwater/full.vert", fullViewVert).add ("underwater/hash.frag", hashFrag);

    std::vector<float> values;
    host.onGlThread ([&] {
        GLuint program = 0;
        std::string error;
        ASSERT_TRUE (buildProgram (program, error, "underwater/full.vert", "underwater/hash.frag", "hash", {}, files.bundle))
            << error;
        values = qdtest::drawFloatPicture (program, grid, grid, [] {});
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
        glDeleteProgram (program);
    });
    ASSERT_EQ (values.size(), (std::size_t) grid * grid * 4);

    int mismatches = 0;
    for (std::uint32_t y = 0; y < (std::uint32_t) grid; ++y)
        for (std::uint32_t x = 0; x < (std::uint32_t) grid; ++x)
        {
            const std::uint32_t cx = x * 67108879u + 5u, cz = y * 2654435761u, salt = (x ^ (y << 3u)) & 127u;
            const auto* texel = &values[((std::size_t) y * grid + x) * 4];
            const std::uint32_t got[] { ((std::uint32_t) texel[0] << 16) | (std::uint32_t) texel[1],
                                        std::bit_cast<std::uint32_t> (texel[2]), std::bit_cast<std::uint32_t> (texel[3]) };
            const std::uint32_t expected[] { ih (cx ^ cz), std::bit_cast<std::uint32_t> (hcell (cx, cz, salt)),
                                             std::bit_cast<std::uint32_t> (hs (cz, cx)) };
            for (int k = 0; k < 3; ++k)
                if (got[k] != expected[k] && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") value " << k << ": " << got[k] << " against " << expected[k];
        }
    EXPECT_EQ (mismatches, 0);
}

TEST (GlPrograms, AllFifteenProgramsBuildFromTheEmbeddedFiles)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    host.onGlThread ([&] {
        ScenePrograms slots {};
        std::string error = "an earlier failure";
        ASSERT_TRUE (buildScenePrograms (slots, error)) << error;
        const auto& recipes = sceneProgramRecipes();
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            EXPECT_TRUE (glIsProgram (slots[i])) << recipes[i].label;
            if (recipes[i].fragmentPath == "underwater/panel.frag")
            {
                // Only the variants that lay the view under the dashboard read it.
                const bool over = recipes[i].label.find ("over the view") != std::string::npos;
                EXPECT_EQ (glGetUniformLocation (slots[i], "uPost") >= 0, over) << recipes[i].label;
            }
        }
        releaseScenePrograms (slots);
        EXPECT_EQ (slots, ScenePrograms {});
    });
}

TEST (GlPrograms, AFailingProgramLeavesNoneOfTheSetAlive)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    TestBundle files;
    for (auto& file : files.bundle.files)
        if (file.path == "underwater/particle.frag")
            file.path = "underwater/particle.frag.missing";
    host.onGlThread ([&] {
        ScenePrograms slots {};
        std::string error;
        EXPECT_FALSE (buildScenePrograms (slots, error, files.bundle));
        EXPECT_EQ (error.rfind ("the particle shader did not build \xe2\x80\x94 ", 0), 0u) << error;
        EXPECT_EQ (slots, ScenePrograms {});
        // Program names are handed out in order: those of the first six are no programs now.
        GLuint probe = glCreateProgram();
        for (GLuint name = 1; name < probe; ++name)
            EXPECT_FALSE (glIsProgram (name)) << name;
        glDeleteProgram (probe);
    });
}
