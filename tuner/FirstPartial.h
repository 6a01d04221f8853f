#pragma once

#include <vector>

namespace vantrellamp
{
// Both of these take the running sums of squares of count samples (count + 1 values, the
// first 0).

// Where the newest note begins in a run of samples: the latest place where the level over
// the following `window` samples stands at least 10 dB over the level of the `window`
// before it (a pluck or a new note), else 0. An onset in the last `window` samples is not
// seen yet.
int newestNoteStart (const double* squareSums, int count, int window) noexcept;

// Somewhere after `from`, one period (in samples) lies 10 dB or more under the two periods
// before it: the note was stopped (a string no more than decays), and what is left of it in
// the samples would read off.
bool noteStopped (const double* squareSums, int count, int period, int from) noexcept;

// The frequency of the first partial of the tone in x (count samples at rate), given a
// coarse frequency from the period detector: 0 when the samples are too few for it or its
// partials are not clear.
//
// The period of a string's waveform is no single number when the string is stiff: partial k
// sounds at k f sqrt(1 + B k^2), so the upper partials run sharp and a period detector reads
// somewhere between the first partial and them, the more so the brighter and the stiffer
// the string. A tuner must read the first partial, as a strobe shows it; a bassist tuning
// the low B to a reading that is five cents sharp tunes it flat. So partials 1 to 6, where
// clear, are measured each by the phase it advances between two Hann windows a whole number
// of periods apart (the neighbouring partials and the mirror images then leak alike into
// both windows and cancel), the stiffness is fitted to them, and the series is read at its
// first partial. On a harmonic tone that is the period detector's own frequency. When the
// strongest partial's frequency moved from the first half of the samples to the second (a
// note slurred into, a bend), only the newer half is read.
double firstPartialHz (const float* x, int count, double rate, double coarseHz, std::vector<double>& window) noexcept;
} // namespace vantrellamp
