/*
 * Runs one frame in a fixed order. drawScene first fills the frame values that the uniform setters
 * read, then draws cover, solids, water and blended objects into the scene target. drawPost reads
 * that target's colour and depth and writes to postTarget, and drawPanel brings the result to the
 * output, with the dashboard when there is one. The passes share GL state: units 0 to 2 hold the
 * height, detail and caustic textures, and the mask on unit 7 stays bound from drawPost through
 * drawPanel.
 */
#include "underwater/scene/GlUniforms.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/VisitorView.h"

#include <algorithm>

// One draw of the scene: the frame's values, the pass state, the cover, the open water, the post
// pass and the dashboard over the view. The floor's passes and the life's are their own files;
// this one fixes where in the frame they run.

namespace vantrellamp::underwater
{
using namespace juce::gl;
using uniforms::set;

bool UnderwaterGl::coverInUse (int width, int height) const
{
    if (! panelOn || dashboardTexture == 0 || seaTexture == 0 || coverVertexCount <= 0 || width <= 0 || height <= 0)
        return false;
    // Picture pixels per target pixel, on the axis where the picture is shrunk more. A picture
    // 2048 wide on a target 1024 wide gives 2 if the height agrees, and the margin must then be at
    // least 2 * 2 + 2 = 6 picture pixels. A smaller target needs a wider margin.
    const double scale = std::max ((double) panelMask.pictureHeight / (double) height,
                                   (double) panelMask.pictureWidth / (double) width);
    return (double) panelMask.coverMargin >= 2.0 * scale + 2.0;
}

// The intermediate target is used only at a reduced rung and only if it exists; otherwise the post
// pass goes straight to the output. drawPost and drawPanel both ask here, so rung must not change
// between them.
unsigned UnderwaterGl::postTarget() const { return rung > 0 && postFbo != 0 ? postFbo : outputFbo; }

void UnderwaterGl::computeFrameValues (int width, int height)
{
    // Decided once a frame and handed to the frame values; drawScene and drawPost both read the
    // flag from there, so the depth cover and the mask in the post pass go together.
    const bool cover = coverInUse (width, height);
    frame = frameValues (world, width, height, horizontalTangent, viewShear, thinBlend, cover, panelBand);
}

void UnderwaterGl::setCommonUniforms (unsigned program) const
{
    // The unit drawScene binds heightTexture to.
    set (program, "uHeight", 0);
    set (program, "uCamCell", frame.cellX, frame.cellZ);
    set (program, "uCamFrac", frame.fracX, frame.fracZ);
    set (program, "uOff0", frame.off0);
    set (program, "uOff1", frame.off1);
    set (program, "uOff2", frame.off2);
    set (program, "uViewProj", frame.viewProjFloats);
}

void UnderwaterGl::setLightUniforms (unsigned program) const
{
    const auto& l = lightVectors();
    // The unit of causticTexture, bound in drawScene. The post and panel passes call this too, so
    // unit 2 has to keep that binding until the end of the frame.
    set (program, "uCaustic", 2);
    set (program, "uLight", l.light);
    set (program, "uShaftA", l.shaftA);
    set (program, "uShaftB", l.shaftB);
    set (program, "uFogLevel", frame.fogLevel);
    set (program, "uFogDeep", frame.fogDeep);
    set (program, "uFogUp", frame.fogUp);
    set (program, "uSunGlow", frame.sunGlow);
    set (program, "uShaftCol", frame.shaftColour);
    set (program, "uFogK", frame.fogK);
    set (program, "uSilt", frame.silt);
    set (program, "uTime", world.clock);
    set (program, "uCauGain", world.causticGain);
    set (program, "uCauOff1", frame.cauOff1);
    set (program, "uCauOff2", frame.cauOff2);
    set (program, "uCauOffW", frame.cauOffW);
    set (program, "uShaftOff1", frame.shaftOff1);
    set (program, "uShaftOff2", frame.shaftOff2);
    set (program, "uRayDrift", frame.rayDrift);
    set (program, "uRayDrift2", frame.rayDrift2);
    set (program, "uCamRel", frame.fracX, frame.eyeY, frame.fracZ);
    set (program, "uLampPos0", frame.lampPos0);
    set (program, "uLampPos1", frame.lampPos1);
    set (program, "uLampDir", frame.lampDir);
    set (program, "uLampOn", 1.0);
    set (program, "uHitT", frame.hitT);
}

void UnderwaterGl::setAtlasRect (unsigned program, const char* name, int cell) const
{
    const auto rect = atlasRect (lampAtlas, cell);
    set (program, name, rect[0], rect[1], rect[2], rect[3]);
}

bool UnderwaterGl::visitorShown() const
{
    return visitorDrawn (world, lampAtlas, atlasTexture != 0);
}

void UnderwaterGl::drawScene (int width, int height, int outWidth, int outHeight)
{
    // Has to come first: the uniform setters and the cover test below read the frame it fills.
    computeFrameValues (width, height);
    updateJellyInstances();
    updateCellInstances();

    glBindFramebuffer (GL_FRAMEBUFFER, sceneFbo);
    glViewport (0, 0, width, height);
    glDisable (GL_BLEND);
    glEnable (GL_DEPTH_TEST);
    glDepthFunc (GL_LEQUAL);
    glDisable (GL_CULL_FACE);
    // glClear obeys the depth mask, so depth writes must be on before clearing or the old depth
    // would remain.
    glDepthMask (GL_TRUE);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth (1.0);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Follows the clear directly, so its depth is in place before any part of the scene is tested
    // against it.
    if (frame.cover)
        drawCover();

    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, heightTexture);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, detailTexture);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, causticTexture);

    // At full size the floor goes first; when thinned it goes after the objects, which then hide
    // more of its (cheaper) fragments.
    if (rung == 0)
        drawFloor();
    drawRocks();
    drawWorms();
    drawPlants();
    if (rung > 0)
        drawFloor();
    drawWater();

    glEnable (GL_BLEND);
    // Expects colours already multiplied by alpha: 0.3 at alpha 0.5 over 0.4 gives 0.3 + 0.4 * 0.5
    // = 0.5.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended objects are still tested against the solid ones but leave no depth, so they do not
    // cut holes in each other.
    glDepthMask (GL_FALSE);
    if (visitorShown())
        drawVisitor();
    drawJellies();
    drawParticles();
    glDisable (GL_BLEND);
    glDepthMask (GL_TRUE);

    // The order matters: drawPost switches the depth test off and binds the mask, and drawPanel
    // relies on both.
    drawPost (width, height, outWidth, outHeight);
    drawPanel (width, height, outWidth, outHeight);

    // Unit 7 is released here and not in drawPost because the panel samples the mask as well.
    glActiveTexture (GL_TEXTURE7);
    glBindTexture (GL_TEXTURE_2D, 0);
    glDepthMask (GL_TRUE);
    glBindVertexArray (0);
    glUseProgram (0);
    glActiveTexture (GL_TEXTURE0);
}

