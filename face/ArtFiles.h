#pragma once

#include "face/WorldFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrellamp::worlds
{
using Locator = std::function<juce::File (const std::string&)>;

// Files over the real file system: fileAt turns a name into the file to read, folderAt into
// the folder to list.
Files juceFiles (Locator fileAt, Locator folderAt);
} // namespace vantrellamp::worlds

namespace vantrellamp::face
{
// The product's art folder: "Faces" and the product code in its shipped data folder.
juce::File artFolder (const juce::String& productCode);

// The file to use for one art file: the one in the folder that envVar names when that holds
// it (the override wins file by file), else the art folder's, whether it exists or not. A
// variable that is empty or not an absolute path counts as unset. Any thread.
juce::File resolveArtFile (const juce::String& productCode, const char* fileName, const char* envVar);

// The art of a product as Files, with the override variable envVar. A name whose first
// component is one of folders comes whole from the one place that folder is found in (the
// override when it has that folder, else the art folder), so a folder's files never mix.
worlds::Files shippedFiles (const char* productCode, const char* envVar, std::vector<std::string> folders);

// One picture of the product's art (RURIDODERI_VAV_IVE overriding), decoded: WebP by
// decodeWebp, anything else by the framework's loaders; a null image when it cannot be read.
// Any thread.
juce::Image loadPicture (const juce::String& productCode, const char* fileName);
} // namespace vantrellamp::face
