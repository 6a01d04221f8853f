/*
 * Holds the built world, its textures, floor, jellies and cells, to checked-in hashes, and to
 * rules that help explain a failure where a hash merely reports one. Tests of a finished world
 * read the shared const one from builtWorld; those that need an unbuilt or altered world make
 * their own. Values run through WorldHash in a fixed order, are printed, and then meet their
 * golden constant. The cell tests work out a cell's draw, centre and field bound again from hcell
 * and texelBounds and compare them with cellObject's answer. The PNG writer serves only the
 * optional pictures of the textures.
 */
#include "underwater/scene/CellKinds.h"
#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/WorldMath.h"
#include "underwater/scene/WorldTextures.h"

#include "tests/underwater/scene/WorldHash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vantrellamp::underwater;

namespace
{
// The tests that name 255 as the last row or column hold only while this is 256.
constexpr int N = worldTexSize;

// The checked-in hashes of what a build makes, over the exact bits.
constexpr std::uint64_t heightGolden = 0x9dc2aff9501e34b6;
constexpr std::uint64_t detailGolden = 0xd96d351ab1ce66cc;
constexpr std::uint64_t causticGolden = 0x20a83f0020dc4431;
constexpr std::uint64_t causticGainBits = 0x405144ec72166430; // 69.076931497446594;
constexpr std::uint64_t jelliesGolden = 0x1f3a1e7cff8ed7e8;
constexpr std::uint64_t hashSeriesGolden = 0xd5bcdb23802444df; // ih, hcell, hs and rnd: what the shaders must repeat
constexpr std::uint64_t floorGolden = 0x3e1055916616b1a5;     // the floor height over a grid of the world

const UnderwaterWorld& builtWorld()
{
    static const UnderwaterWorld world = [] {
        UnderwaterWorld w;
        w.build();
        return w;
    }();
    return world;
}

std::uint64_t hashOf (const std::vector<float>& values)
{
    WorldHash h;
    for (const float v : values)
        h.addFloat (v);
    return h.value;
}

std::uint64_t hashOf (const std::vector<std::uint8_t>& values)
{
    WorldHash h;
    for (const auto v : values)
        h.addByte (v);
    return h.value;
}

// The order of the fields is part of the golden value. Fields that start alike for every jelly,
// such as axis and dist, stay out; the test of the spawn checks their starting values.
std::uint64_t hashOfSpawn (const std::vector<Jelly>& jellies)
{
    WorldHash h;
    for (const auto& j : jellies)
    {
        for (const double v : { j.homeX, j.homeZ, j.hover, j.size })
            h.addDouble (v);
        for (const auto& triple : { j.colour, j.glow })
            for (const double v : triple)
                h.addDouble (v);
        h.addDouble (j.pulseRate);
        h.addDouble (j.pulsePhase);
        for (const double v : j.restAxis)
            h.addDouble (v);
        h.addDouble (j.tendril);
        h.addDouble (j.curious);
        h.addByte (j.big ? 1 : 0);
        for (const double v : { j.shyness, j.visitFwd, j.visitSide, j.visitUp, j.driftX, j.driftZ })
            h.addDouble (v);
        h.addInt (j.index);
    }
    return h.value;
}

// --- PNG files for a person to look at (stored deflate blocks: no compressor needed) ---------

std::uint32_t crc32 (const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    // Inverted on the way in and out, as PNG's CRC-32 asks; the two cancel between calls, so
    // passing an earlier result as crc carries on from it.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
    {
        // The low bit goes first. 0 - (crc & 1) is all ones when that bit is set and zero
        // otherwise, so the polynomial is folded in without a branch.
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Channels must be 1, 3 or 4, since anything but 1 and 3 is declared as RGBA, and pixels must hold
// width x height x channels bytes without padding between rows.
void writePng (const std::filesystem::path& file, int width, int height, int channels, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y)
    {
        // Each row opens with its filter type; 0 means the bytes stand as they are.
        raw.push_back (0);
        raw.insert (raw.end(), pixels.begin() + (std::ptrdiff_t) y * width * channels,
                    pixels.begin() + (std::ptrdiff_t) (y + 1) * width * channels);
    }
    std::vector<std::uint8_t> z { 0x78, 0x01 };
    std::uint32_t a = 1, b = 0;
    for (const auto v : raw)
        a = (a + v) % 65521, b = (b + a) % 65521;
    // A stored block holds at most 65535 bytes. A 256 x 256 RGB picture has 256 x 769 = 196864 raw
    // bytes: three full blocks and one of 259. Empty input still gets one block, as the stream
    // must have a final one.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535)
    {
        const auto n = (std::uint16_t) std::min<std::size_t> (65535, raw.size() - at);
        z.push_back (at + n >= raw.size() ? 1 : 0);
        // The length goes low byte first, then its complement: 259 is 03 01, then fc fe.
        z.insert (z.end(), { (std::uint8_t) n, (std::uint8_t) (n >> 8), (std::uint8_t) ~n, (std::uint8_t) (~n >> 8) });
        z.insert (z.end(), raw.begin() + (std::ptrdiff_t) at, raw.begin() + (std::ptrdiff_t) (at + n));
    }
    const std::uint32_t adler = (b << 16) | a;
    z.insert (z.end(), { (std::uint8_t) (adler >> 24), (std::uint8_t) (adler >> 16), (std::uint8_t) (adler >> 8), (std::uint8_t) adler });

    std::ofstream out (file, std::ios::binary);
    const auto big32 = [&] (std::uint32_t v) {
        const std::uint8_t bytes[] = { (std::uint8_t) (v >> 24), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 8), (std::uint8_t) v };
        out.write ((const char*) bytes, 4);
    };
    const auto chunk = [&] (const char* type, const std::vector<std::uint8_t>& data) {
        // The length counts the data alone, while the CRC covers the type and the data, which is
        // why the two are joined first.
        big32 ((std::uint32_t) data.size());
        std::vector<std::uint8_t> typed (type, type + 4);
        typed.insert (typed.end(), data.begin(), data.end());
        out.write ((const char*) typed.data(), (std::streamsize) typed.size());
        big32 (crc32 (typed.data(), typed.size()));
    };
    out.write ("\x89PNG\r\n\x1a\n", 8);
    const auto w = (std::uint32_t) width, h = (std::uint32_t) height;
    chunk ("IHDR", { (std::uint8_t) (w >> 24), (std::uint8_t) (w >> 16), (std::uint8_t) (w >> 8), (std::uint8_t) w,
                     (std::uint8_t) (h >> 24), (std::uint8_t) (h >> 16), (std::uint8_t) (h >> 8), (std::uint8_t) h, 8,
                     (std::uint8_t) (channels == 1 ? 0 : channels == 3 ? 2 : 6), 0, 0, 0 });
    chunk ("IDAT", z);
    chunk ("IEND", {});
}

// Each texture as a whole (RGB; alpha would hide colour) and as its channels in grey.
void writeTexture (const std::filesystem::path& folder, const std::string& name, const std::vector<std::uint8_t>& rgba)
{
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert (rgb.end(), rgba.begin() + (std::ptrdiff_t) i, rgba.begin() + (std::ptrdiff_t) i + 3);
    writePng (folder / (name + ".png"), N, N, 3, rgb);
    for (int c = 0; c < 4; ++c)
    {
        std::vector<std::uint8_t> grey;
        for (std::size_t i = (std::size_t) c; i < rgba.size(); i += 4)
            grey.push_back (rgba[i]);
        writePng (folder / (name + "-" + "rgba"[c] + ".png"), N, N, 1, grey);
    }
}
} // namespace