void UnderwaterGl::drawCover()
{
    glUseProgram (programs[coverSlot]);
    glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The test passes everything but stays enabled, as GL writes no depth while the depth test is
    // off. With the colour mask closed, depth is all this draw leaves behind.
    glDepthFunc (GL_ALWAYS);
    glBindVertexArray (coverVertexArray);
    glDrawArrays (GL_TRIANGLES, 0, coverVertexCount);
    // The scene passes that follow need colour writes and the usual comparison back.
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc (GL_LEQUAL);
}

// The water and post passes both get the camera here, so a change to the basis or the shear
// reaches them together.
void UnderwaterGl::setViewRay (unsigned program) const
{
    set (program, "uCamFwd", frame.basis.forward);
    set (program, "uCamRight", frame.basis.right);
    set (program, "uCamUp", frame.basis.up);
    set (program, "uTanHalf", frame.tanX, frame.tanY);
    set (program, "uShear", viewShear);
}

// Comes after the solid objects with the depth test on and blending off, so it replaces colour
// only where its depth passes.
void UnderwaterGl::drawWater()
{
    const auto program = programs[waterSlot];
    glUseProgram (program);
    glBindVertexArray (zeroVertexArray);
    setLightUniforms (program);
    setViewRay (program);
    glDrawArrays (GL_TRIANGLES, 0, 3);
}

void UnderwaterGl::setMaskScale (unsigned program) const
{
    // Matches the single texel that buildPanelCover makes of an empty mask, and keeps a zero cell
    // out of the division.
    if (panelMask.empty() || panelMask.cell <= 0)
        set (program, "uMaskScale", 1.0, 1.0);
    else
        set (program, "uMaskScale", (double) panelMask.pictureWidth / panelMask.cell,
             (double) panelMask.pictureHeight / panelMask.cell);
}

