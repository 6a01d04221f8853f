#include "underwater/scene/CellWindows.h"
#include "underwater/scene/GlUniforms.h"
#include "underwater/scene/ParticleKinds.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/VisitorView.h"

#include <cmath>

// The life that moves through the water: the jellies and their instances, the visitor and its
// lamps, the jellyfish and the particles. The passes after the first run with premultiplied
// blending (one, one minus source alpha) and depth writes off, which the frame sets around them:
// they are tested against the opaque scene but hide nothing of each other.

namespace vantrellamp::underwater
{
using namespace juce::gl;
using uniforms::set;

void UnderwaterGl::updateJellyInstances()
{
    // The jellies move with the frame's step of the world; a scene drawn several times a frame
    // moves them that many times.
    world.placeJellies (world.lastDt);
    jellyInstanceCount = fillJellyInstances (world.jellies, thinBlend, frame.fracX, frame.eyeY, frame.fracZ, frame.frustum, jellyData);
    glBindBuffer (GL_ARRAY_BUFFER, jellyInstanceBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (jellyData.size() * sizeof (float)), nullptr, GL_DYNAMIC_DRAW);
    if (jellyInstanceCount > 0)
        glBufferSubData (GL_ARRAY_BUFFER, 0, (GLsizeiptr) ((std::size_t) jellyInstanceCount * jellyFloats * sizeof (float)),
                         jellyData.data());
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void UnderwaterGl::drawVisitor()
{
    VisitorView view;
    makeVisitorView (world, lampAtlas, view);

    const auto sprite = programs[spriteSlot];
    glUseProgram (sprite);
    glBindVertexArray (zeroVertexArray);
    setCommonUniforms (sprite);
    setLightUniforms (sprite);
    glActiveTexture (GL_TEXTURE5);
    glBindTexture (GL_TEXTURE_2D, atlasTexture);
    set (sprite, "uAtlas", 5);
    set (sprite, "uLightK", 1.35);
    set (sprite, "uFade", world.visitorFade);
    set (sprite, "uCenter", view.sprite.centre);
    set (sprite, "uAxisA", view.sprite.axisA);
    set (sprite, "uAxisB", view.sprite.axisB);
    setAtlasRect (sprite, "uRect0", view.cell0);
    setAtlasRect (sprite, "uRect1", view.cell1);
    set (sprite, "uMix", view.mix);
    glDrawArrays (GL_TRIANGLES, 0, 6);

    // The lamps' light adds to what is there.
    const auto glow = programs[glowSlot];
    glUseProgram (glow);
    setCommonUniforms (glow);
    setLightUniforms (glow);
    glBlendFunc (GL_ONE, GL_ONE);
    for (const auto& light : view.lights)
    {
        set (glow, "uMode", light.mode);
        set (glow, "uCenter", light.quad.centre);
        set (glow, "uAxisA", light.quad.axisA);
        set (glow, "uAxisB", light.quad.axisB);
        set (glow, "uColor", light.colour);
        glDrawArrays (GL_TRIANGLES, 0, 6);
    }
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void UnderwaterGl::drawJellies()
{
    if (jellyInstanceCount <= 0)
        return;
    // The tendrils first, so that each bell lies over its own.
    const struct
    {
        ProgramSlot slot;
        unsigned vertexArray;
        int indexCount;
    } parts[] { { tendrilSlot, tendrilVertexArray, tendrilIndexCount }, { bellSlot, bellVertexArray, bellIndexCount } };
    for (const auto& part : parts)
    {
        const auto program = programs[part.slot];
        glUseProgram (program);
        glBindVertexArray (part.vertexArray);
        setCommonUniforms (program);
        setLightUniforms (program);
        set (program, "uCamR", frame.basis.right);
        set (program, "uCamU", frame.basis.up);
        glDrawElementsInstanced (GL_TRIANGLES, part.indexCount, GL_UNSIGNED_SHORT, nullptr, jellyInstanceCount);
    }
}

void UnderwaterGl::drawParticles()
{
    const auto program = programs[particleSlot];
    glUseProgram (program);
    glBindVertexArray (zeroVertexArray);
    setCommonUniforms (program);
    setLightUniforms (program);
    set (program, "uCamR", frame.basis.right);
    set (program, "uCamU", frame.basis.up);
    set (program, "uCamF", frame.basis.forward);
    set (program, "uSpeed", world.speed);
    set (program, "uTanH", frame.tanX);
    set (program, "uFwdLevel", std::sin (world.yaw), -std::cos (world.yaw));
    set (program, "uRightLevel", std::cos (world.yaw), std::sin (world.yaw));
    for (const auto& kind : particleDraws (world, thinBlend))
    {
        if (kind.drawn <= 0)
            continue;
        set (program, "uKind", kind.kind);
        set (program, "uAmount", kind.amount);
        set (program, "uSizeK", kind.sizeK);
        set (program, "uBox", kind.box);
        set (program, "uWrapOff", kind.wrapOffset);
        set (program, "uFlowAcc", kind.flow);
        set (program, "uThin", (double) kind.thinFrom, kind.thinKeep);
        glDrawArrays (GL_TRIANGLES, 0, 6 * kind.drawn);
    }
}
} // namespace vantrellamp::underwater
