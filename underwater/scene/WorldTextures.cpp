/*
 * Builds the world's tiling textures from a 32-bit integer hash. Hash values sit on wrapped
 * lattices, octaves blends them into smooth noise or worleyFilaments measures distances to them,
 * and noiseImage samples a function at the texel corners. The make functions then stretch float
 * images to 0..1 where needed and interleave four channels per texel, as floats or truncated
 * bytes. Sine, power and length come from worldmath, so that the results do not depend on a
 * platform's libm. Nothing is kept between calls: the same seeds give the same images.
 */
#include "underwater/scene/WorldTextures.h"

#include "underwater/scene/WorldMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vantrellamp::underwater
{
namespace
{
// A power of two, so scaling a 32-bit hash by it in double is exact; rounding happens only in the
// later cast to float.
constexpr double twoToMinus32 = 0x1p-32;
constexpr std::size_t texels = (std::size_t) worldTexSize * worldTexSize;

// A float image brought to exactly 0..1: min and max in double, each value stored back as float.
void normalise (std::vector<float>& image)
{
    double lo = (double) image.front(), hi = (double) image.front();
    for (const float v : image)
    {
        lo = std::min (lo, (double) v);
        hi = std::max (hi, (double) v);
    }
    const double k = 1.0 / (hi - lo);
    for (auto& v : image)
        v = (float) (((double) v - lo) * k);
}

// One noise image over the texture's texel corners (x = column / 256, y = row / 256).
template <typename Value>
std::vector<float> noiseImage (Value&& value)
{
    std::vector<float> image (texels);
    for (int row = 0; row < worldTexSize; ++row)
        for (int col = 0; col < worldTexSize; ++col)
            image[(std::size_t) row * worldTexSize + (std::size_t) col]
                = (float) value ((double) col / worldTexSize, (double) row / worldTexSize);
    return image;
}

// Truncates instead of rounding: 0.5 gives 127 and only 1.0 gives 255. The input must already lie
// in 0..1.
std::uint8_t unitToByte (float v) { return (std::uint8_t) ((double) v * 255.0); }

std::uint32_t wrapInto (double cell, int period)
{
    const auto c = (std::int64_t) cell;
    if (c >= 0 && c < period) // the usual case, x in 0..1
        return (std::uint32_t) c;
    // The remainder takes the sign of c, hence the second step: for c = -1 and period 3 it is -1,
    // then 2. For c = 3 it is 0.
    return (std::uint32_t) (((c % period) + period) % period);
}
} // namespace

// The trip through float drops the low bits of the hash, and the highest hashes round up to
// exactly 1.0, so the range includes 1.
double rnd (std::uint32_t seed, std::uint32_t salt)
{
    return (double) (float) ((double) ih (seed ^ salt) * twoToMinus32);
}

float hcell (std::uint32_t cx, std::uint32_t cz, std::uint32_t salt)
{
    // The row is hashed with the salt before the column is mixed in, so (cx, cz) and (cz, cx)
    // generally get different values.
    return (float) ((double) ih ((cx * 0x9E3779B1u) ^ ih ((cz * 0x85EBCA77u) ^ salt)) * twoToMinus32);
}

float hs (std::uint32_t i, std::uint32_t seed)
{
    return (float) ((double) ih ((i * 0x9E3779B1u) ^ ih (seed * 0x85EBCA77u)) * twoToMinus32);
}

double smoothstep (double k)
{
    k = std::clamp (k, 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

namespace
{
// The octaves of value noise with the lattice values from corner (octave, column, row), each
// index already wrapped into 0..f-1 for the octave's frequency f.
template <typename Corner>
double octaves (double x, double y, int frequency, int count, double gain, Corner&& corner)
{
    double sum = 0.0, weight = 0.0, amplitude = 1.0;
    int f = frequency;
    for (int k = 0; k < count; ++k)
    {
        const double fx = f * x, fy = f * y;
        const double cx0 = std::floor (fx), cy0 = std::floor (fy);
        // The right-hand corner wraps by itself: with f = 3 and fx = 2.5 the corners are columns 2
        // and 0, which joins the pattern across the tile's edge.
        const std::uint32_t x0 = wrapInto (cx0, f), x1 = wrapInto (cx0 + 1.0, f);
        const std::uint32_t y0 = wrapInto (cy0, f), y1 = wrapInto (cy0 + 1.0, f);
        const double c00 = corner (k, x0, y0), c10 = corner (k, x1, y0);
        const double c01 = corner (k, x0, y1), c11 = corner (k, x1, y1);
        const double tx = fx - cx0, ty = fy - cy0;
        const double wx = tx * tx * (3.0 - 2.0 * tx), wy = ty * ty * (3.0 - 2.0 * ty);
        const double v0 = c00 + (c10 - c00) * wx;
        const double v1 = c01 + (c11 - c01) * wx;
        sum += (v0 + (v1 - v0) * wy) * amplitude;
        weight += amplitude;
        amplitude *= gain;
        // Doubling keeps f a whole number, so the finer octaves also repeat with period 1.
        f *= 2;
    }
    // Dividing by the summed amplitudes keeps the result within the range of the corner values:
    // three octaves at gain 0.5 weigh 1 + 0.5 + 0.25 = 1.75.
    return sum / weight;
}

// Gives each octave its own salt, so that octaves do not share corner values; seed 101 leads to
// 101, 8020, 15939. Lattice and valueNoise must both use it to agree.
std::uint32_t octaveSeed (std::uint32_t seed, int k) { return seed + 7919u * (std::uint32_t) k; }

// A noise whose lattice values are worked out once, for the images that read them at every
// texel: the same values as valueNoise, looked up.
class Lattice
{
public:
    Lattice (int frequency, int count, double gain, std::uint32_t seed) : f0 (frequency), n (count), g (gain)
    {
        for (int k = 0, f = frequency; k < count; ++k, f *= 2)
        {
            auto& values = tables.emplace_back ((std::size_t) f * (std::size_t) f);
            for (int row = 0; row < f; ++row)
                for (int col = 0; col < f; ++col)
                    values[(std::size_t) row * (std::size_t) f + (std::size_t) col]
                        = hcell ((std::uint32_t) col, (std::uint32_t) row, octaveSeed (seed, k));
        }
    }

    double operator() (double x, double y) const
    {
        return octaves (x, y, f0, n, g, [this] (int k, std::uint32_t col, std::uint32_t row) {
            // The row stride is the octave's frequency, f0 doubled k times. With f0 = 3 and k = 2
            // it is 12, so row 5, column 7 is read at (5 << 2) * 3 + 7 = 67, where the constructor
            // stored it.
            return (double) tables[(std::size_t) k][((std::size_t) row << (std::size_t) k) * (std::size_t) f0 + col];
        });
    }

private:
    int f0, n;
    double g;
    std::vector<std::vector<float>> tables;
};
} // namespace

double valueNoise (double x, double y, int frequency, int octaveCount, double gain, std::uint32_t seed)
{
    return octaves (x, y, frequency, octaveCount, gain, [seed] (int k, std::uint32_t col, std::uint32_t row) {
        return (double) hcell (col, row, octaveSeed (seed, k));
    });
}

void worleyFilaments (int size, int cells, std::uint32_t seed, std::vector<float>& out)
{
    // each cell's feature point, as an offset inside it
    std::vector<double> featureX ((std::size_t) cells * (std::size_t) cells), featureY (featureX.size());
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c)
        {
            const auto at = (std::size_t) r * (std::size_t) cells + (std::size_t) c;
            featureX[at] = (double) hcell ((std::uint32_t) c, (std::uint32_t) r, seed);
            featureY[at] = (double) hcell ((std::uint32_t) c, (std::uint32_t) r, seed + 1u);
        }

    out.assign ((std::size_t) size * (std::size_t) size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double py = (double) i / size * cells;
        const int row0 = (int) std::floor (py);
        for (int j = 0; j < size; ++j)
        {
            const double px = (double) j / size * cells;
            const int col0 = (int) std::floor (px);
            // The 3 x 3 search finds points less than 3 cells away, so 9.0 is larger than any
            // distance and both values get replaced.
            double f1 = 9.0, f2 = 9.0;
            for (int dr = -1; dr <= 1; ++dr)
            {
                const int R = row0 + dr;
                const int r = (R % cells + cells) % cells;
                for (int dc = -1; dc <= 1; ++dc)
                {
                    const int C = col0 + dc;
                    const int c = (C % cells + cells) % cells;
                    const auto at = (std::size_t) r * (std::size_t) cells + (std::size_t) c;
                    // The unwrapped C and R place the point, while the wrapped c and r only choose
                    // its offset. Using the wrapped ones here would put neighbours across the seam
                    // on the far side of the image.
                    const double d = worldmath::hypot (C + featureX[at] - px, R + featureY[at] - py);
                    if (d < f1)
                    {
                        f2 = f1;
                        f1 = d;
                    }
                    else if (d < f2)
                        f2 = d;
                }
            }
            // The gap between the nearest and second nearest point is 0 on an edge, giving 1, and
            // from 0.11 cells upwards the result is 0. A gap of 0.055 gives 0.5 to the power 1.3,
            // about 0.41.
            out[(std::size_t) i * (std::size_t) size + (std::size_t) j]
                = (float) worldmath::pow (1.0 - smoothstep ((f2 - f1) / 0.11), 1.3);
        }
    }
}

std::vector<float> makeHeightTex()
{
    // Folded below around 0.5: noise of 0.5 becomes 1, while 0.25 and 0.75 both become 0.5.
    const Lattice mounds (2, 2, 0.5, 404);
    std::vector<float> channels[4] = {
        noiseImage (Lattice (2, 4, 0.5, 101)),
        noiseImage (Lattice (3, 3, 0.55, 202)),
        noiseImage (Lattice (3, 3, 0.5, 303)),
        noiseImage ([&] (double x, double y) { return 1.0 - std::fabs (2.0 * mounds (x, y) - 1.0); }),
    };
    std::vector<float> tex (texels * 4);
    for (int c = 0; c < 4; ++c)
    {
        normalise (channels[c]);
        for (std::size_t i = 0; i < texels; ++i)
            tex[i * 4 + (std::size_t) c] = channels[c][i];
    }
    return tex;
}

std::vector<std::uint8_t> makeDetailTex()
{
    const Lattice warp (3, 3, 0.5, 505), grit (16, 3, 0.5, 606);
    auto field = noiseImage ([&] (double x, double y) {
        // The factors 7 and 1 must stay whole numbers: a step of 1 in x or y then adds full turns
        // and the ripple tiles. The warp tiles by itself, so its 0.9 is free.
        const double d = worldmath::sin ((7.0 * x + y + 0.9 * warp (x, y)) * worldmath::twoPi);
        const double ripple = 0.5 * d + 0.5;
        return 0.65 * ripple * ripple + 0.35 * grit (x, y);
    });
    normalise (field);

    constexpr int n = worldTexSize;
    const auto at = [&] (int row, int col) {
        return (double) field[(std::size_t) ((row + n) % n) * n + (std::size_t) ((col + n) % n)];
    };
    // A flat spot gives 128 and the clamp holds the byte within 1..255, as a cast of an
    // out-of-range value would be undefined. Differences beyond a third saturate; 0.1 gives 128 +
    // 38.1, stored as 166.
    const auto slope = [] (double difference) {
        return (std::uint8_t) (128.0 + std::clamp (difference * 3.0 * 127.0, -127.0, 127.0));
    };
    std::vector<std::uint8_t> tex (texels * 4);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            auto* texel = tex.data() + ((std::size_t) row * n + (std::size_t) col) * 4;
            texel[0] = slope (at (row, col + 1) - at (row, col - 1));
            texel[1] = slope (at (row + 1, col) - at (row - 1, col));
            texel[2] = unitToByte (field[(std::size_t) row * n + (std::size_t) col]);
            texel[3] = 255;
        }
    return tex;
}

std::vector<std::uint8_t> makeCausticTex (double& gain)
{
    std::vector<float> channels[4];
    worleyFilaments (worldTexSize, 9, 707, channels[0]);
    worleyFilaments (worldTexSize, 7, 808, channels[1]);
    channels[2] = noiseImage (Lattice (3, 3, 0.5, 909));
    normalise (channels[2]);
    channels[3] = noiseImage (Lattice (3, 4, 0.55, 1010));
    normalise (channels[3]);
    // Sets values up to 0.3 to 0 and those from 0.8 to 1, with a smooth rise between: 0.55 becomes
    // 0.5. The thresholds rely on the normalise before it.
    for (auto& v : channels[3])
        v = (float) smoothstep (((double) v - 0.3) * 2.0);
    normalise (channels[3]);

    const auto mean = [] (const std::vector<float>& image) {
        double sum = 0.0;
        for (const float v : image)
            sum += (double) v;
        return sum / (double) image.size();
    };
    // Taken from the float images, before the bytes are truncated. Means of 0.2 and 0.25 would
    // give a gain of 20.
    gain = 1.0 / (mean (channels[0]) * mean (channels[1]));

    std::vector<std::uint8_t> tex (texels * 4);
    for (std::size_t i = 0; i < texels; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            tex[i * 4 + c] = unitToByte (channels[c][i]);
    return tex;
}
} // namespace vantrellamp::underwater
