#pragma once

// What a test needs to show a GL component in a window of a virtual display: the framework's
// readiness for a display without a window manager, Mesa's driver kept to the end, and the
// screen's pixels.

#include <juce_gui_basics/juce_gui_basics.h>

// The cases that need a GL context of the virtual display: Mesa's software GL, on Linux.
#if JUCE_LINUX
 #define SKIP_OFF_LINUX()
#else
 #define SKIP_OFF_LINUX() GTEST_SKIP() << "the software GL context of the virtual display is Mesa's, on Linux"
#endif

namespace qdtest
{
// The framework readies the display for a window without a window manager (its handler of the
// errors such a display reports) only in a program of its own: while this lives, the process
// counts as one.
struct AsAProgram
{
    AsAProgram();
    ~AsAProgram();
};

// Mesa unloads its GL driver when the framework closes the display at shutdown, before the
// process ends. What the driver keeps for its whole life is then held by nothing the leak
// checker can see, and its frames name no library a suppression could match. Kept loaded to the
// end, the driver's own data stays in view; everything the program and the framework allocate is
// still checked. Call it once a context has started.
void keepGlDriverLoaded();

// The screen's pixels in that area, black where they cannot be read (Linux only). Unlike a
// component snapshot it sees what windows of their own (a GL context, a plug-in's editor) show.
juce::Image screenPicture (juce::Rectangle<int> area);

// Writes the picture as name.png into the folder QD_SHOT_FOLDER names, when it is set, for a
// person to look at.
void keepShot (const juce::Image& picture, const juce::String& name);

// A window without a title bar that stays open until the test closes it.
struct TestWindow final : juce::DocumentWindow
{
    TestWindow() : juce::DocumentWindow ("test", juce::Colours::black, 0) {}
    void closeButtonPressed() override {}
};

// Pumps the message loop until the condition holds or the time is up; whether it held.
bool pumpUntil (const std::function<bool()>& condition, int milliseconds);
void pump (int milliseconds);
} // namespace qdtest
