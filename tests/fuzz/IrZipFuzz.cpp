// Zip archives from outside through the IR folder's archive import: any bytes must import or
// be refused without a crash, and whatever is written lies in one new folder of the target,
// with no name that starts with "." (a hidden file, "." or "..") anywhere below it, and is a
// file the cabinet plays.
//
// With QD_IR_ZIP_SEEDS set to a folder, the target writes its seed corpus there and exits.

#include "engine/CabIrBlock.h"
#include "irfolder/IrFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
juce::File workFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("qd-fuzz-ir-zip-" + juce::String (juce::Time::currentTimeMillis()), "");
        (void) f.createDirectory();
        return f;
    }();
    return folder;
}

juce::MemoryBlock zipOf (const juce::StringArray& names, int level)
{
    juce::ZipFile::Builder builder;
    // One 16-bit sample at 48 kHz, mono: the least file the cabinet plays.
    const unsigned char wav[] = { 'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                                  1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 0x10, 0 };
    for (const auto& name : names)
        builder.addEntry (new juce::MemoryInputStream (wav, sizeof (wav), true), level, name, juce::Time());
    juce::MemoryOutputStream out;
    (void) builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    (void) folder.createDirectory();
    const juce::StringArray sets[] = {
        { "MyPack/a.wav", "MyPack/sub/b.aif" },
        { "a.wav", "sub/b.wav", "notes.txt" },
        { "__MACOSX/._x.wav", ".hidden/y.wav", "../evil.wav", "/abs.wav", "C:\\win\\c.wav", "~/t.wav" },
        { "a:.wav", "a.wav", "A?.WAV" },
    };
    int n = 0;
    for (const auto& names : sets)
        for (const int level : { 0, 9 })
        {
            const auto bytes = zipOf (names, level);
            (void) folder.getChildFile ("seed-" + juce::String (n++) + ".zip").replaceWithData (bytes.getData(), bytes.getSize());
        }
}

bool anyHiddenName (const juce::File& root)
{
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        if (f.getFileName().startsWithChar ('.'))
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const char* seeds = std::getenv ("QD_IR_ZIP_SEEDS"))
    {
        writeSeeds (juce::File (juce::String (seeds)));
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto work = workFolder();
    const auto zip = work.getChildFile ("in.zip");
    const auto target = work.getChildFile ("target");
    (void) target.deleteRecursively();
    (void) target.createDirectory();
    (void) zip.replaceWithData (data, size);

    juce::StringArray tooLarge;
    const int count = vantrellamp::importIrZip (zip, target, &tooLarge);

    // Nothing beside the archive and the target (empty bytes leave no archive file); at most
    // one new folder in the target.
    for (const auto& f : work.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        if (f != zip && f != target)
            std::abort();
    const auto tops = target.findChildFiles (juce::File::findFilesAndDirectories, false);
    if (tops.size() > 1 || (tops.size() == 1 && ! tops[0].isDirectory()) || (count > 0 && tops.isEmpty()))
        std::abort();
    if (anyHiddenName (target))
        std::abort();
    for (const auto& f : target.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        if (f.getSize() > vantrellamp::maxIrFileBytes || ! f.loadFileAsData (bytes)
            || vantrellamp::openIrReader (bytes.getData(), bytes.getSize()) == nullptr)
            std::abort();
    }
    return 0;
}
