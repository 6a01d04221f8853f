/*
 * Decides which files count as impulse responses, walks a folder of them into a sorted tree, and
 * makes free file names and readable display names. scanIrTree hands the root to scanInto, which
 * recurses into sub-folders; listUserIrFiles flattens that same tree, so list and tree share one
 * order. No scan result is kept between calls, so each scan reads the disk anew.
 */
#include "irfolder/IrFolder.h"

#include "irfolder/IrPaths.h"

#include "cabir/TomlUtf8.h"
#include "catalogue/Product.h"
#include "platform/FilePaths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

namespace vantrellamp
{
namespace
{
using irpaths::maxFolderDepth;
using irpaths::realPath;

// above holds the real paths of the folders being scanned, from the root down to this node's
// parent.
void scanInto (IrTreeNode& node, std::vector<std::filesystem::path>& above, int depth)
{
    // The root is depth 0, so folders at depths 0 to 31 are read; one at depth 32 still appears as
    // a node, but without children.
    if (depth >= maxFolderDepth)
        return;

    // Pushed before the children are compared with it and popped after them, so only folders above
    // count as loops. A folder linked from two sibling folders is listed under both.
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

std::filesystem::path irpaths::realPath (const juce::File& f)
{
    // canonical needs an existing path; with an error code it reports a missing one here instead
    // of throwing.
    std::error_code error;
    auto path = std::filesystem::canonical (f.getFullPathName().toStdString(), error);
    return error ? std::filesystem::path (f.getFullPathName().toStdString()) : path;
}

juce::File userIrFolder (const juce::String& productCode)
{
    auto folder = userProductFolder (productCode).getChildFile ("IRs");
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

bool isIrFile (const juce::File& file)
{
    // The first test also turns away a folder named like an audio file.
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

namespace
{
using platform::childOf;

int compareNames (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}

} // namespace

juce::Array<juce::File> acceptedIrFiles (const juce::Array<juce::File>& files, const juce::File& base)
{
    juce::Array<juce::File> kept;
    for (const auto& file : files)
        if (isIrFile (file) && file.getSize() <= maxIrFileBytes)
            kept.add (file);

    const bool byFolder = base.getFullPathName().isNotEmpty();
    // The folder is compared before the name, so x/b.wav comes before y/a.wav.
    const auto folderOf = [&base] (const juce::File& file) {
        const auto parent = file.getParentDirectory();
        return parent == base ? juce::String (".") : parent.getRelativePathFrom (base);
    };

    // Stable, so files that compare equal, such as same-named ones from two folders when base is
    // empty, keep the order they were given in.
    std::stable_sort (kept.begin(), kept.end(), [&] (const juce::File& a, const juce::File& b) {
        if (byFolder)
            if (const int c = compareNames (folderOf (a), folderOf (b)); c != 0)
                return c < 0;
        return compareNames (a.getFileName(), b.getFileName()) < 0;
    });
    return kept;
}

// Only finds the name and creates nothing, so two calls without a file written in between give the
// same answer.
juce::File uniqueFileName (const juce::File& folder, const juce::String& name)
{
    const auto candidate = childOf (folder, name);
    if (! candidate.exists())
        return candidate;

    // A name without a dot takes the number at its end: Rooms gives Rooms 2.
    const int dot = name.indexOfChar ('.');
    const auto stem = dot < 0 ? name : name.substring (0, dot);
    const auto rest = dot < 0 ? juce::String() : name.substring (dot);

    for (int n = 2;; ++n)
        if (const auto next = childOf (folder, stem + " " + juce::String (n) + rest); ! next.exists())
            return next;
}

juce::String irDisplayName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    int digits = 0;
    while (digits < name.length() && juce::CharacterFunctions::isDigit (name[digits]))
        ++digits;

    // Without leading digits the name returns untouched, so separators at its start stay: _room
    // remains _room.
    if (digits == 0 || digits == name.length())
        return name;
    return name.substring (digits).trimCharactersAtStart ("-_. ");
}

juce::String irDisplayText (const juce::File& file)
{
    // 01-warm_room.wav becomes warm_room in irDisplayName, then warm room here.
    return irDisplayName (file).replaceCharacter ('-', ' ').replaceCharacter ('_', ' ').trim();
}
} // namespace vantrellamp
