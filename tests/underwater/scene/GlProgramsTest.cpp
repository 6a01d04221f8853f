/*
 * Builds GLSL programs on a live GL context and judges them by attribute locations, error text,
 * drawn pixels and which program names are still alive. GlHost opens a window, waits for its
 * context, then runs a closure on the GL thread while the test's own thread blocks. TestBundle
 * lays shader text from memory over the embedded files, and buildProgram finds its stages there by
 * path. A test has to see started() succeed before it hands over GL work, and results come back
 * through captured references. The hash test goes one step further: it reads the drawn pixels back
 * and compares them on the CPU.
 */
#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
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
// A core 3.2 context of Mesa's software GL on a component of the virtual display, running the
// test's work on its GL thread.
struct GlHost final : juce::OpenGLRenderer
{
    GlHost()
    {
        // JUCE makes no native context for a component of zero size, so the canvas gets one before
        // it is attached.
        canvas.setSize (64, 64);
        // The renderer, the version and the painting mode must all be set before attachTo; JUCE
        // does not accept them on an attached context.
        context.setRenderer (this);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        // Attaching does not create the context yet: that waits until the canvas is showing in a
        // visible window, which is why the window is shown last and started() has to wait.
        context.attachTo (canvas);
        // The window must not own the canvas, which is a member here and would otherwise be
        // deleted twice.
        window.setContentNonOwned (&canvas, true);
        window.setTopLeftPosition (10, 10);
        window.setVisible (true);
    }

    ~GlHost() override
    {
        // Detaching stops the GL thread while this renderer and the canvas still exist; after it
        // no callback can reach a half-destroyed host.
        context.detach();
        window.clearContentComponent();
    }

    bool started()
    {
        // The context comes up asynchronously, so the result is false if the callback has not set
        // the flag within the limit. Tests assert on it, because work queued without a context
        // would not run.
        const bool up = qdtest::pumpUntil ([this] { return created.load(); }, 10000);
        if (up)
            qdtest::keepGlDriverLoaded();
        return up;
    }

    // The lambda holds work by reference, which is sound because the final true makes the call
    // wait until the work has finished. For the same reason tests may capture their locals by
    // reference.
    void onGlThread (std::function<void()> work) { context.executeOnGLThread ([&work] (juce::OpenGLContext&) { work(); }, true); }

    // Called on the GL thread while started() polls from the test's thread, hence the atomic flag.
    void newOpenGLContextCreated() override { created = true; }
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    // Declared first so that the variable is set before the window and context members exist, and
    // is destroyed after them. Keep it ahead of anything that could load the GL driver.
    const qdtest::ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    qdtest::AsAProgram asAProgram;
    qdtest::TestWindow window;
    juce::Component canvas;
    juce::OpenGLContext context;
    std::atomic<bool> created { false };
};

// The embedded files and the test's own, which replace those of the same path.
struct TestBundle
{
    TestBundle() : bundle (embeddedShaders()) {}

    TestBundle& add (const std::string& path, const std::string& text)
    {
        // The file entry below points into these strings. A deque leaves its elements where they
        // are when it grows at the end, so entries from earlier calls stay valid; a vector would
        // move them.
        paths.push_back (path);
        texts.push_back (text);
        // The short name is what follows the last slash: "underwater/library.vert" gives
        // "library.vert". Without a slash rfind returns npos, npos + 1 wraps to 0, and the whole
        // path is the name.
        const ShaderFile file { paths.back(), std::string_view (paths.back()).substr (paths.back().rfind ('/') + 1),
                                texts.back().data(), texts.back().size() };
        // A file of the bundle at that path is replaced: a test feeds its own stage.
        const auto same = std::find_if (bundle.files.begin(), bundle.files.end(),
                                        [&] (const ShaderFile& f) { return f.path == file.path; });
        // Overwriting in place keeps one entry per path, so a lookup cannot meet the embedded file
        // first. The replaced text of an earlier add stays in the deque, unused.
        if (same != bundle.files.end())
            *same = file;
        else
            bundle.files.push_back (file);
        return *this;
    }

    // These own the text that bundle's entries point to, so they must live as long as the bundle
    // is used. A copy of a TestBundle would still point into the strings of the one it was copied
    // from.
    std::deque<std::string> paths, texts;
    ShaderBundle bundle;
};

