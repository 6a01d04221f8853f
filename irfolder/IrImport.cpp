#include "irfolder/IrImport.h"

#include "cabir/TomlUtf8.h"
#include "engine/CabIrBlock.h"
#include "irfolder/IrPaths.h"
#include "platform/FilePaths.h"

#include <cstring>
#include <set>
#include <vector>

namespace vantrellamp
{
namespace
{
using irpaths::maxFolderDepth;
using irpaths::realPath;
using platform::childOf;

constexpr int blockBytes = 0x10000;

// One import's running account over every file, folder and archive it is given.
struct Account
{
    IrImportReport& report;
    IrImportProgress* progress;
    juce::int64 bytes = 0;

    bool cancelled()
    {
        if (progress != nullptr && progress->cancelled.load())
            report.cancelled = true;
        return report.cancelled;
    }
    bool stopped() { return cancelled() || report.written >= maxImportedFiles || bytes >= maxImportedBytes; }
    void met (const juce::File& target) const
    {
        if (progress == nullptr)
            return;
        ++progress->met;
        if (progress->beforeFile)
            progress->beforeFile (target);
    }
    void wrote (juce::int64 size)
    {
        ++report.written;
        if (progress != nullptr)
        {
            ++progress->written;
            progress->bytes += size;
        }
    }
};

enum class Outcome { whole, tooLarge, refused, failed, cancelled };

// A file the system keeps as bytes: a pipe or a device named like an IR would block or never end.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (platform::nativePath (file), error);
}

// Reads in whole (at most maxIrFileBytes), takes it only when the cabinet plays it, and writes
// it to target through a hidden temporary file renamed into place. Whatever happens before the
// rename, the temporary file goes and target stays as it was.
Outcome writeChecked (juce::InputStream& in, const juce::File& target, Account& account, juce::int64& read)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        juce::HeapBlock<char> buffer (blockBytes);
        for (;;)
        {
            if (account.cancelled())
                return Outcome::cancelled;
            const auto got = in.read (buffer.get(), blockBytes);
            if (got <= 0)
                break;
            read += got;
            if (read > maxIrFileBytes)
                return Outcome::tooLarge;
            if (! out.write (buffer.get(), (size_t) got))
                return Outcome::failed;
        }
    }

    if (openIrReader (bytes.getData(), bytes.getSize()) == nullptr)
        return Outcome::refused;
    if (! target.getParentDirectory().createDirectory())
        return Outcome::failed;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 0x4000);
        if (! out.openedOk())
            return Outcome::failed;
        const auto* data = static_cast<const char*> (bytes.getData());
        for (size_t at = 0; at < bytes.getSize(); at += blockBytes)
        {
            if (account.cancelled())
                return Outcome::cancelled;
            if (! out.write (data + at, std::min ((size_t) blockBytes, bytes.getSize() - at)))
                return Outcome::failed;
        }
        out.flush();
        if (! out.getStatus().wasOk())
            return Outcome::failed;
    }
    if (account.cancelled())
        return Outcome::cancelled;
    return platform::moveFileReplacing (temporary.getFile(), target) ? Outcome::whole : Outcome::failed;
}

// One IR file met by an import, named name in the report.
void take (juce::InputStream& in, const juce::File& target, const juce::String& name, Account& account)
{
    account.met (target);
    juce::int64 read = 0;
    switch (writeChecked (in, target, account, read))
    {
        case Outcome::whole: account.wrote (read); break;
        case Outcome::tooLarge: account.report.tooLarge.add (name); break;
        case Outcome::refused: account.report.refused.add (name); break;
        case Outcome::failed:
        case Outcome::cancelled: break;
    }
    account.bytes += read;
}

void takeFile (const juce::File& file, const juce::File& target, Account& account)
{
    if (file.getSize() > maxIrFileBytes)
    {
        account.met (target);
        account.report.tooLarge.add (file.getFileName());
        return;
    }
    if (! isRegularFile (file))
    {
        account.met (target);
        account.report.refused.add (file.getFileName());
        return;
    }
    juce::FileInputStream in (file);
    if (in.openedOk())
        take (in, target, file.getFileName(), account);
}

// What a folder import may visit.
struct FolderWalk
{
    std::filesystem::path keptOut; // the folder being filled, or the one holding it: never a source
    std::filesystem::path source;  // the real path of the folder dropped
    std::set<std::filesystem::path> visited;

    // A link is followed only to a place inside the folder dropped.
    bool inside (const std::filesystem::path& real) const
    {
        const auto relative = real.lexically_relative (source);
        return ! relative.empty() && *relative.begin() != "..";
    }
};

