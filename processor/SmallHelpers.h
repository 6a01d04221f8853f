#pragma once

namespace vantrellamp
{
// Linear gain of dB when dB is above floor, else 0 (so the floor itself is silence).
// Not-a-number gives 0. Callers pass -100 as the floor.
float dbToGainFloor (float dB, float floor) noexcept;

// The index a stored or raw parameter value stands for: the nearest integer, halves to the
// even neighbour (2.5 gives 2); the fallback for a value no index can come from (not a
// number, infinite, or beyond a billion).
int nearestIndex (double value, int fallback) noexcept;

// Whether the caller runs on the message thread; false when no message manager exists.
bool onMessageThread();
} // namespace vantrellamp
