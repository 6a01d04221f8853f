#pragma once

// Helpers the benchmark programs share: seeded noise, the per-sample counter, and a console
// reporter that prints our time over a reference's time. Header-only so every bench target
// picks it up through its include path without its own library.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport
{
inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 256;

// The bytes of the shared A1 standard capture, read once; empty without QD_SHARED_DATA.
inline const std::vector<std::uint8_t>& sharedCapture()
{
    static const auto bytes = [] {
        const char* root = std::getenv ("QD_SHARED_DATA");
        if (root == nullptr)
            return std::vector<std::uint8_t> {};
        std::ifstream in (std::filesystem::path (root) / "nam" / "wavenet_a1_standard.nam", std::ios::binary);
        return std::vector<std::uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Seconds of CPU time the calling thread has used: what a bench on a loaded machine times by,
// as the wall clock counts the time other programs took the core.
inline double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Ours and a reference timed one after the other in the same iteration, so that both see the
// same machine load; keeps the sums and the worst single runs of each.
struct PairedTiming
{
    double ours = 0.0, theirs = 0.0, oursWorst = 0.0, theirsWorst = 0.0;

    template <typename Ours, typename Theirs>
    void time (Ours&& runOurs, Theirs&& runTheirs)
    {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        runOurs();
        const auto t1 = Clock::now();
        runTheirs();
        const auto t2 = Clock::now();
        const double mine = std::chrono::duration<double> (t1 - t0).count();
        const double base = std::chrono::duration<double> (t2 - t1).count();
        ours += mine;
        theirs += base;
        oursWorst = std::max (oursWorst, mine);
        theirsWorst = std::max (theirsWorst, base);
    }

    double meanRatio() const { return ours / theirs; }
    double worstRatio() const { return oursWorst / theirsWorst; }
};

// Uniform noise in [-amplitude, amplitude) from its own seed, for benches that seed each
// channel apart.
inline std::vector<float> noise (int length, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> x ((std::size_t) length);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// Channels of uniform noise drawn channel after channel from one generator, plus a working
// copy that restore() resets, so blocks that process in place see the same input on every
// iteration. Ours and the reference are given the same seed, hence the same signal.
class NoiseFixture
{
public:
    NoiseFixture (int channels, int length, unsigned seed, float amplitude = 0.5f)
        : input ((std::size_t) channels, std::vector<float> ((std::size_t) length))
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-amplitude, amplitude);
        for (auto& channel : input)
            for (auto& v : channel)
                v = d (rng);
        io = input;
        for (auto& channel : io)
            channelPointers.push_back (channel.data());
    }

    void restore() noexcept
    {
        for (std::size_t c = 0; c < input.size(); ++c)
            std::copy (input[c].begin(), input[c].end(), io[c].begin());
    }

    float* const* pointers() const noexcept { return channelPointers.data(); }
    float* channel (int c) const noexcept { return channelPointers[(std::size_t) c]; }

private:
    std::vector<std::vector<float>> input, io;
    std::vector<float*> channelPointers;
};

// The common case: two channels, one block by default.
struct StereoNoise : NoiseFixture
{
    explicit StereoNoise (unsigned seed, int length = blockSize, float amplitude = 0.5f)
        : NoiseFixture (2, length, seed, amplitude)
    {
    }
};

// Items are sample frames; "per_sample" is seconds per frame.
inline void setPerSample (benchmark::State& state, int frames = blockSize)
{
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * frames,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum class Side
{
    ours,
    reference,
    neither
};

// Where a run goes: its side, the key ours and the reference are matched by, and the label
// printed for ours (the key when empty), so several of ours can share one reference.
struct Placement
{
    Side side = Side::neither;
    std::string key;
    std::string label;
};

// Given a run's function name and its "name:value/..." argument string.
using Placer = std::function<Placement (const std::string& function, const std::string& args)>;

// Prints the usual console output, then ours / reference per label (medians over the
// repetitions when there are several, else the mean of the runs).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter (std::string heading, Placer placer) : title (std::move (heading)), place (std::move (placer)) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;

            auto placement = place (run.run_name.function_name, run.run_name.args);
            Entry* entry = nullptr;
            if (placement.side == Side::ours)
            {
                auto label = placement.label.empty() ? placement.key : placement.label;
                auto& mine = ours[label];
                mine.key = std::move (placement.key);
                entry = &mine.entry;
            }
            else if (placement.side == Side::reference)
                entry = &reference[placement.key];
            else
                continue;

            const double time = run.GetAdjustedRealTime();
            if (aggregate)
                *entry = { time, true, 1 };
            else if (! entry->fromAggregate)
                *entry = { (entry->value * entry->count + time) / (entry->count + 1), false, entry->count + 1 };
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%s\n", title.c_str());
        for (const auto& [label, mine] : ours)
        {
            const auto other = reference.find (mine.key);
            if (other == reference.end() || other->second.value <= 0.0)
                continue;
            std::printf ("  %-32s ratio %.3f\n", label.c_str(), mine.entry.value / other->second.value);
        }
        std::fflush (stdout);
    }

private:
    struct Entry
    {
        double value = 0.0;
        bool fromAggregate = false;
        int count = 0;
    };
    struct Ours
    {
        std::string key;
        Entry entry;
    };

    std::string title;
    Placer place;
    std::map<std::string, Ours> ours;
    std::map<std::string, Entry> reference;
};

// The body of a bench's own main: without a reporter the library picks one from the flags.
// beforeRun runs once the flags are parsed, for notes about what was not registered.
inline int runBenchmarks (int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr,
                          const std::function<void()>& beforeRun = {})
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    if (beforeRun)
        beforeRun();
    if (reporter != nullptr)
        benchmark::RunSpecifiedBenchmarks (reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace benchsupport
