// Every shared NAM model at 48 kHz, blocks of 16, 64 and 512. Counters: ns per sample, the
// fraction of real time one model takes, and multiply-adds per second (each weight is one
// multiply-add per sample in these architectures; a container counts its active submodel).
// Set QD_SHARED_DATA to the shared data folder; without it nothing is registered.

#include "bench/BenchSupport.h"
#include "nam/ContainerModel.h"
#include "nam/ModelFactory.h"
#include "nam/SlimmableModel.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

struct BenchModel
{
    const char* name;
    const char* file;
    double size; // < 0: default size
};

constexpr BenchModel kModels[] = {
    { "a1_standard", "wavenet_a1_standard.nam", -1.0 },
    { "lstm", "lstm.nam", -1.0 },
    { "a2_full", "A2.nam", 1.0 },
    { "a2_lite", "A2.nam", 0.0 },
    { "convnet_bn", "synthetic/synthetic_convnet_bn.nam", -1.0 },
    { "linear_1000", "synthetic/synthetic_linear_fft.nam", -1.0 },
};

double weightsPerSample (const nlohmann::json& doc, double size)
{
    if (doc["architecture"] == "SlimmableContainer")
    {
        const auto& subs = doc["config"]["submodels"];
        for (const auto& s : subs)
            if (size < s["max_value"].get<double>())
                return weightsPerSample (s["model"], size);
        return weightsPerSample (subs.back()["model"], size);
    }
    return static_cast<double> (doc["weights"].size());
}

void runModel (benchmark::State& state, std::filesystem::path file, double size)
{
    const int block = static_cast<int> (state.range (0));
    std::ifstream in (file, std::ios::binary);
    const auto doc = nlohmann::json::parse (in);
    auto model = nam::modelFromJson (doc);
    if (size >= 0.0)
        if (auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get()))
            slim->setSlimmableSize (size);
    model->Reset (kRate, block);

    const auto input = benchsupport::noise (block, 0x5eed);
    std::vector<float> output (static_cast<std::size_t> (block));
    const float* ip = input.data();
    float* op = output.data();
    for (auto _ : state)
    {
        model->process (&ip, &op, block);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double> (state.iterations()) * block;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    // Inverted rates: elapsed time divided by the value.
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_fraction"] = benchmark::Counter (samples / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mac_per_s"] = benchmark::Counter (samples * weightsPerSample (doc, size), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    const char* root = std::getenv ("QD_SHARED_DATA");
    if (root == nullptr)
        return false;
    const auto folder = std::filesystem::path (root) / "nam";
    for (const auto& m : kModels)
    {
        const auto file = folder / m.file;
        if (! std::filesystem::exists (file))
            continue;
        benchmark::RegisterBenchmark ((std::string ("nam/") + m.name).c_str(), runModel, file, m.size)
            ->Arg (16)
            ->Arg (64)
            ->Arg (512)
            ->Unit (benchmark::kMicrosecond);
    }
    return true;
}();
} // namespace
