#pragma once

// The cabinet stage: one impulse response read from a WAV or AIFF file, shaped (trim with a
// fade-out, high-pass and low-pass cascades, polarity), brought to a weighted level of 0 dB,
// resampled to the stream's rate, stripped of near-silent ends and handed to the convolver,
// which crossfades to it on the audio thread.
//
// Threads: loadIrFile, clearIr and the settings are the message thread's; prepare runs on the
// host's thread with the audio stopped. Everything but the audio side is guarded by `lock`
// (the cabinet lock), which the audio thread never takes: a new response reaches it only
// through the convolver's two slots, and the wake-up for a switched-off stage through
// irChanged.

#include "engine/Convolver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrellamp
{
struct CabIrSettings
{
    bool trimOn = false;
    float trim = 1.0f;          // fraction of the length kept, 0.001 .. 1
    bool hpfOn = false;
    float hpfHz = 80.0f;
    int hpfSlope = 12;          // dB per octave: 6, 12, 18, 24, 48
    bool lpfOn = false;
    float lpfHz = 7000.0f;
    int lpfSlope = 12;
    bool invert = false;
    bool daviWeighting = false; // the bass chain's level weighting (else the guitar chain's)

    // Floats by approximate equality, everything else exactly.
    bool matches (const CabIrSettings& other) const noexcept;
};

// A reader for WAV or AIFF bytes, or null when the bytes are neither, hold no samples, have a
// rate outside 8000 .. 768000 Hz or more than 5 s of samples, a sample size other than 8, 16,
// 24 or 32 bits or frames too wide for the readers, are larger than irFileByteBound or
// CabIrBlock::maxFileBytes allows, or
// hold fewer sample bytes than the header declares. All of it is judged from the header and
// one frame; no other sample is read. The reader reads the caller's bytes in place: they must
// outlive it.
std::unique_ptr<juce::AudioFormatReader> openIrReader (const void* bytes, std::size_t size);

// The most bytes a usable IR file in the reader's format can take: 5 s of samples at its
// rate, channel count and sample size, plus CabIrBlock::irMetadataAllowance. 0 for a format
// no IR file can have.
std::uint64_t irFileByteBound (const juce::AudioFormatReader& reader) noexcept;

// The same bound for a file on disk, from its header alone; 0 when neither reader takes the
// header. Lets a caller refuse an oversized file before reading it whole.
std::uint64_t irFileByteBound (const juce::File& file);

class CabIrBlock
{
public:
    static constexpr double maxIrSeconds = 5.0;
    // Room beside the samples for the header and metadata chunks (markers, text, artwork).
    // As large as 8 MiB so that a file of up to 8 MiB is never refused for its size alone.
    static constexpr std::uint64_t irMetadataAllowance = 8u * 1024u * 1024u;
    // The largest IR file taken, whatever its header allows: five seconds of two channels of
    // 32-bit samples at 768 kHz, and the metadata allowance. The IR store keeps files up to
    // this size, so every cabinet that plays can travel in a project.
    static constexpr std::uint64_t maxFileBytes = 5u * 768000u * 2u * 4u + irMetadataAllowance;
    static constexpr float silenceFloor = 1.0e-4f; // ends quieter than this are stripped

    CabIrBlock() = default;
    CabIrBlock (const CabIrBlock&) = delete;
    CabIrBlock& operator= (const CabIrBlock&) = delete;

    // Host thread, audio stopped, caller holds the lock. Empties the IR: the owner loads it again.
    void prepare (double sampleRate, int maxBlock, int channels);

    // Audio thread, in place; outputs only the convolved signal. Nothing unless active.
    void process (float* const* channelPointers, int count, int n, bool active) noexcept;

    // Audio thread, instead of process while the stage is off: drains the convolver's history,
    // then idles until a new IR arrives and lets its swap finish.
    void idleTail (int n) noexcept;

    // Message thread; take the lock themselves. An unusable file changes nothing.
    void loadIrFile (const void* bytes, std::size_t size);
    void clearIr();

    // Message or host thread, caller holds the lock: shapes the stored IR with the current
    // settings and hands it on. Nothing while no IR is stored.
    void rebuildIr();

    // Message thread, caller holds the lock, every timer tick: stages a response the
    // convolver could not take at once, and wakes a switched-off stage when it did.
    void applyPendingIr();

    // Caller holds the lock.
    bool holdsIr() const noexcept { return ! stored.empty(); }
    const std::vector<float>& storedIr() const noexcept { return stored; }
    double storedRate() const noexcept { return fileRate; }
    const Convolver& getConvolver() const noexcept { return convolver; }

    // Audio thread (and single-threaded tests): the drain state.
    bool isIdle() const noexcept { return idle; }
    int samplesLeftToDrain() const noexcept { return tailLeft; }
    int samplesLeftToFlush() const noexcept { return flushLeft; }

    // Samples a freshly staged IR needs until its swap has finished.
    int tailLength() const noexcept;

    CabIrSettings settings;   // guarded by lock
    std::mutex lock;          // the cabinet lock

    // Seconds of the shaped IR at its file's rate: the tail length and the flush read it.
    std::atomic<float> irSeconds { 0.0f };
    static_assert (std::atomic<float>::is_always_lock_free);

    // A new IR reached the convolver's slot: set by the message thread, taken by the audio thread.
    std::atomic<bool> irChanged { false };

    // Internal steps, public for their tests.
    void shapeIr (std::vector<float>& ir, double rate) const;
    static void filterIr (std::vector<float>& ir, bool highPass, double hz, int slope, double rate);
    // The gain that brings the weighted mean power of ir (at rate) to 1, within +-30 dB.
    static float levelGain (const std::vector<float>& ir, double rate, bool daviWeighting);

private:
    void runSilent (int n) noexcept;
    void storeAndRebuild (std::vector<float> samples, double rate);
    void buildResampledCache();

    // audio side
    bool idle = true;
    int tailLeft = 0;
    int flushLeft = 0;

    double sampleRate = 48000.0;
    std::vector<float> scratch1;
    Convolver convolver;
    bool prepared = false;
    int channels = 2;
    std::vector<float> scratch0;   // its length is the block limit of the scratch paths

    // message side, guarded by lock
    std::vector<float> stored;     // the file's first channel, unshaped, at fileRate
    double fileRate = 48000.0;
    std::vector<float> resampled;  // stored at sampleRate, unshaped; dropped on load and prepare
};
} // namespace vantrellamp
