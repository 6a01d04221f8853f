#pragma once

#include "standalone/StandalonePluginHolder.h"

#include <memory>

namespace vantrellamp
{
// The stand-alone program's main window: the processor's editor under a title bar with an
// "Options" button (device settings, state files, reset), minimise and close. It owns the holder.
class StandaloneFilterWindow : public juce::DocumentWindow,
                               private juce::Button::Listener
{
public:
    // The ids of the Options menu's items.
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetStateItem = 4
    };

    // Restores the window position stored in the holder's settings, inside the user area of the
    // display that holds it; centred on the main display when none is stored.
    StandaloneFilterWindow (const juce::String& title,
                            juce::Colour backgroundColour,
                            std::unique_ptr<StandalonePluginHolder> holder);
    ~StandaloneFilterWindow() override;

    juce::AudioProcessor* getAudioProcessor() const noexcept { return pluginHolder->processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() const noexcept { return pluginHolder->deviceManager; }

    // Deletes and re-creates the processor without its stored state, and a new editor with it.
    void resetToDefaultState();

    // Stores the processor's state, then quits the program; does nothing while one of the
    // program's dialogs is open.
    void closeButtonPressed() override;

    // The Options menu, and what picking one of its items does.
    static juce::PopupMenu createOptionsMenu();
    void handleMenuResult (int result);
    static void menuCallback (int result, StandaloneFilterWindow* window);

    void resized() override;

    virtual StandalonePluginHolder* getPluginHolder() { return pluginHolder.get(); }

    std::unique_ptr<StandalonePluginHolder> pluginHolder;

private:
    class MainContentComponent;
    struct DecoratorConstrainer;

    void updateContent();
    void buttonClicked (juce::Button*) override;

    juce::TextButton optionsButton;
    std::unique_ptr<DecoratorConstrainer> decoratorConstrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterWindow)
};
} // namespace vantrellamp
