/*
 * Checks WebP reading and writing from single pixels up to whole files on disk. The decoding tests
 * start from hand-built lossless files whose colours are known exactly, so they don't depend on
 * the encoder. The encoding tests draw a gradient, encode it and often decode it again, which
 * makes them rely on the decoder tested first. The last tests write into temporary folders and
 * read the files back, checking names and sizes as well as the returned values. An invalid image,
 * an empty block, false or a void value is the expected sign of failure, depending on the call.
 */
#include "face/WebPicture.h"
#include "tests/face/WebpFixtures.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrellamp::face
{
namespace
{
// Overload for the fixtures, which build their files as byte vectors.
juce::Image decode (const std::vector<std::uint8_t>& bytes)
{
    return decodeWebp (bytes.data(), bytes.size());
}

// Overload for the encoder's output and for files loaded from disk, which come as memory blocks.
juce::Image decode (const juce::MemoryBlock& bytes)
{
    return decodeWebp (bytes.getData(), bytes.getSize());
}

// Reads the pixel as it lies in memory, with its colours still multiplied by alpha; getPixelAt
// would undo that and hide the rounding under test. The image must be ARGB, since the cast takes
// the bytes for a PixelARGB, and x and y must lie inside it. The pixel is returned by value
// because the pointer is good only while the bitmap data is open.
juce::PixelARGB storedPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

// Whether the file holds an alpha chunk.
bool carriesAlpha (const juce::MemoryBlock& file)
{
    // Scans the raw bytes for the chunk's name instead of walking the chunks. The name is an array
    // of four chars, without the closing zero a string literal would add, so fourcc + 4 is its
    // exact end.
    const auto* begin = static_cast<const char*> (file.getData());
    const char fourcc[] = { 'A', 'L', 'P', 'H' };
    return std::search (begin, begin + file.getSize(), fourcc, fourcc + 4) != begin + file.getSize();
}

// Makes a picture that changes smoothly from corner to corner and is opaque throughout, as both
// end colours are. The alpha test needs that opaqueness as its starting point, and the round trip
// needs the smoothness to stay within its tolerance after lossy coding.
juce::Image gradient (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::darkblue, (float) width,
                                             (float) height, false));
    g.fillAll();
    return image;
}

TEST (WebpDecode, SidesAreCheckedBeforeDecoding)
{
    // 16383 is the longest side WebP allows. The fixture takes blue, green, red, so 1, 2, 3 comes
    // back as Colour (3, 2, 1); reading the last pixel, at x = 16382, shows that the row was
    // filled to its end.
    const auto widest = decode (qdtest::solidLosslessWebp (16383, 1, 1, 2, 3, 255));
    ASSERT_TRUE (widest.isValid());
    EXPECT_EQ (widest.getWidth(), 16383);
    EXPECT_EQ (widest.getHeight(), 1);
    EXPECT_EQ (widest.getPixelAt (16382, 0), juce::Colour (3, 2, 1));

    // The lossless header stores a side less one in 14 bits, so 16384 is written as 16383 and
    // still fits. The file thus states its real side, and the null image comes from the side being
    // one too long. Width and height are tried apart, so a check on one alone would not pass.
    EXPECT_FALSE (decode (qdtest::solidLosslessWebp (16384, 1, 1, 2, 3, 255)).isValid());
    EXPECT_FALSE (decode (qdtest::solidLosslessWebp (1, 16384, 1, 2, 3, 255)).isValid());
}

