/*
 * Turns each device's content folder into a zip and writes the zips, then a text list of their
 * names, into the factory folder. The description in rig.json decides what goes into a pack:
 * packBytes collects the file names it mentions and reads each from the same folder. Failures
 * travel up as an empty block or false, with the reason in error, and the first one ends the run.
 */
#include "tools/factory/Packs.h"

#include <nlohmann/json.hpp>

namespace vantrellamp::factory
{
// JUCE counts months from 0, so the second argument means January.
juce::Time packEntryTime() { return juce::Time (2024, 0, 1, 12, 0, 0, 0, true); }

juce::MemoryBlock packBytes (const juce::File& contentFolder, juce::String& error)
{
    const auto rigFile = contentFolder.getChildFile ("rig.json");
    juce::MemoryBlock rigBytes;
    if (! rigFile.loadFileAsData (rigBytes))
    {
        error = "no " + rigFile.getFullPathName();
        return {};
    }

    // With exceptions off, broken JSON parses to a discarded value that is no object, so it ends
    // in the "names no model file" error below.
    const auto rig = nlohmann::json::parse (rigBytes.toString().toStdString(), nullptr, false);
    juce::StringArray members { "rig.json" };
    // Each key is checked before it is read because operator[] on a const json must not be given a
    // missing key. Names keep the order of first mention, and a file named twice is packed once.
    if (rig.is_object() && rig.contains ("chain") && rig["chain"].is_array())
        for (const auto& item : rig["chain"])
            if (item.is_object() && item.contains ("files") && item["files"].is_array())
                for (const auto& f : item["files"])
                    if (f.is_object() && f.contains ("file") && f["file"].is_string())
                        members.addIfNotAlreadyThere (juce::String (f["file"].get<std::string>()));
    if (members.size() < 2)
    {
        error = rigFile.getFullPathName() + " names no model file";
        return {};
    }

    juce::ZipFile::Builder builder;
    for (const auto& name : members)
    {
        const auto member = contentFolder.getChildFile (name);
        juce::MemoryBlock bytes;
        if (! member.existsAsFile() || ! member.loadFileAsData (bytes))
        {
            error = "no " + member.getFullPathName();
            return {};
        }
        // The builder owns the stream and reads it only in writeToStream, after bytes has gone out
        // of scope, so the stream must keep its own copy (true).
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 9, name, packEntryTime());
    }
    juce::MemoryOutputStream out;
    if (! builder.writeToStream (out, nullptr))
    {
        error = "cannot zip " + contentFolder.getFullPathName();
        return {};
    }
    return out.getMemoryBlock();
}

std::string setListText()
{
    std::string text = "# The factory devices of Quillmere Davi, in the order of the channels that play them.\n";
    for (const auto& d : factoryDevices())
        text += packFileName (d) + "\n";
    return text;
}

bool writeFactoryFolder (const juce::File& resources, const juce::File& factory, juce::String& error)
{
    if (! factory.createDirectory() || ! factory.getChildFile ("sets").createDirectory())
    {
        error = "cannot make " + factory.getFullPathName();
        return false;
    }
    for (const auto& d : factoryDevices())
    {
        const auto bytes = packBytes (resources.getChildFile (d.label), error);
        // packBytes has already set error here. Packs written earlier in the loop stay on disk,
        // and the set list is not touched.
        if (bytes.isEmpty())
            return false;
        const auto target = factory.getChildFile (packFileName (d));
        if (! target.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }
    const auto setFile = factory.getChildFile ("sets").getChildFile (juce::String (factorySetName) + ".txt");
    const auto text = setListText();
    if (! setFile.replaceWithData (text.data(), text.size()))
    {
        error = "cannot write " + setFile.getFullPathName();
        return false;
    }
    return true;
}
} // namespace vantrellamp::factory
