#pragma once

namespace vantrellamp
{
// Linear gain of dB when dB is above floor, else 0 (so the floor itself is silence).
// Not-a-number gives 0. Callers pass -100 as the floor.
float dbToGainFloor (float dB, float floor) noexcept;
} // namespace vantrellamp
