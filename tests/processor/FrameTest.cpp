// The chunk frame of the processor, driven offline: chunking, channel widening, the
// non-finite guard, latency and host bypass, stage fades and preparation.

#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/processor/FakeCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>

namespace vantrellamp
{
namespace
{
using qdtest::Channels;
using qdtest::FakeCapture;
using qdtest::ProcessorHarness;
using qdtest::setRaw;

constexpr double rate = 48000.0;
constexpr int limiterLatency = 63; // 1 ms look-ahead + 15 samples of filter delay at 48 kHz
constexpr double pi = 3.14159265358979323846;

// Everything that would colour the signal while its block is still a placeholder or a
// real filter: the strip's high-pass taps and the cabinet's dry blend.
void neutralise (AmpProcessor& processor)
{
    // The helpers and tests here call this ahead of preparation, so the chain starts settled at
    // these values instead of fading towards them in the first blocks.
    setRaw (processor, "davi_hpf_on", 0.0f);
    setRaw (processor, "davi_lpf_on", 0.0f);
    setRaw (processor, "cab_mix", 100.0f);
    setRaw (processor, "cab_on", 0.0f); // no cabinet IR is installed here: it would be silent
    setRaw (processor, "in_trim", 0.0f);
    setRaw (processor, "out_trim", 0.0f);
    setRaw (processor, "tuner_mute", 0.0f);
    setRaw (processor, "limiter_on", 0.0f); // off, it still delays by its latency
    setRaw (processor, "comp", 0.0f);
}

// Calls before() after neutralise(), so a test can switch a stage back on, and ahead of the
// preparation, so the fades start at the chosen settings. The latency cases put limiter_on back to
// 1 this way and still start without a fade.
std::unique_ptr<AmpProcessor> makeProcessor (int block = 256, int channels = 2,
                                             const std::function<void (AmpProcessor&)>& before = {})
{
    auto processor = ProcessorHarness::create();
    neutralise (*processor);
    // The default argument is an empty std::function, which tests false; calling it would throw.
    if (before)
        before (*processor);
    ProcessorHarness::prepare (*processor, rate, block, channels);
    return processor;
}

// Publishes a capture into stage A and lands it as the capture player would. Whatever device
// the user's folder offered is dropped first: with no rig the slot plays stage A alone.
FakeCapture* landCapture (AmpProcessor& processor, int latency, float gain, bool callLanded = true)
{
    processor.capturedBlock.devices.clear();
    processor.capturedBlock.select (processor.capturedBlock.selectedIndex);
    auto engine = std::make_unique<FakeCapture> (latency, gain);
    // The pointer is taken while the unique_ptr still holds the engine, since the move below
    // empties it. The stage owns the capture from then on, so the returned pointer is for
    // observing and must not be used once the stage has let go of the capture.
    auto* raw = engine.get();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a pointer.
    EXPECT_TRUE (processor.capturedBlock.rig().stages[0].install (std::move (engine)));
    // A test that passes callLanded = false leaves the processor unaware of the new latency, so
    // that the audio path meets the longer capture first. The callback may be empty, hence the
    // second check.
    if (callLanded && processor.capturedBlock.onLanded)
        processor.capturedBlock.onLanded();
    return raw;
}

// The seed fixes the sequence, so a failing sample index comes back on the next run. Tests give
// the two channels different seeds where a swap or mix of channels has to show.
std::vector<float> noise (int n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

std::vector<float> sine (int n, double hz, float amplitude)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);
    return v;
}

// The expected output of a pure delay that starts out silent. With a delay of 63, sample 62 is
// still 0 and sample 63 is x[0].
float delayedSample (const std::vector<float>& x, int i, int delay)
{
    return i >= delay ? x[(std::size_t) (i - delay)] : 0.0f;
}

// Renders blocks, calling between(blockIndex) before each block.
Channels renderWith (AmpProcessor& processor, const Channels& input, int block,
                     const std::function<void (int)>& between, std::int64_t* allocations = nullptr)
{
    // Needs at least one channel, and the others at least as long as the first, because the first
    // one's length drives the loop.
    const int channels = (int) input.size();
    const int length = (int) input[0].size();
    Channels output ((std::size_t) channels, std::vector<float> ((std::size_t) length));
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start < length; start += block, ++index)
    {
        // Runs outside the allocation scope below, so whatever a test does to the parameters here
        // is not charged to the audio path.
        if (between)
            between (index);
        const int n = std::min (block, length - start);
        // The last block may be short: 9600 samples in blocks of 256 end with one of 128. The
        // final argument lets the buffer shrink within the memory it already has.
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(std::size_t) c].data() + start, n);
        {
            // The braces limit the count to processBlock; the copies on either side stay out of
            // it. The sum is added to the caller's counter, which the caller has to set to zero
            // first.
            qdtest::AllocationScope scope;
            processor.processBlock (buffer, midi);
            if (allocations != nullptr)
                *allocations += scope.count();
        }
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(std::size_t) c].begin() + start);
    }
    return output;
}
} // namespace