void UnderwaterGl::drawPost (int width, int height, int outWidth, int outHeight)
{
    const auto target = postTarget();
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    if (target == postFbo)
        glViewport (0, 0, width, height);
    else
        glViewport (0, 0, outWidth, outHeight);
    // Off for the panel too, which does not set it again; drawScene turns it on for the next
    // frame.
    glDisable (GL_DEPTH_TEST);
    glActiveTexture (GL_TEXTURE7);
    glBindTexture (GL_TEXTURE_2D, maskTexture);
    glActiveTexture (GL_TEXTURE3);
    glBindTexture (GL_TEXTURE_2D, sceneColour);
    glActiveTexture (GL_TEXTURE4);
    glBindTexture (GL_TEXTURE_2D, sceneDepth);

    const auto program = programs[postSlot];
    glUseProgram (program);
    glBindVertexArray (zeroVertexArray);
    setLightUniforms (program);
    set (program, "uColour", 3);
    set (program, "uDepth", 4);
    setViewRay (program);
    set (program, "uNear", nearPlane);
    set (program, "uFar", farPlane);
    set (program, "uShaftGain", 3.3);
    set (program, "uMask", 7);
    setMaskScale (program);
    // Follows the frame's cover flag, so the mask counts in the post pass only when the cover was
    // drawn.
    set (program, "uMaskOn", frame.cover ? 1.0 : 0.0);
    glDrawArrays (GL_TRIANGLES, 0, 3);

    // The next frame renders into these textures again, so they are not left bound for sampling.
    glActiveTexture (GL_TEXTURE3);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE4);
    glBindTexture (GL_TEXTURE_2D, 0);
}

// Although const, this changes GL state: it binds the vertex array and units 5 and 6, which
// drawPanel releases. The caller makes the program current first.
void UnderwaterGl::setPanelUniforms (unsigned program) const
{
    glBindVertexArray (zeroVertexArray);
    setLightUniforms (program);
    glActiveTexture (GL_TEXTURE5);
    glBindTexture (GL_TEXTURE_2D, dashboardTexture);
    glActiveTexture (GL_TEXTURE6);
    glBindTexture (GL_TEXTURE_2D, seaTexture);
    set (program, "uDash", 5);
    set (program, "uSea", 6);
    set (program, "uMask", 7);
    setMaskScale (program);
    set (program, "uFlat", flatBlend);
    // Silt dims the panel: 1 at no silt, 0.65 at a silt of 1.
    set (program, "uPanelGain", 1.0 - 0.35 * frame.silt);
    set (program, "uCauScale", 6.0, 3.4);
    const double f = 0.08 * world.travelled;
    // Only the fraction is sent, so the values stay small however far the world has travelled. At
    // 100 travelled, f is 8 and 8 / 2.1 = 3.81 becomes 0.81.
    set (program, "uPanelOff1", frac (f / 2.1), frac (0.37 * f / 2.1));
    set (program, "uPanelOff2", frac (-0.6 * f / 1.44), frac (0.8 * f / 1.44));
    set (program, "uPanelOffW", frac (f / 19.0), frac (0.5 * f / 19.0));
}

void UnderwaterGl::drawPanel (int width, int height, int outWidth, int outHeight)
{
    const bool panel = drawsPanel();
    const bool reduced = postTarget() == postFbo;
    // Starts as no program and no blit; the branches below fill in what they do.
    lastDraw = { postTarget(), 0, false };
    if (reduced && ! panel)
    {
        lastDraw.viewBlitted = true;
        glBindFramebuffer (GL_READ_FRAMEBUFFER, postFbo);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, outputFbo);
        glBlitFramebuffer (0, 0, width, height, 0, 0, outWidth, outHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Binding GL_FRAMEBUFFER sets the read and draw targets together again after the blit
        // split them.
        glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
        glViewport (0, 0, outWidth, outHeight);
        return;
    }
    // The post pass has already written the output here, so nothing is left to copy.
    if (! panel)
        return;

    if (reduced)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
        glViewport (0, 0, outWidth, outHeight);
        glClear (GL_COLOR_BUFFER_BIT);
        // These programs take the finished view as a texture and combine it with the panel in one
        // unblended draw. The flat one is chosen only once flatBlend has reached 1.
        const auto program = programs[flatBlend >= 1.0 ? flatPanelOverSlot : panelOverSlot];
        lastDraw.panelProgram = program;
        glUseProgram (program);
        setPanelUniforms (program);
        glActiveTexture (GL_TEXTURE3);
        glBindTexture (GL_TEXTURE_2D, postColour);
        set (program, "uPost", 3);
        glDrawArrays (GL_TRIANGLES, 0, 3);
        glActiveTexture (GL_TEXTURE3);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    else
    {
        const auto program = programs[panelSlot];
        lastDraw.panelProgram = program;
        glUseProgram (program);
        setPanelUniforms (program);
        // The view is already in the output, so the panel is blended over it, with its colour
        // multiplied by alpha beforehand.
        glEnable (GL_BLEND);
        glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays (GL_TRIANGLES, 0, 3);
        glDisable (GL_BLEND);
    }
    glActiveTexture (GL_TEXTURE5);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE6);
    glBindTexture (GL_TEXTURE_2D, 0);
}
} // namespace vantrellamp::underwater
