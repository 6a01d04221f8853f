/*
 * Sorts device lists for display and works out where a device's knobs and switches start.
 * dedupeDevices, keepSlotType and buildDeviceMenu rewrite the list they are given in place.
 * buildDeviceMenu splits it into factory devices, user devices and devices with folders; the first
 * two go through appendGroups, which gathers families, and the last through a temporary tree that
 * appendTree flattens. defaultControlPositions takes its values from the first chain item of kind
 * 0.
 */
#include "captures/DeviceLibrary.h"

#include "captures/PositionNumber.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Turning the scanned devices into the list the menus show: types from their texts,
// duplicates removed, groups and folders in order, and the default knob positions.
namespace vantrellamp::device
{
namespace
{
// Digits compare by value and case is ignored, so "Amp 2" comes before "amp 10".
int compareNatural (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}

// Byte-wise order of the UTF-8 texts.
bool bytesBefore (const juce::String& a, const juce::String& b)
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
}

juce::StringArray wordsOf (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " \t\r\n", "");
    words.removeEmptyStrings();
    return words;
}

// The label words that the whole group shares from the start: "Plexi 50 Clean" and "Plexi 50 Lead"
// give "Plexi 50". A group of one gives all words of its label. The group must not be empty, as
// front() is read at once.
juce::String groupKey (const std::vector<Device>& group)
{
    auto common = wordsOf (group.front().label());
    for (const auto& device : group)
    {
        const auto words = wordsOf (device.label());
        int n = 0;
        while (n < common.size() && n < words.size() && common[n] == words[n])
            ++n;
        common.removeRange (n, common.size() - n);
    }
    if (! common.isEmpty())
        return common.joinIntoString (" ");
    // No shared first word: the family id names the group, or the label when there is no id.
    return group.front().familyId.isNotEmpty() ? group.front().familyId : group.front().label();
}

// One origin's top-level devices as sorted groups, appended to out.
void appendGroups (const std::vector<Device>& devices, DeviceList& out)
{
    std::vector<std::vector<Device>> groups;
    for (const auto& device : devices)
    {
        auto found = groups.end();
        if (device.familyId.isNotEmpty())
            found = std::find_if (groups.begin(), groups.end(),
                                  [&device] (const std::vector<Device>& g) { return g.front().familyId == device.familyId; });
        if (found == groups.end())
            groups.push_back ({ device });
        else
            found->push_back (device);
    }

    std::vector<std::pair<juce::String, std::vector<Device>>> keyed;
    for (auto& group : groups)
    {
        std::stable_sort (group.begin(), group.end(), [] (const Device& a, const Device& b) {
            if (a.toneType != b.toneType)
                return a.toneType < b.toneType;
            return compareNatural (a.name, b.name) < 0;
        });
        // std::move is only a cast here, so groupKey reads the full group whichever argument is
        // evaluated first; the move happens inside emplace_back.
        keyed.emplace_back (groupKey (group), std::move (group));
    }

    std::stable_sort (keyed.begin(), keyed.end(),
                      [] (const auto& a, const auto& b) { return compareNatural (a.first, b.first) < 0; });
    for (const auto& [key, group] : keyed)
        for (const auto& device : group)
            out.add (device);
}

struct FolderNode
{
    juce::String name;
    std::vector<Device> devices;
    std::vector<FolderNode> children;
};

// Depth first: a folder's own devices, then its subfolders by name.
void appendTree (FolderNode& node, DeviceList& out)
{
    std::stable_sort (node.devices.begin(), node.devices.end(),
                      [] (const Device& a, const Device& b) { return compareNatural (a.label(), b.label()) < 0; });
    for (const auto& device : node.devices)
        out.add (device);

    std::stable_sort (node.children.begin(), node.children.end(),
                      [] (const FolderNode& a, const FolderNode& b) { return compareNatural (a.name, b.name) < 0; });
    for (auto& child : node.children)
        appendTree (child, out);
}
} // namespace

// An empty text gives 2, the type keepSlotType lets through whatever the filter; an unlisted text
// gives 3.
int slotTypeOf (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return 2;
    if (t == "pedal")
        return 0;
    if (t == "preamp" || t == "amp")
        return 1;
    return 3;
}

