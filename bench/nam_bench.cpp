// Every shared NAM model at 48 kHz, blocks of 16, 64 and 512, plus two shapes the shared files
// lack: an A1 nano WaveNet (4 and 2 channels, so every activation runs on fewer rows than a
// vector holds) and a 1x16 LSTM, both built here with seeded weights. Counters: ns per sample,
// the fraction of real time one model takes, and multiply-adds per second (each weight is one
// multiply-add per sample in these architectures; a container counts its active submodel).
// Set QD_SHARED_DATA to the shared data folder; without it only the built models are registered.
// The committed factory captures are registered too, each as "factory/<its file>": the figure
// their metadata's cost refers to.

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

// The classic A1 layer array: Tanh, ungated, kernel 3, one condition channel.
nlohmann::json a1Array (int inputs, int channels, int headSize, bool headBias, std::vector<int> dilations)
{
    return { { "input_size", inputs }, { "condition_size", 1 }, { "channels", channels }, { "head_size", headSize },
             { "kernel_size", 3 }, { "dilations", std::move (dilations) }, { "activation", "Tanh" }, { "gated", false },
             { "head_bias", headBias } };
}

std::size_t a1ArrayWeights (int inputs, int channels, int headSize, bool headBias, std::size_t layers)
{
    const auto c = static_cast<std::size_t> (channels);
    const std::size_t perLayer = c * c * 3 + c + c + c * c + c; // conv with bias, mixin, 1x1 with bias
    return c * static_cast<std::size_t> (inputs) + layers * perLayer + static_cast<std::size_t> (headSize) * c
           + (headBias ? static_cast<std::size_t> (headSize) : 0);
}

nlohmann::json builtDocument (const std::string& architecture, nlohmann::json config, std::size_t weights, unsigned seed)
{
    return { { "version", "0.5.4" }, { "architecture", architecture }, { "config", std::move (config) },
             { "weights", benchsupport::noise (static_cast<int> (weights), seed, 0.3f) }, { "sample_rate", kRate } };
}

// The A1 nano preset: array 0 with 4 channels over dilations 1..64, array 1 with 2 channels.
nlohmann::json a1Nano()
{
    const std::vector<int> first { 1, 2, 4, 8, 16, 32, 64 };
    const std::vector<int> second { 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    const nlohmann::json config = { { "layers", { a1Array (1, 4, 2, false, first), a1Array (4, 2, 1, true, second) } },
                                    { "head_scale", 0.02 } };
    const auto weights = a1ArrayWeights (1, 4, 2, false, first.size()) + a1ArrayWeights (4, 2, 1, true, second.size()) + 1;
    return builtDocument ("WaveNet", config, weights, 0xa1);
}

nlohmann::json lstm1x16()
{
    constexpr std::size_t h = 16;
    return builtDocument ("LSTM", { { "input_size", 1 }, { "hidden_size", h }, { "num_layers", 1 } },
                         4 * h * (1 + h) + 4 * h + 2 * h + h + 1, 0x157);
}

void runModel (benchmark::State& state, const nlohmann::json& doc, double size)
{
    const int block = static_cast<int> (state.range (0));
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

void registerModel (const std::string& name, nlohmann::json doc, double size)
{
    benchmark::RegisterBenchmark (("nam/" + name).c_str(),
                                  [doc = std::move (doc), size] (benchmark::State& state) { runModel (state, doc, size); })
        ->Arg (16)
        ->Arg (64)
        ->Arg (512)
        ->Unit (benchmark::kMicrosecond);
}

const bool registered = [] {
    registerModel ("a1_nano_built", a1Nano(), -1.0);
    registerModel ("lstm_1x16_built", lstm1x16(), -1.0);
    for (const auto& device : std::filesystem::directory_iterator (QD_FACTORY_RESOURCES))
        if (device.is_directory())
            for (const auto& file : std::filesystem::directory_iterator (device.path()))
                if (file.path().extension() == ".nam")
                {
                    std::ifstream in (file.path(), std::ios::binary);
                    registerModel ("factory/" + file.path().stem().string(), nlohmann::json::parse (in), -1.0);
                }
    const char* root = std::getenv ("QD_SHARED_DATA");
    if (root == nullptr)
        return true;
    const auto folder = std::filesystem::path (root) / "nam";
    for (const auto& m : kModels)
    {
        const auto file = folder / m.file;
        if (! std::filesystem::exists (file))
            continue;
        std::ifstream in (file, std::ios::binary);
        registerModel (m.name, nlohmann::json::parse (in), m.size);
    }
    return true;
}();
} // namespace
