#pragma once

// Imports into the user's IR folder: files, dropped folders and zip archives, each file taken
// only when the cabinet plays its bytes, written whole through a hidden temporary file and
// renamed into place, so that a stop or a failure never leaves part of a file. An import can
// run on a worker of its own, telling how far it is and stopping when asked.

#include "irfolder/IrFolder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace vantrellamp
{
// How far an import is; written by the import, read from any thread.
struct IrImportProgress
{
    std::atomic<int> written { 0 };         // files in place
    std::atomic<int> met { 0 };             // IR files met: written, refused or too large
    std::atomic<juce::int64> bytes { 0 };   // bytes of the files in place
    std::atomic<bool> cancelled { false };  // set to stop the import at the next file or block
    // Called by the import before it reads each IR file, with the file it would write; set
    // before the import starts.
    std::function<void (const juce::File&)> beforeFile;
};

// What an import did.
struct IrImportReport
{
    int written = 0;
    juce::StringArray tooLarge; // names of IR files over maxIrFileBytes, in the order met
    juce::StringArray refused;  // names of IR files whose bytes the cabinet does not play
    bool cancelled = false;     // stopped before the end; every file written is whole
};

// Copies the IR files below from into to as copyAudioFilesFrom does, reporting into report.
void importIrFolder (const juce::File& from, const juce::File& to, const juce::File& keptOut, IrImportReport& report,
                     IrImportProgress* progress = nullptr);

// Unpacks an archive into a new folder of folder as importIrZip does, reporting into report.
void importIrArchive (const juce::File& zip, const juce::File& folder, IrImportReport& report,
                      IrImportProgress* progress = nullptr);

// What the user picked or dropped, into the IR folder, in the given order: an IR file under a
// free name, a folder into a new folder of its name, a zip archive unpacked. Anything already
// inside folder, or a folder holding it, is left alone.
IrImportReport importIntoIrFolder (const juce::Array<juce::File>& files, const juce::File& folder,
                                   IrImportProgress* progress = nullptr);

// importIntoIrFolder on a thread of its own; done gets the report on the message thread (not
// when the job is destroyed first) and must not destroy the job. Destroying the job stops the
// import and waits for it.
class IrImportJob final : private juce::Thread, private juce::AsyncUpdater
{
public:
    IrImportJob (juce::Array<juce::File> files, juce::File folder, std::function<void (IrImportReport)> done,
                 std::function<void (const juce::File&)> beforeFile = {});
    ~IrImportJob() override;

    void cancel() noexcept { progress.cancelled = true; }
    // The import has ended (its report is on its way to the message thread).
    bool finished() const noexcept { return ended.load(); }
    // done has been called (message thread).
    bool delivered() const noexcept { return handedOver; }
    const IrImportProgress& status() const noexcept { return progress; }

private:
    void run() override;
    void handleAsyncUpdate() override;

    const juce::Array<juce::File> files;
    const juce::File folder;
    std::function<void (IrImportReport)> done;
    IrImportProgress progress;
    IrImportReport report;
    std::atomic<bool> ended { false };
    bool handedOver = false;
};
} // namespace vantrellamp
