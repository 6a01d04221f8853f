#include "irfolder/IrFolder.h"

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
// Deep enough for any real collection; a bound on the walk whatever the links do.
constexpr int maxFolderDepth = 32;

std::filesystem::path realPath (const juce::File& f)
{
    std::error_code error;
    auto path = std::filesystem::canonical (f.getFullPathName().toStdString(), error);
    return error ? std::filesystem::path (f.getFullPathName().toStdString()) : path;
}

void scanInto (IrTreeNode& node, std::vector<std::filesystem::path>& above, int depth)
{
    if (depth >= maxFolderDepth)
        return;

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

namespace
{
using platform::childOf;

int compareNames (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}

// What a folder import has copied so far, and where it may go.
struct FolderImport
{
    std::filesystem::path keptOut; // the folder being filled, or the one holding it: never a source
    std::filesystem::path source;  // the real path of the folder dropped
    std::set<std::filesystem::path> visited;
    juce::StringArray* tooLarge = nullptr;
    int count = 0;
    juce::int64 bytes = 0;

    bool full() const noexcept { return count >= maxImportedFiles || bytes >= maxImportedBytes; }

    // A link is followed only to a place inside the folder dropped.
    bool inside (const std::filesystem::path& real) const
    {
        const auto relative = real.lexically_relative (source);
        return ! relative.empty() && *relative.begin() != "..";
    }
};

void copyInto (const juce::File& from, const juce::File& to, FolderImport& import, int depth)
{
    if (depth >= maxFolderDepth || platform::liesWithin (realPath (from), import.keptOut)
        || ! import.visited.insert (realPath (from)).second)
        return;

    // The whole listing first: files copied into a folder being listed must not be listed.
    const auto children = from.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                               false, "*", juce::File::FollowSymlinks::yes);
    for (const auto& child : children)
    {
        if (import.full())
            return;
        const auto real = realPath (child);
        if (child.isSymbolicLink() && ! import.inside (real))
            continue;

        if (child.isDirectory())
        {
            // The folder being filled, and the one holding it, are never a source, by whatever
            // link they are reached: copying would feed itself.
            if (platform::liesWithin (real, import.keptOut) || import.visited.count (real) != 0)
                continue;
            copyInto (child, childOf (to, child.getFileName()), import, depth + 1);
        }
        else if (isIrFile (child) && child.getSize() > maxIrFileBytes)
        {
            if (import.tooLarge != nullptr)
                import.tooLarge->add (child.getFileName());
        }
        else if (isIrFile (child) && ! platform::liesWithin (real, import.keptOut))
        {
            if (to.createDirectory() && child.copyFileTo (childOf (to, child.getFileName())))
            {
                ++import.count;
                import.bytes += child.getSize();
            }
        }
    }
}

// Copies the entry's stream to target through a temporary file beside it, so that a second
// entry cleaning to the same target replaces the first whole. False, with nothing left on
// disk, when the stream fails or grows past maxIrFileBytes. written gets the bytes copied.
bool writeEntry (juce::InputStream& in, const juce::File& target, juce::int64& written)
{
    juce::TemporaryFile temporary (target);
    bool ok = true;
    {
        juce::FileOutputStream out (temporary.getFile(), 0x4000);
        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> buffer (0x4000);
        for (;;)
        {
            const auto got = in.read (buffer.get(), 0x4000);
            if (got <= 0)
                break;
            written += got;
            if (written > maxIrFileBytes || ! out.write (buffer.get(), (size_t) got))
            {
                ok = false;
                break;
            }
        }
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }

    if (! ok)
        return false; // the temporary file goes with its owner
    return platform::moveFileReplacing (temporary.getFile(), target);
}
} // namespace

juce::Array<juce::File> acceptedIrFiles (const juce::Array<juce::File>& files, const juce::File& base)
{
    juce::Array<juce::File> kept;
    for (const auto& file : files)
        if (isIrFile (file) && file.getSize() <= maxIrFileBytes)
            kept.add (file);

    const bool byFolder = base.getFullPathName().isNotEmpty();
    const auto folderOf = [&base] (const juce::File& file) {
        const auto parent = file.getParentDirectory();
        return parent == base ? juce::String (".") : parent.getRelativePathFrom (base);
    };

    std::stable_sort (kept.begin(), kept.end(), [&] (const juce::File& a, const juce::File& b) {
        if (byFolder)
            if (const int c = compareNames (folderOf (a), folderOf (b)); c != 0)
                return c < 0;
        return compareNames (a.getFileName(), b.getFileName()) < 0;
    });
    return kept;
}

