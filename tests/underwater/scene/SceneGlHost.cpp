/*
 * Brings up an OpenGL context on a window and runs callers' work on its GL thread, then uses that
 * to take a drive's first frame. A caller makes the host, waits in started() until the creation
 * callback has set the atomic flag, and only then hands over work. renderFirstFrame keeps to that
 * order and runs everything from build to release in one piece of work.
 */
#include "tests/underwater/scene/SceneGlHost.h"

namespace qdtest
{
SceneGlHost::SceneGlHost (int width, int height)
{
    canvas.setSize (width, height);
    context.setRenderer (this);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    // With painting and repeating off, the drawing comes from the work handed to onGlThread.
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.attachTo (canvas);
    window.setContentNonOwned (&canvas, true);
    window.setTopLeftPosition (10, 10);
    window.setVisible (true);
}

SceneGlHost::~SceneGlHost()
{
    // Detached first, while the canvas is still in its window.
    context.detach();
    window.clearContentComponent();
}

bool SceneGlHost::started()
{
    const bool up = pumpUntil ([this] { return created.load(); }, 10000);
    if (up)
        keepGlDriverLoaded();
    return up;
}

void SceneGlHost::onGlThread (std::function<void()> work)
{
    // The true makes the call wait, so capturing work by reference holds.
    context.executeOnGLThread ([&work] (juce::OpenGLContext&) { work(); }, true);
}

FirstFrame renderFirstFrame (vantrellamp::ashfinch::Drive& drive, int width, int height, int gear, bool fast,
                             int option, bool firstFlag, bool secondFlag)
{
    FirstFrame frame;
    SceneGlHost host (width, height);
    if (! host.started())
    {
        frame.error = "no GL context started";
        return frame;
    }
    host.onGlThread ([&] {
        frame.built = drive.buildGl();
        if (frame.built)
        {
            drive.setGear (gear);
            drive.setFast (fast);
            drive.setParked (false);
            drive.setPanelOn (false);
            drive.setSteer (0.0f);
            drive.setOption (option);
            drive.setFlags (firstFlag, secondFlag);
            drive.poseAtStart (gear, fast);
            drive.render (width, height, 1.0f, host.framebuffer(), 0, 0);
            frame.read = drive.readPixels (frame.rgba, frame.width, frame.height);
        }
        else
            frame.error = drive.glError();
        drive.releaseGl();
    });
    return frame;
}
} // namespace qdtest
