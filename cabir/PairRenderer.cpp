// The pair renderer: both microphones through the two-entry cache, lined up, levelled,
// blended and normalised, then equalised.

#include "cabir/PairRenderer.h"

#include "cabir/Render.h"
#include "cabir/SynthFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>
#include <numbers>
#include <utility>

namespace cabir::synth
{
namespace
{
// An empty function means the built-in renderer; a caller can pass its own to stand in for it.
std::vector<double> renderWith (const RenderFunction& function, const Cab& cab, int n)
{
    return function ? function (cab, n) : synth::render (cab, n, 0);
}

// Each section over the whole vector before the next, in double precision, from rest
// (transposed direct form II).
void filterThrough (std::vector<float>& samples, const std::vector<Biquad>& sections)
{
    // Worked in double so that rounding to float happens once, after the last section.
    std::vector<double> x (samples.begin(), samples.end());
    for (const auto& s : sections)
    {
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : x)
        {
            const double in = v;
            const double y = s.b0 * in + s1;
            // s1 takes the s2 of the previous sample, so it has to be updated first.
            s1 = s.b1 * in - s.a1 * y + s2;
            s2 = s.b2 * in - s.a2 * y;
            v = y;
        }
    }
    std::transform (x.begin(), x.end(), samples.begin(), [] (double v) { return static_cast<float> (v); });
}
} // namespace

const std::vector<double>& cachedRender (RenderCacheEntry& entry, const std::string& key, const Cab& cab, int n,
                                         const RenderFunction& renderFunction)
{
    // The new entry is complete before it replaces the old one, so a render that throws leaves the
    // old key and response matched. The returned reference points into the entry and shows the new
    // response once the entry is replaced.
    if (entry.key != key)
    {
        RenderCacheEntry fresh { key, renderWith (renderFunction, cab, n) };
        entry = std::move (fresh);
    }
    return entry.response;
}

// Delays by a phase ramp over the spectrum, which allows fractions of a sample; the result keeps
// the input's length and what moves past the end is cut off. Meant for positive delays: a negative
// one would wrap the start round into the padding.
std::vector<double> fractionalDelay (const std::vector<double>& response, double seconds, double rate)
{
    if (std::abs (seconds) < 1.0e-12 || response.empty())
        return response;

    // Twice the length at least, so that what the delay pushes past the end falls into padding
    // rather than wrapping round onto the start.
    const std::size_t length = response.size();
    // A length of 1000 gives 2048, which leaves 1048 samples of padding; a longer delay would
    // wrap.
    std::size_t size = 1;
    while (size < 2 * length)
        size *= 2;
    std::vector<std::complex<double>> x (size);
    std::copy (response.begin(), response.end(), x.begin());
    fftInPlace (x, false);

    const double delay = seconds * rate; // samples
    const std::size_t half = size / 2;
    for (std::size_t k = 0; k <= half; ++k)
        x[k] *= std::polar (1.0, -2.0 * std::numbers::pi * static_cast<double> (k) * delay / static_cast<double> (size));
    // The upper half mirrors the lower as conjugates, so that the inverse transform comes out
    // real.
    for (std::size_t k = 1; k < half; ++k)
        x[size - k] = std::conj (x[k]);
    // The middle bin has no partner and must be real itself: a delay of half a sample turns it by
    // a quarter circle, and its real part drops to zero.
    x[half].imag (0.0);
    fftInPlace (x, true);

    std::vector<double> delayed (length);
    for (std::size_t i = 0; i < length; ++i)
        delayed[i] = x[i].real();
    return delayed;
}

// The root of the energy from 500 Hz to 2 kHz in an n-point transform; a longer response is cut to
// n, a shorter one padded with zeros. The small floor keeps the result above zero even for
// silence, because the callers divide by it.
double bandNorm (const std::vector<double>& response, int n, double rate)
{
    constexpr double floor = 1.0e-30;
    if (n < 1)
        return std::sqrt (floor);
    std::vector<std::complex<double>> x (static_cast<std::size_t> (n));
    std::copy_n (response.begin(), std::min (response.size(), x.size()), x.begin());
    fftInPlace (x, false);

    // The band's bins, held inside the transform whatever the rate.
    auto binOf = [n, rate] (double hz) {
        // With n = 4096 at 48000 Hz the band runs from bin 42 to bin 170, both included. The limit
        // is applied before the conversion to int, which could not hold a huge value, and a NaN
        // fails the comparison and gives bin 0.
        const double k = std::floor (static_cast<double> (n) * hz / rate);
        return k >= 0.0 ? static_cast<int> (std::min (k, static_cast<double> (n - 1))) : 0;
    };
    double energy = 0.0;
    for (int k = binOf (500.0); k <= binOf (2000.0); ++k)
        energy += std::norm (x[(std::size_t) k]);
    return std::sqrt (floor + energy);
}

PairRenderer::PairRenderer (RenderFunction function) : renderFunction (std::move (function))
{
}

