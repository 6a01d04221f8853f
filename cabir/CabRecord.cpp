/*
 * Turns the text keys of one cabinet section into a numeric Cab record. collectSection flattens a
 * section and what it inherits into one map, where a later value replaces an earlier one; readCab
 * then reads that map through small helpers that put a default or an empty list in place of a
 * missing key, with numberOf beneath the numeric ones. readCab ends in drawDrivers, which needs
 * the driver positions already stored. All draws come from one seeded generator passed by
 * reference, so an added, dropped or reordered draw changes what is drawn after it.
 */
#include "cabir/CabRecord.h"

#include "cabir/DecimalRange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace cabir::synth
{
namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number too large or too small for a double; the text is the whole numeric pattern
// (sign, digits, point, exponent).
double outOfRange (std::string_view number)
{
    // The sign is cut off and passed separately, so the helper receives the number without its
    // minus.
    const bool negative = ! number.empty() && number.front() == '-';
    if (negative)
        number.remove_prefix (1);
    return decimalOutOfRange (number, negative);
}

double decibelsToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// The generator takes the low 32 bits of the seed truncated to an integer. Taken by a
// remainder, which is exact for every double, so a seed past the 64-bit range has low bits too;
// a seed that is no number at all counts as the default one.
std::uint32_t seedWord (double seed)
{
    // This test has to come first: from_chars also accepts "inf" and "nan", and neither can go
    // through fmod and an integer cast.
    if (! std::isfinite (seed))
        return 1;
    constexpr double wordSpan = 4294967296.0;
    auto low = std::fmod (std::trunc (seed), wordSpan);
    // fmod keeps the sign of its first argument, so a negative seed is moved up by one span: -1
    // becomes 4294967295. Without this the cast to an unsigned type would be undefined.
    if (low < 0.0)
        low += wordSpan;
    return (std::uint32_t) low;
}

// The number of modes, truncated; held within int so that the conversion is defined.
int countOf (double value)
{
    // Written as a negated comparison so that NaN also ends up here and gives no modes, as does
    // 0.9.
    if (! (value >= 1.0))
        return 0;
    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) value;
}

