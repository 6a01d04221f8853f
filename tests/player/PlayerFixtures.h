#pragma once

#include "nam/ModelError.h"
#include "tests/harness/ModelDocuments.h"
#include "nam/ModelFactory.h"
#include "player/StageEngine.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Small captures written in code, and an engine double whose answers are known.
namespace playertest
{
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using qdtest::document;
using qdtest::withFittingWeights;

inline Bytes bytesOf (const Json& doc)
{
    const auto text = doc.dump();
    return Bytes (text.begin(), text.end());
}

// y = w x: the engine's output is then exactly its gain times w times the input.
inline Json scaleCapture (double w)
{
    return document ("Linear", { { "receptive_field", 1 }, { "bias", false } }, { w });
}

inline Json linearCapture (int taps)
{
    return withFittingWeights (document ("Linear", { { "receptive_field", taps }, { "bias", false } }, Json::array()));
}

inline Json waveNetCapture()
{
    const Json layer = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 4 }, { "kernel_size", 3 },
                         { "dilations", { 1, 2, 4, 8 } }, { "activation", "Tanh" }, { "head_size", 1 }, { "head_bias", true } };
    return withFittingWeights (document ("WaveNet", { { "layers", { layer } }, { "head_scale", 0.5 } }, Json::array(), "0.6.0"));
}

inline Json lstmCapture()
{
    return withFittingWeights (document ("LSTM", { { "input_size", 1 }, { "hidden_size", 3 }, { "num_layers", 1 } }, Json::array()));
}

inline Json withRate (Json doc, double rate)
{
    doc["sample_rate"] = rate;
    return doc;
}

inline Json withLoudness (Json doc, double loudness)
{
    doc["metadata"] = { { "loudness", loudness } };
    return doc;
}

// A sum of sines below maxHz with seeded frequencies and phases: band-limited noise whose
// value at any fractional time is known exactly.
struct BandLimitedNoise
{
    std::vector<double> omega, phase, amplitude; // rad per sample

    BandLimitedNoise (int partials, double maxHz, double rate, std::uint32_t seed)
    {
        for (int i = 0; i < partials; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double f = 20.0 + (maxHz - 20.0) * (double) (seed >> 8) / 16777216.0;
            seed = seed * 1664525u + 1013904223u;
            omega.push_back (2.0 * 3.14159265358979323846 * f / rate);
            phase.push_back (6.283185307179586 * (double) (seed >> 8) / 16777216.0);
            amplitude.push_back (0.6 / partials);
        }
    }

    double at (double t) const
    {
        double v = 0.0;
        for (std::size_t i = 0; i < omega.size(); ++i)
            v += amplitude[i] * std::sin (omega[i] * t + phase[i]);
        return v;
    }

    std::vector<float> samples (int n, double delay = 0.0) const
    {
        std::vector<float> x ((std::size_t) n);
        for (int i = 0; i < n; ++i)
            x[(std::size_t) i] = (float) at (i - delay);
        return x;
    }
};

// An engine whose output is its input times a constant. It registers itself in a table of
// living engines, so a test can tell whether a process call reached an engine already freed.
class ProbeEngine final : public vantrellamp::StageEngine
{
public:
    static constexpr int maxProbes = 4096;

    static std::atomic<bool>* livingTable()
    {
        static std::atomic<bool> living[maxProbes] {};
        return living;
    }
    static std::atomic<int>& staleCalls()
    {
        static std::atomic<int> calls { 0 };
        return calls;
    }

    ProbeEngine (int probeId, float scale, int latencySamples = 0)
        : id (probeId % maxProbes), factor (scale), delay (latencySamples)
    {
        livingTable()[id].store (true);
    }
    ~ProbeEngine() override { livingTable()[id].store (false); }

    static bool isAlive (int probeId) { return livingTable()[probeId % maxProbes].load(); }

    std::int32_t latency() const noexcept override { return delay; }
    double modelRate() const noexcept override { return 48000.0; }
    std::int32_t settleSamples() const noexcept override { return 7; }
    std::uint32_t identity() const noexcept override { return 1000u + (std::uint32_t) id; }

    bool process (float* const* channels, int channelCount, int n) noexcept override
    {
        if (! livingTable()[id].load())
            staleCalls().fetch_add (1);
        const float g = gainFlag != nullptr && gainFlag->load() ? factor : 1.0f;
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < n; ++i)
                channels[c][i] *= g;
        return true;
    }

    bool stageGainFlag() const noexcept { return gainFlag != nullptr && gainFlag->load(); }

private:
    int id;
    float factor;
    int delay;
};
} // namespace playertest