//==============================================================================
TEST (Frame, LongHostBlockRunsAsPreparedChunksInPlace)
{
    // Prepared for 512 but driven with 1000 samples, so the frame has to cut the host block into
    // 512 + 488. The capture has no latency and unity gain, which leaves the limiter's 63 samples
    // as the one difference between input and output.
    auto processor = makeProcessor (512);
    auto* capture = landCapture (*processor, 0, 1.0f);

    const Channels input { noise (1000, 1), noise (1000, 2) };
    const auto result = ProcessorHarness::render (*processor, input, 1000);

    // Fatal, because the next two lines read entries that are filled in only if both calls took
    // place.
    ASSERT_EQ (capture->callCount, 2);
    EXPECT_EQ (capture->calls[0], 512);
    EXPECT_EQ (capture->calls[1], 488);
    EXPECT_EQ (result.allocations, 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (result.output[0][(std::size_t) i], delayedSample (input[0], i, limiterLatency)) << i;
}

TEST (Frame, MonoBufferOnAStereoPreparationIsWidenedThroughTheScratch)
{
    // The preparation promises two channels and the render below delivers one. 300 samples also
    // exceed the prepared 256, so the widening is exercised on a full chunk and on the remaining
    // 44.
    auto processor = makeProcessor (256, 2);
    auto* capture = landCapture (*processor, 0, 1.0f);

    const Channels input { noise (300, 3) };
    const auto result = ProcessorHarness::render (*processor, input, 300);

    ASSERT_EQ (capture->callCount, 2);
    EXPECT_EQ (capture->calls[0], 256);
    EXPECT_EQ (capture->calls[1], 44);
    EXPECT_EQ (result.allocations, 0);
    for (int i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ (result.output[0][(std::size_t) i], delayedSample (input[0], i, limiterLatency)) << i;

    // The chain's second channel carried the mono signal too.
    for (int i = 0; i < 44; ++i)
        ASSERT_FLOAT_EQ (processor->chunkScratch.getSample (1, i), processor->chunkScratch.getSample (0, i)) << i;
}

TEST (Frame, NonFiniteSamplesAndParametersNeverReachTheOutput)
{
    // Each case takes a different route through the frame: processed, host bypass, widened mono,
    // and the pass-through used while nothing is prepared.
    struct Case
    {
        const char* name;
        bool prepare;
        int channels;
        bool bypassed;
    };
    constexpr Case cases[] = {
        { "stereo", true, 2, false },
        { "bypassed", true, 2, true },
        { "mono buffer on a stereo preparation", true, 1, false },
        { "before the first preparation", false, 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = ProcessorHarness::create();
        if (c.prepare)
            ProcessorHarness::prepare (*processor, rate, 256, 2);
        // Switched on after the preparation, so the crossfade to the dry path runs during the
        // render. The NaN at sample 10 enters while both paths are being mixed, and the infinity
        // at 1500 when the 720-sample fade is over.
        if (c.bypassed)
            processor->getBypassParameter()->setValueNotifyingHost (1.0f);
        // A NaN gain would turn every sample it multiplies into NaN, so the parameter needs its
        // own guard besides the one on the samples.
        setRaw (*processor, "in_trim", std::numeric_limits<float>::quiet_NaN());

        Channels input ((std::size_t) c.channels, noise (2048, 4));
        // The three bad values sit in different blocks of 256: the first, the third and the sixth.
        // With a mono input back() is channel 0 again, so all of them land in that channel; with
        // stereo the last one goes to channel 1.
        input[0][10] = std::numeric_limits<float>::quiet_NaN();
        input[0][700] = std::numeric_limits<float>::infinity();
        input.back()[1500] = -std::numeric_limits<float>::infinity();
        const auto result = ProcessorHarness::render (*processor, input, 256);

        for (const auto& channel : result.output)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
        // Reads the stored parameter itself: the render must have replaced the NaN in place, not
        // merely avoided it in its own arithmetic. This holds for the unprepared case too.
        EXPECT_TRUE (std::isfinite (processor->parameters.getRawParameterValue ("in_trim")->load()));
        EXPECT_EQ (result.allocations, 0);
    }
}

TEST (Frame, BeforePreparationTheInputPassesUnchanged)
{
    auto processor = ProcessorHarness::create();
    const Channels input { noise (3000, 5), noise (3000, 6) };
    // The comparison below is exact and has no offset: without a preparation there is neither gain
    // nor latency, and no limit on the block length.
    const auto result = ProcessorHarness::render (*processor, input, 3000);
    EXPECT_EQ (result.output, input);
}

TEST (Frame, MidiProgramAndControllersAreStoredFromAnyChannel)
{
    auto processor = makeProcessor();
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (5, 7), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (16, 21, 127), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 4);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 5), 9); // a later message wins
    processor->processBlock (buffer, midi);

    // -1 marks an empty slot. The exchange takes the value and clears the slot in one atomic step,
    // so a message is consumed once.
    EXPECT_EQ (processor->midiProgram.exchange (-1), 7);
    // Controller 21 arrived as 127 on channel 16 and then as 5 on channel 1. Both share one slot
    // because the channel is ignored, so the 5 remains.
    EXPECT_EQ (processor->midiControllers[21].exchange (-1), 5);
    // The note-on carried key 60 and velocity 100. Both slots must still be empty, which shows
    // that a note is not taken for a controller.
    EXPECT_EQ (processor->midiControllers[60].load(), -1);
    EXPECT_EQ (processor->midiControllers[100].load(), -1);
}