std::vector<ConeMode> drawModes (const KeyMap& keys, std::mt19937& generator)
{
    constexpr double pi = std::numbers::pi;
    const int count = countOf (numberOr (keys, "mode_count", 16.0));
    const auto [lo, hi] = rangeOr (keys, "breakup_hz", 1200.0, 7000.0);
    const auto [qLo, qHi] = rangeOr (keys, "mode_Q", 3.0, 9.0);
    const auto [rLo, rHi] = rangeOr (keys, "mode_residue_abs", 0.08, 0.4);
    const double gain = numberOr (keys, "mode_gain", 1.0);
    const double jitter = numberOr (keys, "mode_spacing_jitter_fraction", 0.2);
    // The mere presence of this key switches every mode to the level branch below; the "rest" key
    // alone does not. In that branch mode_gain and mode_residue_abs have no effect.
    const bool levels = keys.contains ("mode_level_rel_piston_db_first3");
    const auto first3 = rangeOr (keys, "mode_level_rel_piston_db_first3", 4.0, 8.0);
    const auto rest = rangeOr (keys, "mode_level_rel_piston_db_rest", -2.0, 4.0);
    const double axisymmetricShare = numberOr (keys, "mode_axisymmetric_share", 0.25);
    const double asymmetryEps = numberOr (keys, "mode_asymmetry_eps", 0.0);
    // The modes are spaced evenly in log frequency from lo to hi. With 16 modes over 1200..7000 Hz
    // the step is ln(5.833) / 15, about 0.1176, or a ratio of 1.125 between neighbours. The max
    // keeps a single mode from dividing by zero.
    const double step = std::log (hi / lo) / (double) std::max (count - 1, 1);

    // The order of the draws is part of the record: every mode takes its eight draws, then
    // those of its level, in exactly this order.
    std::vector<ConeMode> modes;
    for (int i = 0; i < count; ++i)
    {
        ConeMode mode;
        const double x1 = uniformDraw (generator);
        // x1 moves the mode by up to the jitter fraction of a step either way. At the default 0.2
        // that is about 2.4 % for the default range, so the first mode can fall slightly below lo,
        // and neighbours cannot change places while the fraction stays under 0.5.
        mode.frequency = lo * std::exp (((2.0 * x1 - 1.0) * jitter + (double) i) * step);
        const double x2 = uniformDraw (generator);
        // Interpolates by ratio, not by difference: for 3..9 a draw of 0.5 gives 3 * sqrt(3),
        // about 5.2, where a linear scale would give 6.
        mode.q = qLo * std::pow (qHi / qLo, x2);
        const double sign = uniformDraw (generator) < 0.5 ? -1.0 : 1.0;
        // x4, x6 and the sign are used only by the branch without levels, but are drawn for both,
        // so the phases below come from the same draws in either case.
        const double x4 = uniformDraw (generator);
        // Truncating 6.999 times a draw below 1 gives 0 to 6 and cannot reach 7. The angular
        // orders use 3.999 and 2.999 in the same way.
        mode.radialOrder = (std::int32_t) (6.999 * uniformDraw (generator));
        const double x6 = uniformDraw (generator);
        mode.angularPhase = 2.0 * pi * uniformDraw (generator);
        mode.radialPhase = pi * uniformDraw (generator);

        if (! levels)
        {
            mode.residue = (rLo + x4 * (rHi - rLo)) * gain * sign;
            mode.angularOrder = (std::int32_t) (3.999 * x6);
            mode.asymmetry = 0.0;
        }
        else
        {
            // Only the first three modes, the lowest in nominal frequency, take the first3 range.
            // This branch uses three to five more draws, because the sign and the angular order
            // are drawn only when they are needed.
            const auto [dLo, dHi] = i < 3 ? first3 : rest;
            const double db = dLo + uniformDraw (generator) * (dHi - dLo);
            // The level is that of a piston of 1 plus this mode, so the piston's own share is
            // taken off: 6 dB gives 1.995 - 1 = 0.995, 0 dB gives no mode at all, and -2 dB gives
            // -0.206, already a negative weight.
            mode.residue = decibelsToGain (db) - 1.0;
            // The draw sits behind the && and is skipped for levels of 0 dB or less. Moving it out
            // of the condition would shift all later draws.
            if (db > 0.0 && uniformDraw (generator) < 0.3)
                mode.residue = -mode.residue;
            if (uniformDraw (generator) < axisymmetricShare)
                mode.angularOrder = 0;
            else
                mode.angularOrder = 1 + (std::int32_t) (2.999 * uniformDraw (generator));
            // The sign is drawn even when the asymmetry is 0, so setting mode_asymmetry_eps
            // changes no other drawn value.
            mode.asymmetry = asymmetryEps * (uniformDraw (generator) < 0.5 ? -1.0 : 1.0);
        }
        modes.push_back (mode);
    }
    return modes;
}

// The shared modes first, then per driver in order: each mode's frequency and residue spread,
// then the driver's sensitivity.
void drawDrivers (const KeyMap& keys, Cab& cab)
{
    std::mt19937 generator (seedWord (numberOr (keys, "seed", 1.0)));
    const auto shared = drawModes (keys, generator);

    const auto [fLo, fHi] = rangeOr (keys, "driver_mode_frequency_spread_percent", -1.5, 1.5);
    const auto [eLo, eHi] = rangeOr (keys, "driver_mode_residue_spread_db", -1.0, 1.0);
    const auto [sLo, sHi] = rangeOr (keys, "driver_sensitivity_spread_db", -0.5, 0.5);
    // Each driver takes two draws per mode and one for its gain, 33 with 16 modes. A driver
    // appended to the list therefore leaves the modes and gains of those before it as they were.
    // driverModes and driverGains grow together and share the index of drivers.
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        auto modes = shared;
        for (auto& mode : modes)
        {
            // The spread is a percentage around the shared mode: a draw that lands on 1.5 moves
            // 2000 Hz to 2030 Hz. The residue is scaled by a positive gain, so its sign is the
            // same in all drivers.
            mode.frequency *= 1.0 + (fLo + uniformDraw (generator) * (fHi - fLo)) / 100.0;
            mode.residue *= decibelsToGain (eLo + uniformDraw (generator) * (eHi - eLo));
        }
        cab.driverModes.push_back (std::move (modes));
        cab.driverGains.push_back (decibelsToGain (sLo + uniformDraw (generator) * (sHi - sLo)));
    }
}

