#pragma once

// A drawn cabinet becomes the impulse response the cabinet convolver plays. Its description
// splits into two microphone shots (makePair); each shot fills a cabinet record from the
// family's table (cabFromState) and renders through a two-entry cache; the two responses are
// lined up in time, levelled by their 500 Hz to 2 kHz content, blended and normalised to a
// 0.5 peak (PairRenderer::mixed), equalised (PairRenderer::render) and written as a mono
// 24-bit WAV image (writeWav24).
//
// One renderer serves one processor's cabinet job, one request at a time, so its cache takes no
// lock; renderers of several processors run at once and share only the read-only tables.

#include "cabir/CabRecord.h"
#include "cabir/CabState.h"
#include "cabir/CabTable.h"
#include "cabir/SynthFilters.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cabir::synth
{
// One microphone placement with the cabinet choices it is rendered with.
struct Shot
{
    double x = 0.0;          // from the first driver's centre, in cone radii
    double y = 0.0;          // cone radii
    double distance = 0.05;  // m in front of the baffle
    bool horn = true;        // the horn may sound
    std::string model;       // microphone id; empty: the box's own
    double angle = 0.0;      // tilt of the microphone's axis, degrees
    double horn_db = 0.0;    // added to the cabinet's horn level
    std::int32_t back = -1;  // -1 the box's own, 0 closed, 1 ported, 2 open, 3 half
    std::string speaker;     // speaker voicing; empty: the box's own
    bool wall = false;       // a wall stands behind the box
    std::string cone;        // cone variant ("paper"); empty: none
    std::string room;        // room name; empty: none

    bool operator== (const Shot&) const = default;
};

struct Pair
{
    Shot a;
    Shot b;
    double blend = 0.0;  // share of b, 0..1; 0 renders a alone
    bool align = true;   // each microphone starts at its own first arrival
    bool invert = false; // b's polarity
    double shift = 0.0;  // s, b against a; positive delays b
    Eq eq;               // applied after the mix
};

// mix is the response; partA and partB are the microphones' shares of it on its scale, so that
// partA + partB = mix up to float rounding; both empty when one microphone is rendered.
struct PairParts
{
    std::vector<float> mix;
    std::vector<float> partA;
    std::vector<float> partB;
};

// A rendered response and the key of the shot it was rendered for; the two always agree.
struct RenderCacheEntry
{
    std::string key;
    std::vector<double> response;
};

// Renders one record to n samples.
using RenderFunction = std::function<std::vector<double> (const Cab& cab, int n)>;

// x, y, distance, model and angle from the microphone; horn, horn_db, back, speaker, wall,
// cone and room from the State.
Shot makeShot (const State& state, const Mic& mic);

// Both shots, the mix and the EQ; the shift in seconds. With b off, a alone (on or not); with
// only b on, b's shot in place of a, alone.
Pair makePair (const State& state);

// The record of one shot: the box's section, then the speaker, its cone variant, the room and
// the microphone laid over it key by key; the shot's placement, horn, wall and back applied.
// A section the table lacks adds nothing.
Cab cabFromState (const Table& table, std::string_view box, const Shot& shot, double rate);

// The time sound takes from the nearest cone point of any driver to the microphone, s; 0 for
// a record without drivers.
double earliestArrival (const Cab& cab);

// Everything of a render that a shot decides, printed alike in every locale: two shots with
// one key share a response. The mix, the alignment flags, the shift and the EQ are not in it.
std::string renderCacheKey (std::string_view box, const Shot& shot, double timeZero, int n, double rate);

// The entry's response, rendered and stored with the key first when the entry holds another
// key. The entry changes only once the render has finished. Without a render function, the
// cabinet render with its own task count.
const std::vector<double>& cachedRender (RenderCacheEntry& entry, const std::string& key, const Cab& cab, int n,
                                         const RenderFunction& renderFunction = {});

// The response delayed by seconds (a fraction of a sample too) through a phase ramp on an FFT
// of at least twice its length; its length stays.
std::vector<double> fractionalDelay (const std::vector<double>& response, double seconds, double rate);

// The root of the energy between 500 Hz and 2 kHz of the first n samples on an n-point FFT
// (n a power of two), never 0.
double bandNorm (const std::vector<double>& response, int n, double rate);

enum class PassType
{
    highPass,
    lowPass
};

// A slope of 6 dB per octave or less: one first-order section. Above: a Butterworth filter of
// order slope / 6 as slope / 12 second-order sections. The descriptions hold 6, 12, 24 and 48.
std::vector<Biquad> passSections (PassType type, double cornerHz, int slopeDbPerOctave, double rate);

// The cabinet EQ as sections in the order they run: the high-pass, the low-pass, the three
// bells. Empty when it is off or changes nothing (no pass filter, every bell within 0.05 dB).
// Nothing is placed at or above 0.45 of the rate: a high-pass there is moved down to it, a
// low-pass or a bell there is left out.
std::vector<Biquad> eqSections (const Eq& eq, double rate);

class PairRenderer
{
public:
    PairRenderer() = default;
    // Renders every record through the given function (tests give one that fails).
    explicit PairRenderer (RenderFunction function);

    // The mix, without the EQ. The second microphone, when both must be rendered, renders in a
    // standard asynchronous task beside the first. Exceptions from a render propagate once
    // both are done; the entries then still each hold a key with its own response.
    PairParts mixed (const Table& table, std::string_view box, const Pair& pair, int n, double rate);

    // mixed, then the EQ over each vector in double precision and the 0.5 peak again.
    PairParts render (const Table& table, std::string_view box, const Pair& pair, int n, double rate);

    // How many responses each entry has had rendered for it.
    struct RenderCounts
    {
        std::int64_t a = 0;
        std::int64_t b = 0;
    };
    const RenderCounts& renderCounts() const noexcept { return counts; }

    // The cache, open to read; only the renderer writes it. Both entries are emptied when a
    // request comes with another table than the last (the other family's process-wide table).
    RenderCacheEntry entryA;
    RenderCacheEntry entryB;
    const Table* lastTable = nullptr;

private:
    RenderFunction renderFunction;
    RenderCounts counts;
};

// A canonical 44-byte header (one channel, 24-bit integer PCM, 48000 Hz) and the samples,
// each clamped to -1 .. 8388607 / 8388608 and rounded, halves away from zero, to a 24-bit
// integer; a sample that is no number is written as 0. One pad byte ends an odd data length.
std::vector<std::uint8_t> writeWav24 (const std::vector<float>& samples);
} // namespace cabir::synth
