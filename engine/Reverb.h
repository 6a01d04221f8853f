#pragma once

#include "engine/ReverbEngine.h"
#include "engine/Svf.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The reverb with its six types ("Ambience", "Room", "Hall", "Plate", "Spring",
// "Modulated"): the comb and all-pass network, a 5 ms fade of the input feed, a
// modulated delay for the last type, up to 100 ms of predelay, a high-pass on the wet
// signal and the wet mix. The wet signal is added to the channels; the dry signal passes
// untouched. Switching the feed off lets the tail ring out; once the network's output has
// stayed below silenceLevel for as long as it can hold a sound, the block clears itself
// and, until it is fed again, costs nothing. At a mix of 0 it stays silent and costs
// nothing as well.
// prepare runs while audio is stopped; setters, process and reset on the audio thread;
// tailSeconds on any thread.
class Reverb
{
public:
    static constexpr int maxSubBlock = 8192;
    static constexpr int numTypes = 6;
    static constexpr float silenceLevel = 1.0e-9f; // about -180 dB

    Reverb();

    // The only call that allocates. Refused unless 1000 <= rate <= 768000, maxBlock > 0
    // and one or two channels.
    bool prepare (double newSampleRate, int newMaxBlock, int newChannels);

    // Silences the block; cheap when it is already silent.
    void reset() noexcept;

    // Adds the wet signal in place; feed says whether new input enters the reverb. No
    // channels lets time pass without audio. Channels dropped since the last call lose
    // their tail at once.
    bool process (float* const* channels, int numChannels, int numSamples, bool feed) noexcept;

    // Setters ignore values that are not finite.
    void setType (int t) noexcept;          // 0..5, others ignored
    void setMix (float fraction) noexcept;  // 0..1
    void setDecay (float d) noexcept;       // 0.5..2
    void setPredelayMs (float ms) noexcept; // 0..100
    void setHighPassHz (float hz) noexcept;

    // Base room size of the type, longer or shorter with the decay, 0.05..0.98.
    float roomSize() const noexcept;

    // Any thread: seconds for the tail to fall by 60 dB, plus one comb period and the predelay.
    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }

    int getType() const noexcept { return type; }
    float getMix() const noexcept { return mix; }
    bool isPrepared() const noexcept { return prepared; }
    int getMaxBlock() const noexcept { return maxBlock; }
    int getRampLength() const noexcept { return rampLength; }
    int predelayLineLength() const noexcept { return (int) predelayLines[0].size(); }
    int modulationLineLength() const noexcept { return (int) modulationLines[0].size(); }
    const ReverbEngine& getEngine() const noexcept { return engine; }

    // Every line and filter state is known to be zero (after prepare, reset, or a tail that
    // has rung out); while unfed in this state process does nothing at all.
    bool isSilent() const noexcept { return engineClear; }

    // Samples of a quiet network output after which the tail counts as rung out: the
    // longest comb, the all-passes, the modulation and the predelay lines in a row.
    int ringOutLength() const noexcept { return ringOutSamples; }

private:
    void applyType() noexcept;
    void updateTail() noexcept;
    void updateHighPass() noexcept;
    void releaseChannel (int channel) noexcept;
    void fillFeed (float* const* channels, int numChannels, int n, bool feed) noexcept;
    void modulate (int numChannels, int n) noexcept;
    void predelayAndFilter (int numChannels, int n) noexcept;

    static_assert (std::atomic<float>::is_always_lock_free);

    ReverbEngine engine;
    Svf wetHighPass;
    std::int32_t cleanupCounter = 0;
    std::int32_t type = 1;
    float mix = 0.2f;
    float decay = 1.0f;
    std::atomic<float> tail { 0.0f };
    float predelayMs = 0.0f;
    float highPassHz = 120.0f;
    double sampleRate = 48000.0;
    std::array<std::vector<float>, 2> scratch;
    std::array<std::vector<float>, 2> wetOut;
    std::array<std::vector<float>, 2> predelayLines;
    std::array<std::vector<float>, 2> modulationLines;
    std::array<bool, 2> channelInUse {};
    std::int32_t rampLength = 1;
    std::int32_t rampPosition = 0;
    float inverseRampLength = 1.0f;
    bool rampArmed = false;
    bool engineClear = true;
    bool prepared = false;
    std::int32_t predelayWrite = 0;
    std::int32_t modulationWrite = 0;
    std::int32_t maxBlock = 0;
    std::int32_t channels = 0;
    float lfoPhase = 0.0f;
    std::int32_t ringOutSamples = 1;
    std::int64_t quietSamples = 0; // unfed samples in a row whose network output was below silenceLevel
};
} // namespace vantrellamp
