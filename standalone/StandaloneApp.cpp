#include "standalone/StandaloneApp.h"
#include "standalonekit/MidiSheetMaker.h"

#include "appkit/BrandChrome.h"
#include "appkit/SettingsGuard.h"
#include "standalonekit/Picker.h"
#include "standalone/StandaloneFilterWindow.h"

#include <cstdio>
#include <functional>
#include <string_view>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace vantrellamp
{
namespace
{
constexpr const char* productCode = "QuillmereDavi";
constexpr const char* programName = "Quillmere Davi";

juce::String withTypographicApostrophe (std::string_view text)
{
    return juce::String::fromUTF8 (tollvane::appkit::withTypographicApostrophe (text).c_str());
}

// The session is saved a few seconds after each change of the processor's state, not only at
// quit: a crash or a kill then loses at most those seconds. A save that cannot be written is
// said once, on standard error and in a notice; later ones stay quiet until one succeeds.
class SessionAutosave final : private juce::Timer
{
public:
    SessionAutosave (juce::PropertiesFile& file, std::function<StandalonePluginHolder*()> holderOf)
        : settings (file), holder (std::move (holderOf))
    {
        startTimer (tickMilliseconds);
    }

    // Stores the processor's state into the settings and writes the file; false when the
    // file could not be written (said once).
    bool saveNow()
    {
        if (auto* h = holder())
            h->savePluginState();
        const bool written = settings.save();
        if (! written && ! warned)
        {
            warned = true;
            const auto text = "The session could not be saved to " + settings.getFile().getFullPathName()
                            + ". The program goes on; your changes are kept until it quits.";
            std::fputs ((text + "\n").toRawUTF8(), stderr);
            std::fflush (stderr);
            if (juce::Desktop::getInstance().getDisplays().displays.size() > 0)
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Session not saved", text);
        }
        warned = warned && ! written;
        return written;
    }

private:
    static constexpr int tickMilliseconds = 1000;
    static constexpr int quietTicks = 2; // saved once the state has held still this long

    void timerCallback() override
    {
        auto* h = holder();
        if (h == nullptr || h->processor == nullptr)
            return;

        juce::MemoryBlock blob;
        h->processor->getStateInformation (blob);
        const auto hash = std::hash<std::string_view> {} (std::string_view (static_cast<const char*> (blob.getData()), blob.getSize()));
        if (hash != lastSeen)
        {
            lastSeen = hash;
            stillTicks = 0;
            return;
        }
        if (hash == lastSaved || ++stillTicks < quietTicks)
            return;

        if (saveNow())
            lastSaved = hash;
        else
            stillTicks = -60; // tried again in about a minute
    }

    juce::PropertiesFile& settings;
    std::function<StandalonePluginHolder*()> holder;
    std::size_t lastSeen = 0, lastSaved = 0;
    int stillTicks = 0;
    bool warned = false;
};

// A save the program did not finish (it was killed while writing) leaves its temporary file
// beside the settings. Those of a minute ago and older are no other instance's save now.
void removeLeftoverSaves (const juce::File& settingsFile)
{
    const auto folder = settingsFile.getParentDirectory();
    const auto pattern = settingsFile.getFileNameWithoutExtension() + "_temp*" + settingsFile.getFileExtension();
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern, juce::File::FollowSymlinks::no))
        if (file.getLastModificationTime() < before)
            (void) file.deleteFile();
}

#if JUCE_LINUX || JUCE_BSD
// An interrupt or a termination signal asks the program to quit the way the system does, so
// that the processor's state is stored first (the framework's own interrupt handler quits at
// once and stores nothing). The handler only writes a byte into a pipe that the message
// loop watches; the quit request itself runs on the message thread.
class QuitSignals
{
public:
    QuitSignals()
    {
        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            fds[0] = fds[1] = -1;
            return;
        }

        writeEnd.store (fds[1]);
        juce::LinuxEventLoop::registerFdCallback (fds[0], [] (int fd)
        {
            char bytes[16];
            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }

            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        struct sigaction action {};
        action.sa_handler = &onSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (SIGINT, &action, &previousInterrupt);
        ::sigaction (SIGTERM, &action, &previousTermination);
    }

    ~QuitSignals()
    {
        if (fds[0] < 0)
            return;

        ::sigaction (SIGINT, &previousInterrupt, nullptr);
        ::sigaction (SIGTERM, &previousTermination, nullptr);
        writeEnd.store (-1);
        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        ::close (fds[0]);
        ::close (fds[1]);
    }

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    static void onSignal (int)
    {
        const auto savedErrno = errno;
        if (const int fd = writeEnd.load(); fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }
        errno = savedErrno;
    }

