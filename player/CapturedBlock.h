#pragma once

#include "captures/DeviceLibrary.h"
#include "player/NamStage.h"
#include "player/RigPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vantrellamp
{
// One of the rig's switch controls as the parameter sync offers it.
struct SwitchControl
{
    juce::String name;
    juce::StringArray values;
    int defaultIndex = 0;
};

// The amplifier slot: the device list, the selected device and the capture stages that
// play it. Slot A plays whatever engine was published into it; without one the slot passes
// audio through unchanged.
class CapturedBlock
{
public:
    CapturedBlock();
    ~CapturedBlock();

    CapturedBlock (const CapturedBlock&) = delete;
    CapturedBlock& operator= (const CapturedBlock&) = delete;

    // message thread
    void select (int d);
    int findDevice (const juce::String& name) const;
    int findDeviceOrAlias (const juce::String& name) const;
    void setMissingDevice (const juce::String& name, int index);
    void prepare (double sampleRate);
    // Preparation thread, audio stopped: the host's rate, largest block and channel count,
    // handed to both capture stages for the channels the slot plays (at most
    // playedChannels), so that no stage builds a model for a channel that never plays.
    void setHostFormat (double sampleRate, int block, int channels);
    void pump (juce::ThreadPool* pool);
    void serveFit (juce::ThreadPool* pool);

    // The rig's switch controls (not the gain, at least two values each), in rig order;
    // empty without a rig.
    std::vector<SwitchControl> switchControls() const;
    // Every tone control back to its reference position.
    void resetToneControls();
    void updateSlotGains();
    // The captured gain position of the current plan nearest to x (the first of equally near
    // ones); x without any.
    double nearestGainPosition (double x) const;

    // The channels process plays: the first of the chain's.
    static constexpr int playedChannels = 1;

    // audio thread: plays the captures on the chain buffer in place.
    void process (juce::AudioBuffer<float>& chain, juce::AudioBuffer<float>& scratch) noexcept;

    // Queued jobs hold this weakly; the destructor drops it first so their results are ignored.
    std::weak_ptr<int> aliveToken() const { return alive; }
    std::uint32_t loadGeneration() const noexcept { return generation; }

    DeviceList devices;
    std::int32_t deviceIndex = -1;
    juce::String deviceKey;
    juce::String missingDevice;
    std::int32_t slotFilter = 2;
    std::atomic<bool> hasDeviceTone { false };
    bool universalEq = false;
    std::array<std::int32_t, 2> appliedSel { -1, -1 };
    bool smoothGain = false;
    float appliedGain = -1.0f;
    bool appliedDriveBoost = false;
    std::array<float, 6> appliedMeas { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> boostDb { 0.0f };
    double gainPosition = 0.0;
    std::atomic<bool> packLevelComp { true };
    std::function<void()> landedCallback;

    NamStage slotA;
    NamStage slotB;
    RigPlayer rig;

private:
    std::shared_ptr<int> alive = std::make_shared<int> (0);
    std::uint32_t generation = 0;
};
} // namespace vantrellamp
