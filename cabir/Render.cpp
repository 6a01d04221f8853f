/*
 * Turns one cabinet record into a time response by way of a half spectrum. render asks
 * prepareRender for a context holding whatever does not change with frequency, has forEachBin fill
 * bins 1 to n / 2 of its spectrum, and hands it to finishRender for the way back to samples. The
 * preparation runs in a fixed order: the FFT size first, since buffers are sized by it, then poses
 * and cone points, then the distances and tails derived from them. The context belongs to one
 * render; the only state shared between renders is the short list of voice coil spectra, kept
 * behind a mutex.
 */
#include "cabir/Render.h"

#include "cabir/SynthFft.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace cabir::synth
{
namespace
{
constexpr double pi = std::numbers::pi;

// FNV-1a over numbers given in thousandths, so that the tails follow only what they are
// seeded by and never the last bits of a computed position.
struct NoiseHash
{
    std::uint32_t value = 0x811c9dc5u;

    void add (double v)
    {
        // The added million keeps values down to -1000 non-negative, so 0.6 becomes the word
        // 1000600. Larger results wrap to 32 bits through the unsigned casts. A whole word goes in
        // per multiplication, not byte by byte.
        const auto word = static_cast<std::uint32_t> (static_cast<unsigned long long> (std::llround (v * 1000.0 + 1000000.0)));
        value = (value ^ word) * 16777619u;
    }
};

// Each shift and xor can be undone, so a nonzero state never turns into zero, the one value the
// sequence could not leave.
struct XorShift
{
    std::uint32_t state;

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state to the range from -1 to just under 1; a state of 2147483648 gives
        // 0.
        return static_cast<double> (state) * (1.0 / 2147483648.0) - 1.0;
    }
};

int responseLength (const Cab& cab)
{
    return static_cast<int> (std::lround (cab.sampleRate * cab.lengthMs / 1000.0));
}

// The microphone's offsets count in cone radii from the given driver centre, its distance in
// metres from the baffle. The axis has unit length: without tilt it is (0, 0, -1), straight at the
// baffle, and tilt turns it sideways along (dx, dy).
MicPose micPose (const Cab& cab, double x0, double y0)
{
    MicPose pose;
    pose.position = { x0 + cab.radius * cab.micX, y0 + cab.radius * cab.micY, cab.micDistance };
    const double theta = cab.micTilt * pi / 180.0;
    // On the driver's axis there is no direction towards the centre, and dividing by m would fail,
    // so the lean falls back to -x.
    const double m = std::hypot (cab.micX, cab.micY);
    // A tilted microphone leans towards the driver's centre.
    const double dx = m > 1.0e-6 ? -cab.micX / m : -1.0;
    const double dy = m > 1.0e-6 ? -cab.micY / m : 0.0;
    pose.axis = { std::sin (theta) * dx, std::sin (theta) * dy, -std::cos (theta) };
    return pose;
}

// The pose the table's own microphone values describe, always level with the driver's centre. Its
// lean can therefore only be along x: towards +x from the left of the centre, otherwise towards
// -x, which is also micPose's choice on the axis.
MicPose referencePose (const Cab& cab, double x0, double y0)
{
    MicPose pose;
    pose.position = { x0 + cab.radius * cab.tableMicX, y0, cab.tableMicDistance };
    const double theta = cab.tableMicTilt * pi / 180.0;
    const double s = cab.tableMicX < -1.0e-6 ? 1.0 : -1.0;
    pose.axis = { std::sin (theta) * s, 0.0, -std::cos (theta) };
    return pose;
}

// Rings of equal width, sampled at their middles, with z running from the apex at -coneDepth *
// radius up to 0 at the rim. The literals 14, 49 and 16 fit seven rings of sixteen points and must
// change with those constants. earliestArrival repeats this arithmetic to find the same time
// origin, so the two must stay in step.
std::vector<ConePoint> conePoints (const Cab& cab, Point centre)
{
    std::vector<ConePoint> points;
    points.reserve (conePointsPerDriver);
    for (int c = 0; c < coneRings; ++c)
    {
        const double t = (2.0 * c + 1.0) / 14.0;
        // The ring's share of the disc's area, split over its points: 1/49 for the innermost ring
        // and 13/49 for the seventh, so one driver's weights add up to 1.
        const double weight = static_cast<double> ((c + 1) * (c + 1) - c * c) / 49.0 / 16.0;
        // Every other ring is turned by half a spoke, so that neighbouring rings' points do not
        // line up.
        const double offset = (c % 2 != 0) ? 0.5 : 0.0;
        for (int i = 0; i < pointsPerRing; ++i)
        {
            const double phi = (i + offset) * 2.0 * pi / 16.0;
            points.push_back ({ centre.x + std::cos (phi) * cab.radius * t, centre.y + std::sin (phi) * cab.radius * t,
                                -cab.coneDepth * cab.radius * (1.0 - t), weight, t, phi });
        }
    }
    return points;
}

// A spread of delays that is the same for every render of every box.
double pointDelay (const Cab& cab, std::uint32_t driver, std::uint32_t point)
{
    // The added 1 keeps driver 0, point 0 from starting at zero, which the shifts and
    // multiplications below would leave at zero.
    std::uint32_t h = driver * 7919u + 1u + point * 104729u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // The hash becomes a fraction from 0 to below 1, so the delay stays under floorJitterMs, here
    // turned into seconds.
    return static_cast<double> (h) / 4294967296.0 * cab.floorJitterMs / 1000.0;
}

// One flat table, mode by mode: the value of mode m at point p lies at m * points.size() + p.
std::vector<double> modeShapes (const std::vector<ConeMode>& modes, const std::vector<ConePoint>& points)
{
    std::vector<double> shapes;
    shapes.reserve (modes.size() * points.size());
    for (const auto& mode : modes)
        for (const auto& point : points)
        {
            // A mode of angular order 0 is the same all round the cone, so its phase and asymmetry
            // have no effect.
            const double angular = mode.angularOrder != 0 ? std::cos (mode.angularOrder * point.phi + mode.angularPhase) + mode.asymmetry : 1.0;
            shapes.push_back (std::cos (mode.radialOrder * pi * point.rho + mode.radialPhase) * angular);
        }
    return shapes;
}

// Whether two drivers' modes have the same shapes (their frequencies and residues may differ).
bool sameShapes (const std::vector<ConeMode>& a, const std::vector<ConeMode>& b)
{
    if (a.size() != b.size())
        return false;
    // Exact comparison is enough: a tiny difference only means that the shapes are computed again.
    for (std::size_t m = 0; m < a.size(); ++m)
        if (a[m].radialOrder != b[m].radialOrder || a[m].angularOrder != b[m].angularOrder || a[m].angularPhase != b[m].angularPhase
            || a[m].radialPhase != b[m].radialPhase || a[m].asymmetry != b[m].asymmetry)
            return false;
    return true;
}

// The voice coil's minimum-phase spectrum, which depends only on its corner, the rate and n. The
// drivers of a box, and the two microphones of a pair, share it, so the last few are kept.
std::vector<std::complex<double>> coilSpectrum (double cornerHz, double sampleRate, int n)
{
    struct Entry
    {
        double cornerHz, sampleRate;
        int n;
        std::vector<std::complex<double>> spectrum;
    };
    static std::mutex lock;
    static std::vector<Entry> kept;
    {
        // The copy to return is made while the lock is held, since another thread may erase the
        // entry right after. The lock is then released for the slow computation; two threads that
        // miss together both compute and store the same spectrum, which costs only a slot.
        const std::lock_guard<std::mutex> hold (lock);
        for (const auto& entry : kept)
            if (entry.cornerHz == cornerHz && entry.sampleRate == sampleRate && entry.n == n)
                return entry.spectrum;
    }

    std::vector<double> magnitudes;
    for (int i = 0; i <= n / 2; ++i)
    {
        const double x = i * sampleRate / n / cornerHz;
        // Flat well below the corner and falling 3 dB per octave well above it; at the corner
        // itself the value is 2 to the power -0.25, about 0.84.
        magnitudes.push_back (std::pow (1.0 + x * x, -0.25));
    }
    auto spectrum = minimumPhase (magnitudes, n);

    const std::lock_guard<std::mutex> hold (lock);
    // The list holds at most four spectra, and the oldest stored one makes way.
    if (kept.size() >= 4)
        kept.erase (kept.begin());
    kept.push_back ({ cornerHz, sampleRate, n, spectrum });
    return spectrum;
}

std::vector<Biquad> peakBiquads (const std::vector<Band>& bands, double sampleRate)
{
    std::vector<Biquad> biquads;
    for (const auto& band : bands)
        biquads.push_back (designBiquad ("peak", band.frequency, band.q, band.level, sampleRate));
    return biquads;
}

// Two diffuse tails of the room from one noise, one for its low and one for its high
// absorption, each scaled to the energy the room's reverberant field gives at the microphone.
void prepareRoomTails (RenderContext& context)
{
    const Cab& cab = context.cab;
    const double w = cab.roomWidth, l = cab.roomLength, h = cab.roomHeight;
    const double volume = w * l * h;
    const double surface = 2.0 * (h * w + l * w + h * l);
    // The tail fades in between two travel times: half the shortest room dimension and twice the
    // longest. A room of 5 by 4 by 2.5 m is silent for 1.25 m of travel and reaches full level at
    // 10 m.
    const double onset = std::min ({ w, l, h }) * 0.5 / speedOfSound;
    const double full = std::max ({ w, l, h }) * 2.0 / speedOfSound;
    const int m = std::max (responseLength (cab), 0);

    NoiseHash hash;
    // Rounding to quarter metres keeps the same noise while the microphone moves within one such
    // cell, so a small move does not swap the tail for an unrelated one.
    hash.add (std::round (4.0 * context.mic.position.x));
    hash.add (std::round (4.0 * context.mic.position.y));
    hash.add (std::round (4.0 * context.mic.position.z));
    hash.add (w);
    hash.add (l);
    hash.add (h);
    XorShift noise { hash.value };
    std::vector<double> samples (static_cast<std::size_t> (m));
    for (auto& s : samples)
        s = noise.next();

    const double d = context.apexDistance;
    auto tailOf = [&] (double absorption) {
        const double a = std::clamp (absorption, 0.01, 0.99);
        // Sabine's reverberation time. The 5 by 4 by 2.5 m room has 50 cubic metres and 85 square
        // metres, so an absorption of 0.2 gives 8.05 / 17, about 0.47 s. The clamp above keeps
        // this division and the one by 1 - a finite.
        const double rt = 0.161 * volume / (a * surface);
        std::vector<std::complex<double>> buffer (static_cast<std::size_t> (context.n));
        double energy = 0.0;
        for (int i = 0; i < m; ++i)
        {
            const double t = i / cab.sampleRate;
            // The factor 6.91 makes the amplitude fall to a thousandth, 60 dB, after rt seconds.
            const double v = samples[(std::size_t) i] * std::exp (-6.91 * t / rt) * std::clamp ((t - onset) / (full - onset), 0.0, 1.0);
            energy += v * v;
            if (i < context.n)
                buffer[(std::size_t) i] = v;
        }
        // Dividing by the measured energy sets the tail's total to the wanted one, which grows
        // with the square of the distance d and shrinks with absorption. The leading exponential
        // is the energy decay reached midway through the fade-in. A tail without energy stays
        // silent.
        const double scale = energy > 0.0
                                 ? std::sqrt (std::exp (-6.9 * (onset + full) / rt) * cab.roomTail * 8.0 * pi * d * d / (a * surface / (1.0 - a)) / energy)
                                 : 0.0;
        for (auto& v : buffer)
            v *= scale;
        fftInPlace (buffer, false);
        return buffer;
    };
    context.roomTail1 = tailOf (cab.roomAbsorption);
    context.roomTail2 = tailOf (cab.roomAbsorptionHigh);
}
} // namespace

