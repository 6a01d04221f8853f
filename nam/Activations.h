#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace nam
{
// The global fast-tanh switch (off by default). WaveNet and ConvNet bind their Tanh activations
// when they are constructed; an LSTM reads the switch at every block.
void setFastTanh (bool on) noexcept;
bool fastTanhEnabled() noexcept;

// The scalar forms, exactly as the models evaluate them in single precision.
float fastTanh (float x) noexcept;
float fastSigmoid (float x) noexcept;

class Activation
{
public:
    enum class Kind
    {
        identity,
        tanh,
        fastTanh,
        hardTanh,
        relu,
        leakyRelu,
        prelu,
        sigmoid,
        silu,
        hardSwish,
        leakyHardTanh,
        softsign
    };

    Activation() = default;
    explicit Activation (Kind k) : kind (k) {}

    // A name or an object {"type": name, parameters...}; throws ModelError for anything else.
    static Activation fromJson (const nlohmann::json& value);

    // Tanh becomes the fast form when the fast-tanh switch is on now.
    Activation bound() const;

    Kind type() const noexcept { return kind; }

    // Applies in place to rows 0..rows-1 of cols columns spaced ld floats apart.
    void apply (float* data, int rows, int cols, int ld) const noexcept;

    // Throws unless a PReLU has one slope per channel (or a single shared slope).
    void checkChannels (int channels) const;

    Kind kind = Kind::identity;
    float slope = 0.01f;    // LeakyReLU, PReLU with one slope
    std::vector<float> slopes; // PReLU per channel
    float minValue = -1.0f, maxValue = 1.0f, minSlope = 0.01f, maxSlope = 0.01f; // LeakyHardtanh
};
} // namespace nam