TEST (WebpDecode, WhatIsNoStillPictureIsNull)
{
    // The good file is shown to decode first; otherwise the cut and emptied forms of it below
    // could fail for some other reason.
    const auto good = qdtest::solidLosslessWebp (4, 3, 1, 2, 3, 255);
    ASSERT_TRUE (decode (good).isValid());

    EXPECT_FALSE (decode (qdtest::animatedWebp()).isValid());
    EXPECT_FALSE (decodeWebp (nullptr, 10).isValid());
    EXPECT_FALSE (decodeWebp (good.data(), 0).isValid());
    // The good file is 32 bytes: 12 of RIFF header, 8 of chunk header, 11 of payload and 1 of
    // padding. Half of it, 16 bytes, stops just after the chunk's name, before its size and any
    // pixel data.
    EXPECT_FALSE (decodeWebp (good.data(), good.size() / 2).isValid());
    const std::vector<std::uint8_t> text { 'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e' };
    EXPECT_FALSE (decode (text).isValid());
}

TEST (WebpDecode, ColoursArePremultipliedWithRounding)
{
    // The arguments are blue 200, green 100, red 50 and alpha 128, given as plain colours before
    // any multiplication.
    const auto image = decode (qdtest::solidLosslessWebp (1, 1, 200, 100, 50, 128));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

    const auto pixel = storedPixel (image, 0, 0);
    EXPECT_EQ (pixel.getBlue(), 100);  // (200 x 128 + 127) / 255
    // Green is (100 x 128 + 127) / 255 = 12927 / 255, which is 50 after integer division; red is
    // (50 x 128 + 127) / 255 = 6527 / 255, which is 25.
    EXPECT_EQ (pixel.getGreen(), 50);
    EXPECT_EQ (pixel.getRed(), 25);
    EXPECT_EQ (pixel.getAlpha(), 128);

    // With alpha 255 the multiplication must leave colours unchanged: (200 x 255 + 127) / 255 is
    // 200 again. The packed value reads alpha ff, red 32 (50), green 64 (100), blue c8 (200),
    // which also pins the channel order.
    const auto opaque = storedPixel (decode (qdtest::solidLosslessWebp (1, 1, 200, 100, 50, 255)), 0, 0);
    EXPECT_EQ (opaque.getNativeARGB(), 0xff3264c8u);
}

TEST (WebpEncode, ColoursAreUnpremultipliedWithIntegerDivision)
{
    juce::Image image (juce::Image::ARGB, 3, 1, true);
    {
        // The inner block closes the bitmap data before the image is read below. Pixels are
        // written straight into memory because setPixelAt takes a plain colour and would do the
        // multiplication itself. setARGB takes alpha, red, green, blue.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        auto* row = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (0));
        row[0].setARGB (128, 25, 50, 100); // the decoded pixel above
        // Alpha 0 has no colour to recover and would mean a division by zero, so the expected
        // result is four zero bytes.
        row[1].setARGB (0, 0, 0, 0);
        row[2].setARGB (255, 7, 8, 9);
    }

    const auto packed = unpremultipliedPixels (image, true);
    // Bytes come out as blue, green, red, alpha. Blue is 100 x 255 / 128 = 199.2, green 50 x 255 /
    // 128 = 99.6 and red 25 x 255 / 128 = 49.8, cut to 199, 99 and 49; rounding would give 100 and
    // 50 for the last two. The original 200, 100, 50 therefore each lose one on the way through.
    const std::vector<std::uint8_t> expected { 199, 99, 49, 128, 0, 0, 0, 0, 9, 8, 7, 255 };
    EXPECT_EQ (packed, expected);

    // Without alpha the colours are still divided by it and just the fourth byte is dropped,
    // giving three bytes a pixel: 199, 99, 49 and not the stored 100, 50, 25.
    const auto noAlpha = unpremultipliedPixels (image, false);
    const std::vector<std::uint8_t> expectedBgr { 199, 99, 49, 0, 0, 0, 9, 8, 7 };
    EXPECT_EQ (noAlpha, expectedBgr);
}

