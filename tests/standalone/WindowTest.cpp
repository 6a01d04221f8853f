// The main window on a display (these tests run under a virtual one): the Options menu and
// what its items do, state files through file choosers the test drives, the mute bar, the
// window position kept in the settings, the close button; and the application object's quit
// request while the settings dialog is open. The holder's device manager knows only a device
// type without devices, so no sound card is opened.

#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/Messages.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalone/StandaloneApp.h"
#include "standalone/StandaloneFilterWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#if defined(_WIN32)
 #include <fcntl.h>
 #include <io.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
using qdtest::ProbeProcessor;
using qdtest::eventually;
using vantrellamp::StandaloneFilterWindow;
using vantrellamp::StandalonePluginHolder;


template <typename Type>
Type* findChild (juce::Component& root, const std::function<bool (Type&)>& matches = {})
{
    if (auto* self = dynamic_cast<Type*> (&root))
        if (! matches || matches (*self))
            return self;

    for (auto* child : root.getChildren())
        if (auto* found = findChild<Type> (*child, matches))
            return found;

    return nullptr;
}

template <typename Type>
Type* topModal()
{
    auto& modals = *juce::ModalComponentManager::getInstance();
    return modals.getNumModalComponents() > 0 ? dynamic_cast<Type*> (modals.getModalComponent (0)) : nullptr;
}

juce::TextButton* buttonLabelled (juce::Component& root, const juce::String& text)
{
    return findChild<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}

// A holder whose state file choosers are the framework's own dialog boxes, which a test can
// fill in, whatever native dialogs the machine has.
class DrivableHolder : public StandalonePluginHolder
{
public:
    using StandalonePluginHolder::StandalonePluginHolder;

protected:
    std::unique_ptr<juce::FileChooser> createStateFileChooser (const juce::String& title, const juce::File& initialFile, const juce::String& patterns) override
    {
        return std::make_unique<juce::FileChooser> (title, initialFile, patterns, false);
    }
};

// Waits for the file chooser the holder opened, checks its title, puts in the file and
// confirms it.
void chooseFile (const juce::String& expectedTitle, const juce::File& file)
{
    ASSERT_TRUE (eventually ([] { return topModal<juce::FileChooserDialogBox>() != nullptr; })) << "no file chooser opened";
    auto* box = topModal<juce::FileChooserDialogBox>();
    EXPECT_EQ (box->getName(), expectedTitle);

    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());
    box->exitModalState (1);
    ASSERT_TRUE (eventually ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    qdtest::pumpMessages (50); // the chooser's callback runs once the dialog has gone
}

// The gain of the probe state stored under "filterState", or -1 when none decodes.
float storedGain (const juce::PropertySet& settings)
{
    juce::MemoryBlock stored;
    if (! stored.fromBase64Encoding (settings.getValue ("filterState")) || stored.getSize() != 8)
        return -1.0f;
    ProbeProcessor decoder;
    decoder.setStateInformation (stored.getData(), (int) stored.getSize());
    return decoder.gain->get();
}

class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The framework readies the display for a program of its own (threads, the handler of
        // the errors a display without a window manager reports) only when it is one.
        juce::JUCEApplicationBase::createInstance = &vantrellamp::createStandaloneApp;
        ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };
    }

    void TearDown() override
    {
        window.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        qdtest::pumpMessages (20);
        ProbeProcessor::atConstruction = nullptr;
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    void open()
    {
        window = std::make_unique<StandaloneFilterWindow> ("Brackenfold Quillmere Davi",
                                                           juce::Colours::black,
                                                           std::make_unique<DrivableHolder> (&settings, false));
        window->setVisible (true);
    }

    ProbeProcessor& probe() { return *qdtest::probeOf (*window->pluginHolder); }

    const juce::Rectangle<int> userArea() const
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    juce::PropertySet settings;
    std::unique_ptr<StandaloneFilterWindow> window;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("states");
};

TEST_F (Window, TheOptionsMenuListsItsFourItems)
{
    open();
    ASSERT_NE (buttonLabelled (*window, "Options"), nullptr) << "found by its text (full screen hides it)";

    const auto menu = StandaloneFilterWindow::createOptionsMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);

    EXPECT_EQ (items.joinIntoString (" | "),
               "1 Audio/MIDI Settings... | 2 Save current state... | 3 Load a saved state... | 4 Reset to default state");
}

