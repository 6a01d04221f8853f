/*
 * Makes a wrapping landscape from a seed and draws it in software as a frame of palette indices.
 * generate fills the maps, palette and ridge profiles and resize sets the frame's measures; both
 * come before render, and both drop the cached backdrop because it depends on each of them. render
 * then paints in layers: sky, haze, a flat ground band, the ridges, and last the terrain lines
 * from far to near. The random state is handed on from draw to draw, so the order of the draws is
 * part of what a seed means.
 */
#include "underwater/ashfinch/VoxelTerrain.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::ashfinch
{
namespace
{
constexpr int mask = VoxelTerrain::cells - 1;
// Marks a cell that subdivide has yet to fill; it clamps what it writes to 254, so no height can
// be taken for it.
constexpr std::uint8_t unset = 255;

// Nearest integer, halves away from zero: std::round, without its call (the fraction of a value
// this small is exact).
int nearest (double v)
{
    int i = (int) v;
    const double fraction = v - i;
    if (fraction >= 0.5)
        ++i;
    else if (fraction <= -0.5)
        --i;
    return i;
}

int wrap256 (int v)
{
    return v & 255; // the remainder modulo 256, negative values included
}

// Wraps both coordinates, so subdivide can pass 256 as a far edge and reach row or column 0.
int at (int row, int column)
{
    return (row & 255) * 256 + (column & 255);
}

struct Rgb
{
    double r, g, b;
};

Rgb lerp (Rgb a, Rgb b, double f)
{
    return { a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f };
}

std::uint32_t argb (Rgb c)
{
    const auto byte = [] (double v) { return (std::uint32_t) nearest (std::clamp (v, 0.0, 1.0) * 255.0); };
    return 0xff000000u | (byte (c.r) << 16) | (byte (c.g) << 8) | byte (c.b);
}

// The sea: violet-grey ground lit toward lilac, sea-green sky and haze, dark blue-green ridges.
void seaPalette (std::array<std::uint32_t, 256>& palette)
{
    const Rgb deep { 0.10, 0.07, 0.16 }, mid { 0.42, 0.34, 0.52 }, lit { 0.72, 0.62, 0.80 };
    const Rgb sea { 0.06, 0.40, 0.44 };
    for (int i = 0; i < 32; ++i)
        palette[(size_t) (98 + i)] = argb (lerp (deep, mid, i / 32.0));
    for (int i = 32; i < 64; ++i)
        palette[(size_t) (98 + i)] = argb (lerp (mid, lit, (i - 32) / 31.0));
    // Level ground has shade 32, and render's fade at the farthest distance of 100 makes that 32 *
    // 48 / 63 * 0.65 + 63 * 0.35 = 37.9, so 38: the flat band takes the colour of the farthest
    // level terrain.
    const Rgb ground = lerp (mid, lit, 6.0 / 31.0); // entry 98 + 38
    for (int j = 0; j < 64; ++j)
    {
        // Entries up to 18 are plain ground and those from 40 plain sea, with an eased blend
        // between.
        const double t = std::clamp ((j - 18) / 22.0, 0.0, 1.0);
        palette[(size_t) j] = argb (lerp (ground, sea, t * t * (3.0 - 2.0 * t)));
    }
    for (int k = 64; k < 96; ++k)
        palette[(size_t) k] = argb (lerp ({ 0.30, 0.62, 0.62 }, { 0.06, 0.36, 0.40 }, (k - 64) / 31.0));
    palette[97] = argb (sea);
    for (int l = 0; l < 32; ++l)
    {
        palette[(size_t) (162 + l)] = argb (lerp ({ 0.03, 0.08, 0.10 }, { 0.10, 0.20, 0.24 }, l / 31.0));
        palette[(size_t) (194 + l)] = argb (lerp ({ 0.05, 0.26, 0.30 }, { 0.08, 0.33, 0.37 }, l / 31.0));
    }
}

bool hasRidges (int kind)
{
    return kind == 0 || kind == 3 || kind == 4;
}

// The value of a ridge at a fractional index, between its two neighbouring entries.
double ridgeAt (const std::array<float, VoxelTerrain::ridgeLength>& ridge, double c)
{
    const double base = std::floor (c);
    const auto entry = [&] (double i) {
        // Clamped, not wrapped: paintBackdrop asks for entries up to 24 beyond either end when it
        // measures a slope.
        return (double) ridge[(size_t) std::clamp ((int) i, 0, VoxelTerrain::ridgeLength - 1)];
    };
    const double a = entry (base), b = entry (base + 1.0);
    return a + (b - a) * (c - base);
}
} // namespace

// Sets the edge midpoints and the centre of a square from its corners, then does the same for its
// quarters. The corners must be set already, and size must be a power of two, at least 2.
void VoxelTerrain::subdivide (std::array<std::uint8_t, cells>& map, std::uint32_t& state, int x, int y, int size)
{
    const int half = size / 2;
    const int x2 = x + size, xm = x + half, y2 = y + size, ym = y + half;
    const int a = map[(size_t) at (y, x)], b = map[(size_t) at (y, x2)];
    const int c = map[(size_t) at (y2, x)], d = map[(size_t) at (y2, x2)];

    const auto offset = [&] {
        state = next (state);
        // The draw is centred on zero and scaled by the square's size. In large squares it can
        // leave the range of a signed byte and folds over: state 53124 with half 128 gives 26562 *
        // 128 >> 13 = 415, low byte 159, so -97.
        const std::int32_t drawn = ((std::int32_t) state - 26562) * half >> 13;
        const int low = drawn & 0xff; // the low byte, read as a signed one
        return low >= 128 ? low - 256 : low;
    };
    const auto put = [&] (int row, int column, int average) {
        map[(size_t) at (row, column)] = (std::uint8_t) std::clamp (average + offset(), 0, 254);
    };
    // Two squares share an edge midpoint, across the map's seam too; the first to arrive sets it
    // and the second keeps it, so the edges meet. A kept cell draws no random number.
    const auto putUnset = [&] (int row, int column, int average) {
        if (map[(size_t) at (row, column)] == unset)
            put (row, column, average);
    };

    putUnset (y, xm, (a + b) / 2);
    putUnset (ym, x2, (b + d) / 2);
    putUnset (y2, xm, (d + c) / 2);
    putUnset (ym, x, (c + a) / 2);
    put (ym, xm, (a + b + c + d) / 4);
    if (half == 1)
        return;
    // The quarters share one state, so visiting them in another order would give the same seed
    // another landscape.
    subdivide (map, state, x, y, half);
    subdivide (map, state, xm, y, half);
    subdivide (map, state, xm, ym, half);
    subdivide (map, state, x, ym, half);
}

// Displaces midpoints along a line whose ends join: the first step reads entry 0 on both sides of
// entry 512. The result is stretched to 0..1, cut at the threshold and rescaled, so the highest
// peak reaches scale. With threshold 0.36 and scale 0.4, a t of 0.68 becomes 0.5 to the power 1.3,
// times 0.4, about 0.16.
void VoxelTerrain::makeRidge (std::array<float, ridgeLength>& out, std::uint32_t& state, double roughness, double threshold,
                              double scale)
{
    out.fill (0.0f);
    double amplitude = 1.0;
    for (int step = ridgeLength / 2; step >= 1; step /= 2)
    {
        for (int i = step; i < ridgeLength; i += 2 * step)
        {
            state = next (state);
            out[(size_t) i] = (float) (((double) out[(size_t) ((i + step) % ridgeLength)] + (double) out[(size_t) (i - step)]) * 0.5
                                       + ((double) state / 53125.0 - 0.5) * amplitude);
        }
        amplitude *= roughness;
    }
    const auto [lo, hi] = std::minmax_element (out.begin(), out.end());
    // Taken as values before the loop writes over the elements that lo and hi point to; the floor
    // on the range keeps a flat profile from dividing by zero.
    const double low = *lo, range = std::max ((double) *hi - low, 0.000001);
    for (auto& v : out)
    {
        const double t = ((double) v - low) / range;
        v = t > threshold ? (float) (std::pow ((t - threshold) / (1.0 - threshold), 1.3) * scale) : 0.0f;
    }
}

void VoxelTerrain::generate (std::uint16_t seed, int newKind)
{
    kind = newKind;
    backdropMade = false;
    palette.fill (0xff000000u);
    hazeIndex = 80;
    if (kind == 4)
    {
        seaPalette (palette);
        hazeIndex = 97;
    }

    cloudMap.fill (unset);
    // The four corners of the whole map are this one cell. The edge midpoints are set beforehand
    // as well, so subdivide keeps them.
    cloudMap[(size_t) at (0, 0)] = 0;
    cloudMap[(size_t) at (0, 128)] = 254;
    cloudMap[(size_t) at (128, 0)] = 254;
    cloudMap[(size_t) at (128, 128)] = 0;
    // Only 15 bits of the seed count: 0x8001 gives the same landscape as 1.
    const std::uint32_t r1 = next ((std::uint32_t) (seed & 0x7FFF));
    std::uint32_t state = r1;
    subdivide (cloudMap, state, 0, 0, mapSize);
    for (auto& v : cloudMap)
        v = (std::uint8_t) ((v / 8) | 64);

    auto& h = heightMap;
    h.fill (unset);
    h[0] = 128;
    // One step on from r1, not from where the clouds left the state, so the ground does not depend
    // on how many numbers the clouds drew.
    const std::uint32_t r2 = next (r1);
    state = r2;
    subdivide (h, state, 0, 0, mapSize);

    // In place, in increasing order: later cells see the ones already smoothed.
    for (int i = 0; i < cells; ++i)
        h[(size_t) i] = (std::uint8_t) ((h[(size_t) i] + h[(size_t) ((i + 4) & mask)] + h[(size_t) ((i - 257) & mask)]
                                         + h[(size_t) ((i + 514) & mask)])
                                        / 4);
    if (kind != 2)
    {
        // Squeezes the heights to a quarter around 128: 0 becomes 96 and 254 becomes 159. Kind 2
        // keeps the full range.
        for (auto& v : h)
            v = (std::uint8_t) (128 + ((int) v - 128) / 4);
        // The light is twice the fall to the cell three further on: level ground gets 32, a fall
        // of 5 gets 42. It is taken before the last smoothing, which softens the heights but not
        // the light.
        for (int i = 0; i < cells; ++i)
            shadeMap[(size_t) i] = (std::uint8_t) std::clamp (2 * ((int) h[(size_t) i] - (int) h[(size_t) ((i + 3) & mask)]) + 32, 0, 63);
    }
    if (hasRidges (kind))
    {
        // The far ridge carries on from the state the near one leaves, so their order matters.
        std::uint32_t ridgeState = r2 ^ 0x5A5Au;
        makeRidge (nearRidge, ridgeState, 0.5, 0.36, 0.4);
        makeRidge (farRidge, ridgeState, 0.52, 0.32, 0.12);
    }
    for (int i = 0; i < cells; ++i)
        h[(size_t) i] = (std::uint8_t) ((h[(size_t) i] + h[(size_t) ((i + 1) & mask)] + h[(size_t) ((i + 256) & mask)]
                                         + h[(size_t) ((i + 257) & mask)])
                                        / 4);
}

void VoxelTerrain::resize (int rows, double newAspect)
{
    // For 200 rows, unit is 1, width 1070, horizon 100, skyLine 99 and groundRows 40; unit carries
    // the same view to other sizes.
    height = std::max (2, rows & ~1);
    width = 2 * nearest (height * 5.3451 * 0.5);
    aspect = newAspect;
    unit = height / 200.0;
    horizon = height / 2;
    // At least one row of haze stays above the horizon, which also keeps the divisor in render's
    // sky rows above zero.
    skyLine = horizon - std::max (1, nearest (unit));
    groundRows = std::min (nearest (unit * 40.0), height - horizon);
    pixels.assign ((size_t) width * (size_t) height, 0);
    lineY.assign ((size_t) width, 0);
    lineShade.assign ((size_t) width, 0);
    backdropMade = false;
}

int VoxelTerrain::altitude (std::uint16_t x, std::uint16_t z) const noexcept
{
    const int c = (x / 16) % 256, r = (z / 16) % 256, fx = x % 16, fz = z % 16;
    const int h00 = heightMap[(size_t) at (r, c)], h01 = heightMap[(size_t) at (r, c + 1)];
    const int h10 = heightMap[(size_t) at (r + 1, c)], h11 = heightMap[(size_t) at (r + 1, c + 1)];
    // Blends along the two rows, then between them, each pass multiplying by 16 instead of
    // dividing. Level ground of 128 gives 128 * 256 + 6400 = 39168.
    const int top = 16 * h00 + (h01 - h00) * fx;
    const int bottom = 16 * h10 + (h11 - h10) * fx;
    const int ground = 16 * top + (bottom - top) * fz;
    return std::min (ground + 6400, 65535);
}

void VoxelTerrain::paintBackdrop (const std::array<float, ridgeLength>& ridge, int base, double density, int columnOffset,
                                  int rowOffset, const std::vector<int>* below, std::vector<int>* top)
{
    // The terms of each row, made once a frame: the same products the per-pixel sums take.
    const int lastRow = horizon + groundRows;
    std::vector<double> upNear ((size_t) std::max (lastRow, 0)), upFar (upNear.size());
    for (int k = 0; k < lastRow; ++k)
    {
        const double up = (skyLine - k) / unit * density;
        upNear[(size_t) k] = 0.8 * up;
        upFar[(size_t) k] = 0.6 * up;
    }
    if (top != nullptr)
        top->assign ((size_t) width, lastRow);
    for (int j = 0; j < width; ++j)
    {
        const double c = j * 1023.0 / std::max (width - 1, 1);
        const double e = ridgeAt (ridge, c) * height;
        // A column without a ridge keeps lastRow in top, so the far ridge can show there all the
        // way down.
        if (e < 0.5)
            continue;
        const int first = std::max (nearest (skyLine - e), 0);
        if (top != nullptr)
            (*top)[(size_t) j] = first;
        const int end = below != nullptr ? std::min (lastRow, (*below)[(size_t) j]) : lastRow;
        if (first >= end)
            continue;
        const double slope = std::clamp ((ridgeAt (ridge, c + 24.0) - ridgeAt (ridge, c - 24.0)) * height / (width * 48.0 / 1023.0),
                                         -1.0, 1.0);
        // Level terrain has shade 32, so without a slope the sum below is 16, the middle of the
        // ridge's 32 entries.
        const int light = nearest (slope * 13.0) - 16;
        const double across = j / unit * density;
        const double acrossNear = 0.6 * across, acrossFar = 0.8 * across;
        auto* out = backdrop.data() + (size_t) j;
        for (int k = first; k < end; ++k)
        {
            // The factors 0.6 and 0.8 turn the shade map without stretching it, since their
            // squares add up to 1.
            const int column = wrap256 (nearest (upNear[(size_t) k] + acrossNear + columnOffset));
            const int row = wrap256 (nearest (acrossFar - upFar[(size_t) k] + rowOffset));
            const int v = std::clamp ((int) shadeMap[(size_t) (row * 256 + column)] + light, 0, 31);
            out[(size_t) k * (size_t) width] = (std::uint8_t) (base + v);
        }
    }
}

void VoxelTerrain::render (std::uint16_t x, std::uint16_t z)
{
    if (width == 0)
        return;
    const int m = altitude (x, z);
    const int fz = z % 16;
    std::array<std::uint8_t, 256> lookup;
    for (int k = 0; k < 256; ++k)
        lookup[(size_t) k] = (std::uint8_t) k;
    const auto row = [&] (int y) { return pixels.data() + (size_t) y * (size_t) width; };

    // The sky: the cloud map seen from below, darkening toward the skyline.
    const std::uint32_t K = (((((std::uint32_t) 0 - (std::uint32_t) m) / 8u) & 8191u) | 16384u) * 8192u;
    // At this column p stands at x * 512 - g; 128 units further right, in mid-frame, it is back at
    // about x * 512.
    const int d0 = nearest (width / 2.0 - unit * 128.0);
    for (int j = 0; j < skyLine; ++j)
    {
        // Halves the clouds' contrast and adds up to 16 by row: cloud 80 is drawn as 72 in the top
        // row and 88 in the last.
        if (hasRidges (kind))
            for (int k = 64; k < 96; ++k)
                lookup[(size_t) k] = (std::uint8_t) (64 + std::clamp (nearest (16.0 * j / std::max (skyLine - 1, 1)) + (k - 64) / 2, 0, 31));
        const double g = std::floor ((double) K / ((horizon - j) / unit - 1.0));
        const auto g32 = (std::uint32_t) (std::uint64_t) g;
        const auto step = (std::uint32_t) (std::uint64_t) std::floor (g / (unit * 128.0));
        const std::uint32_t L = ((std::uint32_t) z * 512u + g32) << 8;
        // p holds the cloud row in its top byte, the column in the next and a fraction below, so p
        // >> 16 is a cell index. The exclusive ors join the top byte of L to the low 24 bits of
        // the column. A full turn of x is 512 cloud cells, two map widths, so the clouds do not
        // jump when x wraps.
        std::uint32_t p = (((((std::uint32_t) x * 512u - g32) ^ L) & 0xFFFFFFu) ^ L) - step * (std::uint32_t) d0;
        auto* out = row (j);
        for (int c = 0; c < width; ++c, p += step)
            out[c] = lookup[cloudMap[p >> 16]];
    }

    for (int j = std::max (skyLine, 0); j < horizon; ++j)
        std::fill (row (j), row (j) + width, hazeIndex);
    // At altitude 39168 and unit 1 the band runs from index 38 at the horizon to 3 at row 39.
    for (int r = 0; r < groundRows; ++r)
        std::fill (row (horizon + r), row (horizon + r) + width,
                   (std::uint8_t) std::min (63, (m / 2 + 10) / ((int) std::floor (r / unit) + 4) / 128));

    if (hasRidges (kind))
    {
        if (! backdropMade)
        {
            // The near ridge over the far one: the far one is painted only where the near one
            // leaves it showing.
            backdrop.assign (pixels.size(), 0);
            // The near ridge goes first because it fills nearTop, which the far one reads.
            paintBackdrop (nearRidge, 162, 0.9, 97, 61, nullptr, &nearTop);
            paintBackdrop (farRidge, 194, 1.4, 0, 0, &nearTop, nullptr);
            backdropMade = true;
        }
        const size_t end = (size_t) (horizon + groundRows) * (size_t) width;
        // Ridge entries start at 162, so 0 is free to mean that no ridge covers the pixel.
        for (size_t i = 0; i < end; ++i)
            pixels[i] = backdrop[i] != 0 ? backdrop[i] : pixels[i];
    }

    // The ground, back to front: each step paints the band between the farther line and its own.
    std::fill (lineY.begin(), lineY.end(), 32000);
    std::fill (lineShade.begin(), lineShade.end(), 0);
    for (int k = 0; k < 256; ++k)
        lookup[(size_t) k] = (std::uint8_t) k;
    for (int j = 60; j >= 1; --j)
    {
        // Far steps skip map rows, two at a time up to 60 and four up to 100, so 60 steps reach
        // 100 cells.
        const int distance = j <= 40 ? j : j <= 50 ? 40 + 2 * (j - 40) : 60 + 4 * (j - 50);
        if (hasRidges (kind))
        {
            const double f = distance * 0.35 / 100.0;
            for (int k = 0; k < 64; ++k)
                lookup[(size_t) k] = (std::uint8_t) (98 + std::clamp (nearest (k * 48.0 / 63.0 * (1.0 - f) + 63.0 * f), 0, 63));
        }
        // Falls by one for each sixteenth the camera advances, also when it enters the next cell,
        // so the ground glides. It is at least 16, so the divisions below never meet zero.
        const int depth = 16 * distance + 15 - fz;
        const int mapRow = (z / 16 + distance) % 256;
        // The nearest step has no height of its own: its line is pushed to the bottom row so that
        // its band closes the frame. The others land at horizon + unit * (altitude - ground) /
        // depth: with unit 1, horizon 100, altitude 39168, ground 32768 and depth 160, that is 344
        // - 204 = 140.
        const std::int64_t base = j == 1 ? 32000 : (std::int64_t) std::floor (unit * m / depth) + horizon;
        const auto scale = j == 1 ? 0u : (std::uint32_t) std::floor (unit * 65536.0 / depth);
        const auto s = (std::uint32_t) std::floor (depth * 64.0 / unit);
        const std::uint32_t X = (std::uint32_t) x * 4096u - s * (std::uint32_t) (width / 2);
        std::uint32_t cell = X >> 16, fraction = (X >> 1) & 0x7FFFu;
        for (int k = 0; k < width; ++k)
        {
            const std::uint32_t t = (s & 0xFFFFu) + 2u * fraction;
            // The position moves on before each sample; what overflows the fraction is carried
            // into cell through t >> 16.
            fraction = (t >> 1) & 0x7FFFu;
            cell = (cell + ((s >> 16) & 0xFFu) + (t >> 16)) & 255u;
            const int i0 = mapRow * 256 + (int) cell, i1 = (i0 + 1) & mask;
            const int h0 = heightMap[(size_t) i0], h1 = heightMap[(size_t) i1];
            const auto ground = (std::uint16_t) (256 * h0 + (((h1 - h0) * (int) fraction) >> 7));
            std::int64_t y = base - (std::int64_t) (((std::uint32_t) ground * scale) >> 16);
            // A line above the frame becomes -1, so the next band below it starts at row 0.
            y = y < 0 ? -1 : std::min<std::int64_t> (y, height - 1);
            const int t0 = lookup[shadeMap[(size_t) i0]], t1 = lookup[shadeMap[(size_t) i1]];
            // A palette index times 256, so a band can blend in fractions of an entry and take the
            // index from the high byte.
            const int shade = (std::uint16_t) (((t1 - t0) * (int) (fraction >> 8) + 128 * t0) * 2);

            auto& last = lineY[(size_t) k];
            // A line that rises above the farther one paints nothing but moves lineY up; nearer
            // steps then paint over the hidden ground from there down. The test also keeps n at 1
            // or more.
            if (last < y)
            {
                const int n = (int) y - last;
                const int old = lineShade[(size_t) k];
                const int dv = (old - shade) / n;
                std::uint16_t v = (std::uint16_t) old;
                for (int r = last + 1; r <= (int) y; ++r)
                {
                    pixels[(size_t) r * (size_t) width + (size_t) k] = (std::uint8_t) (v >> 8);
                    v = (std::uint16_t) (v - dv);
                }
            }
            last = (int) y;
            lineShade[(size_t) k] = shade;
        }
    }
}
} // namespace vantrellamp::ashfinch
