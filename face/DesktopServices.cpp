/*
 * Hands out the installed services object, or a built-in one that opens pages in the default
 * browser when none is installed.
 */
#include "face/DesktopServices.h"

namespace vantrellamp::face
{
namespace
{
DesktopServices*& installed()
{
    // Not owned: replacing the pointer deletes nothing.
    static DesktopServices* services = nullptr;
    return services;
}
} // namespace

void DesktopServices::openPage (const juce::URL& page)
{
    page.launchInDefaultBrowser();
}

DesktopServices& desktopServices()
{
    static DesktopServices framework;
    auto* services = installed();
    return services != nullptr ? *services : framework;
}

void installDesktopServices (DesktopServices* services)
{
    installed() = services;
}
} // namespace vantrellamp::face
