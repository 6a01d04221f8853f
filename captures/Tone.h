#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The tone and blend entries of a capture chain item: how a tone control shapes the sound
// (measured curves, EQ sections per position, a frequency table, or sections that move with
// the control) and how a blend control sets the dry and wet levels. Plain values; the rig
// reader fills them and nothing else writes them.
namespace vantrellamp
{
struct ToneGrid
{
    double f_lo = 20.0;
    double f_hi = 20000.0;
    int points = 0;
};

struct TrustedRange
{
    double lo_hz = 0.0;
    double hi_hz = 0.0;
    int lo_index = 0;
    int hi_index = 0;
    double span_db = 0.0;
    int levels = 0;
};

// type: 0 low shelf, 1 bell, 2 high shelf, 3 tilt.
struct EqSection
{
    int type = 1;
    double hz = 0.0;
    double q = 0.0;
    double gain_db = 0.0;
    double pivot = 0.5; // tilt only, 0..1
};

// A section that moves with the control. A pair entry of 0 means "the section's own value".
struct SweepSection
{
    int type = 1;
    double hz = 0.0;
    double q = 0.0;
    std::vector<double> range_db { 0.0, 0.0 };
    double pivot = 0.5;
    std::vector<double> hz_at { 0.0, 0.0 };
    std::vector<double> q_at { 0.0, 0.0 };
    std::string hz_by; // the frequency-table tone that moves hz
};

struct TonePosition
{
    std::string value;
    std::string label;
    double norm = 0.0; // swept tones only, 0..1
    double level_db = 0.0;
    std::vector<double> db;
    std::vector<EqSection> sections;
    double hz = 0.0;
    double q = 0.0;
};

struct Tone
{
    std::string name;
    int sweep = 0; // steps of a continuous control; 0 or less for a stepped one
    std::string placement = "post";
    std::string reference;
    std::map<std::string, std::string> operating_point;
    std::string defaultValue;
    ToneGrid grid;
    TrustedRange trusted;
    std::vector<TonePosition> positions;
    std::vector<SweepSection> sections;

    // Signed distance of knob position x (0..1) from the reference step: -1 at the bottom
    // of the travel, +1 at the top, 0 at the reference and for stepped tones.
    static double referenceOffset (const Tone& tone, double x);
};

struct BlendPosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double dry_db = -120.0;
    double wet_db = 0.0;
};

struct Blend
{
    std::string name;
    int sweep = 0;
    std::string reference;
    std::string dry_end;
    std::string law = "linear";
    bool gains_measured = false;
    int polarity = 1; // -1 or 1
    std::string defaultValue;
    std::map<std::string, std::string> operating_point;
    ToneGrid grid;
    TrustedRange trusted;
    std::vector<double> dry;
    double dry_level_db = 0.0;
    std::vector<BlendPosition> positions;
};

// "low_shelf" 0, "bell" 1, "high_shelf" 2, "tilt" 3; anything else has no type.
std::optional<int> eqSectionTypeOf (const std::string& text);

// Whether the JSON object describes an acceptable section; fills section as far as read.
bool readEqSection (const nlohmann::json& object, EqSection& section);
bool readSweepSection (const nlohmann::json& object, SweepSection& section);
} // namespace vantrellamp
