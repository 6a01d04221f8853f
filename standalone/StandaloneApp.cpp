#include "standalone/StandaloneApp.h"
#include "standalonekit/MidiSheetMaker.h"

#include "appkit/BrandChrome.h"
#include "standalonekit/Picker.h"
#include "standalone/StandaloneFilterWindow.h"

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

        holder = nullptr;
        mainWindow = nullptr;

        if (settings != nullptr)
            settings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (holder != nullptr)
            holder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A dialog that is open is closed first; the quit is asked again once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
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
            settings = std::make_unique<juce::PropertiesFile> (standaloneSettingsFile(), juce::PropertiesFile::Options());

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
    std::unique_ptr<juce::PropertiesFile> settings;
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