juce::File uniqueFileName (const juce::File& folder, const juce::String& name)
{
    const auto candidate = childOf (folder, name);
    if (! candidate.exists())
        return candidate;

    const int dot = name.indexOfChar ('.');
    const auto stem = dot < 0 ? name : name.substring (0, dot);
    const auto rest = dot < 0 ? juce::String() : name.substring (dot);

    for (int n = 2;; ++n)
        if (const auto next = childOf (folder, stem + " " + juce::String (n) + rest); ! next.exists())
            return next;
}

int copyAudioFilesFrom (const juce::File& from, const juce::File& to, juce::StringArray* tooLarge, const juce::File& keptOut)
{
    FolderImport import;
    import.keptOut = realPath (keptOut == juce::File() ? to : keptOut);
    import.source = realPath (from);
    import.tooLarge = tooLarge;
    copyInto (from, to, import, 0);
    return import.count;
}

int importIrZip (const juce::File& zipFile, const juce::File& folder, juce::StringArray* tooLarge)
{
    juce::ZipFile zip (zipFile);

    struct Kept
    {
        int index;
        juce::StringArray parts;
    };
    std::vector<Kept> kept;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            continue;

        // The archive's name bytes are taken as they are; names that are not valid UTF-8
        // would make the framework's string functions read past their end.
        const auto* raw = entry->filename.toRawUTF8();
        if (! cabir::isValidUtf8 ({ raw, std::strlen (raw) }))
            continue;

        const auto name = entry->filename.replaceCharacter ('\\', '/');
        const auto lower = name.toLowerCase();
        if (name.endsWithChar ('/') || ! (lower.endsWith (".wav") || lower.endsWith (".aif") || lower.endsWith (".aiff")))
            continue;

        juce::StringArray parts;
        parts.addTokens (name, "/", {});
        bool usable = parts.size() > 0;
        for (auto& part : parts)
        {
            part = platform::cleanFileName (part);
            usable = usable && part.isNotEmpty();
        }
        if (usable)
            kept.push_back ({ i, parts });
    }

    if (kept.empty())
        return 0;

    juce::String common = kept.front().parts.size() >= 2 ? kept.front().parts[0] : juce::String();
    for (const auto& k : kept)
        if (k.parts.size() < 2 || k.parts[0] != common)
            common = {};

    auto topName = common.isNotEmpty() ? common : platform::cleanFileName (zipFile.getFileName().dropLastCharacters (4));
    if (topName.isEmpty())
        topName = "Imported";
    const auto top = uniqueFileName (folder, topName);

    int count = 0;
    juce::int64 total = 0;
    for (const auto& k : kept)
    {
        if (count >= maxImportedFiles || total >= maxImportedBytes)
            break;

        const auto* entry = zip.getEntry (k.index);
        if (entry->uncompressedSize > maxIrFileBytes)
        {
            if (tooLarge != nullptr)
                tooLarge->add (k.parts[k.parts.size() - 1]);
            continue;
        }

        auto target = top;
        for (int p = common.isNotEmpty() ? 1 : 0; p < k.parts.size(); ++p)
            target = childOf (target, k.parts[p]);
        if (! target.isAChildOf (top) || ! target.getParentDirectory().createDirectory())
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (k.index));
        if (in == nullptr)
            continue;

        juce::int64 written = 0;
        const bool ok = writeEntry (*in, target, written);
        total += written;
        if (ok)
            ++count;
        else if (written > maxIrFileBytes && tooLarge != nullptr)
            tooLarge->add (k.parts[k.parts.size() - 1]);
    }
    return count;
}

juce::String irDisplayName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    int digits = 0;
    while (digits < name.length() && juce::CharacterFunctions::isDigit (name[digits]))
        ++digits;

    if (digits == 0 || digits == name.length())
        return name;
    return name.substring (digits).trimCharactersAtStart ("-_. ");
}

juce::String irDisplayText (const juce::File& file)
{
    return irDisplayName (file).replaceCharacter ('-', ' ').replaceCharacter ('_', ' ').trim();
}
} // namespace vantrellamp