TEST (WorldHash, IntegerHashAndSeries)
{
    EXPECT_EQ (ih (0), 0u);
    EXPECT_NE (ih (1), 0u);
    // rnd keeps single precision's steps; hcell and hs stay in 0..1
    for (std::uint32_t i = 0; i < 2000; ++i)
    {
        const double r = rnd (i * 7u, 0x1234u);
        EXPECT_EQ (r, (double) (float) r);
        EXPECT_GE (r, 0.0);
        EXPECT_LE (r, 1.0);
        EXPECT_GE (hcell (i, i / 3, 5), 0.0f);
        EXPECT_LE (hs (i, 9), 1.0f);
    }
}

TEST (WorldHash, TheSeriesTheShadersRepeatAreFixed)
{
    WorldHash series;
    for (std::uint32_t i = 0; i < 4096; ++i)
    {
        series.addInt ((std::int32_t) ih (i * 0x01000193u));
        series.addFloat (hcell (i % 97u, i / 97u, 43u));
        series.addFloat (hs (i, 0xC0FFEEu));
        series.addDouble (rnd ((i + 1u) * 0x9E3779B1u, 0x629103EBu));
    }
    std::printf ("golden hash series 0x%016llx\n", (unsigned long long) series.value);
    EXPECT_EQ (series.value, hashSeriesGolden);
}

