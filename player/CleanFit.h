#pragma once

// The clean-path fit: how the clean (dry) signal must be delayed, maybe inverted and
// phase-shifted by up to two first-order all-pass sections so that it lines up with what a
// capture does to low frequencies. Fifteen low sine tones are played through the capture and
// the phase of each after it is measured (a phasor per tone); a search over lag, polarity and
// corner pairs then finds the alignment whose phase best correlates with the measured one.
//
// Threads: everything here works only on what it is given. The fit job runs it on the model
// pool's worker, with its own private neural stage; tests run it on any thread.

#include "captures/Rig.h"
#include "player/AlignmentRecord.h"
#include "player/NamStage.h"

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrellamp
{
using Phasor = std::complex<double>;

// The 15 probe tones in Hz, 30 to 260, in the order they are played.
const std::vector<double>& probeFrequencies();

// One first-order all-pass section at frequency f, corner c, rate fs:
// (1 - D^2) / (1 + D^2) - j 2D / (1 + D^2) with D = tan (pi f / fs) / tan (pi c / fs); exactly 1
// when c is 0 or less (no section).
Phasor allpassResponse (double f, double corner, double rate) noexcept;

// e^(+j 2 pi f lag / fs): undoes a delay of lag samples at f.
Phasor lagRotation (double f, double lag, double rate) noexcept;

// The correlation of the measured phase with a delay of lag samples followed by the two
// sections: the sum over the first n tones (n the shorter list) of the real part of
// u x e^(+j 2 pi f lag / fs) x conj (A (f, c1) A (f, c2)). Its magnitude measures the match, its
// sign the polarity. unitPhasors are the measured phasors each scaled to magnitude 1 (or 0).
double matchScore (const std::vector<double>& frequencies, const std::vector<Phasor>& unitPhasors, double lag,
                   double corner1, double corner2, double rate) noexcept;

// The search's corners: 0 (no section), then 40 values from 10 Hz up to the smaller of
// 0.45 x rate and 2000 Hz, each the previous times cornerRatio. Rates not above 0 count as 48 kHz.
std::vector<double> cornerGrid (double rate);
double cornerRatio (double rate) noexcept;

// The largest lag the search tries: the larger of 5 ms and the start lag plus 1.25 ms, each
// in samples rounded to the nearest. A start lag below 1 counts as 0.
int largestFitLag (int startLag, double rate) noexcept;

// A candidate of the coarse search: lag and indices into the corner grid (first <= second).
struct CoarseBest
{
    int lag = 0;
    int first = 0;
    int second = 0;
    double value = 0.0; // |matchScore|
};

// Every lag 0..maxLag with every grid pair (first <= second), lags outermost: a candidate
// whose |matchScore| is strictly greater than the best so far replaces it. The all-pass
// responses of the grid are computed once per search and the rotation once per lag; the
// scores are exactly matchScore's.
CoarseBest coarseMatchSearch (const std::vector<double>& frequencies, const std::vector<Phasor>& unitPhasors, int maxLag,
                              const std::vector<double>& grid, double rate, CoarseBest best);

// The measured phasors scaled to magnitude 1; a phasor below total x 1e-9 in magnitude (total
// the sum of all magnitudes) becomes 0.
std::vector<Phasor> unitPhasorsOf (const std::vector<Phasor>& phasors, std::size_t n);

// The fit of one capture's phasors: the coarse search, then a fixed fine search around its
// best (lags +-3, each corner times cornerRatio^(p / 8) for p = -8..8). No match for phasors
// that show nothing, or when the best does not beat the start (startLag, no section, the
// polarity invertHint names) by more than n x 1e-12. The match's corners come out ascending,
// the first non-zero one first; its rate is the fit's.
std::optional<CleanMatch> fitCleanMatch (const std::vector<double>& frequencies, const std::vector<Phasor>& phasors,
                                         int startLag, bool invertHint, double rate);

// Plays each tone through the stage, one channel, blocks of up to 512, without the stage's
// gain: 0.1 s of lead-in, then a whole number of periods (about 150 ms) that are analysed
// under a Hann window. One phasor per tone, output over input (0 when the input's window is
// empty); empty when the stage refuses a block. The stage is not reset between tones.
std::vector<Phasor> renderProbeTones (NamStage& stage, const std::vector<double>& frequencies, double amplitude,
                                      double rate);

using CaptureLoader = std::function<std::vector<std::uint8_t> (const std::string& file)>;

// Fits every named model file of models that loads and plays: each in a private stage at its
// own rate, probed at 0.1 x the level of inputDb plus the file's input_db, searched from the
// lag and polarity the alignment record gives it. Files that give no match get no entry.
std::map<std::string, CleanMatch> probeModelTones (const ModelSet& models, const CaptureLoader& loader,
                                                   const AlignmentRecord& alignment, double inputDb, double rate);
} // namespace vantrellamp