int renderTaskCount (int tasks)
{
    if (tasks > 0)
        return tasks;
    const auto hardware = static_cast<int> (std::thread::hardware_concurrency());
    return std::clamp (hardware, 1, 4);
}

std::array<AxisImage, 5> axisImages (double p, double low, double high)
{
    // Reflecting in both walls shifts the source by twice their spacing. With walls at -2 and 3, a
    // source at 0.5 has images at -4.5, 5.5, 10.5 and -9.5. roomImages relies on this order, with
    // the source first and the low mirror second.
    const double span = 2.0 * (high - low);
    return { { { p, 0, 0 }, { 2.0 * low - p, 1, 0 }, { 2.0 * high - p, 0, 1 }, { p + span, 1, 1 }, { p - span, 1, 1 } } };
}

std::vector<ImageSource> roomImages (const RoomWalls& walls, Vec3 source, double facing)
{
    const auto xs = axisImages (source.x, walls.left, walls.right);
    const auto ys = axisImages (source.y, walls.floor, walls.ceiling);
    const auto zs = axisImages (source.z, walls.back, walls.front);
    std::vector<ImageSource> images;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
            {
                const auto& x = xs[(std::size_t) i];
                const auto& y = ys[(std::size_t) j];
                const auto& z = zs[(std::size_t) k];
                const int total = x.low + x.high + y.low + y.high + z.low + z.high;
                const bool floorAlone = i == 0 && j == 1 && k == 0;
                // Of the 125 combinations 23 remain: five with one reflection and eighteen with
                // two.
                if (total == 0 || total > 2 || floorAlone)
                    continue;
                // One reflection off the back or front wall turns the source round; two turn it
                // back. Side walls, floor and ceiling leave its facing alone.
                const bool turned = (z.low + z.high) % 2 != 0;
                images.push_back ({ x.position, y.position, z.position, turned ? -facing : facing,
                                    x.low + x.high + y.high + z.low + z.high, y.low });
            }
    return images;
}

