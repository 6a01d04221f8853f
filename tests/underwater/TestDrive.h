#pragma once

#include "underwater/ashfinch/Drive.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qdtest
{
// A scene driver for the windscreen's tests: it writes down every call with the thread it came
// on, draws its rectangle in two flat colours (the upper half and the lower half) and can be
// told to fail its GL build or its pixel read.
class TestDrive final : public vantrellamp::ashfinch::Drive
{
public:
    struct Call
    {
        std::string name;
        bool onMessageThread = false;
        double value = 0.0; // the argument worth checking: dt, gear, steer, scale, ...
    };

    static constexpr juce::uint32 upperColour = 0xff3080e0; // opaque ARGB
    static constexpr juce::uint32 lowerColour = 0xffe0a020;

    // Settings, made before the windscreen shows the driver.
    bool drawGl = true; // false: render and readPixels touch no GL (no context needed)
    bool failBuild = false;
    std::string buildError;
    bool failRead = false;
    // Draws into a frame buffer of its own, of the size asked for, and reads that back, as a
    // scene that renders off screen does; the target is left alone.
    bool ownTarget = false;
    float measuredMs = 1.0f;
    int feet = 0;
    bool glass = true;
    std::atomic<bool> panelDrawn { false };

    // Called by the destructor, on whichever thread lets the driver go.
    std::function<void (const TestDrive&)> whenGone;
    ~TestDrive() override
    {
        if (whenGone)
            whenGone (*this);
    }

    // The frame buffer the last render drew into.
    unsigned lastTarget() const { return drawnFbo; }

    // Every call so far, in order.
    std::vector<Call> calls() const;
    // The names of the calls from the first one named `from` on.
    std::vector<std::string> namesFrom (const std::string& from) const;
    int count (const std::string& name) const;
    void clear();

    const char* name() const override { return "Test drive"; }
    int gearCount() const override { return note ("gearCount"), 4; }
    void setGear (int g) override { note ("setGear", g); }
    void setFast (bool f) override { note ("setFast", f ? 1 : 0); }
    void setSteer (float s) override { note ("setSteer", s); }
    void setParked (bool p) override { note ("setParked", p ? 1 : 0); }
    void setOption (int o) override { note ("setOption", o); }
    void setFlags (bool a, bool b) override { note ("setFlags", (a ? 1 : 0) + (b ? 2 : 0)); }
    void hear (float level, float) override { note ("hear", level); }
    void setTempo (double bpm) override { note ("setTempo", bpm); }
    void setListening (bool on) override { note ("setListening", on ? 1 : 0); }
    void advance (double dt) override { note ("advance", dt); }
    void poseAtStart (int gear, bool) override { note ("poseAtStart", gear); }
    float speed() const override { return note ("speed"), 3.0f; }
    int terrainKind() const override { return note ("terrainKind"), 4; }
    bool buildGl() override;
    std::string glError() const override { return note ("glError"), buildError; }
    void releaseGl() override;
    void render (int width, int height, float scale, unsigned targetFbo, int x, int y) override;
    int footCount() const override { return note ("footCount"), feet; }
    void setFoot (int f) override { note ("setFoot", f); }
    float gpuMs() const override { return note ("gpuMs"), measuredMs; }
    bool readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    int sceneWidth() const override { return note ("sceneWidth"), drawnWidth; }
    int sceneHeight() const override { return note ("sceneHeight"), drawnHeight; }
    bool drawsPanel() const override { return note ("drawsPanel"), panelDrawn.load(); }
    void setPanelOn (bool on) override { note ("setPanelOn", on ? 1 : 0); }
    bool isGlassAt (float x, float y) const override
    {
        askedY = y;
        return note ("isGlassAt", x), glass;
    }
    mutable std::atomic<float> askedY { -1.0f };

private:
    void note (const char* call, double value = 0.0) const;
    void dropOwnTarget();

    mutable std::mutex lock;
    mutable std::vector<Call> log;
    int drawnX = 0, drawnY = 0, drawnWidth = 0, drawnHeight = 0;
    std::atomic<unsigned> drawnFbo { 0 }; // read by the test's thread
    unsigned readFbo = 0, ownFbo = 0, ownColour = 0; // GL thread
    int ownWidth = 0, ownHeight = 0;
};
} // namespace qdtest
