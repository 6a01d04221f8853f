/*
 * Puts the app's desktop actions, such as web pages, message boxes, file choosers and the trash,
 * behind one replaceable object. Callers get it from desktopServices(), which returns the
 * installed object or else a built-in one that passes each call to JUCE or the appkit dialogs. The
 * confirm box and the file chooser return at once and answer later through a callback.
 */
#include "console/DesktopServices.h"

#include "appkit/Dialogs.h"

namespace vantrellamp::face
{
namespace
{
// Returns the pointer by reference, so the same function serves for reading and for installing.
DesktopServices*& installed()
{
    static DesktopServices* services = nullptr;
    return services;
}
} // namespace

void DesktopServices::openPage (const juce::URL& page)
{
    page.launchInDefaultBrowser();
}

void DesktopServices::textPrompt (const juce::String& title, const juce::String& text,
                                  std::function<void (const juce::String&)> action)
{
    tollvane::appkit::textPrompt (title, text, std::move (action));
}

void DesktopServices::showNotSaved (const juce::File& file)
{
    tollvane::appkit::showNotSaved (file);
}

void DesktopServices::showNotice (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK");
}

void DesktopServices::confirm (const juce::String& title, const juce::String& message, const juce::String& confirmButton,
                               juce::Component* associated, std::function<void (bool)> answer)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, confirmButton, "Cancel",
                                        associated, juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result) {
                                            // JUCE reports 1 for the confirm button and 0 for
                                            // cancel.
                                            if (answer)
                                                answer (result == 1);
                                        }));
}

void DesktopServices::chooseFiles (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                                   const juce::File& start, const juce::String& patterns, int flags,
                                   std::function<void (const juce::Array<juce::File>&)> result)
{
    // The caller's holder keeps the chooser alive while it is open; a second call with the same
    // holder destroys the earlier chooser.
    holder = std::make_unique<juce::FileChooser> (title, start, patterns, true);
    holder->launchAsync (flags, [result = std::move (result)] (const juce::FileChooser& chooser) {
        if (result)
            result (chooser.getResults());
    });
}

bool DesktopServices::moveToTrash (const juce::File& file)
{
    return file.moveToTrash();
}

DesktopServices& desktopServices()
{
    static DesktopServices framework;
    auto* services = installed();
    return services != nullptr ? *services : framework;
}

// Ownership stays with the caller, so the object must outlive its use here; nullptr brings back
// the built-in one.
void installDesktopServices (DesktopServices* services)
{
    installed() = services;
}
} // namespace vantrellamp::face