TEST_F (Window, SavingThenLoadingAStateFileRoundTripsAParameter)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("take one.state");
    open();

    *probe().gain = 0.8f;
    window->handleMenuResult (StandaloneFilterWindow::saveStateItem);
    chooseFile ("Save current state", file);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (settings.getValue ("lastStateFile"), file.getFullPathName());

    *probe().gain = 0.1f;
    window->handleMenuResult (StandaloneFilterWindow::loadStateItem);
    chooseFile ("Load a saved state", file);
    EXPECT_FLOAT_EQ (probe().gain->get(), 0.8f);
}

TEST_F (Window, AFileThatCannotBeWrittenReportsErrorWhilstSaving)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto notAFolder = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file, so nothing can be made inside it"));
    open();

    window->handleMenuResult (StandaloneFilterWindow::saveStateItem);
    ASSERT_TRUE (eventually ([] { return topModal<juce::FileChooserDialogBox>() != nullptr; }));
    auto* box = topModal<juce::FileChooserDialogBox>();
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (folder);
    browser->setFileName (notAFolder.getChildFile ("state.bin").getFullPathName());
    box->exitModalState (1);

    ASSERT_TRUE (eventually ([] { return topModal<juce::AlertWindow>() != nullptr; }));
    auto* alert = topModal<juce::AlertWindow>();
    EXPECT_EQ (alert->getName(), "Error whilst saving");
    EXPECT_EQ (alert->getDescription(), "Error whilst saving. Couldn't write to the specified file!");
}

TEST_F (Window, ResetRemovesTheStoredStateAndBuildsANewProcessorAndEditor)
{
    settings.setValue ("filterState", ProbeProcessor::stateWithGain (0.9f).toBase64Encoding());
    open();
    const auto before = probe().serial;
    ASSERT_FLOAT_EQ (probe().gain->get(), 0.9f);

    window->handleMenuResult (StandaloneFilterWindow::resetStateItem);

    EXPECT_FALSE (settings.containsKey ("filterState"));
    EXPECT_GT (probe().serial, before);
    EXPECT_FLOAT_EQ (probe().gain->get(), 0.5f);
    auto* editor = probe().getActiveEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (window->isParentOf (editor)) << "the new editor is the window's content";
    EXPECT_EQ (window->pluginHolder->player.getCurrentProcessor(), &probe()) << "and the new processor plays";
}

TEST_F (Window, TheMuteBarShowsWhileTheInputIsMuted)
{
    open();
    auto* content = window->getContentComponent();
    auto* editor = probe().getActiveEditor();
    ASSERT_NE (editor, nullptr);

    auto* bar = findChild<juce::Label> (*content, [] (juce::Label& l) { return l.getText() == "Audio input is muted to avoid feedback loop"; });
    ASSERT_NE (bar, nullptr);
    EXPECT_TRUE (bar->isShowing());
    EXPECT_NE (buttonLabelled (*content, "Settings..."), nullptr);
    EXPECT_EQ (content->getHeight(), editor->getHeight() + 30);

    window->pluginHolder->getMuteInputValue() = false;
    ASSERT_TRUE (eventually ([&] { return ! bar->isShowing(); }));
    EXPECT_EQ (content->getHeight(), editor->getHeight());
}

TEST_F (Window, TheSettingsDialogHasTheFeedbackLoopRow)
{
    open();

    window->handleMenuResult (StandaloneFilterWindow::audioSettingsItem);
    ASSERT_TRUE (eventually ([] { return topModal<juce::DialogWindow>() != nullptr; }));
    auto* dialog = topModal<juce::DialogWindow>();
    EXPECT_EQ (dialog->getName(), "Audio/MIDI Settings");
    EXPECT_NE (findChild<juce::AudioDeviceSelectorComponent> (*dialog), nullptr);
    EXPECT_NE (findChild<juce::Label> (*dialog, [] (juce::Label& l) { return l.getText() == "Feedback Loop:"; }), nullptr);

    auto* mute = findChild<juce::ToggleButton> (*dialog, [] (juce::ToggleButton& b) { return b.getButtonText() == "Mute audio input"; });
    ASSERT_NE (mute, nullptr);
    EXPECT_TRUE (mute->getToggleState());
    mute->triggerClick();
    ASSERT_TRUE (eventually ([&] { return ! window->pluginHolder->muteInput.load(); }));
}

