/*
 * Saves the live parameter state as an XML file, loads such files back and tells whether the sound
 * has moved since. savePreset stamps name and fingerprint on the lineup node before it copies the
 * state, so the file carries both. loadPreset checks, migrates and repairs the file's tree before
 * the workspace takes it, then stamps the node again. soundChanged hashes the state afresh and
 * compares the result with the stamp. Load, save, rename and the existence check all get their
 * path from presetFile, so they agree on which file a name means.
 */
#include "channels/Presets.h"

#include "cabir/TomlUtf8.h"

#include "channels/Channels.h"
#include "channels/LineupKeys.h"
#include "platform/FilePaths.h"
#include "processor/AmpProcessor.h"
#include "processor/StateBlob.h"
#include "processor/StateKeys.h"

namespace vantrellamp::channels
{
namespace
{
using namespace statekeys;

constexpr int maxLineLength = 3000;

// A property as it stood, so that a failed save can put it back exactly.
struct HeldProperty
{
    // An absent property reads as a void value, so its absence has to be noted separately.
    HeldProperty (const juce::ValueTree& node, const juce::Identifier& k)
        : key (k), present (node.hasProperty (k)), value (node.getProperty (k))
    {
    }

    // Needs the node the property was read from. A property that was absent is removed again, not
    // set to void, so the node ends up with the same set of properties as before.
    void putBack (juce::ValueTree& node) const
    {
        if (present)
            node.setProperty (key, value, nullptr);
        else
            node.removeProperty (key, nullptr);
    }

