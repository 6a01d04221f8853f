#pragma once

#include "underwater/ashfinch/Drive.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vantrellamp::ashfinch
{
// What the scene hears of the bass: its level and how sharply it rose.
struct Heard
{
    float level = 0.0f;
    float attack = 0.0f;
};

// The component that shows one scene. This build holds the settings its owner gives it and
// draws no frames of its own yet: GL never attaches, so its owner's frame stays black behind the
// painted panel.
class Windscreen : public juce::Component, public juce::OpenGLRenderer
{
public:
    explicit Windscreen (std::unique_ptr<Drive> drive);
    ~Windscreen() override;

    // Takes the owner's context in place of its own; from then on the owner renders.
    void handContext (juce::OpenGLContext& context);
    // 0 the GPU sea, 1 the software landscape, 2 a still.
    void setLandscape (int mode);
    void applyMode();
    void restartFrameStats();

    // A frame into the rectangle of the target frame buffer (GL thread).
    void renderFrame (int x, int y, int width, int height, unsigned targetFbo);

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void paint (juce::Graphics& g) override;
    // Only the glass takes clicks, as the drive answers at the pixel's centre; the panel's
    // clicks go on to whatever lies behind.
    bool hitTest (int x, int y) override;

    Drive* getDrive() const noexcept { return drive.get(); }

    std::unique_ptr<Drive> drive;
    juce::OpenGLContext ownContext;
    juce::OpenGLContext* sharedContext = nullptr;
    bool contextAttached = false;
    std::atomic<bool> glFailed { false };
    juce::String logName { "a windscreen of no amp" };

    std::atomic<int> gear { 1 };
    bool fast = false;
    std::atomic<bool> parked { false };
    int option = 1;
    int flags = 0;
    std::function<Heard()> heardSource;
    std::function<bool()> listeningSource;
    std::function<double()> tempoSource;
    std::atomic<bool> glDrawsPanel { false };

    int mode = 0;
    int fpsCap = 60;
    juce::String status;
    // GL callbacks seen, for whoever checks which thread runs them.
    std::atomic<int> contextsCreated { 0 };
    std::atomic<bool> createdOffMessageThread { false };
};
} // namespace vantrellamp::ashfinch
