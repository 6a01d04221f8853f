// Writes the WebP fuzzer's seeds into the folder given: lossy pictures with and without
// alpha from the encoder, lossless ones made byte by byte, an animated file and one a side
// too wide.
#include "face/WebPicture.h"
#include "tests/face/WebpFixtures.h"

#include <fstream>
#include <iostream>

namespace
{
void write (const juce::File& folder, const char* name, const void* data, size_t size)
{
    std::ofstream out (folder.getChildFile (name).getFullPathName().toStdString(), std::ios::binary);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
}

// Lets the byte vectors of the fixtures go through the same writer as the encoder's output.
void write (const juce::File& folder, const char* name, const std::vector<std::uint8_t>& bytes)
{
    write (folder, name, bytes.data(), bytes.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: webp_seeds <folder>\n";
        return 2;
    }

    // A relative argument is taken from the working folder; an absolute one is used as it is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    juce::Image picture (juce::Image::ARGB, 24, 16, true);
    {
        // The block ends the Graphics before the picture is encoded, so the drawing is complete by
        // then.
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::darkblue, 24, 16, false));
        g.fillAll();
    }
    const auto opaque = vantrellamp::face::encodeWebp (picture, 60.0f);
    write (folder, "lossy.webp", opaque.getData(), opaque.getSize());

    // This changes the picture in place, so the opaque encoding has to come first.
    picture.multiplyAllAlphas (0.5f);
    const auto translucent = vantrellamp::face::encodeWebp (picture, 60.0f);
    write (folder, "lossy-alpha.webp", translucent.getData(), translucent.getSize());

    write (folder, "lossless.webp", qdtest::solidLosslessWebp (7, 5, 200, 100, 50, 128));
    write (folder, "lossless-wide.webp", qdtest::solidLosslessWebp (16383, 1, 1, 2, 3, 255));
    // One past 16383, the longest side libwebp encodes. The lossless header stores the width less
    // one in 14 bits, so 16384 can still be written, as 16383.
    write (folder, "too-wide.webp", qdtest::solidLosslessWebp (16384, 1, 1, 2, 3, 255));
    write (folder, "animated.webp", qdtest::animatedWebp());
    return 0;
}