TEST (Frame, NothingAllocatesWhileSwitchesMove)
{
    auto processor = makeProcessor (512);
    landCapture (*processor, 10, 0.5f);
    const char* switches[] = { "preamp_on", "limiter_on", "cab_on", "comp_on", "gate_on", "delay_present",
                               "reverb_present", "chorus_on", "octave_on", "filter_on", "tuner_mute" };

    const Channels input { noise (48000, 7), noise (48000, 8) };
    std::int64_t allocations = 0;
    // The prepared size is 512, so these are a block below it, one that fits exactly, and one that
    // is cut into 512 + 512 + 476.
    for (const int block : { 64, 512, 1500 })
    {
        SCOPED_TRACE (block);
        renderWith (*processor, input, block, [&] (int index) {
            // One switch flips per block, so each of the eleven comes round again after eleven
            // blocks. Even the 32 blocks of 1500 samples flip every switch at least twice, and
            // fades of different stages overlap.
            auto* s = switches[(std::size_t) index % std::size (switches)];
            auto* raw = processor->parameters.getRawParameterValue (s);
            raw->store (raw->load() > 0.5f ? 0.0f : 1.0f);
            // Steps through -2, -1, 0, 1 and 2, so the input gain is on the move in every block.
            setRaw (*processor, "in_trim", (float) (index % 5) - 2.0f);
            // Hits blocks 3, 10, 17, 24 and so on. Their parity alternates, so bypass goes off,
            // on, off, on, seven blocks apart.
            if (index % 7 == 3)
                processor->getBypassParameter()->setValueNotifyingHost (index % 2 == 0 ? 1.0f : 0.0f);
        }, &allocations);
        // The counter is not reset between block sizes, so after a first failure the later sizes
        // fail as well. The earliest trace is the one to look at.
        EXPECT_EQ (allocations, 0);
    }
}

