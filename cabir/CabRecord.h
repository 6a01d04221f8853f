#pragma once

// The cabinet record: every physical number of one speaker cabinet miked in one position, read
// from a merged section of a cabinet table. Lengths in metres, frequencies in Hz; positions lie
// on the baffle with the origin at its centre, x across, y up and z out towards the microphone
// (the cone sits at z <= 0). Microphone offsets are in cone radii from the first driver's centre.
//
// A record is a plain value: built by readCab, adjusted by its renderer, then read (by several
// tasks at once) without changes. The cone's breakup modes are drawn from a generator seeded by
// the section, so the same section always gives the same record on every platform.

#include "cabir/CabTable.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cabir::synth
{
// A peak filter (level in dB) in the EQ lists; a signed linear weight in the mode lists.
struct Band
{
    double frequency = 0.0; // Hz
    double q = 0.0;
    double level = 0.0;

    bool operator== (const Band&) const = default;
};

// One breakup mode of a cone.
struct ConeMode
{
    double frequency = 0.0;        // Hz
    double q = 0.0;
    double residue = 0.0;          // signed weight against the piston motion
    std::int32_t radialOrder = 0;  // 0..6 half waves across the radius
    std::int32_t angularOrder = 0; // 0..3 full waves round the cone, 0 = axisymmetric
    double angularPhase = 0.0;     // 0..2 pi
    double radialPhase = 0.0;      // 0..pi
    double asymmetry = 0.0;        // 0 or +-"mode_asymmetry_eps"

    bool operator== (const ConeMode&) const = default;
};

struct Point
{
    double x = 0.0;
    double y = 0.0;

    bool operator== (const Point&) const = default;
};

// The defaults below are those of the members that readCab may leave untouched (multi-number
// keys too short to read, the port and horn positions, the members without a key); readCab
// gives every other member its value or its default, so it starts from zero here.
struct Cab
{
    std::vector<Point> drivers;        // driver centres; one per driver
    double radius = 0.0;               // effective cone radius
    double coneDepth = 0.0;            // apex depth behind the baffle, fraction of radius
    double baffleWidth = 0.0;
    double baffleHeight = 0.0;
    bool ported = false;
    bool openBack = false;
    double openLowpassHz = 0.0;        // first-order low-pass on the open back's sound
    double openLoss = 0.0;             // back cavity pipe loss, nepers
    bool halfBack = false;
    double halfClosedFraction = 0.0;
    double halfQ = 0.0;
    bool openFullBelowStep = false;
    double backWall = 0.0;             // distance of a wall behind the box, 0 = none
    double backWallReflection = 0.0;
    double openCavityShare = 0.0;      // share of the cavity modes an open back keeps
    double boxQ = 0.0;                 // closed box Q, fraction of the sealed box's
    double openQ = 0.0;                // open back Q, fraction of the free-air Q
    double echoGain = 0.0;             // the closed box's echo through the cone, 0 = none
    double echoLowHz = 300.0;
    double echoHighHz = 3000.0;
    int echoPaths = 3;                 // 1, 3 or 7
    double fs = 0.0;                   // driver resonance
    double qts = 0.0;
    double vasLitres = 0.0;
    double chamberLitres = 0.0;
    double chamberDrivers = 0.0;       // drivers sharing one chamber
    double chambers = 0.0;
    double fbHz = 0.0;                 // port tuning
    double portLossQ = 0.0;
    bool rearPort = false;
    bool hornAtMic = false;            // hornDb is the level heard at the microphone
    double coneFixedMass = 0.0;        // share of the cone that stays a piston past breakup
    double coilCornerHz = 0.0;         // voice coil inductance corner, 0 = none
    double proximityStrength = 0.0;
    double proximityCornerHz = 0.0;    // 0 = the proximity effect never stops growing
    double micTopCornerHz = 0.0;       // first-order top roll-off, 0 = use micLowpassHz
    double baffleDepth = 0.0;          // depth of the box
    bool figure8 = false;              // else a cardioid
    double portX = 0.0;
    double portY = 0.0;
    double portAreaCm2 = 0.0;
    double portLeakHz = 0.0;
    double wooferLowpassHz = 0.0;      // the cone's second-order top roll-off
    double wooferQ = 0.0;
    double decoupleHz = 0.0;           // the cone stops moving as a whole from here
    double secondLowpassHz = 0.0;      // 0 = off
    double secondLowpassQ = 0.707;
    double capTop = 0.0;               // linear, 0 = off
    double capTopInHz = 8500.0;
    double capTopOffHz = 11000.0;
    double capTopQ = 0.707;
    double tailTop = 0.0;              // linear, 0 = off
    double tailTopFromHz = 4000.0;
    double tailTopMs = 12.0;
    double boxTail = 0.0;              // linear, 0 = off
    double boxTailOpen = 0.0;          // linear
    double boxTailLowHz = 400.0;
    double boxTailHighHz = 2000.0;
    double boxTailMs = 12.0;
    double decoupleFloor = 0.0;        // share of the motion scattered in time past decoupleHz
    double floorJitterMs = 0.0;
    double floorLowpassHz = 0.0;
    std::vector<std::vector<ConeMode>> driverModes; // per driver
    std::vector<double> driverGains;                // per driver, linear
    std::vector<Band> bodyEq;
    std::vector<Band> cavityModes;
    std::vector<Band> panelModes;
    bool horn = false;
    double hornX = 0.0;
    double hornY = 0.0;
    double hornCrossoverHz = 0.0;
    double hornQ = 0.0;
    double hornDb = 0.0;
    double hornLowpassHz = 0.0;
    double hornDepth = 0.0;            // behind the baffle
    std::vector<Band> hornEq;
    double diffractionDb = 0.0;
    double diffractionLowpassHz = 0.0;
    double micHighpassHz = 0.0;        // second order, Q 0.707
    double micLowpassHz = 0.0;         // second order, Q 0.707
    double offAxisDb = 4.0;            // extra top loss at 90 degrees
    double offAxisFullHz = 8000.0;
    std::vector<Band> micPresenceEq;
    double micDistance = 0.0;          // capsule in front of the baffle plane
    double micX = 0.0;                 // cone radii
    double micY = 0.0;                 // cone radii
    double micTilt = 0.0;              // degrees
    double tableMicDistance = 0.0;     // the microphone as the section gave it
    double tableMicX = 0.0;
    double tableMicTilt = 0.0;
    double baffleStepDb = 0.0;
    double floorGap = 0.0;
    double floorReflection = 0.0;      // 0 = no floor image
    double roomWidth = 0.0;            // 0 = no room
    double roomLength = 0.0;
    double roomHeight = 0.0;
    double roomBack = 0.0;             // from the box's back to the room's back wall
    double roomSide = 0.0;             // x of the room's centre line
    double roomAbsorption = 0.0;       // at 1 kHz and below
    double roomAbsorptionHigh = 0.0;   // at 4 kHz and above
    double roomTail = 0.0;
    double lengthMs = 0.0;
    double fadeMs = 0.0;
    double timeZero = -1.0;            // seconds; negative = the earliest arrival
    double sampleRate = 48000.0;

    Cab() = default;

    bool operator== (const Cab&) const = default;
};

// A section looked up by name with its "inherit" chain laid under it: the inherited sections
// in their listed order, then the section's own keys; sections sharing the name merge in text
// order. Chains are followed to depth 8, so a cycle ends. No such section: an empty map.
KeyMap collectSection (const Table& table, std::string_view name, int depth = 0);

// Every key read, every missing one given its default, the modes drawn. Never fails.
Cab readCab (const KeyMap& keys);

// The value forms. Numbers are decimal text in the classic locale whatever the host's locale:
// leading blanks skipped, the longest numeric prefix taken, 0 when there is none.
double numberOf (std::string_view text);
double numberOr (const KeyMap& keys, std::string_view key, double fallback);
// Tokens end at a blank, "," or "/": "50, 0.4, 30", "50/0.4/30" and "50 0.4 30" read alike.
std::vector<double> numberList (std::string_view text);
// Triples of frequency, Q and level; a missing key or "none": no band.
std::vector<Band> bandList (const KeyMap& keys, std::string_view key);
std::vector<Point> pairList (const KeyMap& keys, std::string_view key);
// "lo..hi", or one number for both ends.
std::pair<double, double> rangeOr (const KeyMap& keys, std::string_view key, double lo, double hi);
std::string textOr (const KeyMap& keys, std::string_view key, std::string_view fallback);

// Two generator outputs, the first as the low word: the top 53 bits of the 64 over 2^53, [0, 1).
double uniformDraw (std::mt19937& generator);
} // namespace cabir::synth
