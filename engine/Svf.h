#pragma once

// State-variable filter: a topology-preserving (trapezoidal) second-order
// filter with one set of coefficients shared by up to 16 channels, each with its own two
// integrator states. No heap memory; the owner's thread only.

#include <array>
#include <cstdint>

namespace vantrellamp
{
class Svf
{
public:
    static constexpr int maxChannels = 16;

    enum Type : int
    {
        bell = 0,
        lowShelf = 1,
        highShelf = 2,
        highPass = 3,
        lowPass = 4,
        bandPass = 5,
        notch = 6,
        allPass = 7,
        passThrough = 8
    };

    // Stores the rate; channels limited to 1..16; all states 0; coefficients kept.
    void prepare (double newSampleRate, int numChannels) noexcept;

    // Coefficients for one of the nine responses; a type above 8 only recomputes a1..a3.
    void setup (int type, double frequencyHz, double q, double gainDb) noexcept;

    // One sample of one channel (double arithmetic, float states).
    float tick (int channel, float x) noexcept
    {
        float& s1 = ic1[(std::size_t) channel];
        float& s2 = ic2[(std::size_t) channel];
        const double v1 = s1;
        const double v2 = s2;
        const double d = static_cast<double> (x) - v2;
        const double bp = a1 * v1 + a2 * d;
        const double lp = v2 + a2 * v1 + a3 * d;
        s1 = static_cast<float> (2.0 * bp - v1);
        s2 = static_cast<float> (2.0 * lp - v2);
        return static_cast<float> (m0 * static_cast<double> (x) + m1 * bp + m2 * lp);
    }

    void reset() noexcept;
    void clearNonFinite() noexcept;
    void flush() noexcept;
    bool isClear() const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }

    struct Coefficients
    {
        double a1, a2, a3, m0, m1, m2;
    };
    Coefficients coefficients() const noexcept { return { a1, a2, a3, m0, m1, m2 }; }

    float state1 (int channel) const noexcept { return ic1[(std::size_t) channel]; }
    float state2 (int channel) const noexcept { return ic2[(std::size_t) channel]; }
    void setStates (int channel, float s1, float s2) noexcept
    {
        ic1[(std::size_t) channel] = s1;
        ic2[(std::size_t) channel] = s2;
    }

private:
    double sampleRate = 48000.0;
    std::int32_t channels = 1;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    std::array<float, maxChannels> ic1 {};
    std::array<float, maxChannels> ic2 {};
};
} // namespace vantrellamp
