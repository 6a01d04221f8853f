#pragma once

#include "underwater/ashfinch/Drive.h"

namespace vantrellamp::underwater
{
// The product's scene: a drive through the sea in three gears over the underwater terrain. This
// build carries its constants; it builds no GL objects yet, so its windscreen falls back.
class UnderwaterDrive final : public ashfinch::Drive
{
public:
    const char* name() const override { return "Rodeduvuvu"; }
    int gearCount() const override { return 3; }
    double speedLag() const override { return 0.45; }
    int terrainKind() const override { return 4; }
    bool buildGl() override { return false; }
};
} // namespace vantrellamp::underwater