// Vertex indices 0, 1 and 2 give corners (0,0), (2,0) and (0,2), so positions (-1,-1), (3,-1) and
// (-1,3): one triangle that contains the whole clip square. With no array enabled, aZero reads
// GL's default attribute value, 0, and moves nothing.
const char* const fullViewVert = "in float aZero;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    vec2 corner = vec2 (float ((gl_VertexID << 1) & 2), float (gl_VertexID & 2));\n"
                                 "    gl_Position = vec4 (corner * 2.0 - 1.0 + aZero, 0.0, 1.0);\n"
                                 "}\n";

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
// Here HTEX samples with texture, while the vertex stages use textureLod with level 0, since a
// vertex stage has no screen derivatives to pick a level from. Each call's result feeds outColour,
// so none of them is dead code.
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

// Side of the square hash target in pixels. Each pixel is one input, so 64 x 64 gives 4096 inputs
// with three hash values apiece, and the salts formed from x and y cover 0 to 127.
constexpr int grid = 64;
} // namespace

// Links three programs in turn, since one shader does not use all the attributes, and asks the
// driver for the locations. An attribute that is undeclared or optimised away reports -1, so each
// shader must really use what is checked.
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
        // A failed ASSERT inside this closure returns from the closure alone; the remaining GL
        // steps are skipped, but the test function itself goes on after onGlThread.
        ASSERT_TRUE (buildProgram (program, error, "underwater/library.vert", "underwater/library.frag", "library", {},
                                   files.bundle))
            << error;
        EXPECT_NE (program, 0u);
        EXPECT_EQ (error, "");
        EXPECT_EQ (glGetAttribLocation (program, "aPos"), 0);
        glDeleteProgram (program);

        // files is captured by reference, so stages can be added between builds; the next
        // buildProgram sees them.
        files.add ("underwater/jelly.vert", jellyVert);
        ASSERT_TRUE (buildProgram (program, error, "underwater/jelly.vert", "underwater/library.frag", "jelly", {},
                                   files.bundle))
            << error;
        // jellyVert's own text does not name aPos, so a location of 0 instead of -1 shows that the
        // included code declares and uses it.
        EXPECT_EQ (glGetAttribLocation (program, "aPos"), 0);
        EXPECT_EQ (glGetAttribLocation (program, "aTend"), 11);
        glDeleteProgram (program);

        // A program reading every attribute of the table finds each at its location.
        std::string reads = "vec4 (0.0)", declared;
        // Writes one declaration and one summand per table entry. An entry named aTend adds "in
        // vec4 aTend;" and " + aTend"; the sum starts from vec4 (0.0) so that each term can begin
        // with a plus. Adding them all into gl_Position keeps the linker from dropping any.
        for (const auto& attribute : glAttributeNames)
        {
            // The integer attribute needs an integer declaration, and its two components are
            // widened to a vec4 because GLSL cannot add an ivec2 to a vec4.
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

// Feeds a bad stage under the floor program's paths and checks the start of the message, as the
// rest is the driver's own wording. The first recipe must be the floor's, with these two paths, or
// the replaced files would not be the ones built.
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
    // One stage is bad in each case and the other is sound, so the stage named in the message can
    // be told apart.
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
        // A new bundle per case, so that no stage of the previous case is left in it.
        TestBundle files;
        files.add ("underwater/floor.vert", c.vertex).add ("underwater/floor.frag", c.fragment);
        host.onGlThread ([&] {
            // Starts nonzero so that a failing build which left the slot untouched would be caught
            // by the check for 0.
            GLuint program = 99;
            std::string error;
            EXPECT_FALSE (buildProgram (program, error, sceneProgramRecipes().front(), files.bundle));
            EXPECT_EQ (program, 0u);
            // Searching backwards from position 0 can match at the very start or not at all, so
            // this is a prefix test.
            EXPECT_EQ (error.rfind (c.expectedStart, 0), 0u) << error;
            EXPECT_GT (error.size(), c.expectedStart.size()) << "the driver's log is missing";
        });
    }
}