TEST (WebpEncode, AlphaOnlyWhenSomePixelIsNotOpaque)
{
    // Not const, since the same picture is used twice: first fully opaque, then with one pixel
    // changed.
    auto image = gradient (8, 8);
    const auto opaque = encodeWebp (image, 75.0f);
    ASSERT_FALSE (opaque.isEmpty());
    EXPECT_FALSE (carriesAlpha (opaque));

    // One pixel of 64 goes one step below opaque, the smallest change that should bring in an
    // alpha chunk. A check that sampled pixels or allowed a tolerance would miss it.
    image.setPixelAt (5, 6, image.getPixelAt (5, 6).withAlpha ((juce::uint8) 254));
    const auto translucent = encodeWebp (image, 75.0f);
    ASSERT_FALSE (translucent.isEmpty());
    EXPECT_TRUE (carriesAlpha (translucent));

    const auto back = decode (translucent);
    // Alpha has to come back exactly even though colours at quality 75 do not, and the neighbour
    // at (4, 6) shows that the change did not spread.
    EXPECT_EQ (back.getPixelAt (5, 6).getAlpha(), 254);
    EXPECT_EQ (back.getPixelAt (4, 6).getAlpha(), 255);
}

TEST (WebpEncode, QualityIsClampedAndSidesLimited)
{
    const auto image = gradient (40, 30);
    // Qualities outside 0 to 100 must give the same bytes as the nearest end of the range. The
    // third comparison shows that quality has an effect at all; without it, an encoder that
    // ignored quality would pass the first two.
    EXPECT_EQ (encodeWebp (image, 120.0f), encodeWebp (image, 100.0f));
    EXPECT_EQ (encodeWebp (image, -5.0f), encodeWebp (image, 0.0f));
    EXPECT_NE (encodeWebp (image, 100.0f), encodeWebp (image, 0.0f));

    // A null image and a side of 16384 give an empty block, while 16383 is still encoded, so the
    // limit matches the one for decoding.
    EXPECT_TRUE (encodeWebp (juce::Image(), 75.0f).isEmpty());
    EXPECT_TRUE (encodeWebp (gradient (16384, 1), 75.0f).isEmpty());
    EXPECT_TRUE (encodeWebp (gradient (1, 16384), 75.0f).isEmpty());
    EXPECT_FALSE (encodeWebp (gradient (16383, 1), 75.0f).isEmpty());

    // Another pixel format is converted first.
    juce::Image rgb (juce::Image::RGB, 40, 30, true);
    // The Graphics object is a temporary that ends with this statement, so the drawing is finished
    // before the image is encoded.
    juce::Graphics (rgb).drawImageAt (image, 0, 0);
    const auto fromRgb = decode (encodeWebp (rgb, 90.0f));
    ASSERT_TRUE (fromRgb.isValid());
    EXPECT_EQ (fromRgb.getBounds(), image.getBounds());
}

TEST (WebpEncode, RoundTripKeepsThePicture)
{
    const auto image = gradient (64, 48);
    const auto back = decode (encodeWebp (image, 90.0f));
    // Stops the test if the sizes differ, as the loop below reads both pictures at the same
    // places.
    ASSERT_EQ (back.getBounds(), image.getBounds());

    // Holds the worst difference in any colour channel over every third pixel in both directions,
    // 22 columns by 16 rows. Keeping the maximum gives one failure with the worst value instead of
    // one for each pixel.
    int largest = 0;
    for (int y = 0; y < 48; y += 3)
        for (int x = 0; x < 64; x += 3)
        {
            const auto a = image.getPixelAt (x, y), b = back.getPixelAt (x, y);
            // The channels are bytes that widen to int before the subtraction, so a difference may
            // be negative and abs is needed.
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
        }
    // Lossy coding at quality 90 may move a channel by up to 10 of 255. Swapped red and blue would
    // go far past that, as orange and dark blue differ widely in both.
    EXPECT_LE (largest, 10);
}

