#include "tools/marks/Marks.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace vantrellamp::artgen
{
namespace
{
constexpr double pi = 3.14159265358979323846;

struct P
{
    double x = 0, y = 0;
};

P operator+ (P a, P b) { return { a.x + b.x, a.y + b.y }; }
P operator- (P a, P b) { return { a.x - b.x, a.y - b.y }; }
P operator* (P a, double s) { return { a.x * s, a.y * s }; }

P unit (P a)
{
    const double l = std::hypot (a.x, a.y);
    return l > 0 ? a * (1.0 / l) : P {};
}

P rotated (P a, double radians)
{
    const double c = std::cos (radians), s = std::sin (radians);
    return { a.x * c - a.y * s, a.x * s + a.y * c };
}

// Numbers with one decimal at most, the same text on every machine.
std::string num (double v)
{
    const long tenths = std::lround (v * 10.0);
    char text[32];
    if (tenths % 10 == 0)
        std::snprintf (text, sizeof text, "%ld", tenths / 10);
    else
        std::snprintf (text, sizeof text, "%s%ld.%ld", tenths < 0 ? "-" : "", std::labs (tenths) / 10, std::labs (tenths) % 10);
    return text;
}

std::string polygon (const std::vector<P>& points)
{
    std::string d;
    for (size_t i = 0; i < points.size(); ++i)
        d += (i == 0 ? "M" : " L") + num (points[i].x) + " " + num (points[i].y);
    return d + " Z";
}

// Adds one more shape to a path's data, space separated.
void addShape (std::string& d, const std::string& shape)
{
    if (! d.empty())
        d += ' ';
    d += shape;
}

std::string pathElement (const char* fill, const std::string& d)
{
    return std::string ("  <path fill=\"") + fill + "\" d=\"" + d + "\"/>\n";
}

// A quadratic curve and its tangent.
struct Curve
{
    P a, c, b;
    P at (double t) const { return a * ((1 - t) * (1 - t)) + c * (2 * t * (1 - t)) + b * (t * t); }
    P tangent (double t) const { return unit ((c - a) * (2 * (1 - t)) + (b - c) * (2 * t)); }
};

// A ribbon along a curve, width w0 at its start and w1 at its end.
std::vector<P> ribbon (const Curve& curve, double w0, double w1, int steps)
{
    std::vector<P> left, right;
    for (int i = 0; i <= steps; ++i)
    {
        const double t = (double) i / steps;
        const P n = rotated (curve.tangent (t), pi / 2);
        const double w = 0.5 * (w0 + (w1 - w0) * t);
        left.push_back (curve.at (t) + n * w);
        right.push_back (curve.at (t) - n * w);
    }
    left.insert (left.end(), right.rbegin(), right.rend());
    return left;
}

// One leaflet of the frond from its root along a direction: a long leaf whose two edges are cut
// into rounded lobes, widest a third of the way out.
std::vector<P> leaflet (P root, P direction, double length, double width, int lobes)
{
    const P d = unit (direction);
    const P n = rotated (d, pi / 2);
    std::vector<P> upper, lower;
    const int steps = lobes * 6;
    for (int i = 0; i <= steps; ++i)
    {
        const double s = (double) i / steps;
        const double body = std::pow (std::sin (pi * std::min (1.0, s * 1.12)), 0.75) * (1.0 - 0.35 * s);
        const double lobe = 0.72 + 0.28 * std::fabs (std::sin (pi * s * lobes));
        const double w = 0.5 * width * std::max (0.0, body) * lobe;
        const P c = root + d * (length * s);
        upper.push_back (c + n * w);
        lower.push_back (c - n * w);
    }
    upper.insert (upper.end(), lower.rbegin(), lower.rend());
    return upper;
}

std::string header (const char* comment, const char* viewBox, const char* size)
{
    return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- ") + comment
           + " -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + viewBox + "\"" + size + ">\n";
}
} // namespace

std::string makerLogoSvg()
{
    std::string svg = header ("Brackenfold: a bracken frond folded along its rib. Written by tools/artgen.", "0 0 850 865", "");

    const Curve rib { { 425, 745 }, { 392, 400 }, { 452, 62 } };
    const int pairs = 9;
    std::string lit, under;
    for (int i = 0; i < pairs; ++i)
    {
        const double t = 0.06 + 0.104 * i;
        const P root = rib.at (t);
        const P along = rib.tangent (t); // towards the tip
        const double length = 350.0 * std::pow (1.0 - t, 0.85) + 30.0;
        const double width = 0.34 * length + 14.0;
        const double spread = (66.0 - 26.0 * t) * pi / 180.0;
        const int lobes = std::max (3, (int) std::lround (length / 42.0));
        // In SVG y runs down: turning the tip direction clockwise points the leaflet right.
        addShape (lit, polygon (leaflet (root, rotated (along, spread), length, width, lobes)));
        addShape (under, polygon (leaflet (root, rotated (along, -spread), length * 0.94, width * 0.92, lobes)));
    }
    // The tip of the frond: one last leaflet along the rib.
    addShape (lit, polygon (leaflet (rib.at (0.96), rotated (rib.tangent (0.96), 0.18), 70, 34, 3)));
    addShape (under, polygon (leaflet (rib.at (0.96), rotated (rib.tangent (0.96), -0.18), 66, 30, 3)));

    svg += pathElement ("#999", under);
    svg += pathElement ("#fff", lit);
    svg += pathElement ("#444", polygon (ribbon (rib, 30, 6, 40)));
    // The stalk, curling a little as it leaves the frond.
    svg += pathElement ("#444", polygon (ribbon (Curve { { 425, 740 }, { 432, 810 }, { 404, 862 } }, 30, 22, 16)));
    // The cuts where each leaflet leaves the rib.
    std::string cuts;
    for (int i = 0; i < pairs; ++i)
    {
        const double t = 0.06 + 0.104 * i;
        const P root = rib.at (t);
        const P along = rib.tangent (t);
        const double spread = (66.0 - 26.0 * t) * pi / 180.0;
        for (const double side : { 1.0, -1.0 })
        {
            const P d = rotated (along, side * spread);
            const P n = rotated (d, pi / 2);
            const double reach = 40.0 * (1.0 - 0.6 * t);
            addShape (cuts, polygon ({ root + n * 3.0, root + d * reach, root - n * 3.0 }));
        }
    }
    svg += pathElement ("#444", cuts);
    return svg + "</svg>\n";
}

std::string productMarkSvg()
{
    std::string svg = header ("Quillmere Davi: a quill whose barbs run out into waves, in a ring. Written by tools/artgen.",
                              "0 0 240 240", " width=\"240\" height=\"240\"");

    // The ring, as a filled band (outer circle, inner circle drawn the other way round).
    auto circle = [] (double cx, double cy, double r, bool clockwise) {
        std::vector<P> points;
        for (int i = 0; i < 96; ++i)
        {
            const double a = (clockwise ? 1.0 : -1.0) * 2.0 * pi * i / 96.0;
            points.push_back ({ cx + r * std::cos (a), cy + r * std::sin (a) });
        }
        return polygon (points);
    };
    svg += pathElement ("#ffffff", circle (120, 120, 112, true) + " " + circle (120, 120, 101, false));

    // The quill: a shaft from the nib at the lower left up to the top right, its vane wider on
    // the lit side, the barbs cut as thin notches.
    const Curve shaft { { 62, 196 }, { 104, 118 }, { 182, 44 } };
    std::vector<P> lit, shade;
    const int steps = 40;
    for (int i = 0; i <= steps; ++i)
    {
        const double t = (double) i / steps;
        const double body = t < 0.22 ? 0.0 : std::pow (std::sin (pi * (t - 0.22) / 0.78), 0.8);
        const P n = rotated (shaft.tangent (t), -pi / 2); // up and to the left
        const double ripple = 1.0 - 0.12 * std::fabs (std::sin (pi * t * 7.0));
        lit.push_back (shaft.at (t) + n * (30.0 * body * ripple));
        shade.push_back (shaft.at (t) - n * (19.0 * body * ripple));
    }
    std::vector<P> litVane (lit);
    std::vector<P> shadeVane (shade);
    for (int i = steps; i >= 0; --i)
    {
        litVane.push_back (shaft.at ((double) i / steps));
        shadeVane.push_back (shaft.at ((double) i / steps));
    }
    svg += pathElement ("#ffffff", polygon (litVane));
    svg += pathElement ("#9a9a9a", polygon (shadeVane));

    std::string barbs;
    for (int k = 0; k < 6; ++k)
    {
        const double t = 0.34 + 0.1 * k;
        const P root = shaft.at (t);
        const P d = unit (rotated (shaft.tangent (t), -pi / 2) + shaft.tangent (t) * 0.55);
        const P n = rotated (d, pi / 2);
        addShape (barbs, polygon ({ root + n * 1.2, root + d * 26.0, root - n * 1.2 }));
    }
    svg += pathElement ("#404040", barbs);
    svg += pathElement ("#404040", polygon (ribbon (shaft, 5, 2, 30)));

    // Three waves under the nib, the lowest widest.
    std::string waves;
    for (int w = 0; w < 3; ++w)
    {
        const double y = 160.0 + 15.0 * w, x0 = 96.0 - 14.0 * w, x1 = 190.0 - 8.0 * w;
        std::vector<P> top, bottom;
        for (int i = 0; i <= 36; ++i)
        {
            const double s = (double) i / 36;
            const double x = x0 + (x1 - x0) * s;
            const double yy = y + 4.5 * std::sin (2.0 * pi * (s * 2.0 + 0.15 * w));
            const double half = 2.6 * std::sin (pi * s) + 0.4;
            top.push_back ({ x, yy - half });
            bottom.push_back ({ x, yy + half });
        }
        top.insert (top.end(), bottom.rbegin(), bottom.rend());
        addShape (waves, polygon (top));
    }
    svg += pathElement ("#ffffff", waves);
    return svg + "</svg>\n";
}
} // namespace vantrellamp::artgen
