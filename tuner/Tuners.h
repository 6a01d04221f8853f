#pragma once

// The tuner's analysers, members of the processor. Their analysis runs on the message thread
// from the processor's timer; only the capture ring is written by the audio thread.
#include "tuner/NeedleTuner.h"
#include "tuner/PolyTuner.h"
#include "tuner/StrobeTuner.h"
#include "tuner/TunerCaptureRing.h"