std::vector<double> listOr (const KeyMap& keys, std::string_view key, std::string_view fallback)
{
    const auto found = keys.find (key);
    return numberList (found == keys.end() ? fallback : std::string_view (found->second));
}

// Picks number i of a list, or the fallback when the list is shorter.
double at (const std::vector<double>& list, std::size_t i, double fallback)
{
    return i < list.size() ? list[i] : fallback;
}
} // namespace

// A plus sign is dropped only when no second sign follows, so "+5" reads as 5 while "+-5" stays
// unreadable and gives 0. Text after the number is ignored, so "45 Hz" reads as 45.
double numberOf (std::string_view text)
{
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    // from_chars takes no plus sign, the C library's conversion does.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix (1);

    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    // from_chars leaves value unchanged on this error but sets end past the whole numeric pattern,
    // so exactly that text can be handed on; returning value here would turn a huge number into 0.
    if (error == std::errc::result_out_of_range)
        return outOfRange (text.substr (0, (std::size_t) (end - text.data())));
    return error == std::errc() ? value : 0.0;
}

// An empty value counts as missing and gives the fallback, but text that is present and not
// numeric gives 0.
double numberOr (const KeyMap& keys, std::string_view key, double fallback)
{
    const auto found = keys.find (key);
    if (found == keys.end() || found->second.empty())
        return fallback;
    return numberOf (found->second);
}

std::vector<double> numberList (std::string_view text)
{
    std::vector<double> numbers;
    std::size_t tokenStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        // A comma is assumed past the end so that the last token is stored by the same code as the
        // others.
        const char c = i < text.size() ? text[i] : ',';
        if (c != ' ' && c != ',' && c != '/')
            continue;
        // Neighbouring separators make no empty entries, so "50, 0.4" is two numbers. A token that
        // is not numeric still takes its place as 0, which keeps later numbers at their index. A
        // tab does not separate: "1\t2" is one token and reads as 1.
        if (i > tokenStart)
            numbers.push_back (numberOf (text.substr (tokenStart, i - tokenStart)));
        tokenStart = i + 1;
    }
    return numbers;
}

std::vector<Band> bandList (const KeyMap& keys, std::string_view key)
{
    const auto found = keys.find (key);
    if (found == keys.end() || found->second == "none")
        return {};
    const auto numbers = numberList (found->second);
    std::vector<Band> bands;
    // An incomplete triple at the end is dropped: seven numbers make two bands. Adding to i,
    // rather than subtracting from the unsigned size, keeps the test right for lists shorter than
    // three.
    for (std::size_t i = 0; i + 3 <= numbers.size(); i += 3)
        bands.push_back ({ numbers[i], numbers[i + 1], numbers[i + 2] });
    return bands;
}

std::vector<Point> pairList (const KeyMap& keys, std::string_view key)
{
    const auto found = keys.find (key);
    if (found == keys.end())
        return {};
    const auto numbers = numberList (found->second);
    std::vector<Point> points;
    for (std::size_t i = 0; i + 2 <= numbers.size(); i += 2)
        points.push_back ({ numbers[i], numbers[i + 1] });
    return points;
}

std::pair<double, double> rangeOr (const KeyMap& keys, std::string_view key, double lo, double hi)
{
    const auto found = keys.find (key);
    if (found == keys.end())
        return { lo, hi };
    const std::string_view value = found->second;
    // "0.08..0.4" splits at the first double dot into 0.08 and 0.4. The ends are not sorted, and
    // an empty end reads as 0. Unlike in numberOr, a key with an empty value does not fall back
    // but gives 0 for both ends.
    if (const auto dots = value.find (".."); value.size() > 1 && dots != std::string_view::npos)
        return { numberOf (value.substr (0, dots)), numberOf (value.substr (dots + 2)) };
    const double both = numberOf (value);
    return { both, both };
}

std::string textOr (const KeyMap& keys, std::string_view key, std::string_view fallback)
{
    const auto found = keys.find (key);
    return std::string (found == keys.end() ? fallback : std::string_view (found->second));
}