    juce::Identifier key;
    bool present;
    juce::var value;
};

// The tree of a preset file's bytes, read as guardedly as a host's state blob: valid UTF-8, the
// plain XML subset the framework writes (no DOCTYPE, no entities) nesting within the blob's
// bound, checked before the framework's recursive parser sees it.
juce::ValueTree readPresetTree (const juce::File& file)
{
    // The size is checked before the read, so an oversized file is never loaded into memory.
    if (! file.existsAsFile() || file.getSize() > Presets::maxFileBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return {};

    // The block has no closing zero, so the size must go along with the pointer. The limit of
    // 134,217,728 bytes checked above fits an int.
    const auto* start = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();
    if (! cabir::isValidUtf8 ({ start, (size_t) size }))
        return {};

    const auto text = juce::String::fromUTF8 (start, size);
    if (! stateblob::isPlainXmlWithin (text.toRawUTF8(), stateblob::maxDepth))
        return {};

    if (const auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return {};
}
} // namespace

juce::File presetsFolder (const juce::String& productCode)
{
    auto folder = userProductFolder (productCode).getChildFile ("Presets");
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

juce::String oneLineText (const juce::String& text)
{
    // CR LF has to be replaced before the lone CR. The other way round "a", CR LF, "b" would hold
    // two line ends and give an empty part between the slashes instead of "a / b".
    const auto flat = text.trim().replace ("\r\n", "\n").replace ("\r", "\n").replace ("\t", " ");
    auto line = juce::StringArray::fromLines (flat).joinIntoString (" / ").trim();
    // The dots come on top of the limit: a text of 3001 characters ends up 3003 long.
    if (line.length() > maxLineLength)
        line = line.substring (0, maxLineLength) + "...";
    return line;
}

//==============================================================================
Presets::Presets (AmpProcessor& p, Channels& c) noexcept : processor (p), channels (c) {}

std::pair<juce::String, juce::String> Presets::fileSuffix() const
{
    const juce::String code (processor.getProduct().code);
    return { code, "." + code.toLowerCase() };
}

juce::File Presets::presetFile (const juce::String& suffix, const juce::String& name) const
{
    const auto clean = platform::cleanFileName (name);
    if (clean.isEmpty())
        return {};
    return platform::childOf (presetsFolder (processor.getProduct().code), clean + suffix);
}

bool Presets::usableName (const juce::String& name)
{
    return platform::cleanFileName (name).isNotEmpty();
}

bool Presets::presetExists (const juce::String& name) const
{
    const auto file = presetFile (fileSuffix().second, name);
    return file != juce::File() && file.existsAsFile();
}

juce::String Presets::currentPresetName() const
{
    // Without a lineup node the property reads as void, which becomes an empty name.
    return channels.findLineupNode().getProperty (presetKey).toString();
}

void Presets::writeParameter (juce::ValueTree& tree, const juce::String& id, float value)
{
    if (auto child = tree.getChildWithProperty (idKey, id); child.isValid())
        child.setProperty (valueKey, value, nullptr);
}

// Works on a copy, so the live state stays as it is. The hash covers the written XML, so the order
// of children counts too, and altering what goes into the text makes fingerprints already stored
// in projects read as changed.
juce::String Presets::soundOfState() const
{
    auto tree = processor.parameters.copyState();

    // Fixed values take these three out of the comparison: whatever they are set to, the text
    // comes out the same.
    writeParameter (tree, "in_trim", 0.0f);
    writeParameter (tree, "preamp_smooth", 1.0f);
    writeParameter (tree, "preamp_device", 0.0f);

    const auto& lineup = channels.getLineup();
    if (lineup.channelParam != nullptr)
        if (const auto channel = tree.getChildWithProperty (idKey, lineup.channelParam); channel.isValid())
            tree.removeChild (channel, nullptr);
    // This node holds the preset name and the stored fingerprint. Hashed along, the fingerprint
    // would change by being stored.
    if (const auto node = tree.getChildWithName (channels.findLineupNode().getType()); node.isValid())
        tree.removeChild (node, nullptr);

    tree.appendChild (channels.lineupSnapshot(), nullptr);

    const auto text = tree.toXmlString (juce::XmlElement::TextFormat().singleLine());
    return juce::String::toHexString (text.hashCode64());
}

bool Presets::soundChanged() const
{
    const auto node = channels.findLineupNode();
    if (node.getProperty (presetKey).toString().isEmpty())
        return false;
    return soundOfState() != node.getProperty (presetSoundKey).toString();
}

void Presets::setCurrentPresetName (const juce::String& name)
{
    auto node = channels.findLineupNode();
    if (! node.isValid())
        return;

    const Workspace::Change change (processor.workspace);
    if (node.getProperty (presetKey).toString() != name)
        node.setProperty (presetKey, name, nullptr);

    // An empty name stores an empty fingerprint, and soundChanged answers false for it before it
    // computes any hash.
    const auto sound = name.isNotEmpty() ? soundOfState() : juce::String();
    if (node.getProperty (presetSoundKey).toString() != sound)
        node.setProperty (presetSoundKey, sound, nullptr);
}

bool Presets::loadPreset (const juce::String& name)
{
    if (! usableName (name))
        return false;

    auto tree = readPresetTree (presetFile (fileSuffix().second, name));
    if (! tree.isValid() || ! tree.hasType (processor.parameters.state.getType()))
        return false;

    // A preset of the other chain kind, or one that names none, is not this product's sound.
    if ((tree.getProperty (chainKey).toString() == "davi") != processor.getProduct().isBassChain())
        return false;

    // The two stamps have served the check above and are kept out of the live state; savePreset
    // puts stamps on its own copy again.
    tree.removeProperty (productKey, nullptr);
    tree.removeProperty (chainKey, nullptr);

    // The checks that can refuse the file all stand above this point. From here on the load goes
    // through, and the steps work on the file's tree before the workspace takes it.
    processor.extractEmbeddedIrs (tree);
    processor.migrateTrimOffsets (tree);
    processor.repairParameterValues (tree);
    processor.migrateCabOpening (tree);
    processor.pickFallbackUserIr (tree);

    // The input trim suits the instrument and the smoothing the computer, not the sound.
    if (auto* trim = processor.parameters.getParameter ("in_trim"))
        writeParameter (tree, "in_trim", trim->convertFrom0to1 (trim->getValue()));
    if (auto* smooth = processor.parameters.getParameter ("preamp_smooth"))
        writeParameter (tree, "preamp_smooth", smooth->getValue());

    auto& workspace = processor.workspace;
    workspace.loadIntoSnap (workspace.activeSnap(), tree, "Load " + name);
    // Has to follow the load, as it stamps the node of the new state. The name comes from the
    // caller because a renamed file still holds its old name inside, and the fingerprint is taken
    // afresh because the repairs and the kept trim can make the state differ from the file.
    setCurrentPresetName (name);

    // The freshly loaded state counts as saved; while the workspace is busy the mark stays where
    // it was.
    if (! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();
    return true;
}

bool Presets::renameCurrent (const juce::String& newName)
{
    const auto old = currentPresetName();
    if (! usableName (newName) || newName == old)
        return false;
    // A new name that cleans to an existing file, even the preset's own, is refused.
    if (old.isEmpty() || ! presetExists (old) || presetExists (newName))
        return false;

    // The file moves first, so a failed move leaves the current name pointing at a file that is
    // still there. The fingerprint needs no update, since the name is not part of it.
    const auto suffix = fileSuffix().second;
    if (! presetFile (suffix, old).moveFileTo (presetFile (suffix, newName)))
        return false;

    const Workspace::Change change (processor.workspace);
    channels.findLineupNode().setProperty (presetKey, newName, nullptr);
    return true;
}

bool savePreset (Presets& presets, const juce::String& name)
{
    if (! Presets::usableName (name))
        return false;

    auto& processor = presets.processor;
    auto& workspace = processor.workspace;
    auto node = presets.channels.findLineupNode();

    {
        const Workspace::Change change (workspace);

        // The file carries its own name and fingerprint; a failed write puts the old ones back.
        const HeldProperty previousName (node, presetKey);
        // Both old values must be held before setCurrentPresetName overwrites them.
        const HeldProperty previousSound (node, presetSoundKey);
        if (node.isValid())
            presets.setCurrentPresetName (name);

        // Models and device references are synced before the copy is taken, so that the file gets
        // their current state. The embedded responses and the product stamp go into the copy
        // alone.
        processor.syncModelsFromParameters();
        processor.syncDeviceRefs();
        auto tree = processor.parameters.copyState();
        processor.embedCabIrs (tree);
        processor.stampProduct (tree);

        const auto xml = tree.createXml();
        if (xml == nullptr || ! xml->writeTo (presets.presetFile (presets.fileSuffix().second, name)))
        {
            if (node.isValid())
            {
                previousName.putBack (node);
                previousSound.putBack (node);
            }
            return false;
        }
    }

    // The inner block has ended by now, and its Change with it, so the count is read after this
    // save's own edits are closed.
    if (! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();
    return true;
}
} // namespace vantrellamp::channels
