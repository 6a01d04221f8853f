#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vantrellamp::face
{
// What the face asks of the desktop beyond its own windows. The program uses the framework's
// calls; a test installs a recorder in their place, so nothing leaves the test process.
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    // Opens a web page in the default browser.
    virtual void openPage (const juce::URL& page);

    // The text prompt (tollvane::appkit::textPrompt): the action hears the trimmed text when
    // the user confirms one that is not blank.
    virtual void textPrompt (const juce::String& title, const juce::String& text,
                             std::function<void (const juce::String&)> action);
    // "Not saved" with the file's path.
    virtual void showNotSaved (const juce::File& file);
    // A notice with one "OK" button.
    virtual void showNotice (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);
    // A question with a confirm button and "Cancel"; the answer is true for the confirm button.
    // Opens a file chooser of the system (the framework's own where there is none), held in
    // holder in place of the one before; the result hears the chosen files, none on cancel.
    virtual void chooseFiles (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                              const juce::File& start, const juce::String& patterns, int flags,
                              std::function<void (const juce::Array<juce::File>&)> result);
    // Moves a file to the system's trash (on Linux the desktop trash of the home folder).
    virtual bool moveToTrash (const juce::File& file);
    virtual void confirm (const juce::String& title, const juce::String& message, const juce::String& confirmButton,
                          juce::Component* associated, std::function<void (bool)> answer);
};

// The services in use: the framework's unless a recorder was installed.
DesktopServices& desktopServices();

// Installs other services (null puts the framework's back); the caller keeps them alive while
// installed. Message thread.
void installDesktopServices (DesktopServices* services);
} // namespace vantrellamp::face