//==============================================================================
TEST (Latency, CaptureAndLimiterAreReportedAndAnOffStageKeepsItsShare)
{
    struct Case
    {
        const char* name;
        bool amp;
        bool limiter;
        // The level expected at the output: 0.5 while the capture plays, 1 when the amp stage is
        // off and its delayed dry path is heard instead.
        float gain;
    };
    constexpr Case cases[] = { { "both on", true, true, 0.5f }, { "amp off", false, true, 1.0f },
                               { "limiter off", true, false, 0.5f }, { "both off", false, false, 1.0f } };
    // Two tones inside the limiter's oversampling passband and below its threshold: with the
    // limiter on they come through its filters unchanged but for their ripple.
    std::vector<float> x (9600);
    // 0.05 and 0.31 radians per sample are about 382 and 2368 Hz at 48 kHz. The peak stays below
    // 0.25 + 0.2 = 0.45. The second tone starts at a phase of 1, so the signal begins with a jump
    // to about 0.17.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.25f * (float) std::sin (0.05 * (double) i) + 0.2f * (float) std::sin (0.31 * (double) i + 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor (256, 2, [&] (AmpProcessor& p) {
            setRaw (p, "preamp_on", c.amp ? 1.0f : 0.0f);
            setRaw (p, "limiter_on", c.limiter ? 1.0f : 0.0f);
        });
        // No capture has landed yet, so this is the limiter's share alone, and it is reported
        // whether limiter_on is set or not. A latency that followed the switches would make the
        // host realign its tracks on each click.
        EXPECT_EQ (processor->getLatencySamples(), limiterLatency);
        landCapture (*processor, 10, 0.5f);
        EXPECT_EQ (processor->getLatencySamples(), 10 + limiterLatency);
        // The host bypass has to delay its dry path by the reported total, 10 + 63, or switching
        // it would shift the sound in time.
        EXPECT_EQ (processor->hostBypassDelaySamples.load(), 73);

        const auto out = ProcessorHarness::render (*processor, { x, x }, 256).output;
        for (int i = 0; i < 9600; ++i)
        {
            // Leaves out samples 57 to 104. The ringing starts ahead of sample 73 because the
            // filters' response spreads to both sides of the delayed onset.
            if (c.limiter && i >= 73 - 16 && i < 73 + 32)
                continue; // the filters ring around the tones' abrupt start
            // With the limiter off the path is a plain delay and gain, so the other branch can ask
            // for float equality instead of a tolerance.
            if (c.limiter)
                ASSERT_NEAR (out[1][(std::size_t) i], c.gain * delayedSample (x, i, 73), 2.0e-3f) << i;
            else
                ASSERT_FLOAT_EQ (out[1][(std::size_t) i], c.gain * delayedSample (x, i, 73)) << i;
        }
    }
}

TEST (Latency, HostBypassCrossfadesToTheInputDelayedByTheLatency)
{
    // Processed: 0.5 x the routed input, 73 samples late. Bypassed: the host's own input on
    // each channel, 73 samples late. The switch crossfades linearly over 720 samples.
    struct Case
    {
        const char* name;
        int inputChoice;
    };
    constexpr Case cases[] = { { "left", 0 }, { "right", 1 }, { "both", 2 } };
    constexpr int block = 256;
    constexpr int switchBlock = 20;
    // Sample 5120, the first of block 20. The parameter changes just before that block, and the
    // fade starts with its first sample.
    constexpr int switchAt = switchBlock * block;
    // Two different noises, so that a bypass path fed with the routed signal instead of each
    // channel's own input would show.
    const auto left = noise (12000, 10);
    const auto right = noise (12000, 11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor (block, 2, [&] (AmpProcessor& p) { p.inputChoice = c.inputChoice; });
        landCapture (*processor, 10, 0.5f);

        const auto out = renderWith (*processor, { left, right }, block, [&] (int index) {
            if (index == switchBlock)
                processor->getBypassParameter()->setValueNotifyingHost (1.0f);
        });

        for (int i = 0; i < 12000; ++i)
        {
            const float l = delayedSample (left, i, 73), r = delayedSample (right, i, 73);
            // Choices 0 and 1 send one channel to both sides of the chain; 2 sends the mean of the
            // two, which keeps the level of equal channels.
            const float chain = c.inputChoice == 0 ? l : (c.inputChoice == 1 ? r : 0.5f * (l + r));
            // The processed share: 1 at sample 5120, 0.5 at 5480 and 0 from 5840 on. It counts
            // output samples, so the fade itself is not delayed by the 73 samples.
            const float g = i < switchAt ? 1.0f : std::max (0.0f, 1.0f - (float) (i - switchAt) / 720.0f);
            ASSERT_NEAR (out[0][(std::size_t) i], l + g * (0.5f * chain - l), 2.0e-6f) << i;
            ASSERT_NEAR (out[1][(std::size_t) i], r + g * (0.5f * chain - r), 2.0e-6f) << i;
        }
    }
}

