#pragma once

#include "captures/CaptureInfo.h"
#include "captures/CaptureLoading.h"
#include "player/SincResampler.h"
#include "player/StageEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrellamp
{
using CaptureBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The loudness in dB every capture that states its own is brought to.
inline constexpr double normalisedLoudnessDb = -18.0;

// One capture ready to play: a model per channel (the second built only when a stereo host
// needs it), the gain that brings the capture to -18 dB (played while the stage's gain flag
// is set; a change of the flag glides over 10 ms), a resampler pair per channel when
// the host rate is not the model's 48 kHz, and the bookkeeping that keeps a model running on
// silence after its input stops, so its state has decayed before it is heard again.
//
// Threads: built and prepared off the audio thread; once a stage has it, only the audio
// thread calls process, and prepare and flush run only while the stage is not processed.
class NamEngine final : public StageEngine
{
public:
    // Keeps the capture's bytes only while there is a single model, to build the second later.
    NamEngine (ModelHolder builtModels, double gainDb, const CaptureInfo& info, CaptureBytes bytes,
               const std::uint8_t* data, std::size_t size);
    ~NamEngine() override;

    bool prepare (double rate, int block, int channelCount) override;
    bool isPreparedFor (double rate, int block, int channelCount) const noexcept override;
    bool isReady() const noexcept override { return ready; }

    std::int32_t latency() const noexcept override { return latencySamples; }
    std::int32_t settleSamples() const noexcept override { return settle; }
    double modelRate() const noexcept override { return rateOfModel; }
    bool hasLoudness() const noexcept override { return loudnessKnown; }
    double loudness() const noexcept override { return loudnessDb; }
    std::uint32_t identity() const noexcept override { return captureIdentity; }

    void flush() override;
    bool process (float* const* channelData, int channelCount, int n) noexcept override;

    // The models' prewarm-on-reset switch.
    void setModelFlag (bool on);

    float gain() const noexcept { return outputGain; } // linear
    int modelCount() const noexcept { return models[1] != nullptr ? 2 : (models[0] != nullptr ? 1 : 0); }
    bool keepsCaptureBytes() const noexcept { return captureData != nullptr; }
    double hostRate() const noexcept { return preparedRate; }
    int hostBlock() const noexcept { return preparedBlock; }
    bool isResampling() const noexcept { return resampling; }
    double innerRate() const noexcept { return modelRunRate; }
    int innerBlock() const noexcept { return modelBlock; }
    int tailLength() const noexcept { return tail; }
    int tailLeft (int channel) const noexcept { return remaining[(std::size_t) (channel & 1)]; }
    bool isLstm() const noexcept { return lstm; }

private:
    struct Channel
    {
        SincResampler up;   // host to model
        SincResampler down; // model to host
        std::vector<float> modelIn, modelOut;
    };

    bool setupResampling (double m);
    void processChannel (Channel& channel, nam::DSP& model, float* buffer, int k) noexcept;
    // The gain played: the level while the stage's flag is set, else 1, gliding between them.
    void aimGain (float target) noexcept;
    void applyGain (float* buffer, int k) const noexcept;
    void advanceGain (int k) noexcept;
    void runTail (int channel, int k) noexcept;

    ModelHolder models;
    CaptureBytes captureBytes;
    const std::uint8_t* captureData = nullptr;
    std::size_t captureSize = 0;
    bool ready = false;
    float outputGain = 1.0f;
    float gainNow = -1.0f; // audio thread: the gain played; below 0 before the first block
    float gainGoal = -1.0f;
    float glideStep = 0.0f;
    int glideLeft = 0;
    double rateOfModel = -1.0;
    double loudnessDb = 0.0;
    bool loudnessKnown = false;
    std::int32_t settle = 0;
    double preparedRate = 48000.0;
    std::int32_t preparedBlock = 512;
    bool resampling = false;
    double modelRunRate = 48000.0;
    std::int32_t latencySamples = 0;
    std::int32_t modelBlock = 1024;
    std::int32_t tail = 0;
    std::int32_t extraTail = 0;
    bool lstm = false;
    std::uint32_t captureIdentity = 1;
    std::array<std::int32_t, 2> remaining {};
    std::array<bool, 2> ringing {};
    std::vector<float> scratch;
    std::array<Channel, 2> channels;
};

// A prepared engine, or null when the capture cannot be loaded or played (not one-in one-out,
// not at 48 kHz, a second model that cannot be built, an impossible block size). Nothing
// escapes as an exception. With quick set a non-LSTM capture is primed by one silent block
// instead of its models' own prewarm.
std::unique_ptr<NamEngine> buildNamEngine (const std::uint8_t* bytes, std::size_t size, CaptureBytes shared, double hostRate,
                                           int hostBlock, double gainDb, int channelCount, bool quick);

// The same over shared bytes, which the engine keeps while it needs them; null for none.
std::unique_ptr<NamEngine> buildNamEngineShared (CaptureBytes shared, double hostRate, int hostBlock, double gainDb,
                                                 int channelCount, bool quick);
} // namespace vantrellamp