// Draws hashFrag over a 64 x 64 target, reads it back and repeats the same arithmetic with the C++
// functions. Comparing bits rather than using a tolerance matters because a hash that differs
// slightly is simply a different hash.
TEST (GlPrograms, TheShadersHashesMatchTheWorldModelsBitForBit)
{
    SKIP_OFF_LINUX();
    GlHost host;
    ASSERT_TRUE (host.started());
    TestBundle files;
    files.add ("underwater/full.vert", fullViewVert).add ("underwater/hash.frag", hashFrag);

    std::vector<float> values ((std::size_t) grid * grid * 4, 0);
    host.onGlThread ([&] {
        GLuint program = 0;
        std::string error;
        // If this fails the closure ends with values still all zero, and the comparison below then
        // reports mismatches as well; the build error is the one to read first.
        ASSERT_TRUE (buildProgram (program, error, "underwater/full.vert", "underwater/hash.frag", "hash", {}, files.bundle))
            << error;
        GLuint texture = 0, framebuffer = 0, vertexArray = 0;
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        // A 32-bit float target neither clamps to 0..1 nor rounds. The hash halves go up to 65535,
        // well inside the range where a float holds whole numbers exactly.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, grid, grid, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers (1, &framebuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ (glCheckFramebufferStatus (GL_FRAMEBUFFER), (GLenum) GL_FRAMEBUFFER_COMPLETE);
        // A core profile refuses to draw without a bound vertex array object, even though this one
        // has no arrays enabled.
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        // One pixel per texel: gl_FragCoord lies at x + 0.5, and the shader's conversion to uvec2
        // cuts it back to the texel's index.
        glViewport (0, 0, grid, grid);
        // Blending would mix the raw values with what the target held before, and its contents are
        // undefined until this draw.
        glDisable (GL_BLEND);
        glDisable (GL_DEPTH_TEST);
        glUseProgram (program);
        glDrawArrays (GL_TRIANGLES, 0, 3);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, grid, grid, GL_RGBA, GL_FLOAT, values.data());
        // GL keeps an error until it is asked for, so this one check covers the setup, the draw
        // and the read.
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
        glUseProgram (0);
        glBindVertexArray (0);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteVertexArrays (1, &vertexArray);
        glDeleteFramebuffers (1, &framebuffer);
        glDeleteTextures (1, &texture);
        glDeleteProgram (program);
    });

    int mismatches = 0;
    for (std::uint32_t y = 0; y < (std::uint32_t) grid; ++y)
        for (std::uint32_t x = 0; x < (std::uint32_t) grid; ++x)
        {
            // Must stay the same as the expressions in hashFrag. Both sides wrap modulo 2^32: for
            // y = 2 the product 5308871522 becomes 1013904226. For pixel (1, 1) the salt is (1 ^
            // 8) & 127 = 9.
            const std::uint32_t cx = x * 67108879u + 5u, cz = y * 2654435761u, salt = (x ^ (y << 3u)) & 127u;
            // Both gl_FragCoord and glReadPixels count rows from the bottom, so y needs no flip.
            // Pixel (2, 1) starts at float (64 + 2) * 4 = 264.
            const auto* texel = &values[((std::size_t) y * grid + x) * 4];
            // Joins the two halves again: 0x1234 and 0x5678 give 0x12345678. The other two values
            // are compared as bit patterns, which also tells 0 from -0.
            const std::uint32_t got[] { ((std::uint32_t) texel[0] << 16) | (std::uint32_t) texel[1],
                                        std::bit_cast<std::uint32_t> (texel[2]), std::bit_cast<std::uint32_t> (texel[3]) };
            const std::uint32_t expected[] { ih (cx ^ cz), std::bit_cast<std::uint32_t> (hcell (cx, cz, salt)),
                                             std::bit_cast<std::uint32_t> (hs (cz, cx)) };
            // The counter goes up for every difference, but only the first five are printed, so a
            // wholly wrong hash does not flood the log.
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
        // A message left from before must not make a successful build count as failed.
        std::string error = "an earlier failure";
        ASSERT_TRUE (buildScenePrograms (slots, error)) << error;
        const auto& recipes = sceneProgramRecipes();
        // Slots and recipes share their order, so index i names the program in the messages.
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            EXPECT_TRUE (glIsProgram (slots[i])) << recipes[i].label;
            if (recipes[i].fragmentPath == "underwater/panel.frag")
            {
                // Only the variants that lay the view under the dashboard read it.
                const bool over = recipes[i].label.find ("over the view") != std::string::npos;
                // A uniform the linked program does not use has location -1, so this tells whether
                // uPost is really read, not just declared.
                EXPECT_EQ (glGetUniformLocation (slots[i], "uPost") >= 0, over) << recipes[i].label;
            }
        }
        // Deleting needs the current context, so the release stays inside the closure. The slots
        // must go back to 0, so that no deleted name is left to be used.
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
    // Changing the path hides the file from the lookup by name, which makes the build fail part
    // way through the set with earlier programs already linked.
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
        // The probe's name bounds the search. Shaders and programs share one range of names, and
        // glIsProgram is false for a shader as well as for a deleted program.
        for (GLuint name = 1; name < probe; ++name)
            EXPECT_FALSE (glIsProgram (name)) << name;
        glDeleteProgram (probe);
    });
}