TEST (WorldFloor, TheFloorHeightIsFixed)
{
    const auto& w = builtWorld();
    WorldHash floor;
    // 128 steps of 236.25 span the world's 30240 once. The small slants keep the points off a
    // regular grid, and with j = 0 they take z below zero, to -13.97 at i = 127, so wrapping is
    // covered too.
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j)
            floor.addDouble (w.floorHeight (i * 236.25 + 0.37 * j, j * 236.25 - 0.11 * i));
    std::printf ("golden floor 0x%016llx\n", (unsigned long long) floor.value);
    EXPECT_EQ (floor.value, floorGolden);
}

TEST (WorldNoise, OneOctaveAtALatticePointIsThatCornersValue)
{
    // Powers of two make i / f exact, which the exact comparison needs. i runs over two periods:
    // with f = 2 the columns met are 0, 1, 0, 1.
    for (const int f : { 2, 4, 8 })
        for (int i = 0; i < 2 * f; ++i)
            for (int j = 0; j < f; ++j)
            {
                const double x = (double) i / f, y = (double) j / f; // whole multiples of 1/f
                EXPECT_EQ (valueNoise (x, y, f, 1, 0.5, 77), (double) hcell ((std::uint32_t) (i % f), (std::uint32_t) j, 77))
                    << f << " " << i << " " << j;
            }
}

TEST (WorldNoise, RepeatsWithPeriodOne)
{
    for (int i = 0; i < 200; ++i)
    {
        // Both are multiples of 2^-32, so adding or taking whole periods is exact and a difference
        // can only come from the noise.
        const double x = (double) ih ((std::uint32_t) i) * 0x1p-32, y = (double) ih ((std::uint32_t) i + 999u) * 0x1p-32;
        const double v = valueNoise (x, y, 3, 4, 0.55, 1010);
        EXPECT_DOUBLE_EQ (valueNoise (x + 1.0, y, 3, 4, 0.55, 1010), v);
        // y - 1.0 lies below zero, where truncating instead of rounding down would pick the wrong
        // lattice cell.
        EXPECT_DOUBLE_EQ (valueNoise (x, y - 1.0, 3, 4, 0.55, 1010), v);
        EXPECT_DOUBLE_EQ (valueNoise (x - 2.0, y + 3.0, 3, 4, 0.55, 1010), v);
        EXPECT_GE (v, 0.0);
        EXPECT_LE (v, 1.0);
    }
}

TEST (WorldNoise, WorleyFilamentsTileAndAreBrightOnEdges)
{
    std::vector<float> image;
    worleyFilaments (64, 4, 707, image);
    ASSERT_EQ (image.size(), 64u * 64u);
    float lo = 1.0f, hi = 0.0f;
    for (const float v : image)
        lo = std::min (lo, v), hi = std::max (hi, v);
    EXPECT_EQ (lo, 0.0f); // deep inside a cell
    EXPECT_GT (hi, 0.99f); // on an edge
    // the lattice wraps: the image continues across its own border, so the two edge rows are as
    // alike as two neighbouring rows inside it
    double borderStep = 0.0, innerStep = 0.0;
    for (int j = 0; j < 64; ++j)
    {
        borderStep += std::fabs ((double) image[63 * 64 + (std::size_t) j] - (double) image[(std::size_t) j]);
        innerStep += std::fabs ((double) image[31 * 64 + (std::size_t) j] - (double) image[32 * 64 + (std::size_t) j]);
    }
    // The added 1.0, one 64th for each pixel, leaves room in case the inner pair of rows happens
    // to be nearly alike.
    EXPECT_LT (borderStep, 3.0 * innerStep + 1.0);
}

