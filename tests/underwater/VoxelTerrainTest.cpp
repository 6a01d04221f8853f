/*
 * Checks the voxel landscape from generation to finished frame. Some tests compare hashes of the
 * maps, ridges, palette and chosen picture rows with recorded values; others recompute small
 * pieces by hand, such as midpoint offsets, camera height and palette colours. A frame needs
 * resize before render, since resize gives pixels its dimensions, and generate comes first where
 * the land itself matters. The pixels are palette indices, so colours appear only after a lookup.
 */
#include "tests/underwater/GlWindow.h"
#include "underwater/ashfinch/VoxelTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

using vantrellamp::ashfinch::VoxelTerrain;

namespace
{
// FNV-1a over bytes.
std::uint64_t hashOf (const void* data, size_t size)
{
    // The multiplication wraps modulo 2^64, which unsigned arithmetic guarantees and the hash
    // relies on. Zero bytes of input return this starting value.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

template <typename Container>
std::uint64_t hashOf (const Container& c)
{
    // Needs contiguous storage. Elements wider than a byte are hashed as they lie in memory, so
    // their hash depends on the machine's byte order.
    return hashOf (c.data(), c.size() * sizeof (c[0]));
}

std::unique_ptr<VoxelTerrain> seaOf (std::uint16_t seed)
{
    auto t = std::make_unique<VoxelTerrain>();
    t->generate (seed, 4);
    return t;
}

std::uint64_t rowHash (const VoxelTerrain& t, int row)
{
    // Rows are stored one after another, width entries each, so row must be from 0 to height - 1.
    return hashOf (t.pixels.data() + (size_t) row * (size_t) t.width, (size_t) t.width);
}

// What the old 8-bit arithmetic gives for a colour component.
std::uint32_t channelOf (double v)
{
    return (std::uint32_t) std::lround (std::clamp (v, 0.0, 1.0) * 255.0);
}

std::uint32_t colourOf (double r, double g, double b)
{
    // For example (0.06, 0.40, 0.44) becomes 15, 102 and 112, packed below the opaque alpha as
    // 0xff0f6670.
    return 0xff000000u | (channelOf (r) << 16) | (channelOf (g) << 8) | channelOf (b);
}
} // namespace

TEST (VoxelTerrain, Seed4660GivesTheLandscapeItAlwaysGave)
{
    const auto t = seaOf (4660);
    t->resize (432, 16.0 / 9.0);
    struct Named
    {
        const char* name;
        std::uint64_t hash;
    };
    // The order must match expected: six generated arrays here, then two rows for each of two
    // frames, ten hashes in all.
    std::vector<Named> got { { "height", hashOf (t->heightMap) }, { "shade", hashOf (t->shadeMap) },
                             { "cloud", hashOf (t->cloudMap) },   { "palette", hashOf (t->palette) },
                             { "near", hashOf (t->nearRidge) },   { "far", hashOf (t->farRidge) } };
    for (const auto& [x, z] : { std::pair<int, int> { 1000, 1000 }, { 40000, 23456 } })
    {
        t->render ((std::uint16_t) x, (std::uint16_t) z);
        got.push_back ({ "row 50", rowHash (*t, 50) });
        got.push_back ({ "row 200", rowHash (*t, 200) });
    }
    // Looked at when first printed: the sea landscape of this seed (height, shade, cloud,
    // palette, near and far ridge, then rows 50 and 200 of two frames).
    const std::uint64_t expected[] = { 0xa2a6ef077d670fbeull, 0xab6faaff22aa7485ull, 0xb14a53c03f926fc5ull,
                                       0x224b15210774b31full, 0x59cd821463c0edefull, 0x56fe60f6627c5edbull,
                                       0xf4f70125ab90b920ull, 0x4cff28cad9ab9a14ull, 0x810891a57584a7ccull,
                                       0xc86e56871aa5bc45ull };
    ASSERT_EQ (got.size(), std::size (expected));
    for (size_t i = 0; i < got.size(); ++i)
    {
        // Printed as a C++ literal, so after an intended change of the landscape the new values
        // can be copied into expected.
        std::printf ("%-8s 0x%016llxull\n", got[i].name, (unsigned long long) got[i].hash);
        EXPECT_EQ (got[i].hash, expected[i]) << got[i].name;
    }
}

TEST (VoxelTerrain, AFrameIsSkyThenHazeThenGroundInTheirPaletteRanges)
{
    const auto t = seaOf (4660);
    t->resize (432, 16.0 / 9.0);
    t->render (1000, 1000);
    ASSERT_EQ (t->width, 2310);
    const auto index = [&] (int x, int y) { return (int) t->pixels[(size_t) y * (size_t) t->width + (size_t) x]; };
    for (int x = 0; x < t->width; x += 7)
    {
        // Sky takes entries 64 to 95 and ground 98 to 161, so the haze entry 97 counts as neither.
        const int sky = index (x, 0);
        EXPECT_TRUE (sky >= 64 && sky < 96) << "the clouds at the top, column " << x << ": " << sky;
        const int ground = index (x, t->height - 1);
        EXPECT_TRUE (ground >= 98 && ground < 162) << "the near ground at the bottom, column " << x << ": " << ground;
    }

    // For a person to look at.
    juce::Image picture (juce::Image::RGB, t->width, t->height, false);
    // The image is created without clearing, so these loops have to write every pixel.
    for (int y = 0; y < t->height; ++y)
        for (int x = 0; x < t->width; ++x)
            picture.setPixelAt (x, y, juce::Colour (t->palette[(size_t) index (x, y)]));
    qdtest::keepShot (picture, "voxel-terrain-4660");
}

TEST (VoxelTerrain, TheSameSeedGivesTheSameBytesAndAnotherSeedAnotherLand)
{
    const auto a = seaOf (4660), b = seaOf (4660), c = seaOf (4661);
    EXPECT_EQ (a->heightMap, b->heightMap);
    EXPECT_EQ (a->shadeMap, b->shadeMap);
    EXPECT_EQ (a->cloudMap, b->cloudMap);
    EXPECT_EQ (a->nearRidge, b->nearRidge);
    EXPECT_NE (a->heightMap, c->heightMap);
    // Only the aspect differs between the two, so equal pixels show that it does not affect the
    // picture.
    a->resize (100, 1.0);
    b->resize (100, 2.0);
    a->render (777, 31000);
    b->render (777, 31000);
    EXPECT_EQ (a->pixels, b->pixels);
}

TEST (VoxelTerrain, TheFrameKeepsItsShapeWhateverTheAspect)
{
    struct Case
    {
        int rows, width, height;
    };
    // Odd row counts drop to the even number below, but not under 2: 431 gives 430, 3 gives 2, and
    // 1 gives 2.
    for (const auto c : { Case { 3, 10, 2 }, Case { 50, 268, 50 }, Case { 1, 10, 2 }, Case { 576, 3078, 576 }, Case { 431, 2298, 430 } })
    {
        VoxelTerrain t;
        t.resize (c.rows, 0.5);
        EXPECT_EQ (t.width, c.width) << c.rows;
        EXPECT_EQ (t.height, c.height) << c.rows;
        EXPECT_EQ (t.pixels.size(), (size_t) c.width * (size_t) c.height);
        t.render (0, 0); // an ungenerated landscape draws without reading past anything
    }
}

TEST (VoxelTerrain, TheCameraFliesAtMost65535High)
{
    VoxelTerrain t;
    // A uniform map gives the same height wherever the camera is. By the formula 230 still fits
    // (58880 + 6400 = 65280), while 231 would reach 65536 and be capped.
    t.heightMap.fill (255);
    EXPECT_EQ (t.altitude (0, 0), 65535) << "255 x 256 + 6400 would be 71680";
    t.heightMap.fill (100);
    EXPECT_EQ (t.altitude (123, 4567), 100 * 256 + 6400);
}

TEST (VoxelTerrain, AnOffsetKeepsOnlyItsLowByteAsASignedOne)
{
    // A square of 128 (half 64) with its corners at 100: each drawn offset is the low byte of
    // ((state - 26562) x 64) >> 13, read from -128 to 127.
    for (const std::uint32_t start : { 0u, 1234u, 40000u, 53124u })
    {
        std::array<std::uint8_t, VoxelTerrain::cells> map;
        map.fill (255);
        for (const auto& [row, column] : { std::pair<int, int> { 0, 0 }, { 0, 128 }, { 128, 0 }, { 128, 128 } })
            map[(size_t) (row * 256 + column)] = 100;
        std::uint32_t state = start;
        VoxelTerrain::subdivide (map, state, 0, 0, 128);

        std::uint32_t expectState = start;
        const auto offset = [&] {
            // Each call advances expectState by one draw. Division truncates towards zero, so a
            // negative remainder takes one more off to match the shift. A drawn state of 0 gives
            // -1699968 / 8192, floored to -208, whose low byte is 48: the offset is +48, not -208.
            // The cast to long long comes before the subtraction because an unsigned one would
            // wrap.
            expectState = VoxelTerrain::next (expectState);
            const long long drawn = ((long long) expectState - 26562) * 64 / 8192
                                    - (((long long) expectState - 26562) * 64 % 8192 < 0 ? 1 : 0); // floor
            const int low = (int) (drawn & 0xff);
            return low >= 128 ? low - 256 : low;
        };
        // An offset of -128 would give -28, stored as 0. The upper limit of 254 keeps a stored
        // height distinct from the 255 the map is filled with.
        const auto stored = [] (int v) { return std::clamp (v, 0, 254); };
        // These checks must stay in this order, since each offset() consumes the next draw, just
        // as subdivide does.
        EXPECT_EQ (map[64], stored (100 + offset())) << "the top edge first, state " << start;
        EXPECT_EQ (map[64 * 256 + 128], stored (100 + offset())) << "then the right";
        EXPECT_EQ (map[128 * 256 + 64], stored (100 + offset())) << "then the bottom";
        EXPECT_EQ (map[64 * 256], stored (100 + offset())) << "then the left";
        // The centre's base is still the corners' 100, not an average of the edge midpoints, which
        // have already moved by their own offsets.
        EXPECT_EQ (map[64 * 256 + 64], stored (100 + offset())) << "then the centre";
    }
}

TEST (VoxelTerrain, TheSeaPaletteFollowsItsFormulas)
{
    const auto t = seaOf (1);
    const auto lerp = [] (double a, double b, double f) { return a + (b - a) * f; };
    // Entry 136 is 98 + 32 + 6, step 6 of a 32-entry run counted from 0 to 31, hence 6 / 31. The
    // blend comes out as 122, 101, 146.
    const double f38 = 6.0 / 31.0;
    const double cr = lerp (0.42, 0.72, f38), cg = lerp (0.34, 0.62, f38), cb = lerp (0.52, 0.80, f38);
    EXPECT_EQ (t->palette[97], colourOf (0.06, 0.40, 0.44));
    EXPECT_EQ (t->hazeIndex, 97);
    EXPECT_EQ (t->palette[98], colourOf (0.10, 0.07, 0.16));
    EXPECT_EQ (t->palette[136], colourOf (cr, cg, cb)) << "entry 98 + 38";
    EXPECT_EQ (t->palette[162], colourOf (0.03, 0.08, 0.10));
    EXPECT_EQ (t->palette[194], colourOf (0.05, 0.26, 0.30));
    EXPECT_EQ (t->palette[0], t->palette[136]) << "the ground band starts at the ground's colour";
    // Entry 29: s((29 - 18) / 22) = s(0.5) = 0.5 of the way from the ground to the sea.
    EXPECT_EQ (t->palette[29], colourOf (lerp (cr, 0.06, 0.5), lerp (cg, 0.40, 0.5), lerp (cb, 0.44, 0.5)));
    // Entries 64 and 95 are the two ends of the sky range that the frame test accepts.
    EXPECT_EQ (t->palette[64], colourOf (0.30, 0.62, 0.62));
    EXPECT_EQ (t->palette[95], colourOf (0.06, 0.36, 0.40));
    EXPECT_EQ (t->palette[96], 0xff000000u) << "unused entries are opaque black";
    EXPECT_EQ (t->palette[255], 0xff000000u);
}
