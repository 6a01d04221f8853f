// A drawn cabinet's microphone shots and the records they render: what a description
// chooses, laid over the table's box section, and the key a rendered shot is cached under.

#include "cabir/PairRenderer.h"

#include "cabir/RenderBins.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
namespace
{
void layOver (KeyMap& keys, const KeyMap& over)
{
    for (const auto& [key, value] : over)
        keys.insert_or_assign (key, value);
}

void layOver (KeyMap& keys, const Table& table, const std::string& section)
{
    layOver (keys, collectSection (table, section));
}

// A port of its own for a box whose table gives it none: on the baffle's centre line 4.5 cm
// above the bottom edge, tuned a little under the driver's resonance within what bass boxes
// are tuned to.
void portFor (Cab& cab, const KeyMap& keys)
{
    cab.ported = true;
    cab.openBack = false;
    cab.rearPort = false;
    if (! keys.contains ("equivalent_port_xy"))
    {
        cab.portX = 0.0;
        cab.portY = 0.045 - cab.baffleHeight / 2.0;
    }
    if (! keys.contains ("fb_hz"))
        cab.fbHz = std::clamp (0.85 * cab.fs, 35.0, 55.0);
}

// The back kind a shot chooses; any other number keeps the table's alignment. A ported back
// on a box the table ports already keeps the table's port; halfBack stays as the table set it.
void applyBack (Cab& cab, const KeyMap& keys, std::int32_t back)
{
    switch (back)
    {
        case 0:
            cab.ported = false;
            cab.openBack = false;
            cab.halfBack = false;
            break;
        case 1:
            if (! cab.ported)
                portFor (cab, keys);
            break;
        case 2:
            cab.ported = false;
            cab.openBack = true;
            cab.halfBack = false;
            break;
        case 3:
            cab.ported = false;
            cab.openBack = true;
            cab.halfBack = true;
            break;
        default:
            break;
    }
}

// Appends the value as printf would print it in the classic locale, whatever the host's.
template <class... Format>
void appendNumber (std::string& text, double value, Format... format)
{
    std::array<char, 400> buffer {}; // the widest fixed double with 6 decimals needs 317
    const auto [end, error] = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value, format...);
    if (error == std::errc())
        text.append (buffer.data(), end);
}

template <class Integer>
void appendInteger (std::string& text, Integer value)
{
    std::array<char, 24> buffer {};
    const auto [end, error] = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    if (error == std::errc())
        text.append (buffer.data(), end);
}
} // namespace

Shot makeShot (const State& state, const Mic& mic)
{
    Shot shot;
    shot.x = mic.x;
    shot.y = mic.y;
    shot.distance = mic.distance;
    shot.model = mic.model;
    shot.angle = mic.angle;
    shot.horn = state.horn;
    shot.horn_db = state.horn_db;
    shot.back = state.back;
    shot.speaker = state.speaker;
    shot.wall = state.wall;
    shot.cone = state.cone;
    shot.room = state.room;
    return shot;
}

Pair makePair (const State& state)
{
    Pair pair;
    pair.a = makeShot (state, state.mic_a);
    pair.b = makeShot (state, state.mic_b);
    pair.blend = state.blend;
    pair.align = state.align;
    pair.invert = state.invert;
    pair.eq = state.eq;
    pair.shift = state.shift / 1000.0;
    if (! state.mic_b.on)
        pair.blend = 0.0;
    else if (! state.mic_a.on)
    {
        pair.a = pair.b;
        pair.blend = 0.0;
    }
    return pair;
}

