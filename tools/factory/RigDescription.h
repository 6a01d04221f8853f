#pragma once

#include "tools/factory/Devices.h"
#include "tools/factory/NamFile.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

// The rig description ("rig.json") of a factory device: one nam chain item in slot "amp"
// with the gain control, the captures at their gain positions and the device's tone and blend
// entries, all worked out from the circuit and the trained captures.
//
// Levels. A capture's model plays the circuit at the circuit's own level; its "loudness" is
// its output level for our loudness reference (Signals.h), so the product's level
// compensation brings every capture to -18 dB on that reference. Played on bass instead,
// captures that compress differently would still differ, so each file's output_db evens them
// out: with the compensation on, every capture of every device plays the held-out bass line
// at the level of the line itself, and the device's channel trim (Devices.h) gives back what
// its channel's cabinet, compressor and blend take, so the three channels at their defaults,
// and the gain positions of each, play as loud as the dry DI. The captures take the product's input as the circuit takes its
// own (input_db 0).
//
// Tones. The circuit's three tone controls are the product's swept EQ sections (low shelf,
// bell, high shelf after the amplifier, placement "post"), so a rig played with its knobs
// anywhere is the circuit with its knobs there.
namespace vantrellamp::factory
{
// The grid of the measured curves: 61 points from 20 Hz to 20 kHz, spaced logarithmically.
inline constexpr int curvePoints = 61;
std::vector<double> curveGrid();

// Knob positions of the blend entry (sweep 10).
inline const std::vector<int> tonePositions { 0, 2, 5, 8, 10 };

// What the description takes from one trained capture.
struct CaptureFacts
{
    int position = 0;
    std::string file;
    double loudness = 0.0;     // dB on the loudness reference
    double heldOutLevel = 0.0; // dB RMS of its output on the held-out signal
    double esr = 0.0;
    int epochs = 0;
};

// Facts of a capture from its model file's text (runs the model on the held-out signal).
CaptureFacts captureFacts (const DeviceSpec& device, int position, const std::string& fileName, const NamCapture& capture);

nlohmann::ordered_json rigDescription (const DeviceSpec& device, const std::vector<CaptureFacts>& captures);

// The description's text as it is committed: two-space indents, a final line end.
std::string rigText (const nlohmann::ordered_json& description);

// The level the product's compensation brings a capture to on the loudness reference.
inline constexpr double compensatedLevelDb = -18.0;

// The dry DI's level: the RMS of the held-out bass line, dB.
double diLevelDb();

// A capture's output_db: what brings it, compensated, to the DI's level on the held-out line,
// plus the device's channel trim.
double captureOutputDb (const DeviceSpec& device, const CaptureFacts& capture);

// The default gain position of the device's gain control, the one whose output_db is 0.
int referenceGainPosition (const DeviceSpec& device);
} // namespace vantrellamp::factory
