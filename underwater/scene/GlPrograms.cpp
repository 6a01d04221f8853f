/*
 * Turns shader files of the bundle into linked GL programs and keeps the set all or nothing.
 * buildScenePrograms walks the recipes and the slots side by side; for each pair buildProgram
 * expands the sources, compiles both stages, fixes the attribute locations and links. The first
 * failure leaves its text in error and releases the whole set, so a caller never holds part of it.
 */
#include "underwater/scene/GlPrograms.h"

namespace vantrellamp::underwater
{
using namespace juce::gl;

// These numbers are repeated as literals where the vertex arrays are set up, so a location changed
// here must change there too. Binding a name that a program does not use has no effect, which lets
// one table serve all of them.
const std::vector<GlAttribute> glAttributeNames {
    { "aGrid", 0 },  { "aNrm", 1 },   { "aCol", 2 },   { "aUV", 3 },     { "aFlag", 4 },
    { "aTSI", 5 },   { "aScale", 6 }, { "aPhase", 7 }, { "aAxis", 8 },   { "aAlpha", 9 },
    { "aGlow", 10 }, { "aTend", 11 }, { "aCell", 12 },
};

const std::vector<ProgramRecipe>& sceneProgramRecipes()
{
    // A recipe's position is its program's slot, so the order matters and the list must be as long
    // as ScenePrograms. The three panel programs share both files and differ in the text given for
    // the "panel" include, which is how OVER and FLAT get defined.
    static const std::vector<ProgramRecipe> recipes {
        { "floor", "underwater/floor.vert", "underwater/floor.frag", {} },
        { "rock", "underwater/rock.vert", "underwater/rock.frag", {} },
        { "worm", "underwater/worm.vert", "underwater/worm.frag", {} },
        { "flora", "underwater/flora.vert", "underwater/flora.frag", {} },
        { "bell", "underwater/bell.vert", "underwater/bell.frag", {} },
        { "tendril", "underwater/tendril.vert", "underwater/tendril.frag", {} },
        { "particle", "underwater/particle.vert", "underwater/particle.frag", {} },
        { "water", "underwater/water.vert", "underwater/water.frag", {} },
        { "post", "underwater/post.vert", "underwater/post.frag", {} },
        { "sprite", "underwater/sprite.vert", "underwater/sprite.frag", {} },
        { "glow", "underwater/sprite.vert", "underwater/glow.frag", {} },
        { "panel", "underwater/post.vert", "underwater/panel.frag", { { "panel", "" } } },
        { "panel over the view", "underwater/post.vert", "underwater/panel.frag",
          { { "panel", "#define OVER 1\n" } } },
        { "flat panel over the view", "underwater/post.vert", "underwater/panel.frag",
          { { "panel", "#define OVER 1\n#define FLAT 1\n" } } },
        { "cover", "underwater/cover.vert", "underwater/cover.frag", {} },
    };
    return recipes;
}

namespace
{
constexpr int logBytes = 2048;

// Compiles one stage and attaches it to the program (the stage itself is deleted at once: it
// lives on while attached); on failure puts the stage's name and its log in failure.
bool compileShader (GLuint program, GLenum stage, const std::string& source, const char* stageName,
                    std::string& failure)
{
    const GLuint shader = glCreateShader (stage);
    const GLchar* text = source.c_str();
    // The length is passed explicitly, so GL does not look for a terminator.
    const auto length = (GLint) source.size();
    glShaderSource (shader, 1, &text, &length);
    glCompileShader (shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_FALSE)
    {
        // A log longer than the buffer is cut. The written count leaves out the terminator, and
        // clamping it at 0 keeps a negative value from turning into a huge size.
        GLchar log[logBytes] = {};
        GLsizei written = 0;
        glGetShaderInfoLog (shader, logBytes, &written, log);
        failure = std::string (stageName) + ": " + std::string (log, (std::size_t) std::max (0, written));
        glDeleteShader (shader);
        return false;
    }
    glAttachShader (program, shader);
    glDeleteShader (shader);
    return true;
}
} // namespace

bool buildProgram (GLuint& slot, std::string& error, std::string_view vertexPath, std::string_view fragmentPath,
                   std::string_view label, const IncludeTable& includes, const ShaderBundle& bundle)
{
    // GLSL wants the version directive ahead of all other code, so it goes in front of the
    // expanded source.
    const std::string version = "#version 150\n";
    const auto fragmentSource = version + buildShaderSource (fragmentPath, includes, bundle);
    const auto vertexSource = version + buildShaderSource (vertexPath, {}, bundle);

    const GLuint program = glCreateProgram();
    std::string failure;
    // The && stops after a failed vertex stage, so failure holds the log of the first stage that
    // broke.
    bool linked = compileShader (program, GL_VERTEX_SHADER, vertexSource, "vertex", failure)
               && compileShader (program, GL_FRAGMENT_SHADER, fragmentSource, "fragment", failure);
    if (linked)
    {
        // Locations take effect at the next link, so all of them must be bound before
        // glLinkProgram.
        glBindAttribLocation (program, 0, "aPos");
        glBindAttribLocation (program, 0, "aZero");
        for (const auto& attribute : glAttributeNames)
            glBindAttribLocation (program, attribute.location, attribute.name);
        glLinkProgram (program);
        GLint status = GL_FALSE;
        glGetProgramiv (program, GL_LINK_STATUS, &status);
        linked = status != GL_FALSE;
        if (! linked)
        {
            GLchar log[logBytes] = {};
            GLsizei written = 0;
            glGetProgramInfoLog (program, logBytes, &written, log);
            failure = "link: " + std::string (log, (std::size_t) std::max (0, written));
        }
    }

    if (! linked)
    {
        // This also lets go of a vertex stage that was attached before the fragment stage failed:
        // it was already marked for deletion and lived on through the program.
        glDeleteProgram (program);
        slot = 0;
        error = "the " + std::string (label) + " shader did not build \xe2\x80\x94 " + failure;
        return false;
    }
    slot = program;
    return true;
}

bool buildProgram (GLuint& slot, std::string& error, const ProgramRecipe& recipe, const ShaderBundle& bundle)
{
    return buildProgram (slot, error, recipe.vertexPath, recipe.fragmentPath, recipe.label, recipe.includes, bundle);
}

bool buildScenePrograms (ScenePrograms& slots, std::string& error, const ShaderBundle& bundle)
{
    const auto& recipes = sceneProgramRecipes();
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (! buildProgram (slots[i], error, recipes[i], bundle))
        {
            // If recipe 4 fails, slots 0 to 3 are deleted, slot 4 is already 0, and slots 5 to 14
            // are still as the caller passed them. The slots must therefore hold 0 or live program
            // names on entry.
            releaseScenePrograms (slots);
            return false;
        }
    return true;
}

void releaseScenePrograms (ScenePrograms& slots)
{
    for (auto& program : slots)
    {
        if (program != 0)
            glDeleteProgram (program);
        // Zeroing the slot makes a second release harmless.
        program = 0;
    }
}
} // namespace vantrellamp::underwater
