/*
 * Handles the life of the GL view: a new context has the drive build its resources, frames pass
 * the current controls to the drive and render it, and closing releases what was built. A failure
 * sets glFailed, after which renderFrame returns at once and the tick falls back to the CPU.
 * Timings, scene size and captured pixels go back through shared members, so the order in which
 * they are written matters.
 */
#include "underwater/ashfinch/Windscreen.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::ashfinch
{
namespace
{
std::string glText (GLenum which)
{
    const auto* text = reinterpret_cast<const char*> (juce::gl::glGetString (which));
    return text != nullptr ? std::string (text) : std::string ("?");
}

// The renderer, vendor and version of the current context; empty without one.
std::string glDescription()
{
    // glGetString needs a current context, so the text is asked for only when one is active.
    if (! juce::OpenGLHelpers::isContextActive())
        return {};
    using namespace juce::gl;
    return glText (GL_RENDERER) + " / " + glText (GL_VENDOR) + " / " + glText (GL_VERSION);
}
} // namespace

bool Windscreen::glMayStart()
{
    if (glFailed)
        return false;
    if (displayOffersGl())
        return true;
    reportGlFailure ({}, "this display offers no GL");
    return false;
}

void Windscreen::reportGlFailure (const std::string& description, const std::string& message)
{
    glFailed = true;
    ++glReports;
    const std::string name = drive != nullptr ? drive->name() : "";
    const std::string text = name + ": " + (message.empty() ? std::string ("its GPU view would not start") : message);
    if (auto hook = viewLogHook.load())
        hook (logName.toStdString(), description, text);
}

void Windscreen::newOpenGLContextCreated()
{
    ++contextsCreated;
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        createdOffMessageThread = true;
    // Set before the build is tried: the tick's start limit is for contexts that never get here,
    // and a failed build is reported separately below.
    glStarted = true;

    auto* context = juce::OpenGLContext::getCurrentContext();
    const bool current = context != nullptr && juce::OpenGLHelpers::isContextActive();
    const bool shaders = current && context->areShadersAvailable() && juce::gl::glCreateProgram != nullptr
                         && juce::gl::glGenVertexArrays != nullptr;
    if (! (shaders && drive != nullptr && drive->buildGl()))
        reportGlFailure (glDescription(), shaders && drive != nullptr ? drive->glError() : "this GL runs no shaders");
    // The first frame measures its step from here, so the time spent building does not move the
    // scene.
    lastGlTime = now();
}

void Windscreen::renderOpenGL()
{
    using namespace juce::gl;
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    // The shown size is turned into physical pixels: a width of 800 at a rendering scale of 1.5
    // gives 1200.
    const double s = ownContext.getRenderingScale();
    renderFrame (0, 0, (int) std::round (shownWidth.load() * s), (int) std::round (shownHeight.load() * s),
                 ownContext.getFrameBufferID());
}

void Windscreen::openGLContextClosing()
{
    // The next tick sees this and has the parent repaint, so the panel does not vanish along with
    // the GL frame.
    glDrawsPanel = false;
    glStarted = false;
    if (drive != nullptr)
        drive->releaseGl();
}

void Windscreen::renderFrame (int x, int y, int width, int height, unsigned targetFbo)
{
    if (glFailed || width < 1 || height < 1 || drive == nullptr)
        return;
    const double t = now();
    // A pause of 2 s advances the scene by only 0.05 s, and a clock that steps back advances it by
    // nothing.
    const double dt = std::clamp (t - lastGlTime, 0.0, 0.05);
    lastGlTime = t;

    auto& d = *drive;
    const int g = gear.load();
    const bool quick = fast.load();
    d.setGear (g);
    d.setFast (quick);
    d.setParked (parked.load());
    d.setSteer (steering());
    d.setOption (option.load());
    const int f = flags.load();
    d.setFlags ((f & 1) != 0, (f & 2) != 0);
    const bool listening = listeningSource && listeningSource();
    d.setListening (listening);
    d.setTempo (tempoSource ? tempoSource() : 0.0);
    if (listening && heardSource)
    {
        const auto heard = heardSource();
        d.hear (heard.level, heard.attack);
    }

    // Read once, so that the pose and the panel agree within this frame even if a request arrives
    // halfway through.
    const bool capturing = capturePending.load();
    if (capturing)
        d.poseAtStart (g, quick);
    else
        d.advance (dt);

    lastSpeed = d.speed();
    d.setPanelOn (! capturing);
    d.setFoot (foot.load());
    d.render (width, height, scale.load(), targetFbo, x, y);
    glDrawsPanel = d.drawsPanel();
    const float ms = d.gpuMs();
    gpuMs = ms;
    if (ms >= 0.0f)
    {
        // The sample is stored before the counter moves on, so the median's reader does not count
        // a slot that is still unfilled.
        const int w = ringWrite.load();
        gpuMsRing[(unsigned) w % 256u] = ms;
        ringWrite = (int) ((unsigned) w + 1u);
    }
    sceneWidth = d.sceneWidth();
    sceneHeight = d.sceneHeight();
    ++glFrames;

    // The exchange takes the request only if it is still pending after the render; one withdrawn
    // meanwhile leaves the capture untouched.
    if (capturing && capturePending.exchange (false))
    {
        const juce::ScopedLock lock (captureLock);
        if (d.readPixels (capturePixels, captureWidth, captureHeight))
            captureReady = true;
    }
}
} // namespace vantrellamp::ashfinch
