// The picker's menu side, which the plug-ins carry as well: the input list in the console's
// input menu, its clicks, and the way to the one picker. Nothing here reaches the device side
// but through the picker's deviceSide, so code that never makes a picker links none of it.

#include "standalonekit/Picker.h"

#include <algorithm>
#include <atomic>

namespace vantrellamp::standaloneInputs
{
using tollvane::appkit::InputList;

Picker* Picker::instance = nullptr;
std::array<float, Picker::maxInputs> Picker::levels {};

namespace
{
// Set by the stand-alone program at start; a plug-in never sets it.
std::atomic<void (*)()> pickerMaker { nullptr };

juce::String hintOf (const Picker::Choice& c, int input)
{
    if (c.mode == 2)
    {
        if (c.first == c.second)
            return input == c.first ? "LR" : "";
        return input == c.first ? "L" : (input == c.second ? "R" : "");
    }
    if (c.mode == 1 && (input == c.first || input == c.second))
        return "+";
    return {};
}

std::uint64_t bitOf (int input) noexcept
{
    return std::uint64_t { 1 } << input;
}
} // namespace

void setPickerMaker (void (*maker)()) noexcept
{
    pickerMaker.store (maker);
}

void makePicker()
{
    if (Picker::instance != nullptr)
        return;
    if (auto* maker = pickerMaker.load())
        maker();
}

void Picker::saveChoice (const juce::String& key, const Choice& choice)
{
    if (save)
        save ("inputOf " + key, choiceText (choice));
}

void Picker::clickInput (int input, const juce::ModifierKeys& modifiers)
{
    auto* picker = instance;
    if (picker == nullptr || input < 0 || input >= picker->numInputs)
        return;

    if (picker->deviceSide.ensureInputsEnabled != nullptr)
        picker->deviceSide.ensureInputsEnabled (*picker, bitOf (input));

    const bool shift = modifiers.isShiftDown();
    if (! picker->stereoAmp)
    {
        const auto c = fitChoice (picker->monoChoice, picker->activeMask);
        picker->monoChoice = shift && input != c.first ? Choice { 1, std::min (input, c.first), std::max (input, c.first) }
                                                       : Choice { 0, input, 0 };
        picker->saveChoice (picker->deviceName, picker->monoChoice);
    }
    else
    {
        // A click sets the left amplifier's input and keeps the right one; Shift-click the other way.
        const auto c = fitChoice (picker->stereoChoice, picker->activeMask);
        picker->stereoChoice = shift ? Choice { 2, c.first, input } : Choice { 2, input, c.mode == 0 ? c.first : c.second };
        picker->saveChoice (picker->deviceName + " (STEREO)", picker->stereoChoice);
    }

    if (picker->deviceSide.syncDevice != nullptr)
        picker->deviceSide.syncDevice (*picker);
}

//==============================================================================
Picker::ListItem::ListItem (std::unique_ptr<InputList> list)
    : juce::PopupMenu::CustomComponent (false), inputs (std::move (list))
{
    addAndMakeVisible (*inputs);
}

void Picker::ListItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = inputs->getWidth();
    idealHeight = inputs->getHeight();
}

void Picker::ListItem::resized()
{
    inputs->setTopLeftPosition (0, 0);
}

void Picker::addTo (juce::PopupMenu& menu)
{
    auto* picker = instance;
    if (picker == nullptr)
        return;

    // The list outlives nothing it reads: every callback asks for the picker anew.
    InputList::Callbacks callbacks;
    callbacks.selected = [] (int i)
    {
        const auto* p = instance;
        return p != nullptr && (i == p->applied.first || (p->applied.mode != 0 && i == p->applied.second));
    };
    callbacks.hint = [] (int i)
    {
        const auto* p = instance;
        return p != nullptr ? hintOf (p->applied, i) : juce::String();
    };
    callbacks.level = [] (int i)
    {
        return instance != nullptr && i >= 0 && i < maxInputs ? levels[(std::size_t) i] : 0.0f;
    };
    callbacks.clicked = [] (int i, const juce::ModifierKeys& modifiers) { clickInput (i, modifiers); };

    auto list = std::make_unique<InputList> (picker->deviceName, picker->numInputs, tollvane::appkit::InputListStyle {}, std::move (callbacks));
    menu.addCustomItem (listItemId, std::make_unique<ListItem> (std::move (list)), nullptr, {});
    menu.addItem (hintItemId, picker->stereoAmp ? stereoHint : monoHint, false, false);
}
} // namespace vantrellamp::standaloneInputs
