/*
 * Shows asynchronous message windows. textPrompt opens a modal window and returns at once; when it
 * is dismissed, its callback reads the field and lets promptAnswer decide whether the action runs,
 * which keeps that rule testable without a window.
 */
#include "appkit/Dialogs.h"

#include <memory>

namespace tollvane::appkit
{
std::optional<juce::String> promptAnswer (int result, const juce::String& fieldText)
{
    const auto text = fieldText.trim();
    // 1 is the value given to the OK button in textPrompt, so the two must change together.
    if (result != 1 || text.isEmpty())
        return std::nullopt;
    return text;
}

void textPrompt (const juce::String& title, const juce::String& text, std::function<void (const juce::String&)> action)
{
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("v", text, {}, false);
    if (auto* field = window->getTextEditor ("v"))
    {
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2b2f36));
        field->setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
        field->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff808080));
        field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9778ff));
        field->setSelectAllWhenFocused (true);
    }
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    // The last argument hands the window to the modal manager, which deletes it after dismissal.
    // If the window is already gone when the callback runs, the text stays empty and the action is
    // not called.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, action = std::move (action)] (int result) {
        juce::String entered;
        if (auto* w = safe.getComponent())
            if (auto* field = w->getTextEditor ("v"))
                entered = field->getText();
        if (const auto answer = promptAnswer (result, entered); answer && action)
            action (*answer);
    }), true);
}

void showNotSaved (const juce::File& file)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Not saved", file.getFullPathName(), "OK");
}
} // namespace tollvane::appkit
