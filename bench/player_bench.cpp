// One NamStage playing the A1 standard capture against the bare runtime model(s) doing the
// same work, so the cost of the stage around the runtime shows as a ratio. At 44.1 kHz the
// stage also resamples to the capture's 48 kHz and back; the baseline stays at 48 kHz.
// Set QD_SHARED_DATA to the shared data folder; without it nothing is registered.

#include "nam/ModelFactory.h"
#include "player/NamStage.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
std::vector<std::uint8_t> captureBytes()
{
    const char* root = std::getenv ("QD_SHARED_DATA");
    if (root == nullptr)
        return {};
    std::ifstream in (std::filesystem::path (root) / "nam" / "wavenet_a1_standard.nam", std::ios::binary);
    return std::vector<std::uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

const std::vector<std::uint8_t>& capture()
{
    static const auto bytes = captureBytes();
    return bytes;
}

std::vector<std::vector<float>> noise (int channels, int block)
{
    std::mt19937 rng (0x5eed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<std::vector<float>> signal ((std::size_t) channels, std::vector<float> ((std::size_t) block));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = dist (rng);
    return signal;
}

void stageA1 (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const int channels = (int) state.range (2);

    vantrellamp::NamStage stage;
    stage.setHostFormat (rate, block, channels);
    if (! stage.load (capture().data(), capture().size(), 0.0))
    {
        state.SkipWithError ("the capture did not load");
        return;
    }

    const auto input = noise (channels, block);
    auto io = input;
    std::vector<float*> pointers;
    for (auto& channel : io)
        pointers.push_back (channel.data());

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::copy (input[(std::size_t) c].begin(), input[(std::size_t) c].end(), io[(std::size_t) c].begin());
        stage.process (pointers.data(), channels, block, true);
        benchmark::DoNotOptimize (io[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * block);
}

// One runtime model per channel at 48 kHz, as the stage holds them.
void runtimeA1 (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int channels = (int) state.range (1);

    const auto& bytes = capture();
    const auto doc = nlohmann::json::parse (bytes.begin(), bytes.end());
    std::vector<std::unique_ptr<nam::DSP>> models;
    for (int c = 0; c < channels; ++c)
    {
        models.push_back (nam::modelFromJson (doc));
        models.back()->Reset (48000.0, block);
    }

    const auto input = noise (channels, block);
    auto in = input;
    auto out = input;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
        {
            std::copy (input[(std::size_t) c].begin(), input[(std::size_t) c].end(), in[(std::size_t) c].begin());
            const float* ip = in[(std::size_t) c].data();
            float* op = out[(std::size_t) c].data();
            models[(std::size_t) c]->process (&ip, &op, block);
        }
        benchmark::DoNotOptimize (out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * block);
}

const bool registered = [] {
    if (capture().empty())
        return false;
    benchmark::RegisterBenchmark ("stageA1", stageA1)
        ->ArgsProduct ({ { 48000, 44100 }, { 64, 512 }, { 1, 2 } })
        ->ArgNames ({ "rate", "block", "ch" })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("runtimeA1", runtimeA1)
        ->ArgsProduct ({ { 64, 512 }, { 1, 2 } })
        ->ArgNames ({ "block", "ch" })
        ->Unit (benchmark::kMicrosecond);
    return true;
}();

// Prints the usual console output, then stage / bare runtime per rate, block and channels
// (medians over the repetitions when there are several).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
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

            auto& entry = run.run_name.function_name == "stageA1" ? stage[run.run_name.args] : bare[run.run_name.args];
            const double time = run.GetAdjustedRealTime();
            if (aggregate)
                entry = { time, true, 1 };
            else if (! entry.fromAggregate)
                entry = { (entry.value * entry.count + time) / (entry.count + 1), false, entry.count + 1 };
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nNamStage time / bare runtime time at 48 kHz (same block and channels; 1.05 is 5 %% above)\n");
        for (const auto& [key, stageTime] : stage)
        {
            // "rate:44100/block:64/ch:1" pairs with "block:64/ch:1".
            const auto slash = key.find ('/');
            const auto other = bare.find (slash == std::string::npos ? key : key.substr (slash + 1));
            if (other == bare.end() || other->second.value <= 0.0)
                continue;
            std::printf ("  %-32s ratio %.3f\n", key.c_str(), stageTime.value / other->second.value);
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
    std::map<std::string, Entry> stage, bare;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    if (! registered)
        std::fprintf (stderr, "player_bench: set QD_SHARED_DATA to the shared data folder to measure the A1 capture\n");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
