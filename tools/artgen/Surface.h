#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Drawing helpers shared by the pictures: a fixed hash for grain, and the panel's recurring
// shapes (recesses, raised plates, bezels, screws) drawn in design units.
namespace vantrellamp::artgen
{
// A fixed integer hash to [0, 1): the grain of every surface, the same on every machine.
inline float hash01 (std::uint32_t x, std::uint32_t y, std::uint32_t salt) noexcept
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ salt * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float) (h & 0xffffffu) / 16777216.0f;
}

// Smooth value noise along one axis: lattice values every `period` units, eased between.
float lineNoise (float x, float period, std::uint32_t row, std::uint32_t salt) noexcept;

// Multiplies the colour of every pixel inside `clip` (image pixels) by a brushed grain: long
// horizontal streaks and a fine speckle, strength about `amount`. Alpha is kept.
void brush (juce::Image& image, juce::Rectangle<int> clip, float amount, std::uint32_t salt);

// A pocket sunk into the panel: a dark floor lit from below its top edge, a shadowed top lip and
// a lit bottom lip.
void recess (juce::Graphics& g, juce::Rectangle<float> r, float corner, float depth = 1.0f);

// A plate standing proud of the panel: its face, a lit top edge, a dark bottom edge and a soft
// shadow below.
void raisedPlate (juce::Graphics& g, const juce::Path& outline, juce::Colour top, juce::Colour bottom);

// A round socket for a knob: a machined bezel ring around a dark well.
void knobSocket (juce::Graphics& g, juce::Point<float> centre, float wellRadius, float bezelWidth);

// A small countersunk screw with its slot turned by `angle` radians.
void screw (juce::Graphics& g, juce::Point<float> centre, float radius, float angle);
} // namespace vantrellamp::artgen
