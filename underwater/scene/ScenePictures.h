#pragma once

#include "face/WorldFiles.h"
#include "underwater/scene/UnderwaterGl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrellamp::underwater
{
// The largest side of a scene picture (libwebp's own limit).
inline constexpr int maxPictureSide = 16383;

// The whole named file, or nothing when files cannot read it.
std::vector<unsigned char> readNamedBytes (const worlds::Files& files, const std::string& name);
std::string readNamedText (const worlds::Files& files, const std::string& name);

// The decoding of a WebP file's bytes into a straight RGBA picture; the empty picture for bytes
// that are no WebP, a side outside 1..16383, a failed decode or memory that cannot be had. Any
// thread.
UnderwaterGl::Picture decodePicture (const std::vector<unsigned char>& bytes);

// A source of the named picture that reads and decodes it each time it is called (on the GL
// thread, when the renderer uploads it), holding its own copy of files; an empty function when
// the name is not there.
std::function<UnderwaterGl::Picture()> picture (const worlds::Files& files, const std::string& name);

// "dashboard.webp", "sea.webp" and "atlas.webp" as sources and the text of "sprites.txt".
UnderwaterGl::Pictures loadScenePictures (worlds::Files files);
} // namespace vantrellamp::underwater
