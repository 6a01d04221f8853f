#pragma once

#include "clap/ClapAbi.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

#if ! defined(_WIN32)
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace vantrellamp::clap
{
#if defined(_WIN32)
// Windows: the host's own message loop on its main thread dispatches the framework's hidden
// message window and the editor's windows, as for any window of the process. A host timer,
// when offered, drains the framework's message window as a backstop (for hosts that pump
// late or not at all while no window is open). There is no descriptor to hand over: the
// posix-fd extension does not exist on this platform. One per plug-in instance; main thread.
class HostEventLoop final
{
public:
    explicit HostEventLoop (const clap_host_t& host);
    ~HostEventLoop();

    HostEventLoop (const HostEventLoop&) = delete;
    HostEventLoop& operator= (const HostEventLoop&) = delete;

    void onTimer (clap_id timerId);
    void onMainThread() {}

    bool hasHostFds() const noexcept { return false; }
    bool hasHostTimer() const noexcept { return timerId != CLAP_INVALID_ID; }

    // Delivers every message posted to the framework's queue that is ready now, without waiting;
    // never touches the host's own windows.
    static void dispatchPending();

    static constexpr std::uint32_t timerPeriodMs = 16;

private:
    const clap_host_t& host;
    const clap_host_timer_support_t* timerSupport = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
};
#else
// Runs the framework's message dispatch on the host's main thread, so the processor's timer,
// posted messages and the editor's window events all arrive where the host expects [main]
// work. The framework's descriptors (its message queue, later the X connection) are handed to
// the host's posix-fd-support, and a host timer drains whatever is pending as a backstop. A host
// that offers neither gets a watcher thread that asks for on_main_thread when a descriptor is
// readable. One per plug-in instance; every function runs on the main thread unless marked.
class HostEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    // Call inside plugin init, after the framework is initialised on this thread.
    explicit HostEventLoop (const clap_host_t& host);
    ~HostEventLoop() override;

    HostEventLoop (const HostEventLoop&) = delete;
    HostEventLoop& operator= (const HostEventLoop&) = delete;

    void onFd (int fd);
    void onTimer (clap_id timerId);
    void onMainThread();

    bool hasHostFds() const noexcept { return fdSupport != nullptr; }
    bool hasHostTimer() const noexcept { return timerId != CLAP_INVALID_ID; }

    // Delivers every message and descriptor callback that is ready now, without waiting.
    static void dispatchPending();

    static constexpr std::uint32_t timerPeriodMs = 16;

private:
    class Watcher;

    void fdCallbacksChanged() override; // any thread
    void syncFds();

    const clap_host_t& host;
    const clap_host_posix_fd_support_t* fdSupport = nullptr;
    const clap_host_timer_support_t* timerSupport = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> hostFds;
    std::atomic<bool> fdsChanged { false };
    std::unique_ptr<Watcher> watcher;
};
#endif
} // namespace vantrellamp::clap
