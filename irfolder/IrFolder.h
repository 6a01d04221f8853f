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

// The largest IR file the folder, the cabinet and the IR store take (so whatever plays also
// travels in a project): five seconds of two channels of 32-bit samples at the highest rate
// the cabinet plays, 768 kHz, and 8 MiB beside them for the header and metadata, 39,108,608
// bytes. The same as CabIrBlock::maxFileBytes.
inline constexpr juce::int64 maxIrFileBytes = (juce::int64) 5 * 768000 * 2 * 4 + 8 * 1024 * 1024;

// Where an import stops, whatever the archive or folder holds: an archive of a few kilobytes
// may inflate to any size, and a dropped folder may hold a whole disk.
inline constexpr int maxImportedFiles = 4096;
inline constexpr juce::int64 maxImportedBytes = (juce::int64) 2 * 1024 * 1024 * 1024;

// The IR files among files that are at most maxIrFileBytes, sorted in natural order ignoring
// case: by the parent folder's path relative to base ("." for base itself), then by name;
// by name alone when base is empty.
juce::Array<juce::File> acceptedIrFiles (const juce::Array<juce::File>& files, const juce::File& base);

// folder's child name when it does not exist, else the first free of "stem 2.rest",
// "stem 3.rest", ... (the name split at its first ".": take.one.wav gives take 2.one.wav).
juce::File uniqueFileName (const juce::File& folder, const juce::String& name);

// Copies the IR files below from into to, keeping the sub-folders; hidden entries skipped,
// links followed only while they lead to a place inside from, a folder seen already (by its
// real path) not entered again, no deeper than the scan goes, and no more files or bytes than
// an archive import takes. No source whose real path is keptOut or lies inside it, at any
// depth, is copied (keptOut is to itself when not given; the user IR folder when to lies in
// it). A file over maxIrFileBytes is not copied and its name goes to tooLarge when given. The
// number of files copied.
int copyAudioFilesFrom (const juce::File& from, const juce::File& to, juce::StringArray* tooLarge = nullptr,
                        const juce::File& keptOut = {});

// Unpacks the WAV and AIFF entries of an archive into a new folder of folder: named by the
// folder all entries share (without that extra level), else by the archive's name. No path
// of the archive is used as a path: every part is cleaned, and an entry with an empty part or
// one starting with "." (hidden, "." or "..") is skipped. An entry over maxIrFileBytes (by
// its header or as it inflates) is not written and its name goes to tooLarge when given.
// The number of files written.
int importIrZip (const juce::File& zip, const juce::File& folder, juce::StringArray* tooLarge = nullptr);

// The name shown for an IR file: its name without extension with a leading run of digits
// and the "-", "_", ".", " " after it taken off (01-warm room gives warm room), unless the
// name is only digits.
juce::String irDisplayName (const juce::File& file);

// irDisplayName with "-" and "_" as spaces, trimmed.
juce::String irDisplayText (const juce::File& file);
} // namespace vantrellamp
