/*
 * Turns sound and driving input into changes in the world, and passes drawing on to gl. hear
 * gathers the loudest level between frames; advance spends it, comparing it with a smoothed level
 * to decide on a kick, then steps the world by the same dt. advance makes sure the world is built
 * before stepping it. The hit mask is sampled from the dashboard once, in the constructor, and
 * isGlassAt reads it.
 */
#include "underwater/scene/UnderwaterDrive.h"

#include "underwater/scene/WorldMath.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
constexpr double kickRise = 0.28;    // of the level's 0..1 scale: about 10.6 dB
constexpr double kickSpacing = 0.14; // seconds between kicks, at least
constexpr double levelSmoothing = 0.06; // seconds

// 0..1 from -50 to -12 dBFS, in single precision; silence counts as -120 dBFS.
float levelOf (float heard)
{
    const float peak = std::max (heard, 0.000001f);
    // A peak of 0.1 is -20 dB, and (-20 + 50) / 38 gives about 0.79.
    return std::clamp ((20.0f * std::log10 (peak) + 50.0f) / 38.0f, 0.0f, 1.0f);
}

// The cell of a 0..1 fraction in a grid of count cells, the product in single precision and
// anything outside (NaN included) clamped to the edge cells.
std::int32_t cellOf (float fraction, std::int32_t count)
{
    const float at = (float) count * fraction;
    if (! (at >= 0.0f))
        return 0;
    return at >= (float) count ? count - 1 : std::min ((std::int32_t) at, count - 1);
}
} // namespace

AlphaGrid alphaMaskGrid (const UnderwaterGl::Picture& picture)
{
    AlphaGrid grid;
    if (picture.width <= 0 || picture.height <= 0
        || picture.pixels.size() != (std::size_t) picture.width * (std::size_t) picture.height * 4)
        return grid;
    // Rounded up so the last partial step has a cell: 1921 pixels give 481 columns, the last
    // sampling pixel 1920.
    grid.columns = (picture.width + alphaGridStep - 1) / alphaGridStep;
    grid.rows = (picture.height + alphaGridStep - 1) / alphaGridStep;
    grid.cells.resize ((std::size_t) grid.columns * (std::size_t) grid.rows);
    for (std::int32_t i = 0; i < grid.rows; ++i)
    {
        const auto* row = picture.pixels.data() + (std::size_t) i * alphaGridStep * (std::size_t) picture.width * 4;
        for (std::int32_t j = 0; j < grid.columns; ++j)
            grid.cells[(std::size_t) i * (std::size_t) grid.columns + (std::size_t) j] = row[(std::size_t) j * alphaGridStep * 4 + 3];
    }
    return grid;
}

UnderwaterDrive::UnderwaterDrive (UnderwaterGl::Pictures&& pictures)
{
    // Called before the move below, after which pictures can no longer be relied on; the sprites'
    // text is read from gl.pictures for the same reason.
    if (pictures.dashboard)
        hitMask = alphaMaskGrid (pictures.dashboard());
    gl.pictures = std::move (pictures);
    gl.lampAtlas = readLampAtlas (gl.pictures.spritesText);
    gl.horizontalTangent = 18.0 / 13.0;
    gl.viewShear = -0.2339;
}

void UnderwaterDrive::hear (float level, float)
{
    if (listening)
        heard = std::max (heard, std::abs (level)); // a NaN level is not heard
}

void UnderwaterDrive::setListening (bool on)
{
    if (listening && ! on)
    {
        world.kickAge = 10000.0;
        world.kickStrength = 0.0;
    }
    listening = on;
    if (! on)
    {
        heard = 0.0f;
        smoothLevel = 0.0;
    }
}

void UnderwaterDrive::advance (double dt)
{
    world.ensureBuilt();
    if (listening && dt > 0.0)
    {
        const double level = (double) levelOf (heard);
        const double rise = level - smoothLevel;
        // Measured against the level before this frame's smoothing, which would otherwise hide
        // part of the jump. A rise of 0.5 kicks at 0.8, and 0.625 or more at 1.
        if (rise > kickRise && driveClock - lastKickAt > kickSpacing)
        {
            lastKickAt = driveClock;
            world.kick (std::clamp (1.6 * rise, 0.3, 1.0));
        }
        // The share depends on dt, not on the number of frames: a step of 0.06 s closes about 63%
        // of the gap.
        smoothLevel += (1.0 - worldmath::exp (-dt / levelSmoothing)) * (level - smoothLevel);
    }
    // Cleared even when not listening, so a peak counts for one frame at most.
    heard = 0.0f;
    driveClock += dt;
    world.step (dt);
}

void UnderwaterDrive::poseAtStart (int gear, bool)
{
    const int g = std::clamp (gear, 1, 3);
    // The clamped gear serves only to tell whether the gear changes; an already built world has
    // its speed snapped only then.
    const int previous = world.gear;
    world.setGear (gear);
    if (! world.built)
        world.ensureBuilt();
    else if (g != previous)
        world.snapSpeed();
    if (world.clock == 0.0)
        world.settle();
}

void UnderwaterDrive::reset (double x, double z, double heading)
{
    const auto gear = world.gear;
    const auto parked = world.parked;
    // Assigned in place, so gl stays with the world object it was constructed with. Gear and
    // parked are carried over; the drive's own clock and smoothed level are left alone.
    world = UnderwaterWorld {};
    world.setGear (gear);
    world.parked = parked;
    world.placeAt (x, z, heading);
    world.ensureBuilt();
}

bool UnderwaterDrive::buildGl()
{
    world.ensureBuilt();
    return gl.buildPrograms();
}

void UnderwaterDrive::render (int width, int height, float scale, unsigned targetFbo, int x, int y)
{
    gl.renderFrame (width, height, scale, targetFbo, x, y);
}

bool UnderwaterDrive::readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height)
{
    if (gl.outputFbo == 0 || gl.outputWidth <= 0 || gl.outputHeight <= 0)
        return false;
    using namespace juce::gl;
    rgba.resize ((std::size_t) gl.outputWidth * (std::size_t) gl.outputHeight * 4);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, gl.outputFbo);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    // Rows come bottom first, as GL counts them. The read framebuffer and pack alignment stay as
    // set here.
    glReadPixels (0, 0, gl.outputWidth, gl.outputHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    width = gl.outputWidth;
    height = gl.outputHeight;
    return true;
}

void UnderwaterDrive::setRepeat (int repeat) { gl.sceneRepeat = std::clamp (repeat, 1, 16); }

bool UnderwaterDrive::isGlassAt (float x, float y) const
{
    if (hitMask.cells.empty())
        return true;
    const auto column = cellOf (x, hitMask.columns), row = cellOf (y, hitMask.rows);
    // Alpha under 128 counts as glass; x = 0.5 over 480 columns reads column 240.
    return hitMask.cells[(std::size_t) row * (std::size_t) hitMask.columns + (std::size_t) column] < 128;
}
} // namespace vantrellamp::underwater
