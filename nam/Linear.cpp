/*
 * Runs one shared FIR filter, with an optional bias, over each channel that has both an input and
 * an output. The parsed config's create() checks the weight count before building the filter.
 * resetState() must size the histories before processBlock() runs, which appends each block after
 * the previous taps - 1 samples and moves those to the front when room runs out.
 */
#include "nam/Linear.h"

#include "nam/JsonRead.h"
#include "nam/ModelError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace nam
{
namespace
{
struct LinearConfig : ModelConfig
{
    int receptiveField = 1;
    bool bias = false;
    int inChannels = 1;
    int outChannels = 1;

    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) const override
    {
        const auto expected = static_cast<std::size_t> (receptiveField) + (bias ? 1u : 0u);
        if (weights.size() != expected)
            throw ModelError ("Linear config expects " + std::to_string (expected) + " weights, but "
                              + std::to_string (weights.size()) + " were given");
        return std::make_unique<Linear> (receptiveField, bias, inChannels, outChannels, weights, sampleRate);
    }
};
} // namespace

Linear::Linear (int receptiveField, bool hasBias, int inChannels, int outChannels, const std::vector<float>& weights,
                double expectedRate)
    : DSP (inChannels, outChannels, expectedRate), taps (receptiveField)
{
    // The bias comes last in the list, so it is skipped here: {a, b, c, bias} becomes {c, b, a}.
    reversed.assign (weights.rbegin() + (hasBias ? 1 : 0), weights.rend());
    if (hasBias)
        bias = weights.back();
    // Inputs beyond the output count are ignored.
    history.resize (static_cast<std::size_t> (std::min (inChannels, outChannels)));
}

void Linear::resetState (double, int maxFrames)
{
    // A block may hold at most max (maxFrames, taps) frames. Room for at least taps samples keeps
    // the move to the front rare when blocks are short.
    capacity = (taps - 1) + std::max (maxFrames, taps);
    for (auto& h : history)
        h.assign (static_cast<std::size_t> (capacity), 0.0f);
    pos = taps - 1;
}

void Linear::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    // With 4 taps and 2-frame blocks, capacity is 7 and pos goes 3, 5, 7; the third block first
    // moves samples 4..6 to 0..2. The ranges can overlap, hence memmove.
    if (pos + frames > capacity)
    {
        for (auto& h : history)
            std::memmove (h.data(), h.data() + (pos - (taps - 1)), static_cast<std::size_t> (taps - 1) * sizeof (float));
        pos = taps - 1;
    }
    const float* h = reversed.data();
    for (std::size_t c = 0; c < history.size(); ++c)
    {
        float* x = history[c].data() + pos;
        // Copied before the output is written, so a channel can be processed in place.
        std::copy (input[c], input[c] + frames, x);
        float* y = output[c];
        std::fill (y, y + frames, bias);
        // Stays inside the buffer because pos is never below taps - 1.
        const float* oldest = x - (taps - 1);
        // Over time for each tap, so the inner loop vectorises without reordering any sum.
        for (int m = 0; m < taps; ++m)
        {
            const float w = h[m];
            const float* src = oldest + m;
            for (int t = 0; t < frames; ++t)
                y[t] += w * src[t];
        }
    }
    // Outputs with no matching input are silent, without the bias.
    for (int c = static_cast<int> (history.size()); c < numOutputChannels(); ++c)
        std::fill (output[c], output[c] + frames, 0.0f);
    pos += frames;
}

std::unique_ptr<ModelConfig> parseLinearConfig (const nlohmann::json& config, double)
{
    const std::string where = "Linear config";
    auto c = std::make_unique<LinearConfig>();
    c->receptiveField = detail::positive (detail::intMember (config, "receptive_field", where), where + " \"receptive_field\"", 1 << 24);
    c->bias = detail::boolMember (config, "bias", where);
    c->inChannels = detail::positive (detail::intMember (config, "in_channels", where, 1), where + " \"in_channels\"", 64);
    c->outChannels = detail::positive (detail::intMember (config, "out_channels", where, 1), where + " \"out_channels\"", 64);
    if (const auto* impl = detail::optionalMember (config, "implementation"))
    {
        if (! impl->is_string())
            throw ModelError (where + " \"implementation\" must be a string");
        std::string name = impl->get<std::string>();
        // Case is ignored, and unsigned char keeps tolower defined for bytes above 127. The name
        // is only validated, not stored.
        std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char ch) { return static_cast<char> (std::tolower (ch)); });
        static const char* known[] = { "auto", "direct", "legacy", "old", "fft", "partitioned_fft", "partitioned-fft" };
        if (std::none_of (std::begin (known), std::end (known), [&] (const char* k) { return name == k; }))
            throw ModelError (where + ": unknown implementation \"" + impl->get<std::string>() + "\"");
    }
    return c;
}
} // namespace nam
