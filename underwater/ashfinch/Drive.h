#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrellamp::ashfinch
{
// A scene a Windscreen shows: its controls, its reaction to the sound, its GL objects and its
// drawing. The Windscreen owns the timing, the threads, the context and the fallbacks. Every
// operation runs on the GL thread of the context showing the scene except gearCount,
// terrainKind, footCount and isGlassAt, which the message thread may call at any time and which
// answer from data fixed at construction. The defaults are the empty behaviours.
class Drive
{
public:
    virtual ~Drive() = default;

    virtual const char* name() const { return ""; }
    virtual int gearCount() const { return 1; }
    virtual void setGear (int) {}
    virtual void setFast (bool) {}
    virtual void setSteer (float) {}
    virtual void setParked (bool) {}
    virtual void setOption (int) {}
    virtual void setFlags (bool, bool) {}
    virtual void hear (float /*level*/, float /*attack*/) {}
    virtual void setTempo (double) {}
    virtual void setListening (bool) {}
    virtual void advance (double /*dt*/) {}
    virtual void poseAtStart (int /*gear*/, bool /*fast*/) {}
    virtual void reset (double /*x*/, double /*z*/, double /*heading*/) {}
    virtual void reserved() {}
    virtual float speed() const { return 0.0f; }
    virtual float gearSpeed (int) const { return 0.0f; }
    virtual double speedLag() const { return 0.0; }
    virtual int terrainKind() const { return 0; }
    virtual std::string infoText() const { return {}; }
    virtual bool buildGl() { return false; }
    virtual std::string glError() const { return {}; }
    virtual void releaseGl() {}
    virtual void render (int /*width*/, int /*height*/, float /*scale*/, unsigned /*targetFbo*/, int /*x*/, int /*y*/) {}
    virtual int footCount() const { return 0; }
    virtual void setFoot (int) {}
    virtual float gpuMs() const { return -1.0f; }
    virtual bool readPixels (std::vector<std::uint8_t>& /*rgba*/, int& /*width*/, int& /*height*/) { return false; }
    virtual int sceneWidth() const { return 0; }
    virtual int sceneHeight() const { return 0; }
    virtual void setRepeat (int) {}
    virtual bool drawsPanel() const { return false; }
    virtual void setPanelOn (bool) {}
    virtual bool isGlassAt (float /*x*/, float /*y*/) const { return false; }
};
} // namespace vantrellamp::ashfinch
