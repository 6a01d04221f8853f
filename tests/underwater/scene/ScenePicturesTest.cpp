// The scene's pictures come through the art folder's Files and are decoded, each time the
// renderer asks, to straight RGBA bytes; whatever the bytes, a source gives a picture within the
// limits or the empty picture, and never holds on to memory a bad file asked for.
#include "face/WebPicture.h"
#include "tests/face/WebpFixtures.h"
#include "underwater/scene/ScenePictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

using namespace vantrellamp;
using underwater::UnderwaterGl;

namespace
{
// Files over a map of names to bytes, counting the reads.
struct MemoryArt
{
    std::shared_ptr<std::map<std::string, std::vector<unsigned char>>> files =
        std::make_shared<std::map<std::string, std::vector<unsigned char>>>();
    std::shared_ptr<int> reads = std::make_shared<int> (0);

    worlds::Files view() const
    {
        worlds::Files f;
        f.read = [files = files, reads = reads] (const std::string& name, std::vector<unsigned char>& bytes) {
            ++*reads;
            const auto found = files->find (name);
            if (found == files->end())
                return false;
            bytes = found->second;
            return true;
        };
        f.exists = [files = files] (const std::string& name) { return files->count (name) > 0; };
        return f;
    }
};

std::vector<unsigned char> webpOf (const juce::Image& image)
{
    const auto block = face::encodeWebp (image, 100.0f, 0);
    const auto* p = static_cast<const unsigned char*> (block.getData());
    return { p, p + block.getSize() };
}

// The pages the process holds, in bytes; 0 where the system does not say.
std::size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    if (! (statm >> total >> resident))
        return 0;
    return resident * 4096;
}
} // namespace

TEST (ScenePictures, ASourceDecodesToStraightRgbaRowsTopFirstEachTimeItIsCalled)
{
    // Lossless red at alpha 128; and a lossy picture white above, black below.
    juce::Image halves (juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g (halves);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.fillRect (0, 0, 16, 8);
    }
    MemoryArt art;
    (*art.files)["dashboard.webp"] = qdtest::solidLosslessWebp (3, 2, 0, 0, 255, 128);
    (*art.files)["sea.webp"] = webpOf (halves);
    (*art.files)["sprites.txt"] = { 'c', 'e', 'l', 'l', '\n' };

    const auto pictures = underwater::loadScenePictures (art.view());
    ASSERT_TRUE (pictures.dashboard);
    ASSERT_TRUE (pictures.sea);
    EXPECT_FALSE (pictures.atlas); // not in the folder
    EXPECT_EQ (pictures.spritesText, "cell\n");
    EXPECT_EQ (*art.reads, 1) << "only the text is read when the sources are made";

    for (int call = 0; call < 2; ++call)
    {
        const auto p = pictures.dashboard();
        ASSERT_EQ (p.width, 3);
        ASSERT_EQ (p.height, 2);
        ASSERT_EQ (p.pixels.size(), 24u);
        // R G B A, straight: the red stays 255 under alpha 128.
        for (std::size_t i = 0; i < 24; i += 4)
        {
            EXPECT_EQ (p.pixels[i], 255);
            EXPECT_EQ (p.pixels[i + 1], 0);
            EXPECT_EQ (p.pixels[i + 2], 0);
            EXPECT_EQ (p.pixels[i + 3], 128);
        }
    }
    EXPECT_EQ (*art.reads, 3);

    const auto sea = pictures.sea();
    ASSERT_EQ (sea.width, 16);
    ASSERT_EQ (sea.pixels.size(), 16u * 16 * 4);
    EXPECT_GT (sea.pixels[4 * (16 * 1 + 8)], 200) << "the top rows come first";
    EXPECT_LT (sea.pixels[4 * (16 * 14 + 8)], 60);
    EXPECT_EQ (sea.pixels[4 * (16 * 14 + 8) + 3], 255);
}

TEST (ScenePictures, MissingUnreadableAndCorruptFilesGiveEmptySourcesOrEmptyPictures)
{
    MemoryArt art;
    auto& files = *art.files;
    const auto valid = webpOf (juce::Image (juce::Image::ARGB, 4, 4, true));
    auto truncated = valid;
    truncated.resize (valid.size() - 6);
    auto flipped = valid;
    for (std::size_t i = 30; i < flipped.size(); ++i)
        flipped[i] ^= 0x5a;
    files["empty.webp"] = {};
    files["text.webp"] = { 'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e' };
    files["truncated.webp"] = truncated;
    files["flipped.webp"] = flipped;
    files["zero.webp"] = qdtest::solidLosslessWebp (0, 4, 0, 0, 0, 255);
    files["wide.webp"] = qdtest::solidLosslessWebp (16384, 1, 0, 0, 0, 255);
    files["animated.webp"] = qdtest::animatedWebp();

    EXPECT_FALSE (underwater::picture (art.view(), "missing.webp"));
    EXPECT_FALSE (underwater::picture (worlds::Files {}, "empty.webp")) << "no exists function";

    for (const char* name : { "empty.webp", "text.webp", "truncated.webp", "flipped.webp", "zero.webp", "wide.webp", "animated.webp" })
    {
        const auto source = underwater::picture (art.view(), name);
        ASSERT_TRUE (source) << name;
        const auto p = source();
        EXPECT_EQ (p.width, 0) << name;
        EXPECT_EQ (p.height, 0) << name;
        EXPECT_TRUE (p.pixels.empty()) << name;
    }

    // A file that is there but cannot be read when the source is called.
    auto unreadable = art.view();
    unreadable.read = nullptr;
    EXPECT_TRUE (underwater::picture (unreadable, "text.webp")().pixels.empty());
    EXPECT_TRUE (underwater::readNamedBytes (unreadable, "text.webp").empty());
    EXPECT_TRUE (underwater::readNamedText (art.view(), "missing.txt").empty());
}

TEST (ScenePictures, AFileDeclaringTheLargestSizeWithNoDataLetsItsBufferGo)
{
    // The headers of a 16383 x 16383 lossless picture (1 GiB of pixels) and no image data.
    auto bytes = qdtest::solidLosslessWebp (16383, 16383, 0, 0, 0, 255);
    ASSERT_GT (bytes.size(), 25u);
    bytes.resize (25);
    const std::uint32_t riffSize = 25 - 8, chunkSize = 5;
    for (int k = 0; k < 4; ++k)
    {
        bytes[(std::size_t) 4 + (std::size_t) k] = (unsigned char) (riffSize >> (8 * k));
        bytes[(std::size_t) 16 + (std::size_t) k] = (unsigned char) (chunkSize >> (8 * k));
    }
    // The lossless header after its signature byte: 14 bits of width - 1, 14 of height - 1.
    ASSERT_EQ (bytes[20], 0x2f);
    const std::uint32_t sizes = bytes[21] | (std::uint32_t) bytes[22] << 8 | (std::uint32_t) bytes[23] << 16 | (std::uint32_t) bytes[24] << 24;
    ASSERT_EQ ((sizes & 0x3FFFu) + 1, 16383u);
    ASSERT_EQ (((sizes >> 14) & 0x3FFFu) + 1, 16383u);

    const auto before = residentBytes();
    const auto p = underwater::decodePicture (bytes);
    EXPECT_EQ (p.width, 0);
    EXPECT_TRUE (p.pixels.empty());
    EXPECT_EQ (p.pixels.capacity(), 0u);
    if (before > 0)
    {
        EXPECT_LT (residentBytes(), before + (std::size_t) 64 * 1024 * 1024) << "the gigabyte is given back";
    }
}
