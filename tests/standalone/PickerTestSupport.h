#pragma once

#include "tests/appkit/InputListProbes.h"

#include "standalonekit/Picker.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <set>

namespace qdtest
{
// Settings that count, per key, the writes that changed the stored value.
class CountingSettings : public juce::PropertySet
{
public:
    int writesOf (const juce::String& key) const
    {
        const auto found = writes.find (key);
        return found != writes.end() ? found->second : 0;
    }

protected:
    void propertyChanged() override
    {
        const auto& now = getAllProperties();
        for (const auto& key : now.getAllKeys())
            if (! seen.containsKey (key) || seen[key] != now[key])
                ++writes[key];
        seen = now;
    }

private:
    std::map<juce::String, int> writes;
    juce::StringPairArray seen;
};

// A device setup as the holder stores it, choosing the probe device type with the inputs given
// as the device manager writes them ("1101": inputs 1, 3 and 4, counted from the right).
inline juce::String probeDeviceSetup (const char* inputBits)
{
    return juce::String ("<DEVICESETUP deviceType=\"Probe Devices\" audioOutputDeviceName=\"Probe Device\""
                         " audioInputDeviceName=\"Probe Device\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\""
                         " audioDeviceInChans=\"")
         + inputBits + "\" audioDeviceOutChans=\"11\"/>";
}

inline std::string describe (const vantrellamp::standaloneInputs::Picker::Choice& c)
{
    return "mode " + std::to_string (c.mode) + ", " + std::to_string (c.first) + ", " + std::to_string (c.second);
}

// The device's open inputs as a mask.
inline std::uint64_t activeInputsOf (juce::AudioDeviceManager& manager)
{
    std::uint64_t mask = 0;
    if (auto* device = manager.getCurrentAudioDevice())
    {
        const auto bits = device->getActiveInputChannels();
        for (int i = 0; i < 64; ++i)
            if (bits[i])
                mask |= std::uint64_t { 1 } << i;
    }
    return mask;
}
// The picture of a list of the picker's menu as it should look: the device's name and inputs,
// the chosen and hinted cells, the picker's displayed levels.
inline juce::Image expectedListPicture (const juce::String& device, int inputs, std::set<int> chosen, std::map<int, juce::String> hints)
{
    tollvane::appkit::InputList::Callbacks c;
    c.selected = [chosen] (int i) { return chosen.count (i) > 0; };
    c.hint = [hints] (int i) { return hints.count (i) > 0 ? hints.at (i) : juce::String(); };
    c.level = [] (int i) { return vantrellamp::standaloneInputs::Picker::levels[(size_t) i]; };
    tollvane::appkit::InputList list (device, inputs, tollvane::appkit::InputListStyle {}, c);
    return paintedList (list);
}

inline bool samePicture (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The input list of a menu the picker filled, or null.
inline tollvane::appkit::InputList* inputListOf (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (auto* item = dynamic_cast<vantrellamp::standaloneInputs::Picker::ListItem*> (items.getItem().customComponent.get()))
            return &item->list();
    return nullptr;
}

// The text of the menu item with the id, or "(none)".
inline juce::String itemText (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().itemID == id)
            return items.getItem().text;
    return "(none)";
}
} // namespace qdtest
