#pragma once

#include "underwater/ashfinch/Drive.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrellamp::underwater
{
// The alpha of a picture sampled every fourth pixel across and down: cell (row i, column j) is
// the alpha of pixel (4j, 4i).
struct AlphaGrid
{
    std::int32_t columns = 0, rows = 0;
    std::vector<std::uint8_t> cells; // row-major, rows top first
};
inline constexpr int alphaGridStep = 4;
AlphaGrid alphaMaskGrid (const UnderwaterGl::Picture& picture);

// The product's scene: a drive through the sea in three gears over the underwater world, whose
// creatures light up when the bass rises sharply. Every operation runs on the GL thread except
// gearCount, terrainKind, footCount and isGlassAt, which answer from constants and from the hit
// mask made in the constructor and never changed; so nothing here needs an atomic or a lock.
class UnderwaterDrive final : public ashfinch::Drive
{
public:
    // Decodes the dashboard once for the hit mask and hands every picture to the renderer; no GL
    // work, and the world is built later, on the GL thread.
    explicit UnderwaterDrive (UnderwaterGl::Pictures&& pictures);

    const char* name() const override { return "Rodeduvuvu"; }
    int gearCount() const override { return 3; }
    void setGear (int gear) override { world.setGear (gear); }
    void setSteer (float steer) override { world.setSteer ((double) steer); }
    void setParked (bool parked) override { world.parked = parked; }
    void hear (float level, float attack) override;
    void setListening (bool on) override;
    void advance (double dt) override;
    void poseAtStart (int gear, bool fast) override;
    void reset (double x, double z, double heading) override;
    float speed() const override { return (float) world.speed; }
    float gearSpeed (int gear) const override { return (float) UnderwaterWorld::gearSpeed (gear, false); }
    double speedLag() const override { return 0.45; }
    int terrainKind() const override { return 4; }
    bool buildGl() override;
    std::string glError() const override { return gl.error; }
    void releaseGl() override { gl.releaseGl(); }
    void render (int width, int height, float scale, unsigned targetFbo, int x, int y) override;
    float gpuMs() const override { return gl.gpuMs; }
    bool readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    int sceneWidth() const override { return gl.sceneWidth; }
    int sceneHeight() const override { return gl.sceneHeight; }
    void setRepeat (int repeat) override;
    bool drawsPanel() const override { return gl.drawsPanel(); }
    void setPanelOn (bool on) override { gl.panelOn = on; }
    // (x, y) as fractions of the view; everything is glass without a dashboard.
    bool isGlassAt (float x, float y) const override;

    // The scene's state, open to the tests that watch it react.
    bool listening = false;
    float heard = 0.0f;        // the largest absolute level since the last frame
    double smoothLevel = 0.0;  // 0..1, 60 ms
    double driveClock = 0.0;   // seconds advanced, listening or not
    double lastKickAt = -10.0; // driveClock at the last kick
    AlphaGrid hitMask;
    UnderwaterWorld world;
    UnderwaterGl gl { world };
};
} // namespace vantrellamp::underwater