TEST (Latency, PreparationWithBypassOnStartsFullyBypassed)
{
    auto processor = ProcessorHarness::create();
    neutralise (*processor);
    // Set ahead of the preparation, which must then place the bypass fade at its end. A fade
    // starting with the first block would cover 720 of the 1024 samples compared below.
    processor->getBypassParameter()->setValueNotifyingHost (1.0f);
    ProcessorHarness::prepare (*processor, rate, 256, 2);
    setRaw (*processor, "tuner_mute", 0.0f);

    const auto x = noise (1024, 12);
    const auto out = ProcessorHarness::render (*processor, { x, x }, 256).output;
    for (int i = 0; i < 1024; ++i)
        ASSERT_FLOAT_EQ (out[0][(std::size_t) i], delayedSample (x, i, limiterLatency)) << i;
}

namespace
{
// Collects the messages for inspection. JUCE does not take ownership of the current logger, so it
// must be detached while this object still exists.
struct CapturingLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

TEST (Latency, ACaptureLongerThanTheWireLogsOnceAndTheDryPathCatchesUp)
{
    CapturingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    auto processor = makeProcessor (256, 2, [] (AmpProcessor& p) { setRaw (p, "preamp_on", 0.0f); });
    // The landing callback is held back, so the amp stage's dry path meets a delay of 800 with a
    // wire that was prepared for less.
    landCapture (*processor, 800, 0.5f, false);

    const auto x = noise (9600, 13);
    Channels in { x, x };
    const auto out = renderWith (*processor, in, 256, [&] (int index) {
        // Block 0 has run by now and recorded the shortfall. The second updateLatency call must
        // not add a second log line for the same event.
        if (index == 1)
        {
            EXPECT_TRUE (processor->ampWire.shortfall());
            processor->updateLatency();
            processor->updateLatency();
        }
    });
    // Detached ahead of the assertions: a failing ASSERT returns at once and would leave JUCE
    // pointing at a logger that has gone out of scope.
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_EQ (logger.lines.size(), 1);
    // The message still gives the old capacity of 256, because the longer wire is only taken up
    // when the next block runs. By the end of the render the capacity is 800.
    EXPECT_EQ (logger.lines[0],
               juce::String (juce::CharPointer_UTF8 ("VantrellAmp: bypass wire 0 was asked for more delay than it carried, at 48000 Hz. "
                                                     "It was asked for 800 and now carries 256 \xe2\x80\x94 it has NOT caught up, so the shortfall is standing.")));
    EXPECT_EQ (processor->getLatencySamples(), 800 + limiterLatency);
    EXPECT_EQ (processor->ampWire.capacity(), 800);

    // From the second chunk on the off amp stage delays its dry path by the full 800.
    for (int i = 256 + 863; i < 9600; ++i)
        ASSERT_FLOAT_EQ (out[0][(std::size_t) i], delayedSample (x, i, 863)) << i;
}

//==============================================================================
TEST (Fades, EveryStageSwitchFadesWithoutAClick)
{
    // A 50 Hz sine of amplitude 0.5 moves at most S = 2 pi 50 x 0.5 / 48000 per sample. A
    // crossfade between two such signals whose difference is at most D, with a gain that
    // moves 1/720 per sample (or 1/256 for the one-chunk ramps), steps by at most
    // S + D / ramp. A hard switch would step by up to D, which is far above that bound.
    // A capture switched back on resumes from the state it stopped in: for its first
    // `latency` samples it plays stale history (D = 0.5 against silence), and when fresh
    // samples arrive its output jumps by up to J = 0.25 while the fade has let in only
    // latency / 720 of it, which adds J x latency / 720.
    struct Case
    {
        const char* id;
        float from;
        float to;
        // Zero means that switching this stage should not change the signal here, so the output
        // may move no faster than the sine itself.
        float difference; // D
        int ramp;
        // Gives access to the fade to be watched. Where it is empty, the case checks the output's
        // steps alone.
        std::function<SlotFade& (AmpProcessor&)> fade;
        // The value the fade must settle at. hostBypassFade holds the processed share, so bypass
        // going from 0 to 1 ends at 0 and not at 1.
        float fadeTarget = 0.0f;
        double restart = 0.0;
    };
    // The explicit return type is needed: a deduced one would be a SlotFade by value, which cannot
    // serve as the reference the std::function returns. s is captured by value because the inner
    // lambda outlives this call.
    const auto stageFade = [] (int s) { return [s] (AmpProcessor& p) -> SlotFade& { return p.stageFades[(std::size_t) s]; }; };
    const Case cases[] = {
        { "preamp_on", 1.0f, 0.0f, 0.25f, 720, stageFade (stage::amp), 0.0f },
        { "preamp_on", 0.0f, 1.0f, 0.5f, 720, stageFade (stage::amp), 1.0f, 0.25 * 10.0 / 720.0 },
        { "limiter_on", 1.0f, 0.0f, 0.0f, 720, stageFade (stage::limit), 0.0f },
        { "cab_on", 1.0f, 0.0f, 0.0f, 720, [] (AmpProcessor& p) -> SlotFade& { return p.daviStrip.cabFade; }, 0.0f },
        { "comp_on", 0.0f, 1.0f, 0.0f, 720, [] (AmpProcessor& p) -> SlotFade& { return p.daviStrip.compFade; }, 1.0f },
        { "delay_present", 0.0f, 1.0f, 0.0f, 720, [] (AmpProcessor& p) -> SlotFade& { return p.daviStrip.delayFade; }, 1.0f },
        { "reverb_present", 1.0f, 0.0f, 0.0f, 720, [] (AmpProcessor& p) -> SlotFade& { return p.daviStrip.reverbFade; }, 0.0f },
        { "bypass", 0.0f, 1.0f, 0.25f, 720, [] (AmpProcessor& p) -> SlotFade& { return p.hostBypassFade; }, 0.0f },
        { "gate_on", 0.0f, 1.0f, 0.0f, 720, nullptr },
        { "octave_on", 1.0f, 0.0f, 0.0f, 720, nullptr },
        { "filter_on", 1.0f, 0.0f, 0.0f, 720, nullptr },
        { "chorus_on", 1.0f, 0.0f, 0.0f, 720, nullptr },
        { "tuner_mute", 0.0f, 1.0f, 0.25f, 256, nullptr },
        { "in_trim", 0.0f, -6.0206f, 0.125f, 256, nullptr },
    };

    constexpr int block = 256;
    constexpr int switchBlock = 10;
    // About 0.00327 per sample. For preamp_on going down the bound becomes 0.00327 + 0.25 / 720 +
    // 0.00001, or about 0.0036, against 0.25 for a hard switch.
    const double slope = 2.0 * pi * 50.0 * 0.5 / rate;
    const auto x = sine (block * 24, 50.0, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + (c.to > c.from ? " up" : " down"));
        const bool host = std::string_view (c.id) == "bypass";
        auto set = [&] (AmpProcessor& p, float v) {
            if (host)
                p.getBypassParameter()->setValueNotifyingHost (v);
            else
                setRaw (p, c.id, v);
        };
        // The starting value goes in ahead of the preparation, so the one fade in the render is
        // the one started at block 10.
        auto processor = makeProcessor (block, 2, [&] (AmpProcessor& p) {
            setRaw (p, "comp", 0.5f);
            setRaw (p, "reverb_present", 1.0f);
            set (p, c.from);
        });
        landCapture (*processor, 10, 0.5f);

        // Read before blocks 11, 12 and 13, which is 256, 512 and 768 samples into the fade. At
        // 720 samples in full, the first two reads fall inside it and the third after its end.
        float atSwitchEnd = -1.0f, oneBlockLater = -1.0f, twoBlocksLater = -1.0f;
        const auto out = renderWith (*processor, { x, x }, block, [&] (int index) {
            if (index == switchBlock)
                set (*processor, c.to);
            if (c.fade && index == switchBlock + 1)
                atSwitchEnd = c.fade (*processor).current;
            if (c.fade && index == switchBlock + 2)
                oneBlockLater = c.fade (*processor).current;
            if (c.fade && index == switchBlock + 3)
                twoBlocksLater = c.fade (*processor).current;
        });

        const double bound = slope + (double) c.difference / c.ramp + c.restart + 1.0e-5;
        // Checks the test itself: unless the bound lies below the full difference, a hard switch
        // would pass too. With a difference of 0 there is no jump to tell apart.
        if (c.difference > 0.0f)
        {
            ASSERT_GT (c.difference, bound); // a hard switch would be heard
        }
        double largest = 0.0;
        // The signal comes out from sample 73 on, so the first step measured is the one from 73 to
        // 74.
        for (std::size_t i = 74; i < out[0].size(); ++i)
            largest = std::max (largest, (double) std::abs (out[0][i] - out[0][i - 1]));
        EXPECT_LE (largest, bound);

        if (c.fade)
        {
            const float target = c.fadeTarget;
            // 256 / 720 is about 0.356 on the way up and 0.644 on the way down.
            EXPECT_NEAR (atSwitchEnd, target > 0.5f ? 256.0f / 720.0f : 1.0f - 256.0f / 720.0f, 1.0e-4f);
            EXPECT_GT (oneBlockLater, 0.0f);
            EXPECT_LT (oneBlockLater, 1.0f);
            EXPECT_FLOAT_EQ (twoBlocksLater, target);
        }
    }
}

