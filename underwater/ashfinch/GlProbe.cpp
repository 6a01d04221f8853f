// The framework's X11 declarations, for the display it opened; only this file sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "underwater/ashfinch/Windscreen.h"

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>
#endif

namespace vantrellamp::ashfinch
{
bool displayOffersGl()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    int errorBase = 0, eventBase = 0;
    if (! glXQueryExtension (display, &errorBase, &eventBase))
        return false;
    // What the framework's context asks for, less what it only prefers.
    const int attributes[] = { GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                               GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 16, None };
    int count = 0;
    auto* configs = glXChooseFBConfig (display, juce::X11Symbols::getInstance()->xDefaultScreen (display), attributes, &count);
    if (configs != nullptr)
        juce::X11Symbols::getInstance()->xFree (configs);
    return configs != nullptr && count > 0;
   #else
    return true;
   #endif
}
} // namespace vantrellamp::ashfinch
