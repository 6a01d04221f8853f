#include "underwater/scene/ScenePictures.h"

#include <webp/decode.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace vantrellamp::underwater
{
std::vector<unsigned char> readNamedBytes (const worlds::Files& files, const std::string& name)
{
    std::vector<unsigned char> bytes;
    if (! files.read || ! files.read (name, bytes))
        bytes.clear();
    return bytes;
}

std::string readNamedText (const worlds::Files& files, const std::string& name)
{
    const auto bytes = readNamedBytes (files, name);
    return { bytes.begin(), bytes.end() };
}

UnderwaterGl::Picture decodePicture (const std::vector<unsigned char>& bytes)
{
    // The header's size (and whether the file is animated, which no scene picture may be)
    // before anything is allocated.
    WebPBitstreamFeatures features;
    if (bytes.empty() || WebPGetFeatures (bytes.data(), bytes.size(), &features) != VP8_STATUS_OK
        || features.has_animation != 0)
        return {};
    const int width = features.width, height = features.height;
    if (width < 1 || width > maxPictureSide || height < 1 || height > maxPictureSide)
        return {};

    // A file of a few dozen bytes may declare 16383 x 16383 pixels: the buffer then is 1 GiB,
    // which is let go as soon as the decode fails. Sizes in size_t, checked against overflow on
    // any platform.
    const auto stride = (std::size_t) width * 4;
    if ((std::size_t) height > std::numeric_limits<std::size_t>::max() / stride)
        return {};

    UnderwaterGl::Picture picture;
    try
    {
        picture.pixels.resize (stride * (std::size_t) height);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    catch (const std::length_error&)
    {
        return {};
    }

    if (WebPDecodeRGBAInto (bytes.data(), bytes.size(), picture.pixels.data(), picture.pixels.size(), (int) stride)
        == nullptr)
        return {};
    picture.width = width;
    picture.height = height;
    return picture;
}

std::function<UnderwaterGl::Picture()> picture (const worlds::Files& files, const std::string& name)
{
    if (! files.exists || ! files.exists (name))
        return {};
    return [files, name] { return decodePicture (readNamedBytes (files, name)); };
}

UnderwaterGl::Pictures loadScenePictures (worlds::Files files)
{
    UnderwaterGl::Pictures pictures;
    pictures.dashboard = picture (files, "dashboard.webp");
    pictures.sea = picture (files, "sea.webp");
    pictures.atlas = picture (files, "atlas.webp");
    pictures.spritesText = readNamedText (files, "sprites.txt");
    return pictures;
}
} // namespace vantrellamp::underwater
