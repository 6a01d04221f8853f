#pragma once

// The user's folder of cabinet impulse responses: what counts as an IR file, where the folder
// is, and the order in which its files are listed. Message thread (it touches the disk).

#include <juce_core/juce_core.h>

#include <vector>

namespace vantrellamp
{
// "IRs" in the user's product folder, created when it is not a folder yet; returned whether
// or not the creation worked.
juce::File userIrFolder (const juce::String& productCode);

// An existing file ending in .wav, .aif or .aiff (any case) whose name does not start with ".".
bool isIrFile (const juce::File& file);

struct IrTreeNode
{
    juce::File file;
    bool isFolder = false;
    std::vector<IrTreeNode> children;
};

// The folder with its IR files and sub-folders (also empty ones), hidden entries skipped,
// links followed, folders before files, each kind in natural order ignoring case (IR 2
// before IR 10). A link back to a folder above is not entered again.
IrTreeNode scanIrTree (const juce::File& folder);

// The scan flattened depth first: each sub-folder's files take the sub-folder's place, so
// they come before the files of the folder holding it.
juce::Array<juce::File> listUserIrFiles (const juce::File& folder);
} // namespace vantrellamp
