/*
 * Helpers that build, run and compare amp models in tests. Model documents and float data come
 * either from disk or from seeded generators that repeat for the same seed. A signal is rendered
 * through a model block by block, with the mono form passing through the multi-channel one. The
 * outputs can then be reduced to one worst-case difference.
 */
#include "NamTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>

namespace namtest
{
std::optional<std::filesystem::path> sharedNamFolder()
{
    const char* root = std::getenv ("QD_SHARED_DATA");
    if (root == nullptr)
        return std::nullopt;
    const auto folder = std::filesystem::path (root) / "nam";
    if (! std::filesystem::is_directory (folder))
        return std::nullopt;
    return folder;
}

nlohmann::json readJson (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return nlohmann::json::parse (in);
}

std::vector<float> readF32 (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    in.seekg (0, std::ios::end);
    const auto bytes = static_cast<std::size_t> (in.tellg());
    in.seekg (0);
    // The division drops up to three trailing bytes, so a 10-byte file gives two floats. Values
    // are taken in the machine's own byte order.
    std::vector<float> data (bytes / sizeof (float));
    in.read (reinterpret_cast<char*> (data.data()), static_cast<std::streamsize> (data.size() * sizeof (float)));
    return data;
}

std::vector<float> render (nam::DSP& model, const std::vector<float>& input, int block)
{
    return renderChannels (model, { input }, block).front();
}

std::vector<std::vector<float>> renderChannels (nam::DSP& model, const std::vector<std::vector<float>>& input, int block)
{
    // The first channel sets the length for all, so input must hold at least one channel and none
    // may be shorter than it.
    const std::size_t length = input.front().size();
    std::vector<std::vector<float>> out (static_cast<std::size_t> (model.numOutputChannels()), std::vector<float> (length));
    std::vector<const float*> in (input.size());
    std::vector<float*> o (out.size());
    for (std::size_t done = 0; done < length;)
    {
        // With 1500 frames and a block of 256 this gives five full blocks, then one of 220. A
        // block of 0 would never advance the loop.
        const auto n = std::min (static_cast<std::size_t> (block), length - done);
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = input[c].data() + done;
        for (std::size_t c = 0; c < o.size(); ++c)
            o[c] = out[c].data() + done;
        model.process (in.data(), o.data(), static_cast<int> (n));
        done += n;
    }
    return out;
}

double maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b, std::size_t count)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double d = std::fabs (static_cast<double> (a[i]) - static_cast<double> (b[i]));
        // Written as a negated comparison because NaN fails every comparison: a NaN difference
        // enters here and becomes infinity, which no later sample can lower.
        if (! (d <= worst))
            worst = std::isnan (d) ? static_cast<double> (INFINITY) : d;
    }
    return worst;
}

std::vector<float> randomValues (std::size_t count, unsigned seed, float scale)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-scale, scale);
    std::vector<float> v (count);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

nlohmann::json document (const std::string& architecture, nlohmann::json config, const std::vector<float>& weights,
                         const char* version)
{
    return { { "version", version }, { "architecture", architecture }, { "config", std::move (config) }, { "weights", weights } };
}

std::vector<float> testSignal (std::size_t length, unsigned seed)
{
    auto noise = randomValues (length, seed, 0.05f);
    std::vector<float> x (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / 48000.0;
        // The phase 100t + 40000t² sweeps at 100 + 80000t Hz, so sample 4800 (t = 0.1) is at 8100
        // Hz. The envelope starts at 0.8 and noise adds at most 0.05, which keeps the peak near
        // 0.85.
        x[i] = static_cast<float> (0.8 * std::sin (2.0 * std::numbers::pi * (100.0 * t + 40000.0 * t * t)) * std::exp (-3.0 * t)) + noise[i];
    }
    return x;
}
} // namespace namtest