void copyInto (const juce::File& from, const juce::File& to, FolderWalk& walk, Account& account, int depth)
{
    if (depth >= maxFolderDepth || platform::liesWithin (realPath (from), walk.keptOut)
        || ! walk.visited.insert (realPath (from)).second)
        return;

    // The whole listing first: files copied into a folder being listed must not be listed.
    const auto children = from.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                               false, "*", juce::File::FollowSymlinks::yes);
    for (const auto& child : children)
    {
        if (account.stopped())
            return;
        const auto real = realPath (child);
        if (child.isSymbolicLink() && ! walk.inside (real))
            continue;

        if (child.isDirectory())
        {
            // The folder being filled, and the one holding it, are never a source, by whatever
            // link they are reached: copying would feed itself.
            if (platform::liesWithin (real, walk.keptOut) || walk.visited.count (real) != 0)
                continue;
            copyInto (child, childOf (to, child.getFileName()), walk, account, depth + 1);
        }
        else if (isIrFile (child) && ! platform::liesWithin (real, walk.keptOut))
        {
            takeFile (child, childOf (to, child.getFileName()), account);
        }
    }
}

void folderInto (const juce::File& from, const juce::File& to, const juce::File& keptOut, Account& account)
{
    FolderWalk walk;
    walk.keptOut = realPath (keptOut == juce::File() ? to : keptOut);
    walk.source = realPath (from);
    copyInto (from, to, walk, account, 0);
}

void archiveInto (const juce::File& zipFile, const juce::File& folder, Account& account)
{
    if (! isRegularFile (zipFile))
        return;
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
        return;

    juce::String common = kept.front().parts.size() >= 2 ? kept.front().parts[0] : juce::String();
    for (const auto& k : kept)
        if (k.parts.size() < 2 || k.parts[0] != common)
            common = {};

    auto topName = common.isNotEmpty() ? common : platform::cleanFileName (zipFile.getFileName().dropLastCharacters (4));
    if (topName.isEmpty())
        topName = "Imported";
    const auto top = uniqueFileName (folder, topName);

    for (const auto& k : kept)
    {
        if (account.stopped())
            break;

        const auto& name = k.parts[k.parts.size() - 1];
        auto target = top;
        for (int p = common.isNotEmpty() ? 1 : 0; p < k.parts.size(); ++p)
            target = childOf (target, k.parts[p]);
        if (! target.isAChildOf (top))
            continue;

        if (zip.getEntry (k.index)->uncompressedSize > maxIrFileBytes)
        {
            account.met (target);
            account.report.tooLarge.add (name);
            continue;
        }

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (k.index));
        if (in != nullptr)
            take (*in, target, name, account);
    }
}

bool liesIn (const juce::File& file, const juce::File& folder)
{
    return file == folder || file.isAChildOf (folder);
}
} // namespace

void importIrFolder (const juce::File& from, const juce::File& to, const juce::File& keptOut, IrImportReport& report,
                     IrImportProgress* progress)
{
    Account account { report, progress };
    folderInto (from, to, keptOut, account);
}

void importIrArchive (const juce::File& zip, const juce::File& folder, IrImportReport& report, IrImportProgress* progress)
{
    Account account { report, progress };
    archiveInto (zip, folder, account);
}

int copyAudioFilesFrom (const juce::File& from, const juce::File& to, juce::StringArray* tooLarge, const juce::File& keptOut)
{
    IrImportReport report;
    importIrFolder (from, to, keptOut, report);
    if (tooLarge != nullptr)
        tooLarge->addArray (report.tooLarge);
    return report.written;
}

int importIrZip (const juce::File& zip, const juce::File& folder, juce::StringArray* tooLarge)
{
    IrImportReport report;
    importIrArchive (zip, folder, report);
    if (tooLarge != nullptr)
        tooLarge->addArray (report.tooLarge);
    return report.written;
}

IrImportReport importIntoIrFolder (const juce::Array<juce::File>& files, const juce::File& folder, IrImportProgress* progress)
{
    IrImportReport report;
    Account account { report, progress };
    // The real path, so that a link to the IR folder counts as the IR folder.
    const auto realFolder = folder.getLinkedTarget();

    for (const auto& file : files)
    {
        if (account.stopped())
            break;
        const auto real = file.getLinkedTarget();
        // A file or folder already in the IR folder, and a folder that holds it: copying
        // those would copy the folder into itself.
        if (liesIn (file, folder) || liesIn (real, realFolder) || (file.isDirectory() && realFolder.isAChildOf (real)))
            continue;

        if (file.isDirectory())
            folderInto (file, uniqueFileName (folder, file.getFileName()), folder, account);
        else if (isIrFile (file))
            takeFile (file, uniqueFileName (folder, file.getFileName()), account);
        else if (file.existsAsFile() && file.hasFileExtension ("zip"))
            archiveInto (file, folder, account);
    }
    return report;
}

//==============================================================================
IrImportJob::IrImportJob (juce::Array<juce::File> filesToImport, juce::File irFolder, std::function<void (IrImportReport)> onDone,
                          std::function<void (const juce::File&)> beforeFile)
    : juce::Thread ("IR import"), files (std::move (filesToImport)), folder (std::move (irFolder)), done (std::move (onDone))
{
    progress.beforeFile = std::move (beforeFile);
    startThread();
}

IrImportJob::~IrImportJob()
{
    cancel();
    stopThread (-1);
    cancelPendingUpdate();
}

void IrImportJob::run()
{
    report = importIntoIrFolder (files, folder, &progress);
    ended = true;
    triggerAsyncUpdate();
}

void IrImportJob::handleAsyncUpdate()
{
    handedOver = true;
    if (done)
        done (report);
}
} // namespace vantrellamp
