#pragma once

#include "tools/factory/Devices.h"

#include <vector>

// Measurements of a rendered circuit.
namespace vantrellamp::factory
{
struct AliasFigure
{
    double fundamentalDb = 0.0; // level of the 5 kHz line
    double worstDb = -300.0;    // the strongest line below 20 kHz that is no harmonic of 5 kHz
    double worstHz = 0.0;
};

// A full-level (0 dBFS) 5 kHz sine through the circuit at a gain position. The input repeats
// every millisecond and so does the oversampled circuit's output, so every product lies on a
// whole number of kHz: harmonics on multiples of 5 kHz, alias products on the others.
AliasFigure aliasProducts (const DeviceSpec& device, double gainPosition);

// The level of one frequency of a signal over a whole number of its periods (a single DFT bin
// of a rectangular window), in dB.
double lineDb (const std::vector<double>& x, double hz, double rate);
} // namespace vantrellamp::factory
