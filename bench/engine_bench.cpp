// DSP foundations of the engine: one benchmark per block, stereo at 48 kHz, reported as
// time per sample frame (the "per_sample" counter is seconds per stereo sample).

#include "bench/BenchSupport.h"
#include "engine/AttackRelease.h"
#include "engine/FastMath.h"
#include "engine/FilterDesigns.h"
#include "engine/InstrumentFilter.h"
#include "engine/PreampEq.h"
#include "engine/Svf.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace vantrellamp;
using benchsupport::blockSize;
using benchsupport::rate;

// The blocks here run on it in place, each iteration taking the last one's output.
constexpr unsigned noiseSeed = 7;


void BM_FastMath (benchmark::State& state)
{
    // The coefficient work of one control step: a sine/cosine pair, a log2, a 2^x, a 10^x.
    double x = 0.1, acc = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sc = fastSinCos (x);
            // Each result goes into acc, so handing acc alone to DoNotOptimize keeps all the calls
            // alive. The offset of 1.0 keeps the logarithm's argument at 1.1 or more, as x starts
            // at 0.1 and rises.
            acc += sc.sin + sc.cos + fastLog2 (x + 1.0) + fastExp2 (x) + fastExp10 (-x);
            // x is not reset between iterations, so each step gives the functions new arguments
            // and no result can be worked out once and reused.
            x += 1e-4;
        }
        benchmark::DoNotOptimize (acc);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_FastMath);

void BM_FilterDesigns (benchmark::State& state)
{
    // One full set of matched designs (a 24 dB cascade, a peak, two shelves) per "sample".
    double f = 100.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            auto c = designPassCascade (true, f, rate, 24);
            auto p = matchedPeak (f * 4.0, rate, 1.0, 3.0);
            auto l = matchedLowShelf (f, rate, 2.0);
            auto h = matchedHighShelf (f * 40.0, rate, 0.5);
            // Nothing else reads the four designs, so without these calls the compiler could drop
            // the very work being timed.
            benchmark::DoNotOptimize (c);
            benchmark::DoNotOptimize (p);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (h);
            // Sweeps f from 100 to about 400 Hz in 0.01 Hz steps, some 30000 design sets, then
            // starts again. The peak at f * 4 thus covers 400 to 1600 Hz and the high shelf at f *
            // 40 covers 4 to 16 kHz, which stays below the 24 kHz Nyquist limit.
            f = f < 400.0 ? f + 0.01 : 100.0;
        }
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_FilterDesigns);

void BM_AttackRelease (benchmark::State& state)
{
    benchsupport::StereoNoise io (noiseSeed);
    // One detector per channel, since each carries its own envelope from sample to sample and on
    // into the next iteration.
    AttackRelease detector[2];
    for (auto& d : detector)
    {
        d.setMode (AttackRelease::peak);
        d.prepare (rate);
        d.setTimes (1.0, 50.0);
    }
    for (auto _ : state)
    {
        // The detectors' outputs are summed only to give DoNotOptimize something that depends on
        // every step. Nothing is written back, so each iteration reads the same noise.
        float sum = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
                sum += detector[c].step (io.channel (c)[i]);
            detector[c].flush();
        }
        benchmark::DoNotOptimize (sum);
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_AttackRelease);

void BM_Svf (benchmark::State& state)
{
    benchsupport::StereoNoise io (noiseSeed);
    Svf svf;
    svf.prepare (rate, 2);
    svf.setup (Svf::bell, 1000.0, 1.0, 6.0);
    for (auto _ : state)
    {
        // The output is the next iteration's input, so the gain round the loop must not exceed 1.
        // A 6 dB bell multiplies its centre by about 1.995, and halving that gives 0.998, so the
        // level cannot build up however long the run.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                io.channel (c)[i] = svf.tick (c, io.channel (c)[i]) * 0.5f;
        svf.flush();
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_Svf);

void BM_InstrumentFilter (benchmark::State& state)
{
    // Both stages on, the high-pass corner moving (a redesign every 32 samples).
    benchsupport::StereoNoise io (noiseSeed);
    InstrumentFilter filter;
    filter.prepare (rate);
    double corner = 50.0;
    for (auto _ : state)
    {
        // Moves once per block, before the call: 50.5 on the first, then 1 % up each time. It
        // passes 150 after 111 steps (about 150.9), and the following block drops back to 50.
        corner = corner > 150.0 ? 50.0 : corner * 1.01;
        filter.process (io.pointers(), 2, blockSize, { true, corner, true, 4500.0 });
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_InstrumentFilter);

void BM_FilterStage (benchmark::State& state)
{
    benchsupport::StereoNoise io (noiseSeed);
    FilterStage stage;
    stage.init (true, true, 80.0, rate);
    for (auto _ : state)
    {
        // The corner stays at the 80 Hz given to init, so no corner movement is timed here, unlike
        // in BM_InstrumentFilter.
        stage.process (io.pointers(), 2, blockSize, true, 80.0, rate, 1.0f / 720.0f, 0.903);
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_FilterStage);

void BM_PreampEqAllSections (benchmark::State& state)
{
    benchsupport::StereoNoise io (noiseSeed);
    PreampEq eq;
    eq.prepare (rate, 2);
    AmpEqSettings s;
    s.hpfOn = true;
    s.hpfSlope = 48;
    s.lpfOn = true;
    s.lpfSlope = 48;
    s.lowDb = 3.0;
    s.band1Db = 2.0;
    s.band2Db = -2.0;
    s.band3On = true;
    s.band3Db = 4.0;
    s.highDb = -3.0;
    // Called once before timing starts; the loop then runs with fixed settings, and the fields not
    // set above keep their defaults.
    eq.update (s, true);
    for (auto _ : state)
    {
        eq.process (io.pointers(), 2, blockSize);
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_PreampEqAllSections);

void BM_PreampEqDefault (benchmark::State& state)
{
    benchsupport::StereoNoise io (noiseSeed);
    PreampEq eq;
    eq.prepare (rate, 2);
    // No update call comes first, so this times the state prepare leaves, to be read against
    // BM_PreampEqAllSections.
    for (auto _ : state)
    {
        eq.process (io.pointers(), 2, blockSize);
        benchmark::ClobberMemory();
    }
    benchsupport::setPerSample (state);
}
BENCHMARK (BM_PreampEqDefault);
} // namespace