std::vector<std::complex<double>> noiseTail (const Cab& cab, int n, std::uint32_t seed, double timeConstantMs)
{
    NoiseHash hash;
    hash.add (cab.baffleWidth);
    hash.add (cab.baffleHeight);
    hash.add (cab.baffleDepth);
    hash.add (static_cast<double> (cab.drivers.size()));
    // The caller's seed separates the tails of one box, which would otherwise draw identical noise
    // from the same dimensions.
    XorShift noise { seed ^ hash.value };

    std::vector<std::complex<double>> tail (static_cast<std::size_t> (std::max (n, 0)));
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i * 1000.0 / cab.sampleRate;
        // Silent for the first millisecond, half level at 3.5 ms, full from 6 ms on.
        const double ramp = std::clamp ((t - 1.0) / 5.0, 0.0, 1.0);
        const double x = noise.next();
        const double v = std::exp (-t / timeConstantMs) * x * ramp;
        tail[(std::size_t) i] = v;
        energy += v * v;
    }
    if (energy > 0.0)
    {
        const double scale = 1.0 / std::sqrt (energy);
        for (auto& v : tail)
            v *= scale;
    }
    fftInPlace (tail, false);
    return tail;
}

RenderContext prepareRender (const Cab& cab, int n)
{
    RenderContext context (cab);

    // Must come before anything is sized by n. For 500 ms at 48000 Hz the target is 26400 samples,
    // so 16384 doubles to 32768. A grid of 8192 or less is never enlarged, and finishRender cuts
    // the response to fit it.
    if (cab.roomWidth > 0.0 && n > 8192)
        while (n < 1.1 * cab.lengthMs * cab.sampleRate / 1000.0)
            n *= 2;
    context.n = n;
    context.spectrum.assign ((std::size_t) std::max (n, 0), {});

    context.x0 = cab.drivers.front().x;
    context.y0 = cab.drivers.front().y;
    context.mic = micPose (cab, context.x0, context.y0);
    context.reference = referencePose (cab, context.x0, context.y0);

    for (const auto& centre : cab.drivers)
        context.points.push_back (conePoints (cab, centre));

    // The points of the baffle's four edges level with or in line with the first driver; the
    // origin of x and y is the baffle's centre.
    context.edges = { { { -cab.baffleWidth / 2.0, context.y0, 0.0 },
                        { cab.baffleWidth / 2.0, context.y0, 0.0 },
                        { context.x0, -cab.baffleHeight / 2.0, 0.0 },
                        { context.x0, cab.baffleHeight / 2.0, 0.0 } } };
    context.floorY = -cab.baffleHeight / 2.0 - cab.floorGap;
    context.floorImages = cab.floorReflection > 0.0 ? 2 : 1;

    if (cab.decoupleFloor > 0.0)
        for (std::size_t d = 0; d < cab.drivers.size(); ++d)
        {
            std::vector<double> delays;
            for (int j = 0; j < conePointsPerDriver; ++j)
                delays.push_back (pointDelay (cab, static_cast<std::uint32_t> (d), static_cast<std::uint32_t> (j)));
            context.pointDelays.push_back (std::move (delays));
        }

    // Every driver's points lie alike round its centre, so drivers whose modes have the same
    // shapes (as the record reader draws them) share the first one's.
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        const auto& modes = d < cab.driverModes.size() ? cab.driverModes[d] : std::vector<ConeMode> {};
        if (d > 0 && d < cab.driverModes.size() && sameShapes (modes, cab.driverModes.front()))
            context.modeShapes.push_back (context.modeShapes.front());
        else
            context.modeShapes.push_back (modeShapes (modes, context.points[d]));
    }

    double nearest = 1.0e9;
    for (const auto& points : context.points)
        for (const auto& p : points)
            nearest = std::min (nearest, pathTo (context.mic, { p.x, p.y, p.z }).distance);
    // A time origin given in the record wins; a negative one asks for the nearest cone point's
    // arrival.
    context.t0 = cab.timeZero >= 0.0 ? cab.timeZero : nearest / speedOfSound;

    if (cab.coilCornerHz > 0.0)
        context.coil = coilSpectrum (cab.coilCornerHz, cab.sampleRate, n);
    else
        context.coil.assign ((std::size_t) std::max (n, 0), 1.0);

    // Weighted means of 1 / distance over the first driver's cone, for the actual and the table's
    // microphone.
    for (const auto& p : context.points.front())
    {
        context.nearMic += p.weight / pathTo (context.mic, { p.x, p.y, p.z }).distance;
        context.nearReference += p.weight / pathTo (context.reference, { p.x, p.y, p.z }).distance;
    }
    context.apexDistance = pathTo (context.mic, { context.x0, context.y0, -cab.coneDepth * cab.radius }).distance;

    const auto horn = pathTo (context.reference, { cab.hornX, cab.hornY, -cab.hornDepth });
    context.hornToReference = horn.toSource;
    context.hornReferenceDistance = horn.distance;

    const double e = cab.radius * cab.coneDepth + cab.micDistance;
    // How much longer the path from the rim is than from the apex for a microphone on the axis,
    // with the rim taken in the apex's plane: a radius of 0.12 m and e of 0.09 m give 0.15 - 0.09
    // = 0.06 m.
    context.rimToApex = std::sqrt (cab.radius * cab.radius + e * e) - e;

    context.bodyBiquads = peakBiquads (cab.bodyEq, cab.sampleRate);
    context.presenceBiquads = peakBiquads (cab.micPresenceEq, cab.sampleRate);
    context.hornBiquads = peakBiquads (cab.hornEq, cab.sampleRate);

    context.baffleStepDb = cab.baffleStepDb;
    // A baffle 0.5 m wide puts the step at 230 Hz.
    context.baffleStepHz = 115.0 / cab.baffleWidth;
    context.baffleRadius = std::sqrt (cab.baffleWidth * cab.baffleHeight / pi);

    if (cab.roomWidth > 0.0)
    {
        RoomWalls walls;
        walls.left = cab.roomSide - cab.roomWidth / 2.0;
        walls.right = cab.roomSide + cab.roomWidth / 2.0;
        walls.floor = context.floorY;
        walls.ceiling = walls.floor + cab.roomHeight;
        // roomBack is the gap behind the box, so it counts from the box's back, not from the
        // baffle at z = 0.
        walls.back = -cab.baffleDepth - cab.roomBack;
        walls.front = walls.back + cab.roomLength;
        for (const auto& centre : cab.drivers)
        {
            context.frontImages.push_back (roomImages (walls, { centre.x, centre.y, 0.0 }, 1.0));
            context.backImages.push_back (roomImages (walls, { centre.x, centre.y, -cab.baffleDepth }, -1.0));
        }
        // Reads the context's n, microphone position and apexDistance, so it has to follow them.
        prepareRoomTails (context);
    }

    if (cab.tailTop > 0.0)
        context.topTail = noiseTail (cab, n, 0u, cab.tailTopMs);
    if (cab.boxTail > 0.0)
        context.boxTail = noiseTail (cab, n, 0x9e3779b9u, cab.boxTailMs);
    // Tested before openBack because applyBack sets both flags for a half-open back.
    if (cab.halfBack)
        context.boxTailLevel = cab.halfClosedFraction * cab.boxTail + (1.0 - cab.halfClosedFraction) * cab.boxTailOpen;
    else if (cab.openBack)
        context.boxTailLevel = cab.boxTailOpen;
    else
        context.boxTailLevel = cab.boxTail;

    preparePaths (context);
    return context;
}