TEST (WebpWrite, MakesTheFolderAndReplacesTheFile)
{
    const qdtest::TestFolder folder ("webp-write");
    // Neither "new" nor "inner" is made here, so the write has to create both levels.
    const auto file = juce::File (folder.string()).getChildFile ("new/inner/picture.webp");

    EXPECT_TRUE (writeWebp (file, gradient (10, 10), 80.0f));
    EXPECT_EQ (decode ([&] { juce::MemoryBlock b; file.loadFileAsData (b); return b; }()).getWidth(), 10);

    // The second picture has another width so that the two can be told apart. If the bytes were
    // added after the old ones, the file would still begin with the picture 10 wide.
    EXPECT_TRUE (writeWebp (file, gradient (12, 10), 80.0f));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (decode (bytes).getWidth(), 12);

    // A null image must fail without leaving an empty file behind.
    EXPECT_FALSE (writeWebp (juce::File (folder.string()).getChildFile ("null.webp"), juce::Image(), 80.0f));
    EXPECT_FALSE (juce::File (folder.string()).getChildFile ("null.webp").exists());
}

TEST (WebpVariants, ThreeSizesAndTheirNames)
{
    const qdtest::TestFolder temporary ("webp-variants");
    const juce::File folder (temporary.string());

    struct Case
    {
        // Size of the picture handed in, followed by the width and height expected for the full,
        // 1x and half files, in that order.
        int width, height;
        int sizes[3][2];
    };
    // The three files have the full, half and quarter sides. 1882 / 4 = 470.5 becomes 470, so
    // fractions are cut off; 3 / 2 gives 1, and 3 / 4 would give 0 but is held at 1, as a picture
    // needs at least one pixel each way.
    const Case cases[] = {
        { 3, 3, { { 3, 3 }, { 1, 1 }, { 1, 1 } } },
        { 3344, 1882, { { 3344, 1882 }, { 1672, 941 }, { 836, 470 } } },
    };

    for (const auto& c : cases)
    {
        // Adds the width to failure messages, since both cases run through the same lines.
        SCOPED_TRACE (c.width);
        // The base name includes a folder that is not there yet, and the width keeps the two cases
        // from writing over each other.
        const auto base = "posters/p" + juce::String (c.width);
        const auto names = addWebPictureVariants (folder, base, gradient (c.width, c.height), "poster", 60.0f);

        EXPECT_EQ (names["poster"].toString(), base + ".webp");
        EXPECT_EQ (names["poster1x"].toString(), base + "@1x.webp");
        EXPECT_EQ (names["posterHalf"].toString(), base + "@half.webp");
        // Comparing the JSON text also compares key order. It ties the names returned after
        // writing to those webPictureNames gives without writing, so a description can be made
        // from either.
        EXPECT_EQ (juce::JSON::toString (names), juce::JSON::toString (webPictureNames (base, "poster")));

        // In the same order as the rows of sizes, because i indexes both.
        const char* suffixes[] = { ".webp", "@1x.webp", "@half.webp" };
        for (int i = 0; i < 3; ++i)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (folder.getChildFile (base + suffixes[i]).loadFileAsData (bytes)) << suffixes[i];
            const auto picture = decode (bytes);
            EXPECT_EQ (picture.getWidth(), c.sizes[i][0]) << suffixes[i];
            EXPECT_EQ (picture.getHeight(), c.sizes[i][1]) << suffixes[i];
        }
    }

    // With no picture there are no names to hand out, so the result is void and nothing is
    // written.
    EXPECT_TRUE (addWebPictureVariants (folder, "none", juce::Image(), "cabin", 80.0f).isVoid());
    EXPECT_FALSE (folder.getChildFile ("none.webp").exists());

    const auto names = webPictureNames ("cabin", "cabin");
    // The pointer belongs to the var in names, which has to stay alive while object and properties
    // are used.
    auto* object = names.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    // The order of the keys is part of the result, as the description that holds them is compared
    // with its keys in order.
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "cabin");
    EXPECT_EQ (properties.getName (1).toString(), "cabin1x");
    EXPECT_EQ (properties.getName (2).toString(), "cabinHalf");
}
} // namespace
} // namespace vantrellamp::face
