/*
 * Lets the framework's Linux message queue run on the host's main thread. The constructor
 * registers the framework's descriptors and a timer with the host, and starts a watcher thread
 * only if it gets neither. Work then arrives through onFd, onTimer or onMainThread, which run
 * descriptor callbacks or drain the queue. When the framework's set of descriptors changes,
 * syncFds brings the host's registrations into line, either at once on the message thread or later
 * through the fdsChanged flag.
 */
#include "clap/HostEventLoop.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <thread>

namespace juce
{
// The framework's own Linux plug-in wrappers drive its queue through this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vantrellamp::clap
{
namespace
{
// Keeps a burst of messages from holding the host's main thread for long.
constexpr int maxDispatchesPerCall = 256;

// The cast trusts the caller to pair the type with the matching id. A host without a lookup
// function gives null, just like a missing extension.
template <typename Extension>
const Extension* hostExtension (const clap_host_t& host, const char* id)
{
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}
} // namespace

//==============================================================================
// For hosts without fd or timer support: waits on the framework's descriptors and asks the
// host for a main-thread callback, then waits for that callback before watching again.
class HostEventLoop::Watcher
{
public:
    explicit Watcher (const clap_host_t& h) : host (h), thread ([this] { run(); }) {}

    // The join can take as long as the current sleep or poll, about 20 ms at most, unless a host
    // callback request is still running.
    ~Watcher()
    {
        quit.store (true);
        thread.join();
    }

    void callbackArrived() noexcept { callbackPending.store (false); }

private:
    void run()
    {
        std::vector<pollfd> fds;

        while (! quit.load())
        {
            // While a request is outstanding the descriptors stay readable, so polling now would
            // return at once and spin.
            if (callbackPending.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                continue;
            }

            fds.clear();
            for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                fds.push_back ({ fd, POLLIN, 0 });

            if (fds.empty())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                continue;
            }

            // The 20 ms limit lets the loop notice quit and newly registered descriptors. The
            // exchange allows one request at a time; the next needs callbackArrived first.
            if (::poll (fds.data(), (nfds_t) fds.size(), 20) > 0 && ! callbackPending.exchange (true))
                host.request_callback (&host);
        }
    }

    const clap_host_t& host;
    std::atomic<bool> quit { false };
    std::atomic<bool> callbackPending { false };
    // Must stay the last member: the thread starts during construction and reads the two flags at
    // once.
    std::thread thread;
};

//==============================================================================
HostEventLoop::HostEventLoop (const clap_host_t& h)
    : host (h),
      fdSupport (hostExtension<clap_host_posix_fd_support_t> (h, CLAP_EXT_POSIX_FD_SUPPORT)),
      timerSupport (hostExtension<clap_host_timer_support_t> (h, CLAP_EXT_TIMER_SUPPORT))
{
    // Makes the calling thread the message thread, which fdCallbacksChanged later relies on to
    // recognise the main thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // Half an extension is treated as none, so a non-null fdSupport means that both functions can
    // be called.
    if (fdSupport != nullptr
        && (fdSupport->register_fd == nullptr || fdSupport->unregister_fd == nullptr))
        fdSupport = nullptr;

    if (timerSupport != nullptr && timerSupport->register_timer != nullptr && timerSupport->unregister_timer != nullptr)
    {
        clap_id id = CLAP_INVALID_ID;
        if (timerSupport->register_timer (&host, timerPeriodMs, &id))
            timerId = id;
    }

    // Listening starts before the first sync, so a descriptor added in between is not missed.
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);

    if (fdSupport != nullptr)
        syncFds();

    if (fdSupport == nullptr && timerId == CLAP_INVALID_ID && host.request_callback != nullptr)
        watcher = std::make_unique<Watcher> (host);
}

HostEventLoop::~HostEventLoop()
{
    // The watcher goes first so that it can no longer request callbacks, then the listener, so
    // that no change arrives while the descriptors are handed back.
    watcher.reset();
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

    if (fdSupport != nullptr)
        for (const int fd : hostFds)
            fdSupport->unregister_fd (&host, fd);

    if (timerId != CLAP_INVALID_ID)
        timerSupport->unregister_timer (&host, timerId);
}

void HostEventLoop::dispatchPending()
{
    // Stops at the first empty answer or at the cap; whatever is left waits for the next call.
    for (int i = 0; i < maxDispatchesPerCall; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

void HostEventLoop::onFd (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void HostEventLoop::onTimer (clap_id id)
{
    if (id != timerId)
        return;

    // Clearing the flag before syncing means a change that arrives during the sync sets it again
    // and is picked up next time.
    if (fdsChanged.exchange (false))
        syncFds();

    dispatchPending();
}

void HostEventLoop::onMainThread()
{
    if (fdsChanged.exchange (false))
        syncFds();

    if (watcher != nullptr)
    {
        // Drain before releasing the watcher, or it would find the same messages still waiting and
        // request another callback straight away.
        dispatchPending();
        watcher->callbackArrived();
    }
}

void HostEventLoop::fdCallbacksChanged()
{
    if (fdSupport == nullptr)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        syncFds();
        return;
    }

    // register_fd is a main-thread call: come back there.
    fdsChanged.store (true);
    if (host.request_callback != nullptr)
        host.request_callback (&host);
}

// Compares the framework's descriptors with those the host holds. With 5 and 7 registered and 7
// and 9 wanted, 5 is removed, 7 is left alone and 9 is added.
void HostEventLoop::syncFds()
{
    if (fdSupport == nullptr)
        return;

    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (wanted.begin(), wanted.end());

    for (const int fd : hostFds)
        if (! std::binary_search (wanted.begin(), wanted.end(), fd))
            fdSupport->unregister_fd (&host, fd);

    std::vector<int> registered;
    for (const int fd : wanted)
    {
        const bool known = std::find (hostFds.begin(), hostFds.end(), fd) != hostFds.end();
        // A descriptor the host refuses is not recorded, so it is never unregistered by mistake
        // and is tried again at the next sync.
        if (known || fdSupport->register_fd (&host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            registered.push_back (fd);
    }

    hostFds = std::move (registered);
}
} // namespace vantrellamp::clap