TEST_F (Window, ThePositionIsStoredAndRestoredInsideTheUserArea)
{
    open();
    const auto size = window->getBounds().withZeroOrigin();
    const auto area = userArea();
    window.reset();
    settings.clear();

    struct Case
    {
        const char* name;
        juce::var x, y;
        juce::Point<int> expected;
    };
    const Case cases[] = {
        { "stored inside", 100, 50, { 100, 50 } },
        { "beyond the right and bottom", 5000, 4000, { area.getRight() - size.getWidth(), area.getBottom() - size.getHeight() } },
        { "beyond the left and top", -3000, -2000, { area.getX(), area.getY() } },
        { "none stored", {}, {}, { area.getCentreX() - size.getWidth() / 2, area.getCentreY() - size.getHeight() / 2 } },
        { "only x stored", 100, {}, { area.getCentreX() - size.getWidth() / 2, area.getCentreY() - size.getHeight() / 2 } },
    };

    for (const auto& c : cases)
    {
        settings.clear();
        if (! c.x.isVoid())
            settings.setValue ("windowX", c.x);
        if (! c.y.isVoid())
            settings.setValue ("windowY", c.y);

        open();
        EXPECT_EQ (window->getPosition(), c.expected) << c.name;

        window->setTopLeftPosition (120, 80);
        window.reset();
        EXPECT_EQ (settings.getIntValue ("windowX"), 120) << c.name;
        EXPECT_EQ (settings.getIntValue ("windowY"), 80) << c.name;
    }
}

TEST_F (Window, TheCloseButtonStoresTheStateAndQuits)
{
    open();
    *probe().gain = 0.3f;

    window->closeButtonPressed();

    EXPECT_NEAR (storedGain (settings), 0.3f, 1e-6f);
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (Window, ACloseRequestWhileADialogIsOpenWaitsForTheDialog)
{
    open();
    window->handleMenuResult (StandaloneFilterWindow::audioSettingsItem);
    ASSERT_TRUE (eventually ([] { return topModal<juce::DialogWindow>() != nullptr; }));

    window->closeButtonPressed();

    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_FALSE (settings.containsKey ("filterState"));
    EXPECT_NE (topModal<juce::DialogWindow>(), nullptr) << "the dialog stays";
}

TEST_F (Window, GoingWithItsSettingsDialogOpenTakesTheDialogAlong)
{
    open();
    window->handleMenuResult (StandaloneFilterWindow::audioSettingsItem);
    ASSERT_TRUE (eventually ([] { return topModal<juce::DialogWindow>() != nullptr; }));

    window.reset();

    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0)
        << "a dialog left behind would show a device manager that is gone";
    qdtest::pumpMessages (50);
}

//==============================================================================
TEST (Application, AQuitRequestClosesTheSettingsDialogFirstAndQuitsOnTheNextAttempt)
{
    ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
    { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };
    const juce::ScopedValueSetter<juce::JUCEApplicationBase::CreateInstanceFunction> factory (
        juce::JUCEApplicationBase::createInstance, &vantrellamp::createStandaloneApp);
    std::unique_ptr<juce::JUCEApplicationBase> app (vantrellamp::createStandaloneApp());

    app->initialise ({});
    StandaloneFilterWindow* window = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<StandaloneFilterWindow*> (juce::Desktop::getInstance().getComponent (i)))
            window = w;
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Brackenfold Quillmere Davi");
    EXPECT_TRUE (window->isVisible());
    auto& probe = *qdtest::probeOf (*window->pluginHolder);

    window->handleMenuResult (StandaloneFilterWindow::audioSettingsItem);
    ASSERT_TRUE (eventually ([] { return topModal<juce::DialogWindow>() != nullptr; }));
    const auto readsBefore = probe.stateReads.load();

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    app->systemRequestedQuit();
    EXPECT_EQ (probe.stateReads.load(), readsBefore + 1) << "the state is stored at the first attempt";
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "not while a dialog was open";

    ASSERT_TRUE (eventually ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    const auto quit = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The session's own save, a few seconds after a change, may read the state in between too.
    EXPECT_GE (probe.stateReads.load(), readsBefore + 2) << "and again at the second";
    EXPECT_GE (quit - asked, 90.0) << "the second attempt comes a tenth of a second after the first";

    app->shutdown();
    EXPECT_EQ (vantrellamp::standaloneHolder(), nullptr);
    juce::PropertiesFile stored (vantrellamp::standaloneSettingsFile(), juce::PropertiesFile::Options());
    for (const auto* key : { "audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY" })
        EXPECT_TRUE (stored.containsKey (key)) << key;

    app.reset();
    ProbeProcessor::atConstruction = nullptr;
}

