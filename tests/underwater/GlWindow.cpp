/*
 * Lets a test show windows on a virtual display and look at what they draw. A test holds an
 * AsAProgram while its window lives, pumps messages until a condition holds, then reads the
 * screen's pixels and hands the picture to keepShot. The X11 and loader code is compiled on Linux
 * alone; elsewhere keepGlDriverLoaded does nothing and screenPicture returns a black picture.
 */
#include "tests/underwater/GlWindow.h"

#include <string>
#include <vector>

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <dlfcn.h>
 #include <link.h>
#endif

namespace juce
{
// The framework's own step of its message loop; the public loop runner needs modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qdtest
{
AsAProgram::AsAProgram()
{
    // JUCE takes the process for a program when this pointer is not null, so the function behind
    // it may return nothing.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
}

AsAProgram::~AsAProgram()
{
    // Sets null, not an earlier value, so two of these must not overlap.
    juce::JUCEApplicationBase::createInstance = nullptr;
}

void keepGlDriverLoaded()
{
   #if JUCE_LINUX
    std::vector<std::string> drivers;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* found) -> int {
            const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string suffix = "_dri.so";
            // The length is tested before the subtraction below, which would wrap round for a path
            // shorter than the suffix.
            if (path.find ("/dri/") != std::string::npos && path.size() > suffix.size()
                && path.compare (path.size() - suffix.size(), suffix.size(), suffix) == 0)
                static_cast<std::vector<std::string>*> (found)->push_back (path);
            return 0;
        },
        &drivers);
    // Outside the walk, which holds the loader's lock; the handles stay open on purpose.
    for (const auto& path : drivers)
        dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
   #endif
}

juce::Image screenPicture (juce::Rectangle<int> area)
{
    juce::Image picture (juce::Image::RGB, std::max (1, area.getWidth()), std::max (1, area.getHeight()), true);
   #if JUCE_LINUX
    Display* display = ::XOpenDisplay (nullptr);
    if (display == nullptr)
        return picture;
    if (XImage* image = ::XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                     (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                // Reads the pixel as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66 and blue 0x99.
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                        (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (image);
    }
    ::XCloseDisplay (display);
   #endif
    return picture;
}

void keepShot (const juce::Image& picture, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QD_SHOT_FOLDER", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    // A FileOutputStream starts at the end of an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
}

void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

bool pumpUntil (const std::function<bool()>& condition, int milliseconds)
{
    // Counts steps of 20 ms, not the clock: 10000 allows 500 rounds. With 0 the condition is still
    // asked once, by the last return.
    for (int waited = 0; waited < milliseconds; waited += 20)
    {
        if (condition())
            return true;
        pump (20);
    }
    return condition();
}
} // namespace qdtest