std::vector<double> finishRender (RenderContext& context)
{
    const Cab& cab = context.cab;
    const int n = context.n;
    auto& spectrum = context.spectrum;
    if (spectrum.empty())
        return {};
    // Conjugate symmetry makes the inverse transform real. Bin n / 2 is its own mirror and stays
    // as computed.
    for (int i = 1; i < n / 2; ++i)
        spectrum[(std::size_t) (n - i)] = std::conj (spectrum[(std::size_t) i]);
    // The bins start at 1, so the constant part is never computed and is held at zero.
    spectrum[0] = 0.0;
    fftInPlace (spectrum, true);

    const int length = std::clamp (responseLength (cab), 0, n);
    const auto fade = static_cast<int> (std::lround (cab.sampleRate * cab.fadeMs / 1000.0));
    std::vector<double> samples ((std::size_t) length);
    for (int i = 0; i < length; ++i)
    {
        double v = spectrum[(std::size_t) i].real();
        // Half a cosine: a fade of 4 samples weighs them 1, 0.85, 0.5 and 0.15. With no fade the
        // condition is never met, so nothing divides by zero.
        if (i >= length - fade)
            v *= 0.5 + 0.5 * std::cos ((i + fade - length) * pi / fade);
        samples[(std::size_t) i] = v;
    }
    return samples;
}

std::vector<double> render (const Cab& cab, int n, int tasks)
{
    // Also protects prepareRender, which takes the first driver without checking.
    if (cab.drivers.empty())
        return std::vector<double> ((std::size_t) std::max (n, 0), 0.0);

    auto context = prepareRender (cab, n);
    const int taskCount = renderTaskCount (tasks);
    std::vector<BinScratch> scratch;
    scratch.reserve ((std::size_t) taskCount);
    for (int i = 0; i < taskCount; ++i)
        scratch.push_back (makeBinScratch (context));

    // Counts from context.n, which may be larger than n. Tasks need no lock: each bin writes only
    // its own element, and each task has its own scratch, made before any task starts.
    forEachBin (context.n / 2, taskCount, [&context, &scratch] (int task, int k) {
        context.spectrum[(std::size_t) k] = binResponse (context, k, scratch[(std::size_t) task]);
    });
    return finishRender (context);
}
} // namespace cabir::synth