// What the process writes to its standard error while this lives, kept in a file of the test's
// own temporary folder.
class CapturedStandardError
{
public:
    CapturedStandardError()
    {
        std::fflush (stderr);
       #if defined(_WIN32)
        const int capture = _open (file.getFullPathName().toRawUTF8(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
        saved = _dup (_fileno (stderr));
        _dup2 (capture, _fileno (stderr));
        _close (capture);
       #else
        const int capture = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        saved = ::dup (STDERR_FILENO);
        ::dup2 (capture, STDERR_FILENO);
        ::close (capture);
       #endif
    }

    ~CapturedStandardError()
    {
        std::fflush (stderr);
       #if defined(_WIN32)
        _dup2 (saved, _fileno (stderr));
        _close (saved);
       #else
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
       #endif
        (void) file.deleteFile();
    }

    juce::String text() const
    {
        std::fflush (stderr);
        return file.loadFileAsString();
    }

private:
    const juce::File file { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stderr.txt") };
    int saved = -1;
};

// A dialog that will not close: every time it is dismissed it takes the screen again, as long
// as it is stubborn.
struct StubbornDialog : juce::Component
{
    StubbornDialog() : juce::Component ("Unsaved device test") { setSize (200, 100); }

    void hold()
    {
        enterModalState (false, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<StubbornDialog> (this)] (int) {
                             if (safe == nullptr)
                                 return;
                             ++safe->dismissals;
                             if (safe->stubborn)
                                 safe->hold();
                         }),
                         false);
    }

    int dismissals = 0;
    bool stubborn = true;
};

// A dialog that refuses to close holds a quit request only for a bounded number of attempts:
// then the quit is given up, the dialog is named, and no attempt follows; once it lets itself
// be closed, the next quit request quits. (Counted in attempts and messages, not in time.)
TEST (Application, AQuitHeldByADialogThatWillNotCloseIsGivenUpAndNamesIt)
{
    ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
    { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };
    const juce::ScopedValueSetter<juce::JUCEApplicationBase::CreateInstanceFunction> factory (
        juce::JUCEApplicationBase::createInstance, &vantrellamp::createStandaloneApp);
    std::unique_ptr<juce::JUCEApplicationBase> app (vantrellamp::createStandaloneApp());
    app->initialise ({});

    StubbornDialog dialog;
    dialog.addToDesktop (0);
    dialog.hold();
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    const juce::String givenUp = "Quit given up: \"Unsaved device test\" would not close. Close it, then quit again.";
    {
        const CapturedStandardError errors;
        app->systemRequestedQuit();
        // However late the attempts come on a loaded machine, a bounded number of them ends in
        // the give-up (a minute is only there so that a fault fails rather than hangs).
        const auto latest = juce::Time::getMillisecondCounter() + 60000;
        while (! errors.text().contains (givenUp) && juce::Time::getMillisecondCounter() < latest)
            qdtest::pumpMessages (20);
        ASSERT_TRUE (errors.text().contains (givenUp)) << errors.text();
        EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        EXPECT_GE (dialog.dismissals, 2) << "the dialog was asked to close more than once";

        // No attempt is left pending: the dialog is not dismissed again, and nothing quits. (The
        // last attempt's dismissal reaches the dialog in a message of its own: it has come once
        // the dialog holds the screen again.)
        ASSERT_TRUE (qdtest::eventually ([&] { return dialog.isCurrentlyModal(); }));
        const int dismissed = dialog.dismissals;
        qdtest::pumpMessages (500);
        EXPECT_EQ (dialog.dismissals, dismissed);
        EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        EXPECT_EQ (errors.text().indexOf (givenUp), errors.text().lastIndexOf (givenUp)) << "said once";
    }

    // Closed by the user, and quit again: the program quits.
    dialog.stubborn = false;
    app->systemRequestedQuit();
    EXPECT_TRUE (qdtest::eventually ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    app->shutdown();
    app.reset();
    ProbeProcessor::atConstruction = nullptr;
}
} // namespace