    static inline std::atomic<int> writeEnd { -1 };
    int fds[2] { -1, -1 };
    struct sigaction previousInterrupt {};
    struct sigaction previousTermination {};
};
#endif

//==============================================================================
// The stand-alone program: its settings file, the main window with the device holder, or the
// holder alone when there is no display.
class StandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return programName; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
       #if JUCE_LINUX || JUCE_BSD
        quitSignals = std::make_unique<QuitSignals>();
       #endif

        standaloneInputs::registerPickerMaker();
        face::registerMidiSheetMaker();
        mainWindow.reset (createWindow());

        if (mainWindow != nullptr)
        {
            mainWindow->setVisible (true);
            // The console makes the picker as it is built; the editor of this build is not the
            // console yet, so the window's start makes it in its place. Without a window there
            // is no input menu, and the device inputs reach the processor as they come.
            standaloneInputs::makePicker();
        }
        else
        {
            holder.reset (createHolder());
        }
    }

    void shutdown() override
    {
       #if JUCE_LINUX || JUCE_BSD
        quitSignals = nullptr;
       #endif

        autosave = nullptr;
        holder = nullptr;
        mainWindow = nullptr;

        if (settings != nullptr && ! settings->saveIfNeeded())
            std::fputs (("The session could not be saved to " + settings->getFile().getFullPathName() + ".\n").toRawUTF8(), stderr);
    }

    void systemRequestedQuit() override
    {
        if (holder != nullptr)
            holder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A dialog that is open is closed first; the quit is asked again once it has gone. One
        // that will not close holds the quit for two seconds at most: then the quit is given up
        // and the window named, so the user can close it and quit again.
        auto* modals = juce::ModalComponentManager::getInstance();
        // Named before it is asked to close: once asked, it no longer counts as open, even
        // when it takes the screen again at once.
        auto* top = modals->getModalComponent (0);
        const auto name = top != nullptr && top->getName().isNotEmpty() ? "\"" + top->getName() + "\""
                                                                        : juce::String ("a dialog");
        if (modals->cancelAllModalComponents())
        {
            if (++quitRetries > maxQuitRetries)
            {
                quitRetries = 0;
                std::fputs (("Quit given up: " + name + " would not close. Close it, then quit again.\n").toRawUTF8(), stderr);
                std::fflush (stderr);
                return;
            }
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quitRetries = 0;
            quit();
        }
    }

    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    StandalonePluginHolder* createHolder()
    {
        if (settings == nullptr)
        {
            // Checked before the framework reads it: a damaged file is set aside, and the program
            // starts with its defaults.
            removeLeftoverSaves (standaloneSettingsFile());
            const auto file = tollvane::appkit::checkedPropertiesFile (standaloneSettingsFile(),
                                                                       tollvane::appkit::maxStandaloneSettingsBytes);
            settings = std::make_unique<juce::PropertiesFile> (file, juce::PropertiesFile::Options());
            autosave = std::make_unique<SessionAutosave> (*settings, [this]() -> StandalonePluginHolder* {
                if (mainWindow != nullptr)
                    return mainWindow->pluginHolder.get();
                return holder.get();
            });
        }

        return new StandalonePluginHolder (settings.get(), false, {}, nullptr, {}, false);
    }

    StandaloneFilterWindow* createWindow()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return nullptr;

        const auto title = standaloneWindowTitle (findProductInfo (productCode));
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

        return new StandaloneFilterWindow (title, background, std::unique_ptr<StandalonePluginHolder> (createHolder()));
    }

private:
   #if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<QuitSignals> quitSignals;
   #endif
    static constexpr int maxQuitRetries = 20; // 100 ms apart
    int quitRetries = 0;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<SessionAutosave> autosave;
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    std::unique_ptr<StandalonePluginHolder> holder;
};
} // namespace

juce::JUCEApplicationBase* createStandaloneApp()
{
    return new StandaloneApp();
}

juce::File standaloneSettingsFile()
{
    return userProductFolder (productCode).getChildFile ("standalone.settings");
}

juce::String standaloneWindowTitle (const ProductInfo* row)
{
    if (row == nullptr)
        return programName;

    return withTypographicApostrophe (row->maker) + " " + withTypographicApostrophe (row->displayName);
}
} // namespace vantrellamp
