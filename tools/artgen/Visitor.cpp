#include "tools/artgen/Art.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <thread>

namespace vantrellamp::artgen
{
namespace
{
struct V3
{
    double x = 0, y = 0, z = 0;
};
V3 operator+ (V3 a, V3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
V3 operator- (V3 a, V3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
V3 operator* (V3 a, double s) { return { a.x * s, a.y * s, a.z * s }; }
double dot (V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 norm (V3 a)
{
    const double l = std::sqrt (dot (a, a));
    return l > 0 ? a * (1.0 / l) : V3 {};
}

// The visitor: a small survey craft of ours, about 3 m from its nose to its thrusters, built
// of ellipsoids in its own frame (x to its right, y up, z forward).
enum Material
{
    paint,
    glass,
    keel,
    thruster,
    lamp
};

struct Part
{
    V3 centre, semi;
    Material material;
};

const std::array<Part, 9> craft { {
    { { 0, 0, 0 }, { 0.62, 0.48, 1.45 }, paint },
    { { 0, 0.2, 0.72 }, { 0.42, 0.36, 0.56 }, glass },
    { { 0, -0.42, -0.05 }, { 0.2, 0.13, 1.15 }, keel },
    { { 0.74, -0.1, -0.78 }, { 0.2, 0.2, 0.52 }, thruster },
    { { -0.74, -0.1, -0.78 }, { 0.2, 0.2, 0.52 }, thruster },
    { { 0, 0.52, -1.02 }, { 0.05, 0.34, 0.4 }, paint },
    { { 0, -0.02, -1.5 }, { 0.5, 0.05, 0.22 }, paint },
    { { 0.42, -0.14, 1.22 }, { 0.12, 0.12, 0.1 }, lamp },
    { { -0.42, -0.14, 1.22 }, { 0.12, 0.12, 0.1 }, lamp },
} };
constexpr int firstLamp = 7;
const V3 lampBeam = norm ({ 0, -0.12, 1 }); // in the craft's frame

// The camera: orthographic, looking 12 degrees down; screen x along view x, y up.
constexpr double elevation = 12.0 * 3.14159265358979323846 / 180.0;
const V3 viewDir { 0, -std::sin (elevation), -std::cos (elevation) };
const V3 viewUp { 0, std::cos (elevation), -std::sin (elevation) };
const V3 light = norm ({ -0.4, 0.85, 0.45 });

// Between the craft's frame and the view turned to heading theta (0: nose towards the camera,
// 90 degrees: nose to the right).
V3 toView (V3 l, double theta)
{
    const double c = std::cos (theta), s = std::sin (theta);
    return { l.x * c + l.z * s, l.y, -l.x * s + l.z * c };
}
V3 toCraft (V3 v, double theta)
{
    const double c = std::cos (theta), s = std::sin (theta);
    return { v.x * c - v.z * s, v.y, v.x * s + v.z * c };
}

// The nearest hit of a ray (in the craft's frame) with the craft: the part and the distance.
bool hit (V3 o, V3 d, int& part, double& t)
{
    // Everything lies within 1.8 m of the middle.
    const double b0 = dot (o, d), c0 = dot (o, o) - 1.8 * 1.8;
    if (b0 * b0 - c0 < 0)
        return false;
    part = -1;
    t = 1e30;
    for (int i = 0; i < (int) craft.size(); ++i)
    {
        const auto& p = craft[(size_t) i];
        const V3 so { (o.x - p.centre.x) / p.semi.x, (o.y - p.centre.y) / p.semi.y, (o.z - p.centre.z) / p.semi.z };
        const V3 sd { d.x / p.semi.x, d.y / p.semi.y, d.z / p.semi.z };
        const double a = dot (sd, sd), b = dot (so, sd), c = dot (so, so) - 1.0;
        const double disc = b * b - a * c;
        if (disc < 0)
            continue;
        const double ti = (-b - std::sqrt (disc)) / a;
        if (ti > 0 && ti < t)
        {
            t = ti;
            part = i;
        }
    }
    return part >= 0;
}

struct Rgb
{
    double r = 0, g = 0, b = 0;
};

Rgb shade (int partIndex, V3 local, double theta)
{
    const auto& part = craft[(size_t) partIndex];
    const V3 q = local - part.centre;
    const V3 nLocal = norm ({ q.x / (part.semi.x * part.semi.x), q.y / (part.semi.y * part.semi.y), q.z / (part.semi.z * part.semi.z) });
    const V3 n = toView (nLocal, theta);
    const V3 eye = viewDir * -1.0;
    const double diffuse = std::max (0.0, dot (n, light));
    const V3 reflected = n * (2.0 * dot (n, light)) - light;
    const double specular = std::pow (std::max (0.0, dot (reflected, eye)), 28.0);
    const double rim = std::pow (1.0 - std::max (0.0, dot (n, eye)), 3.0);

    Rgb albedo;
    double shine = 0.35;
    switch (part.material)
    {
        case paint:
        {
            // Signal orange above, a dark grey belly, a pale band round the hull behind the canopy.
            const double belly = std::clamp ((0.05 - local.y) / 0.2, 0.0, 1.0);
            albedo = { 0.95 - 0.75 * belly, 0.5 - 0.32 * belly, 0.14 + 0.08 * belly };
            if (partIndex == 0 && local.z > -0.05 && local.z < 0.12 && belly < 0.5)
                albedo = { 0.86, 0.84, 0.78 };
            break;
        }
        case glass:
            albedo = { 0.03, 0.07, 0.1 };
            shine = 1.4;
            break;
        case keel:
            albedo = { 0.14, 0.15, 0.18 };
            break;
        case thruster:
            albedo = local.z < -1.18 ? Rgb { 0.9, 0.45, 0.12 } : Rgb { 0.2, 0.21, 0.25 };
            shine = 0.6;
            break;
        case lamp:
        {
            // The lens glows where it faces forward; its rim is the housing.
            const double lens = std::clamp ((nLocal.z - 0.3) / 0.4, 0.0, 1.0);
            return { 0.25 + 0.75 * lens, 0.24 + 0.72 * lens, 0.22 + 0.62 * lens };
        }
    }
    const Rgb water { 0.16, 0.3, 0.34 };
    const double lit = 0.22 + 0.85 * diffuse;
    return { albedo.r * lit + water.r * 0.3 + rim * 0.22 * water.r * 2.0 + specular * shine,
             albedo.g * lit + water.g * 0.3 + rim * 0.22 * water.g * 2.0 + specular * shine,
             albedo.b * lit + water.b * 0.3 + rim * 0.22 * water.b * 2.0 + specular * shine * 0.95 };
}

double headingOf (int cell)
{
    return 2.0 * 3.14159265358979323846 * cell / (atlasColumns * atlasRows);
}

// The ray through a point of the screen plane (metres, y up), in the craft's frame.
void rayAt (double sx, double sy, double theta, V3& o, V3& d)
{
    const V3 origin = V3 { sx, 0, 0 } + viewUp * sy - viewDir * 10.0;
    o = toCraft (origin, theta);
    d = toCraft (viewDir, theta);
}

void renderCell (juce::Image::BitmapData& data, int cell)
{
    const double theta = headingOf (cell);
    const int x0 = (cell % atlasColumns) * atlasCellWidth, y0 = (cell / atlasColumns) * atlasCellHeight;
    constexpr int n = 3; // samples per pixel side
    for (int y = 0; y < atlasCellHeight; ++y)
        for (int x = 0; x < atlasCellWidth; ++x)
        {
            Rgb sum;
            int hits = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                {
                    const double px = x + (i + 0.5) / n, py = y + (j + 0.5) / n;
                    const double sx = (px - atlasCellWidth * 0.5) / atlasPxPerMetre;
                    const double sy = (atlasCellHeight * 0.5 - py) / atlasPxPerMetre;
                    V3 o, d;
                    rayAt (sx, sy, theta, o, d);
                    int part;
                    double t;
                    if (! hit (o, d, part, t))
                        continue;
                    const Rgb c = shade (part, o + d * t, theta);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    ++hits;
                }
            auto* p = data.getPixelPointer (x0 + x, y0 + y);
            const double coverage = (double) hits / (n * n);
            // Premultiplied: the sum over all samples, the misses counting as black.
            auto channel = [&] (double v) { return (juce::uint8) std::clamp ((int) std::lround (v / (n * n) * 255.0), 0, (int) std::lround (coverage * 255.0)); };
            p[0] = channel (sum.b);
            p[1] = channel (sum.g);
            p[2] = channel (sum.r);
            p[3] = (juce::uint8) std::lround (coverage * 255.0);
        }
}

std::string number (double v)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.3f", std::fabs (v) < 0.0005 ? 0.0 : v);
    return text;
}

// A cell's lamps as the sprite pass reads them: where each lens is in the cell, where its beam
// points on the screen (pixel axes, y down; shorter as it turns towards or away from the camera)
// and how strongly it shines at the camera. A lens that the hull hides is left out.
std::string lampLines (int cell)
{
    const double theta = headingOf (cell);
    std::string lines;
    for (int k = 0; k < 2; ++k)
    {
        const auto& part = craft[(size_t) (firstLamp + k)];
        const V3 lens = part.centre + V3 { 0, 0, part.semi.z };
        const V3 v = toView (lens, theta);
        const double sx = v.x, sy = dot (v, viewUp);
        V3 o, d;
        rayAt (sx, sy, theta, o, d);
        int first;
        double t;
        if (! hit (o, d, first, t) || first != firstLamp + k)
            continue;
        const V3 beam = toView (lampBeam, theta);
        const double dx = beam.x, dy = -dot (beam, viewUp);
        const double strength = std::clamp (0.2 + 0.8 * std::max (0.0, -dot (beam, viewDir)), 0.0, 1.0);
        lines += std::string ("lamp ") + (k == 0 ? "right" : "left") + " " + number (atlasCellWidth * 0.5 + sx * atlasPxPerMetre) + " "
                 + number (atlasCellHeight * 0.5 - sy * atlasPxPerMetre) + " " + number (dx) + " " + number (dy) + " "
                 + number (strength) + "\n";
    }
    return lines;
}
} // namespace

Atlas drawAtlas()
{
    Atlas atlas;
    atlas.picture = juce::Image (juce::Image::ARGB, atlasColumns * atlasCellWidth, atlasRows * atlasCellHeight, true,
                                 juce::SoftwareImageType());
    {
        juce::Image::BitmapData data (atlas.picture, juce::Image::BitmapData::readWrite);
        std::vector<std::thread> workers;
        for (int cell = 0; cell < atlasColumns * atlasRows; ++cell)
            workers.emplace_back ([&data, cell] { renderCell (data, cell); });
        for (auto& w : workers)
            w.join();
    }

    char header[160];
    std::snprintf (header, sizeof header, "# the visitor at %d headings, cells %d x %d px, %d px per metre, atlas %d x %d\n",
                   atlasColumns * atlasRows, atlasCellWidth, atlasCellHeight, (int) atlasPxPerMetre, atlasColumns, atlasRows);
    atlas.description = header;
    atlas.description += "# lamp: name, x y in the cell (px, y down), beam dx dy on the screen, strength\n";
    for (int cell = 0; cell < atlasColumns * atlasRows; ++cell)
    {
        atlas.description += "cell " + std::to_string (cell) + " heading " + number (360.0 * cell / (atlasColumns * atlasRows)) + "\n";
        atlas.description += lampLines (cell);
    }
    return atlas;
}
} // namespace vantrellamp::artgen