// Trimmed and lower-cased first, so " High-Gain " gives 3; an empty or unlisted text gives 0.
int toneTypeOf (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "edge")
        return 1;
    if (t == "crunch")
        return 2;
    if (t == "hi-gain" || t == "high-gain")
        return 3;
    if (t == "modern")
        return 4;
    return 0;
}

// A winner takes the place of the one it beats, so the order of first appearance stays.
void dedupeDevices (DeviceList& list)
{
    DeviceList result;
    for (const auto& device : list)
    {
        if (device.isModelFile || device.rigId.isEmpty())
        {
            result.add (device);
            continue;
        }

        int same = -1;
        for (int i = 0; i < result.size(); ++i)
            if (! result.getReference (i).isModelFile && result.getReference (i).rigId == device.rigId)
            {
                same = i;
                break;
            }
        if (same < 0)
        {
            result.add (device);
            continue;
        }

        // Factory beats user, then the greater version wins, then the name first in byte order: a
        // factory version 1 stays over a user version 2. Full ties keep the earlier.
        const auto& kept = result.getReference (same);
        bool replaces = false;
        if (kept.isFactory != device.isFactory)
            replaces = device.isFactory;
        else if (kept.version != device.version)
            replaces = device.version > kept.version;
        else
            replaces = bytesBefore (device.name, kept.name);

        if (replaces)
            result.set (same, device);
    }
    list = std::move (result);
}

void keepSlotType (DeviceList& list, int slotFilter)
{
    list.removeIf ([slotFilter] (const Device& d) { return d.slotType != slotFilter && d.slotType != 2; });
}

void buildDeviceMenu (DeviceList& list)
{
    std::vector<Device> factory, user;
    FolderNode root;

    for (const auto& device : list)
    {
        if (device.folders.isEmpty())
        {
            (device.isFactory ? factory : user).push_back (device);
            continue;
        }

        auto* node = &root;
        for (const auto& name : device.folders)
        {
            auto found = std::find_if (node->children.begin(), node->children.end(),
                                       [&name] (const FolderNode& n) { return n.name == name; });
            if (found == node->children.end())
            {
                node->children.push_back ({ name, {}, {} });
                found = std::prev (node->children.end());
            }
            // Later steps add only to this node's own children, so the pointer holds until the end
            // of the path; the next device starts from root again.
            node = &*found;
        }
        node->devices.push_back (device);
    }

    DeviceList result;
    appendGroups (factory, result);
    appendGroups (user, result);
    appendTree (root, result);
    list = std::move (result);
}

ControlDefaults defaultControlPositions (const Device& device)
{
    ControlDefaults result;

    const auto item = std::find_if (device.rig.chain.begin(), device.rig.chain.end(),
                                    [] (const ChainItem& i) { return i.kind == 0; });
    if (item == device.rig.chain.end())
        return result;

    for (std::size_t i = 0; i < std::min<std::size_t> (6, item->tones.size()); ++i)
    {
        const auto& tone = item->tones[i];
        const auto& reference = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;

        // Without a sweep the knob stands at the matching position's share of the way: index 2 of
        // 5 gives 2 / 4 = 0.5. A single position gives 0, which also avoids dividing by zero.
        if (tone.sweep <= 0)
        {
            const auto n = tone.positions.size();
            for (std::size_t j = 0; j < n; ++j)
                if (tone.positions[j].value == reference)
                    result.tone[i] = n < 2 ? 0.0f : (float) j / (float) (n - 1);
        }
        else if (const int step = positionNumberOf (reference); step >= 0)
        {
            // Step 3 of a sweep of 10 gives 0.3; a step beyond the sweep stops at 1. A text that
            // is no number gave -1 and does not get here.
            result.tone[i] = std::clamp ((float) step / (float) tone.sweep, 0.0f, 1.0f);
        }
    }

    // k counts switches, not controls: gain controls and those with fewer than two values use up
    // no slot, so a channel, a gain and a boost fill slots 0 and 1.
    std::size_t k = 0;
    for (const auto& control : item->models.controls)
    {
        if (k >= result.switchIndex.size())
            break;
        if (control.role == 1 || control.values.size() < 2)
            continue;

        const auto chosen = pickDefaultValue (control);
        for (std::size_t v = 0; v < control.values.size(); ++v)
            if (control.values[v] == chosen)
                result.switchIndex[k] = (int) v;
        ++k;
    }
    return result;
}
} // namespace vantrellamp::device
