// The scene decodes its pictures from the art folder, which anyone may fill: whatever the bytes,
// a source gives the empty picture or one within 1..16383 each way with exactly 4 bytes a pixel.
#include "underwater/scene/ScenePictures.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vantrellamp::worlds::Files files;
    files.exists = [] (const std::string&) { return true; };
    files.read = [data, size] (const std::string&, std::vector<unsigned char>& bytes) {
        bytes.assign (data, data + size);
        return true;
    };
    const auto picture = vantrellamp::underwater::picture (files, "sea.webp")();
    if (picture.width == 0 && picture.height == 0 && picture.pixels.empty())
        return 0;
    const auto side = vantrellamp::underwater::maxPictureSide;
    if (picture.width < 1 || picture.width > side || picture.height < 1 || picture.height > side
        || picture.pixels.size() != (size_t) picture.width * (size_t) picture.height * 4)
        std::abort();
    return 0;
}
