#pragma once

#include "engine/Delay.h"
#include "engine/Reverb.h"

namespace vantrellamp
{
// The bass chain's pedal strip: its delay and reverb are the ones the tail length reads.
class DaviStrip
{
public:
    Delay delay;
    Reverb reverb;
};
} // namespace vantrellamp