//==============================================================================
TEST (Preparation, PreparingTwiceFadesNothingIn)
{
    auto processor = makeProcessor (256, 2, [] (AmpProcessor& p) { setRaw (p, "preamp_on", 0.0f); });
    // A copy, since the second preparation works on the processor's own fades.
    const auto first = processor->stageFades;
    ProcessorHarness::prepare (*processor, rate, 256, 2);
    for (int s = 0; s < stageCount; ++s)
    {
        SCOPED_TRACE (chainStages[(std::size_t) s].label);
        EXPECT_EQ (processor->stageFades[(std::size_t) s].current, first[(std::size_t) s].current);
        // A preparation puts each fade at its end, 1 for an active stage and 0 for an inactive
        // one, so nothing swells in when playback starts.
        EXPECT_EQ (processor->stageFades[(std::size_t) s].current, processor->isStageActive (s) ? 1.0f : 0.0f);
    }
    // The amp was switched off above, so the loop has also met a fade at 0.
    EXPECT_EQ (processor->stageFades[(std::size_t) stage::amp].current, 0.0f);

    // A block size of 0 is raised to 1.
    ProcessorHarness::prepare (*processor, rate, 0, 2);
    EXPECT_EQ (processor->maxBlock.load(), 1);
}

TEST (Preparation, TheTimerSkipsItsSyncWhileAHostThreadPrepares)
{
    auto processor = makeProcessor (256);
    landCapture (*processor, 300, 1.0f);

    // Atomic because the host thread writes it while this thread polls it.
    std::atomic<bool> done { false };
    std::thread host ([&] {
        // Rate and block size both change from call to call, the size cycling through 64, 128, 192
        // and 256, so each preparation has real work to do while the loop below keeps ticking.
        for (int i = 0; i < 60; ++i)
            processor->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 64 + (i % 4) * 64);
        // Ends on known settings, so the values checked below do not depend on how the two threads
        // interleaved.
        processor->prepareToPlay (rate, 256);
        done = true;
    });
    while (! done)
    {
        ProcessorHarness::tick (*processor);
        processor->updateLatency();
    }
    host.join();
    // Ticks that met a running preparation may have skipped their sync. This one comes after the
    // join and has nothing to compete with.
    ProcessorHarness::tick (*processor);

    EXPECT_EQ (processor->getLatencySamples(), 300 + limiterLatency);
    // No block is rendered in this test, so the wire still has the 256 it was prepared with, and
    // the 300 the capture needs is waiting to be taken up.
    EXPECT_EQ (processor->ampWire.capacity(), 256);
    EXPECT_EQ (processor->ampWire.pendingCapacity(), 300);
}

