/*
 * Builds and releases every GL resource of the renderer and runs one frame from render scale to
 * blit. buildPrograms must succeed before renderFrame draws anything, and each build begins by
 * releasing what the last one left. A frame sizes its targets, lets advanceBlends turn the scale
 * into a rung and two blend values, draws the scene between the start and end of a GPU time
 * measurement, and then copies the output buffer to the caller's. The blends and the query ring
 * live between frames, and releaseGl resets both.
 */
#include "underwater/scene/UnderwaterGl.h"

#include "underwater/scene/GlContextInfo.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>

// Building and releasing the renderer, and its frame: render scale, quality rung, timing, the
// scene's draws and the blit into the caller's frame buffer.

namespace vantrellamp::underwater
{
using namespace juce::gl;

namespace
{
// Used for the glFinish timing even when clockMs is set, so a caller's clock steers the blends but
// not the measurement.
double processMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Deletes one GL object through its kind's delete function and leaves its name 0; a name
// that is 0 already is left alone.
template <typename Delete, typename Name>
void deleteName (Delete remove, Name& name)
{
    if (name != 0)
        remove (1, &name);
    name = 0;
}
} // namespace

UnderwaterGl::UnderwaterGl (UnderwaterWorld& w) : world (w) {}

int UnderwaterGl::rungFor (float scale) noexcept
{
    // The limits sit just under 1 and 0.75, so a scale of 0.75 that carries float error still
    // lands on rung 1.
    if (scale > 0.99f)
        return 0;
    if (scale > 0.74f)
        return 1;
    return 2;
}

int UnderwaterGl::sceneSide (int side, float scale) noexcept
{
    // Half of 1081 is 540.5 and becomes 541; a scale of 0 still gives 2, so a target never has an
    // empty side.
    return std::max (2, (int) std::floor ((double) side * (double) scale + 0.5));
}

bool UnderwaterGl::buildPrograms (const ShaderBundle& bundle)
{
    error.clear();
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
    {
        error = "no GL context was current to build it in";
        return false;
    }
    // Frees what an earlier build made, since the uploads below would otherwise overwrite names
    // that are still in use.
    releaseGl();
    if (! glcontext::hasInstanceDivisor())
    {
        error = "the GL context cannot draw instances: it has no instance divisor (GL 3.3 or ARB_instanced_arrays)";
        return false;
    }
    // Must come before the uploads and floorRange, which reads the height texture that build
    // fills.
    world.build();

    if (! buildScenePrograms (programs, error, bundle))
    {
        const auto why = error;
        releaseGl();
        error = why;
        return false;
    }

    // Drains errors left by earlier GL calls, so the out-of-memory test below reports on the
    // uploads alone.
    while (glGetError() != GL_NO_ERROR) {}
    uploadWorldTextures();
    uploadPictures();
    uploadMeshes();
    const auto [low, high] = world.floorRange();
    floorLow = low;
    floorHigh = high;
    multiDraw = glcontext::hasMultiDraw();
    // The three world textures are required. A picture texture may be 0, which only makes
    // drawsPanel answer false.
    if (glGetError() == GL_OUT_OF_MEMORY || heightTexture == 0 || detailTexture == 0 || causticTexture == 0)
    {
        releaseGl();
        error = "the scene's textures and meshes did not fit in the GL driver's memory";
        return false;
    }
    probeTimer();
    return true;
}

void UnderwaterGl::releaseGl()
{
    releaseScenePrograms (programs);
    for (auto* t : { &heightTexture, &detailTexture, &causticTexture, &dashboardTexture, &seaTexture, &atlasTexture,
                     &maskTexture, &sceneColour, &sceneDepth, &postColour })
        deleteName (glDeleteTextures, *t);
    for (auto* b : { &coverBuffer, &floorBuffer, &fineIndexBuffer, &coarseIndexBuffer, &rockBuffer, &wormBuffer,
                     &wormIndexBuffer, &jellyInstanceBuffer, &bellBuffer, &bellIndexBuffer, &tendrilBuffer,
                     &tendrilIndexBuffer, &zeroBuffer, &cellInstanceBuffer })
        deleteName (glDeleteBuffers, *b);
    for (auto* a : { &coverVertexArray, &fineVertexArray, &coarseVertexArray, &rockVertexArray, &wormVertexArray,
                     &bellVertexArray, &tendrilVertexArray, &zeroVertexArray })
        deleteName (glDeleteVertexArrays, *a);
    for (auto& f : flora)
    {
        deleteName (glDeleteVertexArrays, f.vertexArray);
        deleteName (glDeleteBuffers, f.vertexBuffer);
        deleteName (glDeleteBuffers, f.indexBuffer);
        f.indexCount = 0;
    }
    for (auto* f : { &sceneFbo, &outputFbo, &postFbo })
        deleteName (glDeleteFramebuffers, *f);
    deleteName (glDeleteRenderbuffers, outputColour);
    for (auto& q : queries)
    {
        if (q != 0)
            glDeleteQueries (1, &q);
        q = 0;
    }

    for (auto& w : cellWindows)
        w = CellWindow {};
    cellInstances.clear();
    kindFirst = {};
    kindCount = {};
    coverVertexCount = 0;
    panelMask = PanelMask {};
    sceneWidth = sceneHeight = outputWidth = outputHeight = postWidth = postHeight = 0;
    panelBand = -1.0;
    // Together with frameDrawn being false, this makes the first frame after a rebuild jump
    // straight to its blend targets.
    lastFrameMs = -1.0;
    flatBlend = thinBlend = 0.0;
    rung = 0;
    frameDrawn = false;
    timerQueries = false;
    queryHead = queriesInFlight = 0;
    fineIndexCount = wormIndexCount = bellIndexCount = tendrilIndexCount = 0;
    jellyInstanceCount = 0;
    fineFirsts.clear();
    fineCounts.clear();
    coarseFirsts.clear();
    coarseCounts.clear();
    multiDraw = false;
}

void UnderwaterGl::advanceBlends (int newRung, double nowMs)
{
    rung = newRung;
    const double dt = lastFrameMs >= 0.0 ? (nowMs - lastFrameMs) / 1000.0 : 0.0;
    // A full blend takes 1.5 s: a frame 30 ms after the last moves it by 0.02. The first frame's
    // step of 1 covers the whole range at once, and a clock that runs backwards moves nothing.
    const double step = frameDrawn ? std::max (dt, 0.0) / 1.5 : 1.0;
    const auto toward = [step] (double& v, double target) {
        // The min and max stop the value on its target, so it cannot overshoot and swing.
        v = target > v ? std::min (target, v + step) : std::max (target, v - step);
    };
    // Rung 1 aims for (1, 0) and rung 2 for (1, 1), so going from 1 to 2 moves thinBlend alone.
    toward (flatBlend, rung >= 1 ? 1.0 : 0.0);
    toward (thinBlend, rung == 2 ? 1.0 : 0.0);
    lastFrameMs = nowMs;
    frameDrawn = true;
}

void UnderwaterGl::foldGpuMs (double ms)
{
    // The first measurement is taken whole; later ones count for a tenth, so 10 ms followed by 20
    // ms gives 11 ms.
    if (gpuMs < 0.0f)
        gpuMs = (float) ms;
    else
        gpuMs += 0.1f * ((float) ms - gpuMs);
}

unsigned UnderwaterGl::collectTimerQueries (const std::function<bool (unsigned)>& ready,
                                            const std::function<std::uint64_t (unsigned)>& nanoseconds)
{
    ++frameCounter;
    while (queriesInFlight > 0)
    {
        // The oldest query lies queriesInFlight places behind the head. With the head at 1 and
        // three in flight, that is (1 - 3 + 4) % 4 = 2.
        const auto oldest = queries[(std::size_t) ((queryHead - queriesInFlight + timerRing) % timerRing)];
        if (! ready (oldest))
            break;
        foldGpuMs ((double) nanoseconds (oldest) * 1e-6);
        --queriesInFlight;
    }
    // With the ring full, the head is a query whose result is still pending, so this frame goes
    // unmeasured.
    if (queriesInFlight >= timerRing)
        return 0;
    const auto query = queries[(std::size_t) queryHead];
    // The query counts as in flight from here on, so the caller has to begin and end it in this
    // frame.
    queryHead = (queryHead + 1) % timerRing;
    ++queriesInFlight;
    return query;
}

void UnderwaterGl::renderFrame (int width, int height, float scale, unsigned targetFbo, int x, int y)
{
    if (programs[postSlot] == 0 || width <= 0 || height <= 0)
        return;

    const int w = sceneSide (width, scale), h = sceneSide (height, scale);
    if (! ensureSceneTargets (w, h, width, height))
        return;

    // Sets rung, which the post target check below depends on, so the two cannot trade places.
    advanceBlends (rungFor (scale), clockMs ? clockMs() : processMs());
    if (rung > 0 && ! ensurePostTarget (w, h))
        return;

    unsigned query = 0;
    bool finishTimed = false;
    if (timerQueries)
    {
        query = collectTimerQueries (
            [] (unsigned q) {
                GLint available = 0;
                glGetQueryObjectiv (q, GL_QUERY_RESULT_AVAILABLE, &available);
                return available != 0;
            },
            [] (unsigned q) {
                GLuint64 ns = 0;
                glGetQueryObjectui64v (q, GL_QUERY_RESULT, &ns);
                return (std::uint64_t) ns;
            });
        if (query != 0)
            glBeginQuery (GL_TIME_ELAPSED, query);
    }
    else
    {
        // Without timer queries one frame in 60 is timed on the CPU. The glFinish before it keeps
        // earlier work out of the figure, and the one after waits for this frame's own work; both
        // stall, hence so few.
        finishTimed = frameCounter % 60 == 0;
        ++frameCounter;
        if (finishTimed)
        {
            glFinish();
            finishStartMs = processMs();
        }
    }

    // A repeat above 1 multiplies the work inside the measured span; the blit stays outside it.
    for (int i = 0; i < std::max (1, sceneRepeat); ++i)
        drawScene (w, h, width, height);

    if (query != 0)
        glEndQuery (GL_TIME_ELAPSED);
    else if (finishTimed)
    {
        glFinish();
        foldGpuMs (processMs() - finishStartMs);
    }

    glBindFramebuffer (GL_READ_FRAMEBUFFER, outputFbo);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, (GLuint) targetFbo);
    // Both rectangles have the same size, so pixels are copied one to one without filtering.
    glBlitFramebuffer (0, 0, width, height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) targetFbo);
}
} // namespace vantrellamp::underwater
