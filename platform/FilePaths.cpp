#include "platform/FilePaths.h"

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

bool copyFileReplacing (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile())
        return false;
    juce::TemporaryFile temporary (target);
    return source.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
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
