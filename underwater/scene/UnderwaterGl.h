#pragma once

#include "underwater/scene/CellKinds.h"
#include "underwater/scene/CellWindow.h"
#include "underwater/scene/GlPrograms.h"
#include "underwater/scene/LampAtlas.h"
#include "underwater/scene/PanelMask.h"
#include "underwater/scene/SceneView.h"
#include "underwater/scene/ShaderBundle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vantrellamp::underwater
{
class UnderwaterWorld;

// The OpenGL renderer of the underwater scene, a member of the scene driver. Everything it does
// with GL runs on the GL thread with the scene's context current; it is made (with no GL work)
// before any context exists. A frame renders the scene at a reduced size when the windscreen
// lowers the render scale, into targets of its own, and blits the result into the caller's frame
// buffer; the cabin's dashboard can be laid over the view in the same frame.
//
// The frame's passes live in three files by concern: the open water, post and panel with the
// frame's skeleton (ScenePasses.cpp), the floor and the objects standing on it (FloorPass.cpp),
// and the life that moves through the water (LifePass.cpp).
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

    // One slot per program, in build order.
    enum ProgramSlot
    {
        floorSlot, rockSlot, wormSlot, floraSlot, bellSlot, tendrilSlot, particleSlot, waterSlot, postSlot,
        spriteSlot, glowSlot, panelSlot, panelOverSlot, flatPanelOverSlot, coverSlot
    };

    // A plant mesh on the GPU.
    struct FloraMesh
    {
        unsigned vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
        int indexCount = 0;
    };

    // Saves the clear colour and depth, the colour and depth write masks and the scissor test,
    // and sets what a full clear needs (clear colour 0, depth 1, every write on, no scissor)
    // until it ends.
    struct ClearStateGuard
    {
        ClearStateGuard();
        ~ClearStateGuard();
        ClearStateGuard (const ClearStateGuard&) = delete;
        ClearStateGuard& operator= (const ClearStateGuard&) = delete;

        float clearColour[4] {};
        float clearDepth = 1.0f;
        unsigned char colourMask[4] {};
        unsigned char depthMask = 1;
        bool scissor = false;
    };

    static constexpr int jellyFloats = 16;                                    // per instance
    static constexpr int jellyInstanceFloats = 1920;                         // the instance buffer's size
    static constexpr int zeroFloats = 65536;                                 // the all-zero attribute
    static constexpr int cellInstancePairs = cellInstanceCapacity();         // all eight windows full
    static constexpr int timerRing = 4;

    explicit UnderwaterGl (UnderwaterWorld& world);
    ~UnderwaterGl() = default;
    UnderwaterGl (const UnderwaterGl&) = delete;
    UnderwaterGl& operator= (const UnderwaterGl&) = delete;

    // The programs and then every resource, all or nothing: false with the reason in error, and
    // every GL name 0. The bundle is the embedded one but for tests that feed a broken stage.
    bool buildPrograms (const ShaderBundle& bundle = embeddedShaders());
    // Frees every GL object; harmless when nothing was built. The picture sources, the atlas,
    // the error text, the GPU time and the frame counter survive, so a later build starts over
    // from them.
    void releaseGl();
    // One frame into the rectangle (x, y, width, height) of the target frame buffer, which is
    // left bound.
    void renderFrame (int width, int height, float scale, unsigned targetFbo, int x, int y);
    // The cabin's panel is drawn over the view: the panel is on and both its textures exist.
    bool drawsPanel() const noexcept { return panelOn && dashboardTexture != 0 && seaTexture != 0; }

    // The render scale's quality rung: 0 full size, 1 reduced, 2 reduced and thinned.
    static int rungFor (float scale) noexcept;
    // A side of the scene at a render scale: the nearest whole pixel, halves up, at least 2.
    static int sceneSide (int side, float scale) noexcept;

    // Resources (GlResources.cpp).
    // A texture of a picture, premultiplied on a copy when asked, with or without mipmaps; 0 when
    // the picture is invalid or larger than the driver takes.
    static unsigned makePictureTexture (const Picture& picture, bool premultiply, bool mipmaps);
    // A 256 x 256 RGBA8 texture that repeats, with mipmaps.
    static unsigned makeNoiseTexture (const std::vector<std::uint8_t>& bytes);
    void uploadWorldTextures();
    void uploadPictures();
    void uploadPanelCover (const Picture& dashboard);
    void uploadMeshes();
    void probeTimer();
    bool ensureSceneTargets (int width, int height, int outWidth, int outHeight);
    bool ensurePostTarget (int width, int height);

    // The frame (ScenePasses.cpp).
    void drawScene (int width, int height, int outWidth, int outHeight);
    void computeFrameValues (int width, int height);
    bool coverInUse (int width, int height) const;
    unsigned postTarget() const;
    void setCommonUniforms (unsigned program) const;
    void setLightUniforms (unsigned program) const;
    void setAtlasRect (unsigned program, const char* name, int cell) const;
    void drawCover();
    void drawWater();
    void drawPost (int width, int height, int outWidth, int outHeight);
    void drawPanel (int width, int height, int outWidth, int outHeight);
    void setPanelUniforms (unsigned program) const;
    void setViewRay (unsigned program) const;
    void setMaskScale (unsigned program) const;
    // The visitor is out, not faded away, and the atlas can show it.
    bool visitorShown() const;

    // The frame's quality and timing (UnderwaterGl.cpp), apart from GL so they can be followed
    // on a clock of the caller's. advanceBlends records the frame at nowMs and moves both blends
    // toward the rung's targets (straight there on the first frame after a build).
    void advanceBlends (int newRung, double nowMs);
    // The timer ring at the start of a frame: folds in the results that are ready, oldest first,
    // and returns the query to begin on the ring's head (0 when four are in flight).
    unsigned collectTimerQueries (const std::function<bool (unsigned)>& ready,
                                  const std::function<std::uint64_t (unsigned)>& nanoseconds);
    // Folds one measured frame into the smoothed GPU time.
    void foldGpuMs (double ms);

    // The floor and what stands on it (FloorPass.cpp): the cell windows and their instance list
    // for this frame (written into the orphaned cell instance buffer), the floor lattice, and the
    // instanced rocks, worms and plants.
    void updateCellInstances();
    void drawFloor();
    void drawRocks();
    void drawWorms();
    void drawPlants();

    // Of the floor pass, apart from its GL (FloorPass.cpp): the lattice's origin this frame, in
    // metres from the camera cell, and the fine and coarse index ranges that draw it.
    std::pair<double, double> floorOrigin() const;
    void updateFloorRanges();

    // The life in the water (LifePass.cpp): the jellies moved and made instances for this frame
    // (written into the orphaned jelly instance buffer), the visitor with its lamps (drawn only
    // when visitorShown), the jellyfish, and the particles. They run with blending on (one, one
    // minus source alpha) and depth writes off.
    void updateJellyInstances();
    void drawVisitor();
    void drawJellies();
    void drawParticles();

    // 1.
    UnderwaterWorld& world;
    // 2.
    Pictures pictures;
    // 3.
    LampAtlas lampAtlas;
    // 4, 5.
    double horizontalTangent = 18.0 / 13.0; // tan of half the horizontal field of view
    double viewShear = -0.2339;             // the view centre in normalised device y
    // 6.
    bool panelOn = true;
    // 7.
    ScenePrograms programs {};
    // 8.
    unsigned heightTexture = 0, detailTexture = 0, causticTexture = 0;
    unsigned dashboardTexture = 0, seaTexture = 0, atlasTexture = 0, maskTexture = 0;
    // 9.
    unsigned coverBuffer = 0, coverVertexArray = 0;
    int coverVertexCount = 0;
    // 10.
    PanelMask panelMask;
    // 11.
    double flatBlend = 0.0, thinBlend = 0.0;
    int rung = 0;
    bool frameDrawn = false;
    double lastFrameMs = -1.0;
    // 12.
    unsigned floorBuffer = 0, fineIndexBuffer = 0, fineVertexArray = 0, coarseIndexBuffer = 0, coarseVertexArray = 0;
    unsigned rockBuffer = 0, rockVertexArray = 0;
    unsigned wormBuffer = 0, wormIndexBuffer = 0, wormVertexArray = 0;
    std::array<FloraMesh, 5> flora {};
    unsigned jellyInstanceBuffer = 0;
    unsigned bellBuffer = 0, bellIndexBuffer = 0, bellVertexArray = 0;
    unsigned tendrilBuffer = 0, tendrilIndexBuffer = 0, tendrilVertexArray = 0;
    unsigned zeroVertexArray = 0, zeroBuffer = 0;
    unsigned cellInstanceBuffer = 0;
    // 13.
    std::array<CellWindow, cellKindCount> cellWindows {};
    std::vector<std::pair<std::int32_t, std::int32_t>> cellInstances;
    std::array<int, cellKindCount> kindFirst {}, kindCount {};
    // 14.
    double floorLow = -20.0, floorHigh = 20.0;
    // 15.
    double panelBand = -1.0;
    // 16.
    int fineIndexCount = 0, wormIndexCount = 0, bellIndexCount = 0, tendrilIndexCount = 0;
    // 17.
    std::array<float, jellyInstanceFloats> jellyData {};
    int jellyInstanceCount = 0;
    // 18.
    std::vector<int> fineFirsts, fineCounts, coarseFirsts, coarseCounts;
    std::vector<const void*> rangeOffsets;
    // 19.
    unsigned sceneFbo = 0, sceneColour = 0, sceneDepth = 0;
    unsigned outputFbo = 0, outputColour = 0;
    unsigned postFbo = 0, postColour = 0;
    int sceneWidth = 0, sceneHeight = 0;
    int outputWidth = 0, outputHeight = 0;
    int postWidth = 0, postHeight = 0;
    // 20.
    int sceneRepeat = 1; // 1..16
    // 21.
    bool timerQueries = false;
    std::array<unsigned, timerRing> queries {};
    int queryHead = 0, queriesInFlight = 0;
    float gpuMs = -1.0f; // smoothed; negative until measured
    int frameCounter = 0;
    double finishStartMs = 0.0;
    // 22.
    std::string error;

    // The values of the frame being drawn, for every pass.
    FrameValues frame;
    // Whether the context offers several ranges in one indexed draw.
    bool multiDraw = false;
    // What the last scene draw did with its view: where the post pass wrote, which program laid
    // the panel over it (0 for none), and whether the view was blitted up to the output instead.
    struct DrawRecord
    {
        unsigned postTarget = 0, panelProgram = 0;
        bool viewBlitted = false;
    };
    DrawRecord lastDraw;
    // The frame clock in milliseconds; the process's high-resolution counter unless a test sets
    // its own.
    std::function<double()> clockMs;
};
} // namespace vantrellamp::underwater