TEST (Frame, DemoLoopReplacesTheInputAtItsOwnRate)
{
    auto processor = makeProcessor();
    // With bypass on before the second preparation the output is the dry path from the first
    // sample, so the loop can be compared without the chain's colour.
    processor->getBypassParameter()->setValueNotifyingHost (1.0f);
    ProcessorHarness::prepare (*processor, rate, 256, 2);

    auto& loop = processor->demoLoop;
    loop.samples.setSize (1, 100);
    // A rising ramp, so each value tells which loop sample was played.
    for (int i = 0; i < 100; ++i)
        loop.samples.setSample (0, i, (float) i * 0.01f);
    loop.loopRate = 44100.0;
    loop.enabled = true;

    // Silent host input: whatever is heard comes from the loop.
    const Channels silence (2, std::vector<float> (1024, 0.0f));
    const auto out = ProcessorHarness::render (*processor, silence, 256).output;
    double position = 0.0;
    // The last 63 loop samples are still inside the delay when the render ends.
    for (int i = 0; i < 1024 - limiterLatency; ++i)
    {
        const float expected = (float) ((int) position % 100) * 0.01f;
        ASSERT_FLOAT_EQ (out[0][(std::size_t) (i + limiterLatency)], expected) << i;
        ASSERT_FLOAT_EQ (out[1][(std::size_t) (i + limiterLatency)], expected) << i;
        // Advances by 0.91875 loop samples per output sample, and the index above drops the
        // fraction: positions 0, 0.91875, 1.8375 and 2.75625 play samples 0, 0, 1 and 2. The wrap
        // subtracts the length and so keeps the fraction.
        position += 44100.0 / 48000.0;
        if (position >= 100.0)
            position -= 100.0;
    }
}
} // namespace vantrellamp

