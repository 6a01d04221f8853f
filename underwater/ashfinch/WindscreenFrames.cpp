/*
 * Each tick settles who paints the panel, gives up a GL context that does not start in time, and
 * then asks GL for a repaint or draws a terrain frame on the CPU. About once a second the frame
 * times go to the scaler, and its answer lands in scale and foot for later frames. GPU times
 * arrive from the GL thread through a ring and a running write counter, while the CPU time is a
 * smoothed average kept here. A change of scale discards the times gathered before it, so that the
 * next judgement starts afresh.
 */
#include "underwater/ashfinch/Windscreen.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vantrellamp::ashfinch
{
namespace
{
// Cells a second by gear, 1 to 4.
constexpr double cpuGearSpeeds[] = { 2.0, 5.0, 10.0, 16.0 };
// Time constant of the approach to the target speed: after 0.28 s about 63 % of the gap is closed.
constexpr double cpuSpeedLag = 0.28;   // s
constexpr double cpuLongestStep = 0.1; // s: a pause does not jump the camera
constexpr double cellSixteenths = 16.0;
constexpr double steerCellsPerSecond = 6.0;
constexpr double wrap = 65536.0;

double wrapped (double v)
{
    // fmod keeps the sign of its input, so one period is added first: -3 becomes 65533. This works
    // down to -65536, and the result must not be negative because it is later cast to a 16-bit
    // unsigned coordinate.
    return std::fmod (v + wrap, wrap);
}
} // namespace

void Windscreen::tick()
{
    const double t = now();

    // The owner paints its panel itself unless the GL frame draws it.
    const bool byGl = mode == gpuMode && contextAttached && ! glFailed && glDrawsPanel;
    if (byGl != panelByGl)
    {
        panelByGl = byGl;
        if (auto* parent = getParentComponent())
            parent->repaint();
    }

    // A context that never starts (the framework can fail one without saying so) gives up GL.
    if (contextAttached && ! glStarted && ! glFailed)
    {
        // Only unbroken time on screen counts towards the limit: hiding the view sets attachedAt
        // back to -1, and the count starts anew when it shows again.
        if (! isShowing())
            attachedAt = -1.0;
        else if (attachedAt < 0.0)
            attachedAt = t;
        else if (t - attachedAt >= glStartLimit)
        {
            reportGlFailure ({}, "its GPU view would not start");
            if (sharedContext == nullptr)
                detachGl();
            else
            {
                contextAttached = false;
                glDrawsPanel = false;
                if (onGlGaveUp)
                    onGlGaveUp();
            }
        }
    }

    if (t - statsStart >= 1.0)
    {
        // The exchange reads and clears in one step, so a frame the GL thread counts meanwhile is
        // not lost.
        const int frames = mode == gpuMode ? glFrames.exchange (0) : cpuFrames;
        cpuFrames = 0;
        fps = (float) ((double) frames / (t - statsStart));
        statsStart = t;
        if (glFailed && mode == gpuMode)
        {
            status = "the GPU's shaders did not build";
            mode = cpuMode;
            applyMode();
        }
        else if (scalerOn && frames > 0)
        {
            const float median = mode == gpuMode ? medianGpuMs() : mode == cpuMode ? cpuMs : -1.0f;
            reportScale (scaler.step (median, mode == gpuMode), median);
        }
    }

    if (mode == stillMode)
    {
        if (captureReady.exchange (false))
            finishStill();
        return;
    }

    // Ticks need not land on the frame period, so 4 ms of slack is allowed: with fpsCap at 60 a
    // frame is due after 12.7 ms, not 16.7. Without it a slightly early tick would be skipped and
    // the rate would drop.
    if (t - lastTick < 1.0 / (double) fpsCap - 0.004)
        return;
    lastTick = t;
    if (mode == gpuMode)
    {
        if (contextAttached)
            triggerGlRepaint();
    }
    else if (mode == cpuMode)
    {
        renderSoftwareFrame (true);
        repaint();
    }
}

float Windscreen::medianGpuMs()
{
    const int w = ringWrite.load();
    // The unsigned difference stays right when the counter wraps. If more than 256 samples came
    // in, the oldest are already overwritten: from 100 to 500 is 400 samples, so reading starts at
    // 244.
    const int start = (unsigned) w - (unsigned) statsFrom <= 256u ? statsFrom : (int) ((unsigned) w - 256u);
    medianScratch.clear();
    for (int i = start; i != w; i = (int) ((unsigned) i + 1u))
        medianScratch.push_back (gpuMsRing[(unsigned) i % 256u].load());
    statsFrom = w;
    if (medianScratch.empty())
        return -1.0f;
    // The upper middle for an even count.
    const auto middle = medianScratch.begin() + (std::ptrdiff_t) (medianScratch.size() / 2);
    std::nth_element (medianScratch.begin(), middle, medianScratch.end());
    return *middle;
}

void Windscreen::reportScale (int change, float medianMs)
{
    if (change == FrameScaler::unchanged)
        return;
    const int oldFoot = foot.load();
    scale = scaler.scale;
    foot = scaler.foot;
    const bool lowered = change == FrameScaler::lowered;
    const juce::String reason = lowered ? juce::String (medianMs, 1) + " ms a frame for "
                                              + juce::String (FrameScaler::slowSeconds) + " s"
                                        : juce::String ("calm again");
    if (scaler.foot != oldFoot)
        status = "foot " + juce::String (scaler.foot) + ": " + reason;
    else if (lowered)
        status = (scaler.scale > 0.74f ? "scale 0.75: " : "scale 0.5: ") + reason;
    else
        status = "scale " + juce::String (scaler.scale, 2) + ": " + reason;

    // -1 means no measurement yet, so the next CPU frame starts a new average instead of blending
    // with times from the old size.
    gpuMs = -1.0f;
    statsFrom = ringWrite.load();
    cpuMs = -1.0f;
    scaler.slowCount = 0;
    scaler.calmCount = 0;
}

void Windscreen::restartFrameStats()
{
    scaler.restart();
    scale = 1.0f;
    foot = 0;
    gpuMs = -1.0f;
    glFrames = 0;
    statsFrom = ringWrite.load();
    cpuMs = -1.0f;
    cpuFrames = 0;
    statsStart = now();
}

void Windscreen::renderSoftwareFrame (bool advance)
{
    const double t = now();
    if (! terrainMade)
    {
        const int kind = drive != nullptr ? drive->terrainKind() : 0;
        // The 15-bit count of 1193180/65536 Hz ticks since midnight UTC.
        const auto seconds = (std::int64_t) (std::time (nullptr) % 86400);
        // The product needs 64 bits, as it can pass 100 billion by the end of a day. At 3600 s the
        // count is 65543, and the mask leaves 7.
        const auto seed = (std::uint16_t) ((seconds * 1193180 / 65536) & 0x7FFF);
        terrain.generate (seed, kind);
        terrainMade = true;
        lastCpuTime = t;
    }

    // Clearing the lowest bit makes the row count even: a height of 401 at scale 0.75 rounds to
    // 301 and gives 300.
    const int rows = std::max (50, (int) std::round ((double) getHeight() * (double) scale.load())) & ~1;
    const double aspect = getHeight() > 0 ? (double) getWidth() / (double) getHeight() : 0.0;
    if (terrain.height != rows || terrain.aspect != aspect)
        terrain.resize (rows, aspect);

    const double dt = advance && t - lastCpuTime >= 0.0 ? std::min (t - lastCpuTime, cpuLongestStep) : 0.0;
    lastCpuTime = t;

    const double target = parked ? 0.0 : (fast ? 2.0 : 1.0) * cpuGearSpeeds[std::clamp (gear.load(), 1, 4) - 1];
    // The exponential makes the approach independent of the frame rate: two steps of 0.05 s end
    // where one of 0.1 s does. With dt at 0 the speed stays as it is.
    cpuSpeed += (1.0 - std::exp (-dt / cpuSpeedLag)) * (target - cpuSpeed);
    cpuZ = wrapped (cpuZ + cpuSpeed * cellSixteenths * dt);
    cpuX = wrapped (cpuX + (double) steering() * steerCellsPerSecond * cellSixteenths * dt);

    const double started = clock.load()();
    terrain.render ((std::uint16_t) cpuX, (std::uint16_t) cpuZ);
    if (! cpuFrame.isValid() || cpuFrame.getWidth() != terrain.width || cpuFrame.getHeight() != terrain.height)
        cpuFrame = juce::Image (juce::Image::ARGB, std::max (1, terrain.width), std::max (1, terrain.height), false);
    {
        const juce::Image::BitmapData out (cpuFrame, juce::Image::BitmapData::writeOnly);
        const auto* index = terrain.pixels.data();
        for (int y = 0; y < terrain.height; ++y)
        {
            // An opaque ARGB word is the pixel as the image keeps it: nothing to premultiply.
            auto* line = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));
            for (int x = 0; x < terrain.width; ++x)
                line[x] = terrain.palette[*index++];
        }
    }
    const auto ms = (float) (clock.load()() - started);
    // The first sample is taken whole, later ones move the average by a tenth: 10 ms followed by
    // 20 ms gives 11.
    cpuMs = cpuMs < 0.0f ? ms : cpuMs + (ms - cpuMs) * 0.1f;
    ++cpuFrames;
}
} // namespace vantrellamp::ashfinch
