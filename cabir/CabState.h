#pragma once

// A drawn cabinet as the synthesiser renders it: box, back, speaker, cone and room, the horn,
// two microphones with their mix, and the cabinet EQ. A plain value; it travels as a short TOML
// description (CabDescription.h). The defaults below are the ones a description falls back to
// for every key it leaves out; the default State has no box, so on its own it describes nothing.

#include <array>
#include <cstdint>
#include <string>

namespace cabir
{
struct Mic
{
    bool on = true;
    std::string model;     // a microphone id of the box's family; empty: the box's own
    double x = -0.3;       // from the first driver's centre, in cone radii, -1.5..1.5
    double y = 0.0;        // cone radii, -1.5..1.5
    double distance = 0.05; // m in front of the baffle, 0.001..2
    double angle = 0.0;    // degrees off axis, 0..90

    friend bool operator== (const Mic&, const Mic&) = default;
};

struct Bell
{
    double hz = 1000.0; // centre, 20..20000
    double db = 0.0;    // gain, -24..24
    double q = 1.0;     // 0.1..20

    friend bool operator== (const Bell&, const Bell&) = default;
};

// Numbers compare by value, so a NaN anywhere makes two EQs unequal (and a description then
// writes its EQ, which the writer refuses).
struct Eq
{
    bool on = false;
    double high_pass = 0.0;          // Hz, 0 (off)..2000
    double low_pass = 0.0;           // Hz, 0 (off)..24000
    std::int32_t high_pass_slope = 12; // dB per octave: 6, 12, 24 or 48
    std::int32_t low_pass_slope = 12;
    std::array<Bell, 3> bells { { { 250.0, 0.0, 1.0 }, { 800.0, 0.0, 1.0 }, { 3500.0, 0.0, 1.0 } } };

    friend bool operator== (const Eq&, const Eq&) = default;
};

// Equal when every field is equal: texts byte for byte, numbers by value. The editor relies on
// this to tell whether the cabinet in use is a slot's cabinet.
struct State
{
    std::string box;     // a box of the catalogues; required in a description
    std::int32_t back = -1; // -1 the box's own, 0 closed, 1 ported, 2 open, 3 half-open
    std::string speaker; // speaker section in place of the box's own; empty: the box's own
    bool wall = false;
    std::string cone;    // cone variant of the speaker; empty: none
    std::string room;    // room section; empty: none
    bool horn = true;
    double horn_db = 0.0; // whole dB, -12..0
    Mic mic_a;
    Mic mic_b { false, "u87", 0.4, 0.0, 0.25, 0.0 };
    double blend = 0.5; // 0..1
    bool align = true;
    bool invert = false;
    double shift = 0.0; // ms, time shift of the second microphone, -2..2
    Eq eq;

    friend bool operator== (const State&, const State&) = default;
};
} // namespace cabir
