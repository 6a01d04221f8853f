#pragma once

#include "engine/CabIrBlock.h"
#include "engine/Chorus.h"
#include "engine/Compressor.h"
#include "engine/DaviStripSettings.h"
#include "engine/Delay.h"
#include "engine/EnvelopeFilter.h"
#include "engine/Gate.h"
#include "engine/InstrumentFilter.h"
#include "engine/Octave.h"
#include "engine/Reverb.h"
#include "engine/SlotFade.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
// The bass chain's pedal strip: its gate, compressor, octave, envelope filter, chorus,
// delay and reverb, four high-pass taps at fixed points of the chain, the cabinet's fade
// and dry mix, and a post-cabinet filter. The stage sequence hands it one settings
// snapshot per chunk. Audio thread only, apart from construction and prepare.
class DaviStrip
{
public:
    DaviStrip();

    void prepare (double fs, int block, int processorChannels, const DaviStripSettings& s);

    void applyDelaySettings (const DaviStripSettings& s) noexcept;
    void applyReverbSettings (const DaviStripSettings& s) noexcept;
    void applyDelayReverbSettings (const DaviStripSettings& s) noexcept
    {
        applyDelaySettings (s);
        applyReverbSettings (s);
    }

    // Hand the snapshot's octave and envelope settings on to their blocks, only when the
    // record differs (bit for bit) from the one handed on last.
    void applyOctaveSettings (const DaviStripSettings& s) noexcept;
    void applyEnvelopeSettings (const DaviStripSettings& s) noexcept;
    void applyChorusSettings (const DaviStripSettings& s) noexcept;

    // Tap points: 0 the input, 1 after the compressor, 2 after the octave, 3 after the amp.
    void tapFilter (int tapPoint, float* channel0, int n, const DaviStripSettings& s) noexcept;

    void processCab (float* const* channels, int numChannels, int n, const DaviStripSettings& s, CabIrBlock& cabinet) noexcept;
    void postCabFilter (float* const* channels, int numChannels, int n, const DaviStripSettings& s) noexcept;

    // The delay is heard: on, in the chain and mixed in. Its lines are made only then.
    static bool delayHeard (const DaviStripSettings& s) noexcept { return s.delayPresent && s.delayOn && s.delayMix > 0.0f; }

    // Off the audio thread (the message thread's tick), never during prepare: makes the delay's
    // lines once the settings say it is heard, so they are there before it is fed.
    void provideDelayLines (const DaviStripSettings& s)
    {
        if (delayHeard (s))
            delay.makeLines();
    }

    // One wet path (the delay or the reverb) at its place in the chain; channels may be
    // null to let the block's tail advance on silence.
    void runDelay (bool present, bool on, float* const* channels, int numChannels, int n) noexcept;
    void runReverb (bool present, bool on, float* const* channels, int numChannels, int n) noexcept;

    double sampleRate = 48000.0;
    std::int32_t maxBlock = 1;
    std::int32_t channels = 1;
    std::int32_t wideChannels = 2;
    bool prepared = false, compReady = false, octaveReady = false, envelopeReady = false, chorusReady = false;

    Gate gate;
    Compressor compressor;
    SlotFade compFade, cabFade;
    std::array<InstrumentFilter, 4> taps;
    InstrumentFilter postCab;
    Octave octave;
    EnvelopeFilter envelope;
    Octave::Settings octaveApplied {};
    EnvelopeFilterSettings envelopeApplied {};
    bool octaveHeld = false, envelopeHeld = false;
    std::int32_t octaveUpdates = 0, envelopeUpdates = 0;
    Chorus chorus;
    std::array<float, 5> chorusApplied {}; // depth, amount, rate, crossover, centre
    bool chorusHeld = false;
    std::int32_t chorusUpdates = 0;

    std::vector<float> keyBuffer;
    bool keyValid = false;
    bool cabRunning = false;
    float cabDry = 0.3f;
    float cabDryStep = 0.001f;
    GateParams gateParams;
    std::int32_t lastGateDecay = -1;

    Delay delay;
    Reverb reverb;
    bool delayReady = false, reverbReady = false;
    SlotFade delayFade, reverbFade;
    bool delayActive = false, reverbActive = false;
    bool delayFresh = true, reverbFresh = true;

private:
    struct WetFilter
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    struct WetPath
    {
        SlotFade& fade;
        bool& active;
        bool& fresh;
        WetFilter* filters; // two, one per channel
    };

    template <typename Block>
    void runWetPath (Block& block, WetPath path, bool ready, bool present, bool on, float* const* ch, int numChannels, int n) noexcept;

    std::vector<float> dryA, dryB, wetScratch, wetDry;
    std::array<WetFilter, 4> wetFilters {};
};
} // namespace vantrellamp
