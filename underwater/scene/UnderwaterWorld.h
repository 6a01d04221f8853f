#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrellamp::underwater
{
// One jellyfish: its spawn values (fixed for the world's life) and its live state, which
// `UnderwaterWorld::placeJellies` writes every frame. Thirty-two slots of eight bytes each.
struct Jelly
{
    double homeX = 0.0, homeZ = 0.0; // in the 120 m tile
    double hover = 0.0;              // metres above the floor
    double size = 0.0;               // metres
    std::array<double, 3> colour {};
    std::array<double, 3> glow {};
    double pulseRate = 0.0;  // radians of pulse phase a second
    double pulsePhase = 0.0; // radians, accumulates
    std::array<double, 3> restAxis {};
    double tendril = 0.0;
    double curious = 0.0; // 1 comes to the glass while the rover is parked
    bool big = false;
    double shyness = 0.0;
    double visitFwd = 0.0, visitSide = 0.0, visitUp = 0.0; // where a curious one waits, camera frame
    double driftX = 0.0, driftZ = 0.0;                      // m/s
    std::array<double, 3> rel {};                           // position relative to the camera
    double dist = 0.0;                                      // |rel|
    std::array<double, 3> axis { 0.0, 1.0, 0.0 };
    std::int32_t index = 0; // which jelly this is, whatever the list order
};
static_assert (sizeof (Jelly) == 32 * sizeof (double));

// The state of the underwater scene that the rover drives through: its place, heading and
// speed, the occasional visitor, the particles' flows, the audio reaction's last kick, and the
// generated floor textures and jellyfish. It has no drawing code and no threads of its own, and
// is used on the GL thread only: the scene driver owns it and steps it once a frame; the
// renderer reads its members within the same frame and writes only the jellies' live slots
// (through placeJellies). Positions are metres in
// a world that repeats every 30240 m in x and z; angles are radians. Its arithmetic is double
// throughout, with the world's own elementary functions, so it evolves to the same bits on every
// machine.
class UnderwaterWorld
{
public:
    static constexpr double period = 30240.0; // metres, in x and z
    static constexpr double defaultTilt = -0.1308996938995747; // -7.5 degrees, set after a build
    static constexpr double basePitch = -0.061086523819801536; // -3.5 degrees
    static constexpr int jellyCount = 120;

    // The four minima and the four maxima of the height texture's channels over a patch.
    struct TexelBounds
    {
        std::array<double, 4> min { 1e30, 1e30, 1e30, 1e30 };
        std::array<double, 4> max { -1e30, -1e30, -1e30, -1e30 };
    };

    // A placement cell that holds an object: its cell (as asked, not wrapped), its centre in
    // world metres, the floor's lowest and highest height around it, and whether it is one of
    // the half whose objects shrink away at distance.
    struct CellObject
    {
        std::int32_t cellX = 0, cellZ = 0;
        double centreX = 0.0, centreZ = 0.0;
        double lowFloor = 0.0, highFloor = 0.0;
        bool thinned = false;
    };

    bool built = false;
    std::vector<float> heightTex;         // 256 x 256 x 4
    std::vector<std::uint8_t> detailTex;  // 256 x 256 RGBA
    std::vector<std::uint8_t> causticTex; // 256 x 256 RGBA
    double causticGain = 1.0;
    double posX = 1200.0, posZ = 800.0; // in [0, period)
    double yaw = 0.35;                  // forward is (sin yaw, -cos yaw) in (x, z)
    double pitch = basePitch;
    double eyeY = 0.0; // exactly 0: not placed yet
    double travelled = 0.0;
    double clock = 0.0; // seconds stepped
    double speed = 1.6; // m/s
    double cruiseA = 0.0, cruiseB = 0.0, parkedK = 0.0, cruiseC = 0.0; // 0..1 blends
    std::array<double, 3> snowFlow {}, siltFlow {}, bubbleFlow {};   // particle box units, -4096..4096
    double lastDt = 0.0;
    double tilt = 0.0; // -0.5..0.5
    bool visitorOn = false;
    std::int32_t visitorIndex = -1;
    double visitorX = 0.0, visitorY = 0.0, visitorZ = 0.0;
    double visitorDirX = 1.0, visitorDirZ = 0.0; // unit heading in (x, z)
    double visitorSpeed = 0.0, visitorCruise = 0.0;
    double visitorHover = 0.0; // metres above the floor
    double visitorAge = 0.0;
    double visitorLastDist = 1e9;
    double visitorFade = 0.0; // 0..1
    double viewYaw = 0.35;    // the heading smoothed for the slow parts of the view
    double kickAge = 10000.0; // seconds since the last kick
    double kickStrength = 0.0;
    std::vector<Jelly> jellies;
    std::int32_t gear = 1; // 1..3
    bool fast = false;
    bool parked = false;
    double steer = 0.0;    // -1..1
    double turnRate = 0.0; // rad/s
    double lastSteerAt = -10.0;
    double nextVisitorAt = 40.0;
    std::int32_t visitorCount = 0;

    // Makes the textures and the jellies unless they exist.
    void build();
    // What every entry of the scene that needs the world runs first: build, then travel at the
    // gear's speed with the default tilt.
    void ensureBuilt();

    int setGear (int g);
    void setTilt (double t);
    void setSteer (double s);
    static double gearSpeed (int gear, bool fast);
    void snapSpeed();
    void placeAt (double x, double z, double heading);
    void kick (double strength);
    // Places the eye height, pitch and view heading at once, for the first frame after a reset.
    void settle();
    // One frame of travel.
    void step (double dt);
    // Advances, places and sorts the jellies (farthest first) for one frame of dt seconds.
    void placeJellies (double dt);

    // The floor: a channel of the height texture read bilinearly at (u, v) in texture units
    // (wrapping), the floor's height at a world place (0 before the build), its range over the
    // whole world ((0, 0) before the build), and the bounds the placement test works from.
    double sampleHeight (int channel, double u, double v) const;
    double floorHeight (double x, double z) const;
    std::pair<double, double> floorRange() const;
    TexelBounds texelBounds (double u, double v) const;
    static std::pair<double, double> floorBounds (const TexelBounds& b420, const TexelBounds& b96, const TexelBounds& b27);

    // Whether placement cell (cx, cz) of a kind of `cellKinds` holds an object; negative cells
    // and cells past the world's period wrap. A cell the shader's field would leave empty is
    // rejected from the bounds of its neighbourhood.
    bool cellObject (int kind, int cx, int cz, CellObject& out) const;
    // The upper bound of a kind's placement field over a cell's texel bounds: 0..1.
    static double cellFieldBound (int kind, const TexelBounds& b420, const TexelBounds& b96, const TexelBounds& b27);
};

// The 120 jellies of a world, in index order.
void spawnJellies (UnderwaterWorld& world);
} // namespace vantrellamp::underwater