TEST (WorldTextures, GoldenHashes)
{
    const auto& w = builtWorld();
    ASSERT_EQ (w.heightTex.size(), (std::size_t) N * N * 4);
    ASSERT_EQ (w.detailTex.size(), (std::size_t) N * N * 4);
    ASSERT_EQ (w.causticTex.size(), (std::size_t) N * N * 4);
    ASSERT_EQ (w.jellies.size(), 120u);

    const auto height = hashOf (w.heightTex), detail = hashOf (w.detailTex), caustic = hashOf (w.causticTex);
    const auto gain = std::bit_cast<std::uint64_t> (w.causticGain);
    const auto jellies = hashOfSpawn (w.jellies);
    std::printf ("golden height 0x%016llx\ngolden detail 0x%016llx\ngolden caustic 0x%016llx\n"
                 "golden causticGain 0x%016llx (%.17g)\ngolden jellies 0x%016llx\n",
                 (unsigned long long) height, (unsigned long long) detail, (unsigned long long) caustic,
                 (unsigned long long) gain, w.causticGain, (unsigned long long) jellies);
    // These don't stop the test, so the pictures below are still written when a hash differs,
    // which is when they help.
    EXPECT_EQ (height, heightGolden);
    EXPECT_EQ (detail, detailGolden);
    EXPECT_EQ (caustic, causticGolden);
    EXPECT_EQ (gain, causticGainBits);
    EXPECT_EQ (jellies, jelliesGolden);

    // For a person to look at: the floor-to-be as pictures.
    if (const char* shots = std::getenv ("QD_SHOT_FOLDER"); shots != nullptr && *shots != 0)
    {
        // Without the environment variable the test writes nothing. A folder that cannot be made
        // throws and fails the test.
        const std::filesystem::path folder (shots);
        std::filesystem::create_directories (folder);
        std::vector<std::uint8_t> height8;
        // Rounding to the nearest step takes 0.5 x 255 = 127.5 to 128. A value outside 0..1 would
        // not fit the byte; the next test holds the heights within it.
        for (const float v : w.heightTex)
            height8.push_back ((std::uint8_t) std::lround (v * 255.0f));
        writeTexture (folder, "height", height8);
        writeTexture (folder, "detail", w.detailTex);
        writeTexture (folder, "caustic", w.causticTex);
    }
}

TEST (WorldTextures, HeightChannelsSpanExactlyZeroToOneAndAllIsFinite)
{
    const auto& w = builtWorld();
    for (int c = 0; c < 4; ++c)
    {
        float lo = 2.0f, hi = -1.0f;
        for (std::size_t i = (std::size_t) c; i < w.heightTex.size(); i += 4)
        {
            // std::min and std::max would pass over a NaN in the second place without a trace, so
            // it has to be caught here.
            ASSERT_TRUE (std::isfinite (w.heightTex[i]));
            lo = std::min (lo, w.heightTex[i]);
            hi = std::max (hi, w.heightTex[i]);
        }
        EXPECT_EQ (lo, 0.0f) << "channel " << c;
        EXPECT_EQ (hi, 1.0f) << "channel " << c;
    }
    EXPECT_TRUE (std::isfinite (w.causticGain));
    EXPECT_GT (w.causticGain, 1.0);
    for (const auto& j : w.jellies)
        for (const double v : { j.homeX, j.homeZ, j.hover, j.size, j.pulseRate, j.restAxis[0], j.restAxis[1], j.restAxis[2] })
            EXPECT_TRUE (std::isfinite (v));
}

TEST (WorldTextures, CausticGainMakesTheFilamentProductAverageOne)
{
    const auto& w = builtWorld();
    // The gain is checked against the product of the two means, not the mean of the products. With
    // a gain of 69.08 that product is 0.0145, or about 0.12 each if they are alike; losing half a
    // byte step, 0.002, from each lowers the result by about 3 percent, within the 0.05 allowed.
    double r = 0.0, g = 0.0;
    for (std::size_t i = 0; i < w.causticTex.size(); i += 4)
        r += w.causticTex[i] / 255.0, g += w.causticTex[i + 1] / 255.0;
    r /= N * N, g /= N * N;
    // the bytes are truncated, so their means lie up to one step below the floats'
    EXPECT_NEAR (r * g * w.causticGain, 1.0, 0.05);
    for (std::size_t i = 3; i < w.detailTex.size(); i += 4)
        ASSERT_EQ (w.detailTex[i], 255);
}

