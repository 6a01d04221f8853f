#pragma once

namespace vantrellamp
{
// The tuner's analysers, members of the processor in their initial state. Their analysis
// runs on the message thread from the processor's timer.
struct NeedleTuner
{
    double lowestHz = 25.0;
    double sampleRate = 48000.0;
};

struct StrobeTuner
{
    bool restartPending = true;
    bool strobeChosen = false;
};

struct PolyTuner
{
    double a4Hz = 440.0;
    double sampleRate = 48000.0;
};
} // namespace vantrellamp
