#pragma once

#include "underwater/scene/LampAtlas.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrellamp::underwater
{
class UnderwaterWorld;

// The OpenGL renderer of the underwater scene, a member of the scene driver. Everything it does
// with GL runs on the GL thread with the scene's context current; it is made (with no GL work)
// before any context exists. This build holds the scene's pictures and lamp atlas and the view's
// constants; it has no programs yet, so its build fails and says so, and a frame draws nothing.
class UnderwaterGl
{
public:
    // A decoded picture: 4 bytes a pixel, R G B A, straight alpha, rows top first, no padding.
    // The empty picture is (0, 0, no bytes).
    struct Picture
    {
        std::int32_t width = 0, height = 0;
        std::vector<std::uint8_t> pixels;
    };

    // The scene's pictures, each decoded when called (any of them may be unset), and the atlas
    // description. Moved whole into the renderer.
    struct Pictures
    {
        std::function<Picture()> dashboard, sea, atlas;
        std::string spritesText;
    };

    explicit UnderwaterGl (UnderwaterWorld& world);

    // The programs and then every resource; false with the reason in error when any fails.
    bool buildPrograms();
    // Frees every GL object; harmless when nothing was built. The picture sources, the atlas,
    // the error text and the GPU time survive, so a later build starts over from them.
    void releaseGl();
    // One frame into the rectangle (x, y, width, height) of the target frame buffer.
    void renderFrame (int width, int height, float scale, unsigned targetFbo, int x, int y);
    // The cabin's panel is drawn over the view: the panel is on and both its textures exist.
    bool drawsPanel() const noexcept { return panelOn && dashboardTexture != 0 && seaTexture != 0; }

    UnderwaterWorld& world;
    Pictures pictures;
    LampAtlas lampAtlas;
    double horizontalTangent = 18.0 / 13.0; // tan of half the horizontal field of view
    double viewShear = -0.2339;             // the view centre in normalised device y
    bool panelOn = true;

    unsigned postProgram = 0;
    unsigned dashboardTexture = 0, seaTexture = 0, atlasTexture = 0;
    unsigned outputFbo = 0, outputColour = 0;
    int sceneWidth = 0, sceneHeight = 0;
    int outputWidth = 0, outputHeight = 0;
    int sceneRepeat = 1; // 1..16
    float gpuMs = -1.0f; // smoothed; negative until measured
    std::string error;
};
} // namespace vantrellamp::underwater
