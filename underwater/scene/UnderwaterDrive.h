#pragma once

#include "underwater/ashfinch/Drive.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace vantrellamp::underwater
{
// Where the panel art lets the scene through: a pixel of the picture is glass while it is more
// transparent than opaque. Fixed once made, so any thread may ask it.
class GlassMask
{
public:
    GlassMask() = default;
    explicit GlassMask (const juce::Image& panel);

    // x and y from 0 to 1 across the picture; outside it, or without a picture, nothing is glass.
    bool isGlassAt (float x, float y) const noexcept;
    bool empty() const noexcept { return width == 0 || height == 0; }

private:
    int width = 0, height = 0;
    std::vector<bool> glass;
};

// The product's scene: a drive through the sea in three gears over the underwater terrain. This
// build carries its constants; it builds no GL objects yet, so its windscreen falls back. Its
// glass is where the dashboard art is transparent.
class UnderwaterDrive final : public ashfinch::Drive
{
public:
    UnderwaterDrive() = default;
    // The mask is shared: every drive of the process reads the one the panel art gives.
    explicit UnderwaterDrive (std::shared_ptr<const GlassMask> glassMask) : mask (std::move (glassMask)) {}

    const char* name() const override { return "Rodeduvuvu"; }
    int gearCount() const override { return 3; }
    double speedLag() const override { return 0.45; }
    int terrainKind() const override { return 4; }
    bool buildGl() override { return false; }
    bool isGlassAt (float x, float y) const override { return mask != nullptr && mask->isGlassAt (x, y); }

private:
    std::shared_ptr<const GlassMask> mask;
};
} // namespace vantrellamp::underwater
