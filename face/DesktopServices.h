#pragma once

#include <juce_core/juce_core.h>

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
};

// The services in use: the framework's unless a recorder was installed.
DesktopServices& desktopServices();

// Installs other services (null puts the framework's back); the caller keeps them alive while
// installed. Message thread.
void installDesktopServices (DesktopServices* services);
} // namespace vantrellamp::face
