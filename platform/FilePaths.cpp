#include "platform/FilePaths.h"

#if defined(_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <cstdio>
#endif

namespace vantrellamp::platform
{
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

juce::String cleanFileName (const juce::String& name)
{
    auto clean = juce::File::createLegalFileName (name.trim()).trim();
    if (clean.isEmpty() || clean.startsWithChar ('.'))
        return {};
    return clean;
}

bool moveFileReplacing (const juce::File& source, const juce::File& target)
{
    // Only a file is ever put in a file's place; what stands there must be a file or nothing.
    if (! source.existsAsFile() || target.isDirectory())
        return false;
#if defined(_WIN32)
    // A scanner or indexer that has just opened the target holds it for a moment: a few
    // tries, as long as the target stays a file (a folder that appears meanwhile is refused
    // by the rename itself on Windows).
    const auto from = nativePath (source), to = nativePath (target);
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (MoveFileExW (from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            return true;
        const auto error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)
            || target.isDirectory())
            return false;
        Sleep (100);
    }
    return false;
#else
    return std::rename (nativePath (source).c_str(), nativePath (target).c_str()) == 0;
#endif
}

bool copyFileReplacing (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile())
        return false;
    juce::TemporaryFile temporary (target);
    return source.copyFileTo (temporary.getFile()) && moveFileReplacing (temporary.getFile(), target);
}

std::filesystem::path nativePath (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}

bool liesWithin (const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    if (inner.empty() || outer.empty())
        return false;
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    {
        // A trailing separator shows up as an empty last element.
        if (o->empty() && std::next (o) == outer.end())
            break;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}
} // namespace vantrellamp::platform