double uniformDraw (std::mt19937& generator)
{
    // The two calls are separate statements because their order decides which output is the low
    // word; inside one expression the compiler could choose either order.
    const std::uint64_t low = generator();
    const std::uint64_t high = generator();
    // Dropping 11 bits leaves an integer below 2^53, which a double holds exactly, so no rounding
    // can lift the result to 1.
    return (double) (((high << 32) | low) >> 11) * 0x1.0p-53;
}

KeyMap collectSection (const Table& table, std::string_view name, int depth)
{
    KeyMap result;
    for (const auto& section : table)
    {
        if (section.name != name)
            continue;

        // The added comma closes the last name, so the loop below needs no extra step after it.
        // Without an "inherit" key only an empty token remains, and it is skipped.
        const auto inherit = textOr (section.keys, "inherit", "") + ",";
        std::string token;
        for (const char c : inherit)
        {
            if (c != ',')
            {
                token += c;
                continue;
            }
            const auto first = token.find_first_not_of (' ');
            if (first != std::string::npos && depth < 8)
            {
                const auto last = token.find_last_not_of (' ');
                // Overwrites what is already in the result, so in "a, b" the values of b win over
                // those of a. When a name occurs in several sections, what a later one inherits
                // also replaces the own keys of an earlier one.
                for (auto& [key, value] : collectSection (table, std::string_view (token).substr (first, last + 1 - first), depth + 1))
                    result.insert_or_assign (key, std::move (value));
            }
            token.clear();
        }

        // Own keys go in after the inherited ones so that they win.
        for (const auto& [key, value] : section.keys)
            result.insert_or_assign (key, value);
    }
    return result;
}

