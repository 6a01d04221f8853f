#include "underwater/GpuLog.h"

#include "channels/Presets.h"
#include "catalogue/Product.h"
#include "platform/FilePaths.h"

#include <mutex>
#include <vector>

namespace vantrellamp::underwater
{
namespace
{
constexpr int bufferBytes = 16384;

// Text from the driver or a windscreen: as UTF-8 when it is well-formed, else its ASCII with "?"
// for every other byte.
juce::String textOf (const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size());
    std::string ascii (bytes);
    for (auto& c : ascii)
        if ((unsigned char) c >= 0x80 || c == 0)
            c = '?';
    return juce::String (ascii.c_str());
}

std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

// What to keep of a log of `size` bytes: its end from the first line start at or after
// size - gpuLogKept, or nothing when the end holds no line break. Reads only that end (and the
// byte before it). False when the log cannot be read.
bool keptTail (const juce::File& file, juce::int64 size, juce::MemoryBlock& kept)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const juce::int64 from = size - gpuLogKept;
    const juce::int64 readFrom = std::max<juce::int64> (from - 1, 0);
    if (! in.setPosition (readFrom))
        return false;
    std::vector<char> tail ((size_t) (size - readFrom));
    if (in.read (tail.data(), (int) tail.size()) != (int) tail.size())
        return false;
    // Position p of the file is tail[p - readFrom]; the kept part starts where the byte before is '\n'.
    for (juce::int64 p = std::max<juce::int64> (from, 1); p < size; ++p)
        if (tail[(size_t) (p - 1 - readFrom)] == '\n')
        {
            kept.replaceAll (tail.data() + (p - readFrom), (size_t) (size - p));
            return true;
        }
    kept.reset();
    return true;
}

// Cuts the log to its kept end through a temporary file beside it; the old log stays when any
// step fails.
void trim (const juce::File& file, juce::int64 size)
{
    juce::MemoryBlock kept;
    if (! keptTail (file, size, kept))
        return;
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile(), bufferBytes);
        if (! out.openedOk() || ! out.write (kept.getData(), kept.getSize()))
            return;
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    (void) platform::moveFileReplacing (temporary.getFile(), file);
}
} // namespace

void appendLog (const juce::File& file, const juce::String& entry)
{
    try
    {
        const std::lock_guard<std::mutex> guard (logLock());
        const auto text = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "  "
                          + channels::oneLineText (entry) + "\n";
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory())
            return;
        const auto bytes = (juce::int64) text.getNumBytesAsUTF8();
        const auto size = file.getSize();
        if (size + bytes > gpuLogLimit && size > gpuLogKept)
            trim (file, size);
        juce::FileOutputStream out (file, bufferBytes);
        if (out.openedOk())
            out.write (text.toRawUTF8(), (size_t) bytes); // UTF-8, no byte-order mark, "\n" everywhere
    }
    catch (...)
    {
        // A lock or a string that fails drops the line.
    }
}

void logGpu (const juce::String& name, const std::string& glDescription, const std::string& message)
{
    const auto code = catalogueCodeOfName (name);
    if (code.isEmpty())
        return;
    const auto context = glDescription.empty() ? juce::String ("no context")
                                               : channels::oneLineText (textOf (glDescription));
    const auto entry = channels::oneLineText (name) + "  |  GL: " + context + "  |  "
                       + channels::oneLineText (textOf (message));
    appendLog (userProductFolder (code).getChildFile ("gpu.log"), entry);
}

void gpuLogCallback (const std::string& name, const std::string& glDescription, const std::string& message)
{
    try
    {
        logGpu (textOf (name), glDescription, message);
    }
    catch (...)
    {
        // The GL thread that reports goes on; the line is lost.
    }
}
} // namespace vantrellamp::underwater