TEST (WorldTextures, TwoBuildsGiveIdenticalBytes)
{
    UnderwaterWorld other;
    other.build();
    const auto& w = builtWorld();
    EXPECT_TRUE (other.heightTex == w.heightTex);
    EXPECT_TRUE (other.detailTex == w.detailTex);
    EXPECT_TRUE (other.causticTex == w.causticTex);
    EXPECT_EQ (std::bit_cast<std::uint64_t> (other.causticGain), std::bit_cast<std::uint64_t> (w.causticGain));
    EXPECT_EQ (hashOfSpawn (other.jellies), hashOfSpawn (w.jellies));

    // a second build of a built world changes nothing
    other.jellies[0].homeX = -1.0;
    other.build();
    // -1 is outside the 0..120 a spawn can give, so if it survives, the second call did not spawn
    // again.
    EXPECT_EQ (other.jellies[0].homeX, -1.0);
}

TEST (WorldFloor, SampleHeightWrapsToTheLastColumnAndRow)
{
    const auto& w = builtWorld();
    const auto T = [&] (int row, int col, int ch) { return (double) w.heightTex[((std::size_t) row * N + (std::size_t) col) * 4 + (std::size_t) ch]; };
    for (int ch = 0; ch < 4; ++ch)
        for (const int row : { 0, 17, 255 })
        {
            // The half places v on the texel's centre, where no neighbour has a share; N being a
            // power of two keeps that exact.
            const double v = (row + 0.5) / N;
            // a texel's centre reads that texel
            EXPECT_EQ (w.sampleHeight (ch, -0.5 / N, v), T (row, 255, ch));
            // Here row serves as the column, and it is v that wraps to the last row.
            EXPECT_EQ (w.sampleHeight (ch, (row + 0.5) / N, -0.5 / N), T (255, row, ch));
            EXPECT_EQ (w.sampleHeight (ch, 3.0 + 0.5 / N, v), T (row, 0, ch));
            // just left of the first column lies between the last column and the first
            EXPECT_NEAR (w.sampleHeight (ch, -0.001, v), w.sampleHeight (ch, 0.999, v), 1e-12);
            // The texel position is 256 x -0.001 - 0.5 = -0.756, between columns -1 and 0. Its
            // fraction is 0.244, so column 255 weighs 0.756 and column 0 weighs 0.244.
            const double fx = N * -0.001 - 0.5 + 1.0;
            EXPECT_NEAR (w.sampleHeight (ch, -0.001, v), T (row, 255, ch) * (1.0 - fx) + T (row, 0, ch) * fx, 1e-12);
        }
}

TEST (WorldFloor, BeforeTheBuildTheFloorIsFlatAtZero)
{
    UnderwaterWorld w;
    EXPECT_EQ (w.floorHeight (1200.0, 800.0), 0.0);
    EXPECT_EQ (w.floorHeight (-5.0, 1e6), 0.0);
    EXPECT_EQ (w.floorRange(), std::make_pair (0.0, 0.0));
    UnderwaterWorld::CellObject out;
    EXPECT_FALSE (w.cellObject (0, 3, 3, out));
}

TEST (WorldFloor, HeightRepeatsWithTheWorldAndLiesInItsRange)
{
    const auto& w = builtWorld();
    const auto [low, high] = w.floorRange();
    EXPECT_LT (low, high);
    EXPECT_LT (high - low, 20.0);
    for (int i = 0; i < 500; ++i)
    {
        const double x = (double) ih ((std::uint32_t) i) * 0x1p-32 * 30240.0, z = (double) ih ((std::uint32_t) i + 7u) * 0x1p-32 * 30240.0;
        const double h = w.floorHeight (x, z);
        EXPECT_GE (h, low);
        EXPECT_LE (h, high);
        // Adding the period rounds the coordinates, so the heights agree closely rather than bit
        // for bit.
        EXPECT_NEAR (w.floorHeight (x + 30240.0, z - 30240.0), h, 1e-9);
    }
}

