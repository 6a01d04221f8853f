#include "clap/HostEventLoop.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace juce
{
// The framework's hidden window on the message thread: everything posted to the framework's
// queue (timers, async updates, posted messages) arrives as window messages for it.
extern HWND juce_messageWindowHandle;
} // namespace juce

namespace vantrellamp::clap
{
namespace
{
// Keeps a burst of messages from holding the host's main thread for long.
constexpr int maxDispatchesPerCall = 256;
} // namespace

HostEventLoop::HostEventLoop (const clap_host_t& h) : host (h)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    const auto* timers = host.get_extension != nullptr
                           ? static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT))
                           : nullptr;

    if (timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr)
    {
        clap_id id = CLAP_INVALID_ID;
        if (timers->register_timer (&host, timerPeriodMs, &id))
        {
            timerSupport = timers;
            timerId = id;
        }
    }
}

HostEventLoop::~HostEventLoop()
{
    if (timerId != CLAP_INVALID_ID)
        timerSupport->unregister_timer (&host, timerId);
}

void HostEventLoop::dispatchPending()
{
    const HWND window = juce::juce_messageWindowHandle;
    if (window == nullptr)
        return;

    // Only the framework's own message window: the host's windows are left to the host's loop
    // (with its accelerators and dialogue handling).
    MSG message;
    for (int i = 0; i < maxDispatchesPerCall && PeekMessageW (&message, window, 0, 0, PM_REMOVE); ++i)
        DispatchMessageW (&message);
}

void HostEventLoop::onTimer (clap_id id)
{
    if (id == timerId)
        dispatchPending();
}
} // namespace vantrellamp::clap