Cab readCab (const KeyMap& keys)
{
    Cab cab;

    cab.drivers = pairList (keys, "driver_xy");
    cab.radius = numberOr (keys, "effective_radius_m", 0.105);
    cab.coneDepth = numberOr (keys, "cone_depth_fraction_of_radius", 0.25);
    const auto baffle = listOr (keys, "baffle", "0.6,0.6,0.4");
    cab.baffleWidth = at (baffle, 0, 0.6);
    cab.baffleHeight = at (baffle, 1, 0.6);

    const auto alignment = textOr (keys, "alignment", "");
    cab.ported = alignment == "ported";
    // "half" sets openBack as well as halfBack. Any text other than these three, or a missing key,
    // leaves all three flags false.
    cab.openBack = alignment == "open" || alignment == "half";
    cab.openLowpassHz = numberOr (keys, "open_back_lowpass_hz", 150.0);
    cab.openLoss = numberOr (keys, "open_back_loss", 0.48);
    cab.halfBack = alignment == "half";
    cab.halfClosedFraction = numberOr (keys, "half_back_closed_fraction", 0.5);
    cab.halfQ = numberOr (keys, "half_back_Q", 1.2);
    cab.openFullBelowStep = numberOr (keys, "open_back_full_below_step", 0.0) > 0.0;
    cab.backWall = numberOr (keys, "back_wall_m", 0.0);
    cab.backWallReflection = numberOr (keys, "back_wall_reflection", 0.0);
    cab.openCavityShare = numberOr (keys, "open_back_cavity_share", 1.0);
    cab.boxQ = numberOr (keys, "box_q_factor", 1.0);
    cab.openQ = numberOr (keys, "open_q_factor", 1.0);

    // Groups read like this one apply only when enough numbers are given; a shorter list leaves
    // the whole group at the record's own defaults.
    if (const auto echo = listOr (keys, "box_echo", ""); echo.size() >= 3)
    {
        cab.echoGain = echo[0];
        cab.echoLowHz = echo[1];
        cab.echoHighHz = echo[2];
        // Any count is brought to 1, 3 or 7: 1.5 gives 1, 5 gives 3, 9 gives 7, and a missing
        // fourth number gives 3.
        cab.echoPaths = echo.size() < 4 ? 3 : echo[3] >= 7.0 ? 7 : echo[3] < 2.0 ? 1 : 3;
    }

    // Too few numbers for the driver or the chamber keep the defaults of the missing ones.
    const auto ts = listOr (keys, "ts", "50,0.4,30");
    cab.fs = at (ts, 0, 50.0);
    cab.qts = at (ts, 1, 0.4);
    cab.vasLitres = at (ts, 2, 30.0);
    const auto chamber = listOr (keys, "chamber", "60,1,1");
    cab.chamberLitres = at (chamber, 0, 60.0);
    cab.chamberDrivers = at (chamber, 1, 1.0);
    cab.chambers = at (chamber, 2, 1.0);

    cab.fbHz = numberOr (keys, "fb_hz", 45.0);
    cab.portLossQ = numberOr (keys, "port_loss_Q", 8.0);
    cab.rearPort = textOr (keys, "port_face", "") == "rear";
    cab.hornAtMic = keys.contains ("horn_at_mic_db");
    cab.coneFixedMass = numberOr (keys, "cone_fixed_mass_fraction", 0.0);
    cab.coilCornerHz = numberOr (keys, "coil_corner_hz", 0.0);
    cab.proximityStrength = numberOr (keys, "proximity_strength", 1.0);
    cab.proximityCornerHz = numberOr (keys, "proximity_corner_hz", 0.0);
    cab.micTopCornerHz = numberOr (keys, "mic_top_corner_hz", 0.0);
    cab.baffleDepth = at (baffle, 2, 0.4);
    cab.figure8 = textOr (keys, "mic_pattern", "") == "figure8";

    if (const auto port = pairList (keys, "equivalent_port_xy"); ! port.empty())
    {
        cab.portX = port[0].x;
        cab.portY = port[0].y;
    }
    // A rear port's sound reaches the front only in part.
    cab.portAreaCm2 = numberOr (keys, "equivalent_port_area_cm2", 150.0) * (cab.rearPort ? 0.35 : 1.0);
    cab.portLeakHz = numberOr (keys, "port_high_frequency_leakage_lowpass_hz", 700.0);
    cab.wooferLowpassHz = numberOr (keys, "woofer_lowpass_hz", 5000.0);
    cab.wooferQ = numberOr (keys, "woofer_envelope_Q", 0.707);
    // Without its own key the decoupling starts at the low end of the breakup range, 1200 Hz by
    // default.
    cab.decoupleHz = numberOr (keys, "cone_decouple_hz", rangeOr (keys, "breakup_hz", 1200.0, 7000.0).first);

    if (const auto second = listOr (keys, "woofer_lowpass_second", ""); second.size() >= 2)
    {
        cab.secondLowpassHz = second[0];
        cab.secondLowpassQ = second[1];
    }
    if (const auto cap = listOr (keys, "cap_top", ""); cap.size() >= 4)
    {
        // The level arrives in dB and is stored as a linear gain, so 0 dB means 1 and not off.
        // Leaving the key out keeps the stored 0.
        cab.capTop = decibelsToGain (cap[0]);
        cab.capTopInHz = cap[1];
        cab.capTopOffHz = cap[2];
        cab.capTopQ = cap[3];
    }
    if (const auto tail = listOr (keys, "top_tail", ""); tail.size() >= 3)
    {
        cab.tailTop = decibelsToGain (tail[0]);
        cab.tailTopFromHz = tail[1];
        cab.tailTopMs = tail[2];
    }
    if (const auto tail = listOr (keys, "box_tail", ""); tail.size() >= 5)
    {
        cab.boxTail = decibelsToGain (tail[0]);
        cab.boxTailLowHz = tail[1];
        cab.boxTailHighHz = tail[2];
        cab.boxTailMs = tail[3];
        cab.boxTailOpen = decibelsToGain (tail[4]);
    }

    cab.decoupleFloor = numberOr (keys, "cone_decouple_floor", 0.0);
    cab.floorJitterMs = numberOr (keys, "cone_floor_jitter_ms", 0.3);
    const double floorLowpass = numberOr (keys, "cone_floor_lowpass_hz", 0.0);
    // Zero or less means the cone's own roll-off, so wooferLowpassHz must already be read.
    cab.floorLowpassHz = floorLowpass > 0.0 ? floorLowpass : cab.wooferLowpassHz;

    cab.bodyEq = bandList (keys, "body_eq");
    for (const auto& band : bandList (keys, "top_eq"))
        cab.bodyEq.push_back (band);
    cab.cavityModes = bandList (keys, "cavity_modes");
    // A missing key, "none" and fewer than three numbers all count as empty here and lead to the
    // per-chamber key.
    if (cab.cavityModes.empty())
        cab.cavityModes = bandList (keys, "cavity_modes_per_chamber");
    cab.panelModes = bandList (keys, "panel_modes");

    const auto hornMouth = pairList (keys, "horn_xy");
    // A horn needs a position too: without a full pair in horn_xy there is none, whatever the
    // "horn" key says.
    cab.horn = textOr (keys, "horn", "present") != "absent" && ! hornMouth.empty();
    if (cab.horn)
    {
        cab.hornX = hornMouth[0].x;
        cab.hornY = hornMouth[0].y;
    }
    cab.hornCrossoverHz = numberOr (keys, "horn_crossover_hz", 4000.0);
    cab.hornQ = numberOr (keys, "horn_filter_Q", 0.707);
    // The two forms exclude each other. A level at the microphone is taken as it stands, -10 dB if
    // empty; otherwise attenuator and sensitivity add up, by default -6 + 6 = 0 dB.
    cab.hornDb = cab.hornAtMic ? numberOr (keys, "horn_at_mic_db", -10.0)
                               : numberOr (keys, "horn_attenuator_db", -6.0)
                                     + numberOr (keys, "horn_sensitivity_relative_one_woofer_db", 6.0);
    cab.hornLowpassHz = numberOr (keys, "horn_lowpass_hz", 17000.0);
    cab.hornDepth = numberOr (keys, "horn_extra_acoustic_depth_m", 0.04);
    cab.hornEq = bandList (keys, "horn_response_eq");
    cab.diffractionDb = numberOr (keys, "diffraction_total_amplitude_db", -24.0);
    cab.diffractionLowpassHz = numberOr (keys, "diffraction_lowpass_hz", 4000.0);

    cab.micHighpassHz = numberOr (keys, "mic_highpass_hz", 35.0);
    cab.micLowpassHz = numberOr (keys, "mic_lowpass_hz", 12000.0);
    if (const auto offAxis = listOr (keys, "mic_off_axis", ""); offAxis.size() >= 2)
    {
        cab.offAxisDb = offAxis[0];
        cab.offAxisFullHz = offAxis[1];
    }
    cab.micPresenceEq = bandList (keys, "mic_presence_eq");
    cab.micDistance = numberOr (keys, "mic_distance_m", numberOr (keys, "mic_distance_from_cap_plane_m", 0.05));
    cab.micX = numberOr (keys, "mic_radial_offset_fraction", 0.0);
    cab.micTilt = numberOr (keys, "mic_axis_tilt_deg", 0.0);
    // Copied once the three microphone values are final, so the section's position is still known
    // after a renderer moves the microphone.
    cab.tableMicDistance = cab.micDistance;
    cab.tableMicX = cab.micX;
    cab.tableMicTilt = cab.micTilt;

    cab.baffleStepDb = numberOr (keys, "baffle_step_depth_db", 0.5);
    cab.floorGap = numberOr (keys, "floor_gap_m", 0.0);
    cab.floorReflection = numberOr (keys, "floor_reflection", 0.0);
    cab.roomWidth = numberOr (keys, "room_width_m", 0.0);
    cab.roomLength = numberOr (keys, "room_length_m", 0.0);
    cab.roomHeight = numberOr (keys, "room_height_m", 0.0);
    cab.roomBack = numberOr (keys, "room_back_m", 1.0);
    cab.roomSide = numberOr (keys, "room_side_m", 0.0);
    cab.roomAbsorption = numberOr (keys, "room_absorption", 0.3);
    // Falls back to the value read just above, which makes the absorption equal at low and high
    // frequencies unless both are given.
    cab.roomAbsorptionHigh = numberOr (keys, "room_absorption_high", cab.roomAbsorption);
    cab.roomTail = numberOr (keys, "room_tail", 1.0);
    cab.lengthMs = numberOr (keys, "length_ms", 200.0);
    cab.fadeMs = numberOr (keys, "tail_fade_ms", 30.0);

    drawDrivers (keys, cab);
    return cab;
}
} // namespace cabir::synth