TEST (WorldJellies, SpawnFromTheirOwnSeeds)
{
    const auto& w = builtWorld();
    const auto& first = w.jellies[0];
    EXPECT_EQ (first.index, 0);
    // Seeds count from 1: jelly i uses (i + 1) x 0x9E3779B1, so the first is not seeded with 0 and
    // the last, 119, uses 120.
    EXPECT_EQ (first.homeX, rnd (0x9E3779B1u, 0xC4A0E45Cu) * 120.0);
    EXPECT_NE (first.homeX, rnd (0u, 0xC4A0E45Cu) * 120.0);
    EXPECT_EQ (w.jellies[119].homeZ, rnd (120u * 0x9E3779B1u, 0xBA632C2Fu) * 120.0);

    int bigOnes = 0;
    for (int i = 0; i < 120; ++i)
    {
        const auto& j = w.jellies[(std::size_t) i];
        EXPECT_EQ (j.index, i);
        EXPECT_NEAR (vantrellamp::underwater::worldmath::hypot (j.restAxis[0], j.restAxis[1], j.restAxis[2]), 1.0, 1e-15);
        EXPECT_EQ (j.axis, (std::array<double, 3> { 0.0, 1.0, 0.0 }));
        EXPECT_EQ (j.dist, 0.0);
        EXPECT_GE (j.homeX, 0.0);
        EXPECT_LE (j.homeX, 120.0);
        EXPECT_GE (j.size, j.big ? 0.32 * 1.8 : 0.32);
        EXPECT_LE (j.size, j.big ? 1.62 * 1.8 : 1.62);
        if (j.big)
        {
            ++bigOnes;
            EXPECT_EQ (j.curious, 0.0);
        }
    }
    EXPECT_LT (bigOnes, 25); // about 7 in 100
}

TEST (WorldCells, KindsOutsideTheTableHoldNothing)
{
    const auto& w = builtWorld();
    UnderwaterWorld::CellObject out;
    for (const int kind : { 8, 9, -1, 1000 })
        for (int c = 0; c < 50; ++c)
            EXPECT_FALSE (w.cellObject (kind, c, c * 3, out)) << kind;
}

TEST (WorldCells, NegativeAndFarCellsWrapIntoTheWorld)
{
    const auto& w = builtWorld();
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const double size = cellKinds[kind].cellSize;
        // The number of cells round the world, to the nearest whole. A size of 7 would give 4320
        // exactly; a size of 11 would give 2749, which covers 30239 and misses the period by 1, so
        // exactPeriod would be false.
        const int M = (int) std::floor (30240.0 / size + 0.5);
        // the kinds whose lattice fits the world's period exactly see the very same floor
        const bool exactPeriod = std::fabs (M * size - 30240.0) < 1e-6;
        int agreements = 0;
        for (int cz = -20; cz < 20; ++cz)
        {
            UnderwaterWorld::CellObject a, b, c;
            // Columns -1, M - 1 and 2M - 1 are the same column modulo M, so they draw the same
            // hashes.
            const bool holdsA = w.cellObject (kind, -1, cz, a);
            const bool holdsB = w.cellObject (kind, M - 1, cz, b);
            const bool holdsC = w.cellObject (kind, 2 * M - 1, cz, c);
            if (exactPeriod)
            {
                // Only an exact fit guarantees this: otherwise the columns see floor shifted by M
                // x size - 30240, and the field there may decide differently.
                ASSERT_EQ (holdsA, holdsB) << kind << " " << cz;
                ASSERT_EQ (holdsC, holdsB) << kind << " " << cz;
            }
            if (holdsA && holdsB)
            {
                ++agreements;
                // The hashes come from the wrapped column but the position from the one asked for,
                // so the object is found where the caller looks.
                EXPECT_EQ (a.cellX, -1);
                EXPECT_EQ (b.cellX, M - 1);
                EXPECT_EQ (a.thinned, b.thinned);
                EXPECT_NEAR (b.centreX - a.centreX, M * size, 1e-9);
                EXPECT_EQ (a.centreZ, b.centreZ);
                if (exactPeriod)
                {
                    EXPECT_NEAR (a.lowFloor, b.lowFloor, 1e-9);
                    EXPECT_NEAR (a.highFloor, b.highFloor, 1e-9);
                }
            }
        }
        if (exactPeriod)
        {
            // Guards against a pass in which no cell was held and nothing above was compared.
            EXPECT_GT (agreements, 0) << kind;
        }
    }
}