namespace vantrellamp
{
namespace
{
const Product guitarWithPedals {
    "TestGuitarPedals", nullptr, nullptr, nullptr, nullptr, nullptr,
    true, 0, true, true, true, true, false, 60.0, false, nullptr, "1.0.0",
};
} // namespace

TEST (Frame, GuitarChainRendersEveryStereoModeWithoutAllocating)
{
    // Mono runs one channel throughout; Stereo keeps the two apart; Stereo Space runs one
    // channel up to the amp and both from there on, where the stereo effects part them.
    struct Case
    {
        const char* name;
        float mode;
        bool channelsEqual;
    };
    constexpr Case cases[] = { { "Mono", 0.0f, true }, { "Stereo", 1.0f, false }, { "Stereo Space", 2.0f, false } };
    auto left = noise (4096, 20);
    const auto right = noise (4096, 21);
    // One bad input sample, to show that the guitar chain's output stays finite as well.
    left[100] = std::numeric_limits<float>::quiet_NaN();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto owned = std::make_unique<AmpProcessor> (guitarWithPedals); // too large for a stack
        auto& processor = *owned;
        setRaw (processor, "stereo_mode", c.mode);
        setRaw (processor, "cab_on", 0.0f); // no factory cabinet file here: it would mute
        ProcessorHarness::prepare (processor, rate, 256, 2);
        EXPECT_EQ (processor.getLatencySamples(), limiterLatency);

        const auto result = ProcessorHarness::render (processor, { left, right }, 256);
        EXPECT_EQ (result.allocations, 0);
        // Compared exactly. Mono must match in every sample even though left and right are
        // different noises, while for the other two modes a single differing sample is enough.
        bool equal = true;
        for (std::size_t i = 0; i < 4096; ++i)
        {
            ASSERT_TRUE (std::isfinite (result.output[0][i]) && std::isfinite (result.output[1][i])) << i;
            equal = equal && result.output[0][i] == result.output[1][i];
        }
        EXPECT_EQ (equal, c.channelsEqual);
    }
}
} // namespace vantrellamp
