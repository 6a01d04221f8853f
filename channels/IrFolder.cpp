/*
 * Reads a folder of impulse responses from disk into a tree of nodes, and can flatten that tree
 * into a plain list. scanIrTree starts the recursive scanInto, which lets files through isIrFile
 * and sorts each level once its children are in. listUserIrFiles runs flatten over the same tree,
 * so the list takes its order from the tree's sorting. Nothing is kept between calls: each scan
 * reads the disk again.
 */
#include "channels/IrFolder.h"

#include "processor/Product.h"

#include <algorithm>
#include <filesystem>

namespace vantrellamp
{
namespace
{
// Deep enough for any real collection; a bound on the walk whatever the links do.
constexpr int maxFolderDepth = 32;

std::filesystem::path realPath (const juce::File& f)
{
    // With an error_code a path that cannot be resolved does not throw; the path as given then
    // stands in for the resolved one.
    std::error_code error;
    auto path = std::filesystem::canonical (f.getFullPathName().toStdString(), error);
    return error ? std::filesystem::path (f.getFullPathName().toStdString()) : path;
}

void scanInto (IrTreeNode& node, std::vector<std::filesystem::path>& above, int depth)
{
    // The root has depth 0, so a folder 32 levels down still gets its node but no children.
    if (depth >= maxFolderDepth)
        return;

    // Holds the resolved folders from the root down to this one. Only these are compared, so two
    // links to one folder elsewhere are both listed. The depth return stands before the push,
    // which keeps push and pop paired.
    above.push_back (realPath (node.file));

    for (const auto& child : node.file.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                       false, "*", juce::File::FollowSymlinks::yes))
    {
        if (child.isDirectory())
        {
            // A link to a folder that holds this one would list it for ever.
            if (std::find (above.begin(), above.end(), realPath (child)) != above.end())
                continue;

            IrTreeNode sub { child, true, {} };
            scanInto (sub, above, depth + 1);
            node.children.push_back (std::move (sub));
        }
        else if (isIrFile (child))
        {
            node.children.push_back ({ child, false, {} });
        }
    }

    above.pop_back();

    std::sort (node.children.begin(), node.children.end(), [] (const IrTreeNode& a, const IrTreeNode& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return a.file.getFileName().compareNatural (b.file.getFileName(), false) < 0;
    });
}

void flatten (const IrTreeNode& node, juce::Array<juce::File>& out)
{
    for (const auto& child : node.children)
    {
        if (child.isFolder)
            flatten (child, out);
        else
            out.add (child.file);
    }
}
} // namespace

juce::File userIrFolder (const juce::String& productCode)
{
    auto folder = userProductFolder (productCode).getChildFile ("IRs");
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

bool isIrFile (const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension ("wav;aif;aiff") && ! file.getFileName().startsWith (".");
}

IrTreeNode scanIrTree (const juce::File& folder)
{
    IrTreeNode root { folder, true, {} };
    std::vector<std::filesystem::path> above;
    scanInto (root, above, 0);
    return root;
}

juce::Array<juce::File> listUserIrFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;
    flatten (scanIrTree (folder), files);
    return files;
}
} // namespace vantrellamp