TEST (WorldCells, AcceptedCellsLieUnderTheirKindsBoundAndRejectedOnesAbove)
{
    const auto& w = builtWorld();
    struct Salts
    {
        std::uint32_t presence, centreX, centreZ;
    };
    // Indexed by kind, so each table entry needs its row here, with the salts cellObject draws
    // with. Kinds that share a row share their draws in cells of the same column and row.
    const Salts salts[] = { { 11, 12, 13 }, { 11, 12, 13 }, { 33, 31, 32 }, { 43, 41, 42 },
                            { 43, 41, 42 }, { 43, 41, 42 }, { 43, 41, 42 }, { 43, 41, 42 } };
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const auto& k = cellKinds[kind];
        const double p = (double) (float) k.probability;
        int held = 0, thinned = 0, cells = 0;
        for (int cz = 0; cz < 100; ++cz)
            for (int cx = 0; cx < 100; ++cx, ++cells)
            {
                UnderwaterWorld::CellObject out;
                const bool holds = w.cellObject (kind, cx, cz, out);
                const double r0 = (double) hcell ((std::uint32_t) cx, (std::uint32_t) cz, salts[kind].presence);
                // The draw places the centre inside its own cell: 0.25 in column 3 of size 8 gives
                // x = 26. Keep the arithmetic as it stands, for the centres are compared exactly
                // with cellObject's.
                const double x = ((double) hcell ((std::uint32_t) cx, (std::uint32_t) cz, salts[kind].centreX) + cx) * k.cellSize;
                const double z = ((double) hcell ((std::uint32_t) cx, (std::uint32_t) cz, salts[kind].centreZ) + cz) * k.cellSize;
                const auto b420 = w.texelBounds (x / 420.0, z / 420.0), b96 = w.texelBounds (x / 96.0, z / 96.0),
                           b27 = w.texelBounds (x / 27.0, z / 27.0);
                const double v = UnderwaterWorld::cellFieldBound (kind, b420, b96, b27);
                ASSERT_GE (v, 0.0);
                ASSERT_LE (v, 1.0);
                if (holds)
                {
                    ++held;
                    thinned += out.thinned ? 1 : 0;
                    // Together with the other branch this fixes the rule both ways: a cell holds
                    // its object exactly when its draw is at most v x p + 0.00001. With v = 0.5
                    // and p = 0.3 a draw of 0.15 holds and 0.16 does not.
                    EXPECT_LE (r0, v * p + 0.00001);
                    EXPECT_EQ (out.centreX, x);
                    EXPECT_EQ (out.centreZ, z);
                    // the floor under the centre lies within the bounds the renderer culls with
                    const double h = w.floorHeight (x, z);
                    EXPECT_LE (out.lowFloor, h);
                    EXPECT_GE (out.highFloor, h);
                }
                else
                {
                    EXPECT_GT (r0, v * p + 0.00001);
                }
            }
        const double share = (double) held / cells;
        // The field is at most 1, so the share can pass p by little more than chance. Over 10000
        // draws the standard deviation is at most 0.005, and 0.02 is four of them.
        EXPECT_LE (share, p + 0.02) << k.object;
        if (kind == 0) // a boulder's field is everywhere 1: its cells hold one with the table's probability
        {
            EXPECT_NEAR (share, p, 0.02);
        }
        if (kind <= 1)
        {
            EXPECT_EQ (thinned, 0) << k.object;
        }
        else if (held > 200)
        {
            // With 200 objects a share of one half has a standard deviation of 0.035, so fewer
            // would make 0.1 too tight.
            EXPECT_NEAR ((double) thinned / held, 0.5, 0.1) << k.object;
        }
    }
}