PairParts PairRenderer::mixed (const Table& table, std::string_view box, const Pair& pair, int n, double rate)
{
    // The cache keys are made without the table, so a change of table has to empty both entries. A
    // table is told by its address, so its contents must stay the same between calls.
    if (lastTable != &table)
    {
        entryA = {};
        entryB = {};
        lastTable = &table;
    }

    PairParts parts;
    // Here the second microphone, its shift and its inversion play no part, and both part vectors
    // stay empty. The second entry is left alone, so its response is still there when the blend
    // comes back up.
    if (pair.blend <= 0.0)
    {
        // One microphone: the render finds its own time origin.
        const Cab record = cabFromState (table, box, pair.a, rate);
        const auto key = renderCacheKey (box, pair.a, -1.0, n, rate);
        // Counted before the call, which overwrites the key.
        if (entryA.key != key)
            ++counts.a;
        const auto& response = cachedRender (entryA, key, record, n, renderFunction);
        // The floor keeps a silent response at zero instead of dividing by zero. A peak of 2.0
        // scales the samples by 0.25, so the mix peaks at 0.5.
        double peak = 1.0e-12;
        for (const double v : response)
            peak = std::max (peak, std::abs (v));
        parts.mix.resize (response.size());
        for (std::size_t i = 0; i < response.size(); ++i)
            parts.mix[i] = static_cast<float> (response[i] * 0.5 / peak);
        return parts;
    }

    // The second microphone stands in the first one's cabinet.
    Shot b = pair.b;
    // The record and the key below are both built from b, so a change to the first microphone's
    // cabinet reaches the second one's cache entry as well.
    b.horn = pair.a.horn;
    b.horn_db = pair.a.horn_db;
    b.back = pair.a.back;
    b.speaker = pair.a.speaker;
    b.wall = pair.a.wall;
    b.cone = pair.a.cone;
    b.room = pair.a.room;

    Cab recordA = cabFromState (table, box, pair.a, rate);
    Cab recordB = cabFromState (table, box, b, rate);
    const double tA = earliestArrival (recordA), tB = earliestArrival (recordB);
    // Aligned, each response starts at its own first arrival; else both start at the nearer
    // one's, and the farther microphone keeps its extra delay.
    recordA.timeZero = pair.align ? tA : std::min (tA, tB);
    // With arrivals at 1 ms and 3 ms, aligned responses start at 1 and 3; otherwise both start at
    // 1 and the second comes 2 ms late. The nearer microphone has the same origin either way, so
    // switching the alignment changes the key of the farther one alone.
    recordB.timeZero = pair.align ? tB : std::min (tA, tB);
    const auto keyA = renderCacheKey (box, pair.a, recordA.timeZero, n, rate);
    const auto keyB = renderCacheKey (box, b, recordB.timeZero, n, rate);

    const bool renderA = entryA.key != keyA, renderB = entryB.key != keyB;
    // With both out of date, the second renders on another thread while this one renders the
    // first. Both entries are written from this thread.
    if (renderA && renderB)
    {
        ++counts.a;
        ++counts.b;
        // The task reads its own record and n only, and is waited for before the records go.
        auto second = std::async (std::launch::async, [&recordB, n, function = renderFunction] {
            return renderWith (function, recordB, n);
        });
        try
        {
            RenderCacheEntry first { keyA, renderWith (renderFunction, recordA, n) };
            entryA = std::move (first);
        }
        catch (...)
        {
            // If the first render fails, the second one's result is dropped and both entries keep
            // what they held.
            second.wait();
            throw;
        }
        // Rethrows a failure of the second render; the first entry has its new response by then
        // and keeps it.
        auto response = second.get();
        entryB = RenderCacheEntry { keyB, std::move (response) };
    }
    else
    {
        if (renderA)
        {
            ++counts.a;
            cachedRender (entryA, keyA, recordA, n, renderFunction);
        }
        if (renderB)
        {
            ++counts.b;
            cachedRender (entryB, keyB, recordB, n, renderFunction);
        }
    }

    // The sign picks the microphone to delay, so neither is ever moved forward: -1 ms at 48000 Hz
    // delays the first by 48 samples. The cached responses stay undelayed, so a new shift needs no
    // new render.
    const auto A = pair.shift < 0.0 ? fractionalDelay (entryA.response, -pair.shift, rate) : entryA.response;
    const auto B = pair.shift > 0.0 ? fractionalDelay (entryB.response, pair.shift, rate) : entryB.response;

    // Each microphone levelled by its own 500 Hz to 2 kHz content before the blend.
    const double gainA = (1.0 - pair.blend) / bandNorm (A, n, rate);
    const double gainB = (pair.invert ? -pair.blend : pair.blend) / bandNorm (B, n, rate);

    const std::size_t length = std::min (A.size(), B.size());
    double peak = 1.0e-12;
    for (std::size_t i = 0; i < length; ++i)
        peak = std::max (peak, std::abs (gainA * A[i] + gainB * B[i]));
    // Taken from the mix and applied to the parts too, so they still add up to the mix, apart from
    // rounding. A part can exceed 0.5 where the two cancel.
    const double scale = 0.5 / peak;

    parts.mix.resize (length);
    parts.partA.resize (length);
    parts.partB.resize (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        parts.mix[i] = static_cast<float> ((gainA * A[i] + gainB * B[i]) * scale);
        parts.partA[i] = static_cast<float> (gainA * A[i] * scale);
        parts.partB[i] = static_cast<float> (gainB * B[i] * scale);
    }
    return parts;
}

PairParts PairRenderer::render (const Table& table, std::string_view box, const Pair& pair, int n, double rate)
{
    auto parts = mixed (table, box, pair, n, rate);
    // The EQ works on the finished mix, outside the cache, so changing it filters again without
    // rendering again.
    const auto sections = eqSections (pair.eq, rate);
    if (sections.empty())
        return parts;

    for (auto* samples : { &parts.mix, &parts.partA, &parts.partB })
        if (! samples->empty())
            filterThrough (*samples, sections);

    // Filtering moves the peak, so the mix is brought back to 0.5. The parts went through the same
    // linear filters and take the same factor, which keeps their sum equal to the mix, apart from
    // rounding.
    float peak = 1.0e-12f;
    for (const float v : parts.mix)
        peak = std::max (peak, std::abs (v));
    const float scale = 0.5f / peak;
    for (auto* samples : { &parts.mix, &parts.partA, &parts.partB })
        for (auto& v : *samples)
            v *= scale;
    return parts;
}
} // namespace cabir::synth
