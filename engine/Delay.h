#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// Quarter notes of each note division of a synced delay, in the order of the division list:
// "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T".
inline constexpr std::array<float, 13> divisionBeats {
    4.0f, 3.0f, 2.0f, 4.0f / 3.0f, 1.5f, 1.0f, 2.0f / 3.0f, 0.75f, 0.5f, 1.0f / 3.0f, 0.375f, 0.25f, 1.0f / 6.0f
};

// A feedback echo of up to 6.1 s. Each pass through the loop goes through a one-pole
// low-pass (so every repeat is darker than the one before) and a soft clip bounded by
// 0.8333333; a stereo offset of up to 31 ms delays one channel's echo against the other.
// The wet signal is added to the channels; the dry signal passes untouched, and switching
// the feed off lets the repeats die away; once the echoes have stayed below silenceLevel
// for a whole trip round the loop, the block clears itself and, until it is fed again,
// costs nothing. At a mix of 0 it stays silent and costs nothing as well.
// Its main lines (6.1 s a channel) are made by prepare when asked, else by makeLines off the
// audio thread once the delay is to be heard; until then it is silent and unfed, as at a mix
// of 0. Once made they are kept, and every later prepare makes them again at its rate.
// prepare runs while audio is stopped; setters, process and reset on the audio thread;
// makeLines on one other thread; tailSeconds on any thread.
class Delay
{
public:
    static constexpr float silenceLevel = 1.0e-9f; // about -180 dB

    Delay();

    // Allocates. Refused unless 1000 <= rate <= 768000, maxBlock > 0 and one or two channels.
    // Without withLines the main lines wait for makeLines, unless an earlier call made them.
    bool prepare (double newSampleRate, int maxBlock, int newChannels, bool withLines = true);

    // Off the audio thread, while it may run (not during prepare): makes the main lines for
    // the prepared rate and channels if they are not made yet. Nothing once they are, or
    // before a successful prepare.
    void makeLines();

    // Any thread: the main lines are there (from prepare or makeLines).
    bool hasLines() const noexcept { return linesMade.load (std::memory_order_acquire); }

    // Silences the block; the next call starts at its settings without glide or fade.
    void reset() noexcept;

    // Adds the wet signal in place; feed says whether new input enters the delay. No
    // channels lets time pass without audio. Channels dropped since the last call lose
    // their repeats at once.
    bool process (float* const* channels, int numChannels, int numSamples, bool feed) noexcept;

    // Setters ignore values that are not finite.
    void setTime (float ms) noexcept;         // 1..6100, glides over 150 ms
    void setFeedback (float fraction) noexcept; // 0..1
    void setDark (float hz) noexcept;         // low-pass of the repeats, 1..100000
    void setOffsetMs (float ms) noexcept;     // -31..31: negative delays the left echo
    void setMix (float fraction) noexcept;    // 0..1

    // Any thread: seconds for the repeats to fall by 60 dB, plus one repeat and the offset.
    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }

    float getTimeMs() const noexcept { return timeMs; }
    float getFeedback() const noexcept { return feedback; }
    float getDarkHz() const noexcept { return darkHz; }
    float getOffsetMs() const noexcept { return offsetMs; }
    float getMix() const noexcept { return mix; }
    bool isPrepared() const noexcept { return prepared; }
    int mainLineLength() const noexcept { return mainLength; }
    int offsetLineLength() const noexcept { return offsetLength; }
    int getRampLength() const noexcept { return rampLength; }

    // Every line and state is known to be zero (after prepare, reset, or repeats that have
    // died away); while unfed in this state process does nothing at all.
    bool isSilent() const noexcept { return clear; }

private:
    void updateCoefficients() noexcept;
    void updateTail() noexcept;
    void clearEverything() noexcept;
    void releaseChannel (int channel) noexcept;
    double glideStep (double target) noexcept;

    static_assert (std::atomic<float>::is_always_lock_free);

    std::atomic<float> tail { 0.0f };
    std::atomic<bool> linesMade { false }; // released after the main lines are written
    bool linesWanted = false;              // a line was ever made: prepare makes them again
    float timeMs = 350.0f;
    float feedback = 0.35f;
    float darkHz = 4000.0f;
    float offsetMs = 0.0f;
    float mix = 0.25f;
    double sampleRate = 48000.0;
    double timeGlide = 0.0;
    double offsetGlide = 0.0;
    float darkCoefficient = 1.0f;
    std::array<std::vector<float>, 2> mainLines;
    std::array<std::vector<float>, 2> offsetLines;
    std::int32_t mainLength = 0;
    std::int32_t offsetLength = 0;
    std::int32_t mainWrite = 0;
    std::int32_t offsetWrite = 0;
    double glidedDelay = 0.0;
    std::array<double, 2> glidedOffsets {};
    std::array<float, 2> lowPass {};
    std::int32_t rampLength = 1;
    std::int32_t rampPosition = 0;
    float inverseRampLength = 1.0f;
    std::array<bool, 2> channelInUse {};
    std::array<bool, 2> offsetStarted { true, true };
    bool started = false;
    bool clear = true;
    std::int64_t quietSamples = 0; // unfed samples in a row whose echoes were below silenceLevel
    bool prepared = false;
    std::int32_t channels = 0;
};
} // namespace vantrellamp
