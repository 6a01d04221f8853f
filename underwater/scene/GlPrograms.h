#pragma once

#include "underwater/scene/ShaderBundle.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Compiling and linking the scene's GL programs from the shader bundle. Every program is linked
// with the same fixed attribute locations, so that one vertex-array layout serves them all. GL
// thread only, with the scene's context current.

namespace vantrellamp::underwater
{
struct GlAttribute
{
    const char* name;
    GLuint location;
};

// The attribute locations bound after "aPos" and "aZero" (both 0), in binding order.
extern const std::vector<GlAttribute> glAttributeNames;

// One of the scene's programs: its label in error texts, its two stages and the angle-include
// table of its fragment stage.
struct ProgramRecipe
{
    std::string label, vertexPath, fragmentPath;
    IncludeTable includes;
};

// The scene's fifteen programs in the order they are built.
const std::vector<ProgramRecipe>& sceneProgramRecipes();

// Builds and links one program from the bundle: the fragment source expanded with the include
// table, the vertex source with none, each after "#version 150". Stores the program's name in
// slot (0 on failure) and returns true when it linked; on failure sets error to "the " + label +
// " shader did not build — " and the failing step with the driver's log.
bool buildProgram (GLuint& slot, std::string& error, std::string_view vertexPath,
                   std::string_view fragmentPath, std::string_view label, const IncludeTable& includes,
                   const ShaderBundle& bundle = embeddedShaders());

bool buildProgram (GLuint& slot, std::string& error, const ProgramRecipe& recipe,
                   const ShaderBundle& bundle = embeddedShaders());
// One slot a program, in the order of the recipes.
using ScenePrograms = std::array<GLuint, 15>;

// Builds the fifteen programs in order, stopping at the first that fails: then every program
// built so far is deleted, every slot is 0 and error holds the failure. True when all linked.
bool buildScenePrograms (ScenePrograms& slots, std::string& error, const ShaderBundle& bundle = embeddedShaders());

// Deletes every program of the set and zeroes its slots.
void releaseScenePrograms (ScenePrograms& slots);
} // namespace vantrellamp::underwater
