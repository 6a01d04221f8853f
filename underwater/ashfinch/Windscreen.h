#pragma once

#include "underwater/ashfinch/Drive.h"
#include "underwater/ashfinch/FrameScaler.h"
#include "underwater/ashfinch/ViewLog.h"
#include "underwater/ashfinch/VoxelTerrain.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantrellamp::ashfinch
{
// What the scene hears of the bass: its level (linear) and how sharply it rose (a ratio, 1 when
// it did not).
struct Heard
{
    float level = 0.0f;
    float attack = 0.0f;
};

// Whether this display can give a GL context: on Linux its X server offers GLX with a
// double-buffered RGBA configuration (the framework's X11 context crashes its render thread
// without one); elsewhere always. Message thread.
bool displayOffersGl();

// The component that shows one scene driver: with GL on the GPU (mode 0), as the software
// landscape (mode 1) or as a still of the scene's starting pose (mode 2). It paces frames on the
// display's vertical blank under a 60 or 30 frames-a-second cap, lowers its render scale when
// frames are slow, steers from drags and the arrow keys, lets clicks through where the scene
// has no glass, and falls back to the software landscape when GL fails.
//
// Threads: everything runs on the message thread except newOpenGLContextCreated, renderOpenGL,
// renderFrame and openGLContextClosing, which run on the GL thread of the context in use. What
// crosses between them is atomic, and the still's pixels are guarded by captureLock.
// One first-frame picture on its way: made on the message thread with the windscreen's values of
// that moment, run once on the GL thread, so that it reads nothing of the windscreen.
struct FirstFrameJob
{
    std::shared_ptr<Drive> drive;
    int gear = 1;
    bool fast = false;
    bool parked = false;
    int option = 1;
    int flags = 0;
    int width = 0, height = 0;
    std::function<void (juce::Image)> done;
};

// The job, on the GL thread with the context current: builds the driver, poses it at its start
// and draws it once into the context's frame buffer, reads the pixels back, releases the
// driver's GL (built or not) and lets it go, leaves GL as the component painting expects it and
// posts the delivery.
void firstFrameWorker (FirstFrameJob& job, juce::OpenGLContext& context);

// The posted delivery, on the message thread: the picture of the pixels (invalid without
// them) to done.
void deliverFirstFrame (const std::function<void (juce::Image)>& done,
                        const std::shared_ptr<std::vector<std::uint8_t>>& pixels, int width, int height);

// GL as the framework's component painting expects to find it after a frame of the scene: the
// frame buffer bound, depth, culling, scissor and blending off, no vertex array, no program.
void leaveGlForComponentPainting (unsigned frameBuffer);

// The picture of RGBA pixels whose rows run bottom up, upright; alpha is not read. Invalid for
// an empty size or too few bytes.
juce::Image imageFromPixels (const std::vector<std::uint8_t>& pixels, int width, int height,
                             juce::Image::PixelFormat format = juce::Image::RGB);

class Windscreen : public juce::Component, public juce::OpenGLRenderer
{
public:
    enum Mode
    {
        gpuMode = 0,
        cpuMode = 1,
        stillMode = 2
    };

    // ms since some start; the one clock of the windscreen, so tests can step time. Any thread.
    using Clock = double (*)() noexcept;

    explicit Windscreen (std::unique_ptr<Drive> drive);
    ~Windscreen() override;

    //==============================================================================
    // Owner settings (message thread).

    // Takes the owner's context in place of its own; from then on the owner attaches it and
    // forwards the GL callbacks, and this windscreen never attaches or detaches it.
    void handContext (juce::OpenGLContext& context);
    // 0 the GPU scene, 1 the software landscape, 2 a still; restarts the frame statistics.
    void setLandscape (int mode);
    void applyMode();
    void restartFrameStats();
    // Whether a context may be attached on this display. When it may not, reports "this display
    // offers no GL" once and fails GL, so the windscreen draws in software from then on.
    bool glMayStart();

    //==============================================================================
    // Frames.

    // From the vertical blank (message thread): statistics, scaling, stills, pacing.
    void tick();
    // A frame of the scene into that rectangle of the target frame buffer (GL thread).
    void renderFrame (int x, int y, int width, int height, unsigned targetFbo);
    // One software frame; advance false draws it without moving the camera (message thread).
    void renderSoftwareFrame (bool advance);
    void requestStill();
    void finishStill();
    // Publishes a change of the scaler and says why in the status.
    void reportScale (int change, float medianMs);
    // The median GPU time of the frames since the last statistics second; -1 with none.
    float medianGpuMs();
    // The clamped sum of both steering inputs.
    float steering() const noexcept;

    // A picture of another driver at its starting pose in this windscreen's gear, without the
    // panel, drawn once at width x height on the GL thread of the context in use and handed to
    // done later on the message thread: an invalid image when there is no driver, GL failed
    // here, the context is not attached or the size is empty. Takes the driver over in every
    // case; it dies with the job, on the GL thread. The live view stalls while the job runs.
    void firstFrame (std::unique_ptr<Drive> other, int width, int height, std::function<void (juce::Image)> done);

    //==============================================================================
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Only the glass takes clicks, as the drive answers at the pixel's centre; the panel's
    // clicks go on to whatever lies behind.
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;

    Drive* getDrive() const noexcept { return drive.get(); }
    double now() const noexcept { return clock.load()() / 1000.0; }

    //==============================================================================
    // Ownership and GL.
    std::unique_ptr<Drive> drive;
    juce::OpenGLContext ownContext;
    juce::OpenGLContext* sharedContext = nullptr;
    std::atomic<bool> contextAttached { false }; // the owner's GL renderer reads it too
    std::atomic<bool> glFailed { false };
    juce::String logName { "a windscreen of no amp" };
    // Called when GL gave up on a handed-in context, so the owner detaches it (message thread).
    std::function<void()> onGlGaveUp;
    std::atomic<Clock> clock { &juce::Time::getMillisecondCounterHiRes };

    // Published by each GL frame.
    std::atomic<float> gpuMs { -1.0f };
    std::atomic<float> lastSpeed { 2.4f };
    std::atomic<int> glFrames { 0 };
    std::array<std::atomic<float>, 256> gpuMsRing {};
    std::atomic<int> ringWrite { 0 };
    std::atomic<int> sceneWidth { 0 }, sceneHeight { 0 };
    double lastGlTime = 0.0; // GL thread only

    // The software landscape (message thread only).
    VoxelTerrain terrain;
    juce::Image cpuFrame;
    double cpuX = 1000.0, cpuZ = 1000.0; // sixteenths of a cell, in [0, 65536)
    double cpuSpeed = 2.0;               // cells a second
    bool terrainMade = false;
    int cpuFrames = 0;
    float cpuMs = -1.0f;
    double lastCpuTime = 0.0;

    // The still.
    std::atomic<bool> capturePending { false };
    std::atomic<bool> captureReady { false };
    juce::CriticalSection captureLock;
    std::vector<std::uint8_t> capturePixels; // RGBA, bottom row first
    int captureWidth = 0, captureHeight = 0;
    juce::Image still;

    // Inputs for the driver: written on the message thread, read by the next GL frame.
    std::atomic<int> gear { 1 };
    std::atomic<bool> fast { false };
    std::atomic<bool> parked { false };
    std::atomic<int> option { 1 };
    std::atomic<int> flags { 0 };
    std::function<Heard()> heardSource;
    std::function<bool()> listeningSource;
    std::function<double()> tempoSource;
    std::atomic<bool> glDrawsPanel { false };
    bool panelByGl = false;

    // Steering, each -1..1.
    std::atomic<float> dragSteer { 0.0f }, keySteer { 0.0f };
    float pressX = 0.0f;
    // Whether a key is held now; the framework's, unless a test presses keys of its own.
    bool (*keyIsDown) (int keyCode) = &juce::KeyPress::isKeyCurrentlyDown;

    // Frame control.
    int mode = gpuMode;
    int fpsCap = 60;
    std::atomic<float> scale { 1.0f };
    std::atomic<int> foot { 0 };
    juce::String status;

    // Frame statistics and the scaler.
    bool scalerOn = true;
    double lastTick = 0.0, statsStart = 0.0;
    float fps = 0.0f;
    int statsFrom = 0;
    std::vector<float> medianScratch;
    FrameScaler scaler;

    // GL callbacks seen, for whoever checks which thread runs them.
    std::atomic<int> contextsCreated { 0 };
    std::atomic<bool> createdOffMessageThread { false };
    // GL failures reported so far (at most one: GL fails once).
    std::atomic<int> glReports { 0 };
    // A context has started on the GL thread and not closed since (the watchdog's test).
    std::atomic<bool> glStarted { false };
    double attachedAt = 0.0;

    // How long an attached context may take to start before GL is given up.
    static constexpr double glStartLimit = 2.0;

    juce::VBlankAttachment vblank;

private:
    // The component's size, for the GL thread.
    std::atomic<int> shownWidth { 0 }, shownHeight { 0 };

    void attachGl();
    void detachGl();
    void triggerGlRepaint();
    // Reports a GL failure through the hook and fails GL.
    void reportGlFailure (const std::string& glDescription, const std::string& message);
    static void setSteerInput (std::atomic<float>& input, float value) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Windscreen)
};
} // namespace vantrellamp::ashfinch
