#include "appkit/SettingsGuard.h"

#include "appkit/StrictXml.h"

#include "cabir/TomlUtf8.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tollvane::appkit
{
namespace
{
// Deeper than the framework's properties files ever nest (the stand-alone's device setup sits
// three levels down), far below what its recursive reader could not take.
constexpr int maxSettingsDepth = 32;
// The files this product writes hold a few (a quote, a line end in a value); the framework's
// reader takes time growing with their square.
constexpr int maxSettingsReferences = 4096;

struct Notices
{
    std::mutex mutex;
    juce::StringArray pending;
};

Notices& notices()
{
    static Notices instance;
    return instance;
}

juce::String mebibytes (std::size_t bytes)
{
    return juce::String ((juce::int64) (bytes / (1024 * 1024))) + " MiB";
}

// The framework parses a stored value again when it saves, whenever the text looks like XML.
bool isXmlLike (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}
} // namespace

juce::String propertiesTextFault (std::string_view bytes, std::size_t maxBytes)
{
    if (bytes.empty())
        return {};
    if (bytes.size() > maxBytes)
        return "it is larger than " + mebibytes (maxBytes);
    if (! cabir::isValidUtf8 (bytes))
        return "it is not UTF-8 text";
    if (bytes.find ('\0') != std::string_view::npos)
        return "it holds a zero byte";

    XmlRules rules;
    rules.maxLevels = maxSettingsDepth;
    rules.maxReferences = maxSettingsReferences;
    if (! isPlainXmlBytes (bytes, maxBytes, rules))
        return "it is not the plain XML of a settings file";

    // Checked, so the framework's reader is safe on it now.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return "it is not a settings file";

    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto text = value->getStringAttribute ("val");
        if (isXmlLike (text) && ! isPlainXmlWithin (text.toRawUTF8(), maxSettingsDepth))
            return "a stored value is XML it cannot read safely";
    }
    return {};
}

juce::String propertiesFileFault (const juce::File& file, std::size_t maxBytes)
{
    if (! file.existsAsFile())
        return {};
    if ((juce::uint64) file.getSize() > (juce::uint64) maxBytes)
        return "it is larger than " + mebibytes (maxBytes);

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return "it cannot be read";
    return propertiesTextFault ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, maxBytes);
}

namespace
{
// The set-aside copies of a file, oldest first: the stamps sort as text once ".bad" is taken
// off (a name with a number added extends the one without).
juce::Array<juce::File> setAsideCopies (const juce::File& file)
{
    auto copies = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*.bad");
    std::sort (copies.begin(), copies.end(), [] (const juce::File& a, const juce::File& b) {
        const auto x = a.getFileNameWithoutExtension(), y = b.getFileNameWithoutExtension();
        return x.length() != y.length() && (x.startsWith (y) || y.startsWith (x)) ? x.length() < y.length() : x < y;
    });
    return copies;
}
} // namespace

juce::File setAsideSettingsFile (const juce::File& file, const juce::String& why)
{
    const auto name = file.getFileName();
    const auto stem = name + "." + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

    // A new name that sorts after every copy of the same second, even after older ones went.
    int number = 1;
    for (const auto& copy : setAsideCopies (file))
    {
        const auto copyStem = copy.getFileNameWithoutExtension();
        if (copyStem == stem)
            number = juce::jmax (number, 2);
        else if (copyStem.startsWith (stem + "-"))
            number = juce::jmax (number, copyStem.fromLastOccurrenceOf ("-", false, false).getIntValue() + 1);
    }
    const auto aside = file.getSiblingFile (number == 1 ? stem + ".bad" : stem + "-" + juce::String (number) + ".bad");

    if (aside.exists() || ! file.moveFileTo (aside))
    {
        juce::Logger::writeToLog ("Settings file " + file.getFullPathName() + " is refused (" + why
                                  + ") and could not be moved aside; it is not read");
        return {};
    }

    const auto copies = setAsideCopies (file);
    for (int i = 0; i < copies.size() - keptSetAsideFiles; ++i)
        (void) copies.getReference (i).deleteFile();

    const auto notice = "The settings file \"" + name + "\" could not be read (" + why
                      + "), so the defaults are in use. It was kept as \"" + aside.getFileName() + "\".";
    juce::Logger::writeToLog (notice + " (" + aside.getFullPathName() + ")");

    auto& list = notices();
    const std::lock_guard<std::mutex> guard (list.mutex);
    list.pending.add (notice);
    return aside;
}

juce::File checkedPropertiesFile (const juce::File& file, std::size_t maxBytes)
{
    const auto fault = propertiesFileFault (file, maxBytes);
    if (fault.isEmpty())
        return file;
    return setAsideSettingsFile (file, fault) != juce::File() ? file : juce::File();
}

void reloadChecked (juce::PropertiesFile& properties, std::size_t maxBytes)
{
    const auto& file = properties.getFile();
    const auto fault = propertiesFileFault (file, maxBytes);
    if (fault.isNotEmpty() && setAsideSettingsFile (file, fault) == juce::File())
        return;
    properties.reload();
}

juce::StringArray takeSettingsNotices()
{
    auto& list = notices();
    const std::lock_guard<std::mutex> guard (list.mutex);
    auto taken = list.pending;
    list.pending.clear();
    return taken;
}
} // namespace tollvane::appkit
