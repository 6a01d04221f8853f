#pragma once

#include <cstdint>

namespace vantrellamp
{
// Product-dependent defaults that the parameter layout is built from. Lives only while
// the layout is made; text fields point at constant strings of the program.
struct LayoutDefaults
{
    const char* preferredDevice = nullptr;
    const char* reverbType = "Plate";
    float reverbMix = 30.0f;   // percent
    float delayMix = 0.0f;     // percent
    std::int32_t stereoMode = 0;
    bool delayOn = true;
    bool reverbOn = true;
    float compMix = 0.5f;      // 0..1
    bool daviLpfOn = false;
    bool compOn = true;
    bool filterPresent = true;
    bool reverbPresent = false;
    float bandOneHz = 400.0f;
    float ampBlend = 1.0f;     // 0..1
    float outBoost = 3.0f;     // dB
    bool daviChain = false;
};
} // namespace vantrellamp
