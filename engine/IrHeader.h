#pragma once

#include <juce_core/juce_core.h>

namespace vantrellamp
{
// The framework's WAV and AIFF readers trust the header: they allocate what a chunk declares
// (gigabytes from a file of a few bytes) and turn large channel counts into values their
// channel layouts do not hold. This walk of our own, which reads only the 8-byte chunk heads
// and the format chunk, decides whether they may see the file at all:
// - a RIFF "WAVE" or a FORM "AIFF"/"AIFC" file (RF64 and others are refused);
// - every chunk the reader would visit lies within the file;
// - the format chunk comes before the samples and gives 1 to maxIrChannels channels and a
//   rate of 8000 to 768000 Hz;
// - the samples hold at most maxSeconds at that rate;
// - the entries that a cue, sample-loop, marker or comment chunk counts fit in the chunk (the
//   reader walks them by the count alone).
// The stream is left at an unspecified position. Any thread.
bool irHeaderFits (juce::InputStream& stream, double maxSeconds);

// No cabinet file needs more; the readers misbehave on a few hundred.
inline constexpr int maxIrChannels = 64;
} // namespace vantrellamp
