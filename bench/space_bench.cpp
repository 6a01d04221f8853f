// The reverb, delay and chorus, stereo at 48 kHz in blocks of 256, each beside JUCE's
// nearest block where one exists. "per_sample" is seconds per stereo sample frame.
// Every iteration restores the same input first (the blocks add their wet signal in place),
// for ours and the baselines alike.

#include "bench/BenchSupport.h"
#include "engine/Chorus.h"
#include "engine/Delay.h"
#include "engine/Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>


namespace
{
using namespace vantrellamp;
using benchsupport::blockSize;
using benchsupport::rate;

// Shared by all the benchmarks below, so a block of ours and its JUCE counterpart start from the
// same noise.
constexpr unsigned noiseSeed = 0x5eed;


void BM_Reverb (benchmark::State& state)
{
    Reverb reverb;
    reverb.setType ((int) state.range (0));
    reverb.setMix (0.3f);
    reverb.setPredelayMs (20.0f);
    // Construction, settings and prepare stay ahead of the loop, so their cost is not in the
    // measured time.
    reverb.prepare (rate, blockSize, 2);
    benchsupport::StereoNoise s (noiseSeed);
    for (auto _ : state)
    {
        // The restore is timed too, on both sides of a comparison. Without it each pass would
        // process the previous pass's output instead of the same input.
        s.restore();
        reverb.process (s.pointers(), 2, blockSize, true);
        // Makes the output count as used, so the compiler can't drop the processing.
        benchmark::DoNotOptimize (s.channel (0)[0]);
    }
    benchsupport::setPerSample (state);
}
// Two runs, type:1 and type:5, which the function reads back through range (0). The JUCE reverb
// takes no type, so its single run stands beside both.
BENCHMARK (BM_Reverb)->Arg (1)->Arg (5)->ArgName ("type");

void BM_JuceReverb (benchmark::State& state)
{
    juce::Reverb reverb;
    // Only the size and the two levels are set; damping and width keep JUCE's defaults.
    juce::Reverb::Parameters p;
    p.roomSize = 0.6f;
    p.wetLevel = 0.33f;
    p.dryLevel = 0.4f;
    reverb.setParameters (p);
    reverb.setSampleRate (rate);
    benchsupport::StereoNoise s (noiseSeed);
    for (auto _ : state)
    {
        s.restore();
        reverb.processStereo (s.channel (0), s.channel (1), blockSize);
        benchmark::DoNotOptimize (s.channel (0)[0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_JuceReverb);

void BM_Delay (benchmark::State& state)
{
    Delay delay;
    delay.setTime (350.0f);
    delay.setFeedback (0.5f);
    delay.setDark (4000.0f);
    delay.setOffsetMs (8.0f);
    delay.setMix (0.3f);
    delay.prepare (rate, blockSize, 2);
    benchsupport::StereoNoise s (noiseSeed);
    for (auto _ : state)
    {
        s.restore();
        delay.process (s.pointers(), 2, blockSize, true);
        benchmark::DoNotOptimize (s.channel (0)[0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_Delay);

// A linear-interpolated JUCE delay line with a one-pole in its feedback: the same loop
// without the soft clip, the glide or the offset line.
void BM_JuceDelayLine (benchmark::State& state)
{
    // The capacity is in samples: 300000 at 48 kHz is 6.25 s, of which the delay set below uses
    // 0.35 * 48000 = 16800.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (300000);
    line.prepare ({ rate, (juce::uint32) blockSize, 2 });
    line.setDelay (0.35f * (float) rate);
    // One filter state per channel, kept outside the loop so that it runs on across blocks as the
    // delay line does.
    float lowPass[2] {};
    benchsupport::StereoNoise s (noiseSeed);
    for (auto _ : state)
    {
        s.restore();
        // The line keeps its positions per channel, so one channel can run through the whole block
        // before the other.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                // The pop comes first because the value pushed below depends on this echo. One pop
                // and one push per sample keep the delay constant.
                const float echo = line.popSample (c);
                // Moves 40% of the way to input plus half the echo: from 0, with echo 0.2 and
                // input 0.1, the target is 0.2 and the new state 0.08. The input must be read
                // before the echo is mixed into it below, or the feedback would rise from 0.5 to
                // 0.8.
                lowPass[c] += (echo * 0.5f + s.channel (c)[i] - lowPass[c]) * 0.4f;
                line.pushSample (c, lowPass[c]);
                s.channel (c)[i] += echo * 0.3f;
            }
        benchmark::DoNotOptimize (s.channel (0)[0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_JuceDelayLine);

void BM_Chorus (benchmark::State& state)
{
    Chorus chorus;
    chorus.amount = 0.5f;
    chorus.depth = 1.5f;
    chorus.rate = 0.7f;
    chorus.crossover = 200.0f;
    chorus.centre = 8.0f;
    // Called once, after the last field is written and before prepare.
    chorus.updateTargets();
    chorus.prepare (rate, blockSize, 2);
    benchsupport::StereoNoise s (noiseSeed);
    for (auto _ : state)
    {
        s.restore();
        chorus.process (s.pointers(), 2, blockSize);
        benchmark::DoNotOptimize (s.channel (0)[0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_Chorus);

void BM_JuceChorus (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    chorus.prepare ({ rate, (juce::uint32) blockSize, 2 });
    chorus.setRate (0.7f);
    chorus.setDepth (0.2f);
    chorus.setCentreDelay (8.0f);
    // JUCE's mix is a crossfade, so 0.33 also lowers the dry signal to 0.67.
    chorus.setMix (0.33f);
    benchsupport::StereoNoise s (noiseSeed);
    for (auto _ : state)
    {
        s.restore();
        // The block is a view of the noise buffer, not a copy, and the replacing context writes
        // the result over the input.
        juce::dsp::AudioBlock<float> block (s.pointers(), 2, (size_t) blockSize);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (s.channel (0)[0]);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_JuceChorus);
} // namespace
