#pragma once

// The cabinet render: one cabinet record becomes the impulse response that its microphone
// picks up. Everything that does not depend on frequency is prepared once (cone points, mode
// shapes, delays, images, noise tails, the voice coil, the filters); the per-bin model then
// fills half an FFT grid, spread over up to four tasks; the spectrum is mirrored, transformed
// back, cut and faded. The record's random parts are seeded, so one record always renders the
// same samples, whatever the task count.

#include "cabir/RenderBins.h"
#include "cabir/RenderContext.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <future>
#include <vector>

namespace cabir::synth
{
// min (round (sampleRate * lengthMs / 1000), n') samples, n' being n (a power of two) doubled
// for a room until the room's tail fits; tasks 0 lets the processor's hardware choose up to
// four. A record without drivers gives n zeros. An exception from a task (or from memory)
// propagates. Any thread; the record is only read.
std::vector<double> render (const Cab& cab, int n, int tasks);

// Everything render prepares before the bins: the FFT size, poses, points, delays, shapes,
// time origin, coil, images, tails, filters and the per-bin paths. The record must have a
// driver and outlive the context.
RenderContext prepareRender (const Cab& cab, int n);

// Mirrors context.spectrum (bins 1..n/2 filled), transforms it back, cuts it to the record's
// length and fades its end.
std::vector<double> finishRender (RenderContext& context);

// tasks itself when above 0; else the hardware concurrency, counting a reported 0 as 1 and
// more than 4 as 4.
int renderTaskCount (int tasks);

// Calls perBin (task, bin) for every bin 1..count, spread over renderTaskCount (tasks) tasks in
// contiguous ranges of ceil (count / tasks) bins, each run in increasing order: task 0 on the
// calling thread, every further non-empty range in a standard asynchronous task of its own.
// Waits for every task in order and rethrows the first exception met there. The task index
// lets the callable keep per-task working space made before the call.
template <class PerBin>
void forEachBin (int count, int tasks, PerBin&& perBin)
{
    if (count < 1)
        return;
    const int taskCount = renderTaskCount (tasks);
    const int chunk = count / taskCount + (count % taskCount != 0 ? 1 : 0);
    std::vector<std::future<void>> running;
    running.reserve (static_cast<std::size_t> (taskCount - 1));
    for (int task = 1; task < taskCount; ++task)
    {
        const long long first = static_cast<long long> (task) * chunk + 1;
        const long long last = std::min (static_cast<long long> (task + 1) * chunk, static_cast<long long> (count));
        if (first <= last)
            running.push_back (std::async (std::launch::async, [&perBin, task, first, last] {
                for (auto bin = first; bin <= last; ++bin)
                    perBin (task, static_cast<int> (bin));
            }));
    }
    for (int bin = 1; bin <= std::min (chunk, count); ++bin)
        perBin (0, bin);
    for (auto& task : running)
        task.get();
}

// n samples of decaying noise (time constant in ms, rising over its first 6 ms) at unit
// energy, seeded by seed and the box's size, transformed forward.
std::vector<std::complex<double>> noiseTail (const Cab& cab, int n, std::uint32_t seed, double timeConstantMs);

// The room's walls: x left and right, y floor and ceiling, z back and front.
struct RoomWalls
{
    double left = 0.0, right = 0.0;
    double floor = 0.0, ceiling = 0.0;
    double back = 0.0, front = 0.0;
};

// One position along an axis, with its reflections off the low and the high wall.
struct AxisImage
{
    double position = 0.0;
    std::int32_t low = 0;
    std::int32_t high = 0;

    bool operator== (const AxisImage&) const = default;
};

// The source itself, its mirrors in the low and the high wall, and its two mirrors in both.
std::array<AxisImage, 5> axisImages (double p, double low, double high);

// The room's images of a source up to two reflections, without the source itself and without
// its lone floor image (the floor reflection is modelled apart): x outer, y middle, z inner.
std::vector<ImageSource> roomImages (const RoomWalls& walls, Vec3 source, double facing);
} // namespace cabir::synth