Cab cabFromState (const Table& table, std::string_view box, const Shot& shot, double rate)
{
    KeyMap keys = collectSection (table, std::string (box) + " cap");
    if (! shot.speaker.empty())
        layOver (keys, table, "speaker-" + shot.speaker);
    if (! shot.cone.empty())
    {
        // The box's own speaker when the shot names none; a box that names no speaker of its
        // own looks up a section that no table has, so the variant adds nothing there.
        std::string speaker = shot.speaker;
        if (speaker.empty())
            if (const auto own = keys.find ("speaker_name"); own != keys.end())
                speaker = own->second;
        layOver (keys, table, "speaker-" + speaker + "-" + shot.cone);
    }
    if (! shot.room.empty())
        layOver (keys, table, "room-" + shot.room);
    if (! shot.model.empty())
        layOver (keys, table, "mic-" + shot.model);

    Cab cab = readCab (keys);
    cab.sampleRate = rate;
    cab.micX = shot.x;
    cab.micY = shot.y;
    cab.micDistance = shot.distance;
    cab.micTilt = shot.angle;
    cab.horn = cab.horn && shot.horn;
    cab.hornDb += shot.horn_db;

    // A box against the wall of a room has the wall for its room's back wall; without a room the
    // wall stands where the table puts it; away from the wall there is none.
    if (shot.wall && cab.roomWidth > 0.0)
    {
        cab.roomBack = cab.backWall;
        cab.backWall = 0.0;
    }
    else if (! shot.wall)
        cab.backWall = 0.0;

    applyBack (cab, keys, shot.back);
    return cab;
}

double earliestArrival (const Cab& cab)
{
    if (cab.drivers.empty())
        return 0.0;
    constexpr double pi = std::numbers::pi;
    const double r = cab.radius;
    const Point first = cab.drivers.front();
    const Vec3 mic { first.x + r * cab.micX, first.y + r * cab.micY, cab.micDistance };

    // The cone's sample points as the render lays them out, in the same arithmetic, so that the
    // origin found here is the one the render would find for itself.
    double nearest = 1.0e9;
    for (const auto& centre : cab.drivers)
        for (int ring = 0; ring < coneRings; ++ring)
        {
            const double h = (2.0 * ring + 1.0) / 14.0;
            const double offset = (ring % 2 != 0) ? 0.5 : 0.0;
            for (int spoke = 0; spoke < pointsPerRing; ++spoke)
            {
                const double theta = (spoke + offset) * 2.0 * pi / 16.0;
                const Vec3 point { centre.x + std::cos (theta) * r * h, centre.y + std::sin (theta) * r * h,
                                   -cab.coneDepth * r * (1.0 - h) };
                const double dx = point.x - mic.x, dy = point.y - mic.y, dz = point.z - mic.z;
                nearest = std::min (nearest, std::sqrt (dx * dx + dy * dy + dz * dz));
            }
        }
    return nearest / speedOfSound;
}

// box|model|speaker|wall|cone|room|x|y|distance|horn|angle|horn_db|back|t0|n|rate| with the
// numbers as "%.6f" (x, y, distance), "%d", "%.4f" (angle, horn_db), "%d", "%.12g", "%zu" and
// "%.0f" print them.
std::string renderCacheKey (std::string_view box, const Shot& shot, double timeZero, int n, double rate)
{
    std::string key;
    key.reserve (box.size() + shot.model.size() + shot.speaker.size() + shot.cone.size() + shot.room.size() + 96);
    key.append (box).append ("|").append (shot.model).append ("|").append (shot.speaker);
    key.append (shot.wall ? "|wall|" : "||").append (shot.cone).append ("|").append (shot.room);
    const auto fixed = std::chars_format::fixed;
    for (const double v : { shot.x, shot.y, shot.distance })
    {
        key += '|';
        appendNumber (key, v, fixed, 6);
    }
    key += '|';
    appendInteger (key, shot.horn ? 1 : 0);
    for (const double v : { shot.angle, shot.horn_db })
    {
        key += '|';
        appendNumber (key, v, fixed, 4);
    }
    key += '|';
    appendInteger (key, shot.back);
    key += '|';
    appendNumber (key, timeZero, std::chars_format::general, 12);
    key += '|';
    appendInteger (key, n);
    key += '|';
    appendNumber (key, rate, fixed, 0);
    key += '|';
    return key;
}
} // namespace cabir::synth
