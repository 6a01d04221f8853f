/*
 * Stands in for a host in tests: the module is loaded once per process, and its factory creates
 * the plug-in that each Instance drives. The plug-in calls back through C function tables, which
 * find their TestHost through host_data and record the calls as counters, a flag, and maps of
 * timers and fds. Pumping the host serves those records on the calling thread, while Instance
 * pushes audio, events and state through the plug-in directly. A test checks that the factory
 * exists before it builds an Instance, activates before it processes, and keeps the TestHost alive
 * longer than the Instance.
 */
#pragma once

// A small CLAP host of our own: it loads the built module (dlopen, or LoadLibraryW on Windows)
// and drives it through the C ABI only, the way a real host does, including its main-thread
// timer and its fd loop (POSIX) or window message loop (Windows).
#include "clap/ClapAbi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#if defined(_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <poll.h>
#endif

namespace qdclap
{
// The factory looks the plug-in up by this id; if it returns null for it, Instance stays not
// ready.
constexpr const char* pluginId = "com.brackenfold.quillmere-bass";
constexpr double sampleRate = 48000.0;
// Serves both as the default maximum given to activate and as the default block length in process,
// so the two agree unless a test changes one.
constexpr std::uint32_t blockSize = 512;

//==============================================================================
// The platform's loader: a handle, its exported symbols and the reason a load failed.
#if defined(_WIN32)
inline void* openModule (const char* path)
{
    // One wide character per UTF-8 byte plus the terminator is always enough, since UTF-16 never
    // needs more units than UTF-8 needs bytes.
    std::wstring wide (std::strlen (path) + 1, L'\0');
    const int n = ::MultiByteToWideChar (CP_UTF8, 0, path, -1, wide.data(), (int) wide.size());
    // The length -1 makes the count include the terminator, which is dropped here; a failed
    // conversion returns 0 and leaves an empty path, so the load fails.
    wide.resize (n > 0 ? (std::size_t) n - 1 : 0);
    std::replace (wide.begin(), wide.end(), L'/', L'\\');
    return ::LoadLibraryW (wide.c_str());
}

inline void* moduleSymbol (void* handle, const char* name)
{
    return reinterpret_cast<void*> (::GetProcAddress (static_cast<HMODULE> (handle), name));
}

inline std::string loadError() { return "LoadLibraryW failed, error " + std::to_string (::GetLastError()); }
#else
// RTLD_NOW makes an unresolved symbol fail the load here instead of at some later call; RTLD_LOCAL
// keeps the module's symbols from resolving those of libraries loaded afterwards.
inline void* openModule (const char* path) { return ::dlopen (path, RTLD_NOW | RTLD_LOCAL); }
inline void* moduleSymbol (void* handle, const char* name) { return ::dlsym (handle, name); }

inline std::string loadError()
{
    // dlerror clears the message as it returns it, so a second call in a row gives null, and a
    // std::string must not be built from null.
    const char* error = ::dlerror();
    return error != nullptr ? error : "";
}
#endif

// Filled from top to bottom, so the first null field tells how far loading came: no file loaded,
// no entry symbol, or an init that failed or gave no factory.
struct Module
{
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

// The local static runs the load on the first call only, and a failed load is kept as well: later
// calls return the same null fields without trying again.
inline Module& module()
{
    static Module m = []
    {
        Module loaded;
        loaded.handle = openModule (QD_CLAP_BINARY);
        if (loaded.handle == nullptr)
            return loaded;

        loaded.entry = static_cast<const clap_plugin_entry_t*> (moduleSymbol (loaded.handle, "clap_entry"));
        // The factory may be asked for only after init has returned true; a false leaves it null,
        // which the fixtures assert on.
        if (loaded.entry != nullptr && loaded.entry->init (QD_CLAP_BINARY))
            loaded.factory = static_cast<const clap_plugin_factory_t*> (loaded.entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        return loaded;
    }();
    return m;
}

//==============================================================================
// What the host offers; a table of these checks that the message loop runs in each case.
struct HostOffer
{
    const char* name;
    // A false flag makes getExtension return null for that extension, so the plug-in sees a host
    // without it.
    bool fds;
    bool timers;
};

class TestHost
{
public:
    explicit TestHost (HostOffer offerIn = { "fds_and_timer", true, true }) : offer (offerIn)
    {
        host.clap_version = CLAP_VERSION;
        // The C callbacks carry no object of their own; self() gets back to this one through the
        // address stored here, so the TestHost must not move while a plug-in holds its host.
        host.host_data = this;
        host.name = "qd test host";
        host.vendor = "Brackenfold";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = &getExtension;
        // A restart is counted but not carried out: a test that wants one deactivates and
        // activates the plug-in itself.
        host.request_restart = [] (const clap_host_t* h) { self (h).restartRequests++; };
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequested.store (true); };
    }

    static TestHost& self (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }

    // Runs the host's main loop for a while: ready fds (or the thread's window messages on
    // Windows), due timers and requested callbacks.
    void pump (const clap_plugin_t& plugin, const std::function<bool()>& done, int timeoutMs = 5000)
    {
        // May be null for a plug-in without timers; it is used only once the timers map holds an
        // entry.
        const auto* pluginTimer = static_cast<const clap_plugin_timer_support_t*> (plugin.get_extension (&plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto start = std::chrono::steady_clock::now();
        // Due at once, so a timer registered before pumping fires in the first pass instead of one
        // period later.
        auto nextTimer = start;

        // The condition is tested before the time limit, and running out of time returns silently,
        // so the caller has to check its condition again afterwards.
        while (! done())
        {
            const auto now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::milliseconds (timeoutMs))
                return;

           #if defined(_WIN32)
            MSG message;
            while (::PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                ::TranslateMessage (&message);
                ::DispatchMessageW (&message);
            }
            ::MsgWaitForMultipleObjects (0, nullptr, FALSE, 2, QS_ALLINPUT);
           #else
            const auto* pluginFds = static_cast<const clap_plugin_posix_fd_support_t*> (plugin.get_extension (&plugin, CLAP_EXT_POSIX_FD_SUPPORT));
            // Built anew in each pass because callbacks may add or remove fds; looping over this
            // copy also keeps such a change from disturbing the iteration. With no fds the poll is
            // simply a 2 ms pause.
            std::vector<pollfd> fds;
            for (const auto& [fd, flags] : registeredFds)
                fds.push_back ({ fd, (short) ((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0), 0 });

            ::poll (fds.data(), (nfds_t) fds.size(), 2);

            // poll reports errors and hang-ups even when they were not asked for; they are passed
            // on as readable.
            for (const auto& p : fds)
                if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                {
                    ++fdCallbacks;
                    pluginFds->on_fd (&plugin, p.fd, CLAP_POSIX_FD_READ);
                }
           #endif

            if (! timers.empty() && std::chrono::steady_clock::now() >= nextTimer)
            {
                // One schedule serves all timers, at the period of the lowest id. Stepping from
                // the due time instead of from now stops lateness from adding up: with 10 ms, a
                // tick due at 20 but run at 23 is followed by one due at 30.
                nextTimer += std::chrono::milliseconds (timers.begin()->second);
                for (const auto& t : timers)
                {
                    ++timerCallbacks;
                    pluginTimer->on_timer (&plugin, t.first);
                }
            }

            // The flag is cleared before the call, so a request made inside on_main_thread
            // survives for the next pass; several requests made before it become one call.
            if (callbackRequested.exchange (false))
                plugin.on_main_thread (&plugin);
        }
    }

    clap_host_t host {};
    HostOffer offer;
    std::map<int, clap_posix_fd_flags_t> registeredFds;
    // Timer id to period in milliseconds.
    std::map<clap_id, std::uint32_t> timers;
    clap_id nextTimerId = 1;
    // Nothing here resets these counters, so a test compares against a value it took beforehand.
    int fdCallbacks = 0;
    int timerCallbacks = 0;
    int restartRequests = 0;
    int valueRescans = 0;
    int flushRequests = 0;
    int latencyChanges = 0;
    // Atomic because CLAP lets a plug-in request the callback from any thread, while the pump
    // consumes it on its own.
    std::atomic<bool> callbackRequested { false };

private:
    static const void* getExtension (const clap_host_t* h, const char* id)
    {
        // The tables returned below are static and shared by all hosts; what differs between hosts
        // is reached through the host pointer in each callback.
        auto& s = self (h);
        const std::string ext (id);
        if (ext == CLAP_EXT_GUI)
            return &guiExt;
        if (ext == CLAP_EXT_PARAMS)
            return &paramsExt;
        if (ext == CLAP_EXT_LATENCY)
            return &latencyExt;
        if (ext == CLAP_EXT_TIMER_SUPPORT && s.offer.timers)
            return &timerExt;
        if (ext == CLAP_EXT_POSIX_FD_SUPPORT && s.offer.fds)
            return &fdExt;
        return nullptr;
    }

    static inline const clap_host_params_t paramsExt {
        [] (const clap_host_t* h, clap_param_rescan_flags flags) { if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0) self (h).valueRescans++; },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { self (h).flushRequests++; },
    };

    // Requests to resize, show or hide are refused with false, so no window handling is needed
    // here.
    static inline const clap_host_gui_t guiExt {
        [] (const clap_host_t*) {},
        [] (const clap_host_t*, std::uint32_t, std::uint32_t) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {},
    };

    static inline const clap_host_latency_t latencyExt { [] (const clap_host_t* h) { self (h).latencyChanges++; } };

    static inline const clap_host_timer_support_t timerExt {
        [] (const clap_host_t* h, std::uint32_t period, clap_id* id)
        {
            auto& s = self (h);
            *id = s.nextTimerId++;
            // A period of 0 becomes 1, so that the due time moves forward with every tick.
            s.timers[*id] = std::max<std::uint32_t> (period, 1);
            return true;
        },
        [] (const clap_host_t* h, clap_id id) { return self (h).timers.erase (id) == 1; },
    };

    // Registering an fd twice returns false and keeps the first flags, since emplace does not
    // overwrite.
    static inline const clap_host_posix_fd_support_t fdExt {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) { return self (h).registeredFds.emplace (fd, flags).second; },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& fds = self (h).registeredFds;
            const auto it = fds.find (fd);
            // The comma expression stores the new flags and yields true; for an unknown fd the &&
            // stops before the iterator is dereferenced.
            return it != fds.end() && (it->second = flags, true);
        },
        [] (const clap_host_t* h, int fd) { return self (h).registeredFds.erase (fd) == 1; },
    };
};

//==============================================================================
// Event lists built before processing, so the host side allocates nothing in process.
class InputEvents
{
public:
    // Events are handed over in the order they were added, and CLAP expects them sorted by time,
    // so add them with rising sample offsets.
    void addValue (clap_id id, double value, std::uint32_t time = 0)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        // In CLAP, -1 is the wildcard: the value applies to the whole parameter instead of one
        // note, port, channel or key.
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        values.push_back (e);
    }

    void clear() { values.clear(); }

    const clap_input_events_t* list() { return &events; }

private:
    std::vector<clap_event_param_value_t> values;
    // Both callbacks read the vector through ctx, and the second returns pointers into it, so
    // nothing may be added while the plug-in is processing.
    clap_input_events_t events {
        this,
        [] (const clap_input_events_t* l) { return (std::uint32_t) static_cast<InputEvents*> (l->ctx)->values.size(); },
        [] (const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t*
        { return &static_cast<InputEvents*> (l->ctx)->values[i].header; },
    };
};

class OutputEvents
{
public:
    // Reserved up front so that storing an event during process never allocates.
    OutputEvents() { stored.reserve (4096); }

    std::vector<clap_event_header_t> stored;
    const clap_output_events_t* list() { return &events; }

private:
    clap_output_events_t events {
        this,
        [] (const clap_output_events_t* l, const clap_event_header_t* e)
        {
            auto& s = static_cast<OutputEvents*> (l->ctx)->stored;
            // A full list refuses the event instead of growing. Nothing here empties it between
            // blocks, so the limit covers all blocks together until a test clears it.
            if (s.size() == s.capacity())
                return false;
            // Only the header is copied: type and time can be checked later, the event's values
            // cannot.
            s.push_back (*e);
            return true;
        },
    };
};

//==============================================================================
// One plug-in instance, created, initialised and (on request) activated.
class Instance
{
public:
    // Needs a non-null factory. If creation or init fails, ready stays false and the extension
    // pointers stay null, so tests assert ready first.
    explicit Instance (TestHost& h) : host (h)
    {
        plugin = module().factory->create_plugin (module().factory, &host.host, pluginId);
        if (plugin == nullptr || ! plugin->init (plugin))
            return;

        // Extensions are asked for after init because CLAP does not allow it earlier. Each may be
        // null, and ready does not depend on them.
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        ports = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
        latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
        ready = true;
    }

    // Undoes the steps in reverse order, and only those that succeeded. A plug-in whose init
    // failed is still destroyed.
    ~Instance()
    {
        if (plugin == nullptr)
            return;
        if (processing)
            plugin->stop_processing (plugin);
        if (activated)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    // Each Instance owns its plug-in; a copy would destroy it a second time.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool activate (std::uint32_t maxFrames = blockSize)
    {
        // The two results are kept apart: when activation succeeds but start_processing refuses,
        // this returns false, yet the destructor still deactivates.
        activated = plugin->activate (plugin, sampleRate, 1, maxFrames);
        processing = activated && plugin->start_processing (plugin);
        return processing;
    }

    clap_id idOf (const char* name) const
    {
        clap_param_info_t info {};
        for (std::uint32_t i = 0; i < params->count (plugin); ++i)
            if (params->get_info (plugin, i, &info) && std::strcmp (info.name, name) == 0)
                return info.id;
        return CLAP_INVALID_ID;
    }

    double valueOf (clap_id id) const
    {
        // If the plug-in writes no value, the NaN remains and compares equal to nothing, so an
        // equality check fails.
        double v = std::nan ("");
        params->get_value (plugin, id, &v);
        return v;
    }

    // Processes the stereo signal in place, block by block; the events go with the first block.
    clap_process_status process (std::vector<float>& left, std::vector<float>& right, InputEvents& first,
                                 std::uint32_t frames = blockSize)
    {
        clap_process_status status = CLAP_PROCESS_CONTINUE;
        InputEvents none;
        // Only whole blocks are played: of 1000 samples in blocks of 512, the last 488 stay as
        // they were. The right channel must be at least as long as the left, and a block must fit
        // both the activated maximum and the output buffers.
        for (std::size_t pos = 0; pos + frames <= left.size(); pos += frames)
        {
            float* in[2] = { left.data() + pos, right.data() + pos };
            // The plug-in writes to separate buffers, and the result is copied over the input
            // after each block.
            float* out[2] = { outL.data(), outR.data() };
            clap_audio_buffer_t input { in, nullptr, 2, 0, 0 };
            clap_audio_buffer_t output { out, nullptr, 2, 0, 0 };

            clap_process_t p {};
            p.steady_time = (std::int64_t) pos;
            p.frames_count = frames;
            p.audio_inputs = &input;
            p.audio_outputs = &output;
            p.audio_inputs_count = 1;
            p.audio_outputs_count = 1;
            p.in_events = pos == 0 ? first.list() : none.list();
            p.out_events = outEvents.list();

            status = plugin->process (plugin, &p);
            std::copy_n (outL.data(), frames, left.data() + pos);
            std::copy_n (outR.data(), frames, right.data() + pos);
        }
        // The status of the last block; earlier ones are overwritten, and a signal shorter than
        // one block returns the initial value.
        return status;
    }

    std::vector<std::uint8_t> save (std::size_t chunk = 1 << 20) const
    {
        // A lambda passed as a C function pointer cannot capture, so its data travels in a local
        // struct behind ctx.
        struct Sink { std::vector<std::uint8_t> bytes; std::size_t chunk; } sink { {}, chunk };
        clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
        {
            auto& k = *static_cast<Sink*> (s->ctx);
            // With a chunk of 7, a 20-byte write is taken as 7, 7 and 6, provided the plug-in
            // keeps writing the rest.
            const auto n = std::min<std::uint64_t> (size, k.chunk); // a short write, as hosts may do
            k.bytes.insert (k.bytes.end(), static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + n);
            return (std::int64_t) n;
        } };
        // A failed save gives an empty vector, dropping what was already written.
        return state->save (plugin, &stream) ? sink.bytes : std::vector<std::uint8_t> {};
    }

    bool load (const std::vector<std::uint8_t>& bytes, std::size_t chunk = 1 << 20, bool failMidway = false) const
    {
        struct Source { const std::vector<std::uint8_t>& bytes; std::size_t pos; std::size_t chunk; bool fail; } source { bytes, 0, chunk, failMidway };
        clap_istream_t stream { &source, [] (const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t
        {
            auto& src = *static_cast<Source*> (s->ctx);
            // The first read still succeeds, so the failure meets a plug-in that already holds
            // part of the state.
            if (src.fail && src.pos > 0)
                return -1;
            // Once all bytes are read this is 0, which CLAP defines as the end of the stream.
            const auto n = std::min<std::uint64_t> ({ size, src.chunk, src.bytes.size() - src.pos });
            std::memcpy (data, src.bytes.data() + src.pos, n);
            src.pos += n;
            return (std::int64_t) n;
        } };
        return state->load (plugin, &stream);
    }

    // The plug-in keeps a pointer into this host, and destroying it may call back, so declare the
    // TestHost before the Instance.
    TestHost& host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    bool ready = false;
    bool activated = false;
    bool processing = false;
    OutputEvents outEvents;
    // Their size is the upper limit for the frames of one block in process.
    std::vector<float> outL = std::vector<float> (8192), outR = std::vector<float> (8192);
};

inline std::vector<float> sine (std::size_t n, double hz = 110.0, float level = 0.3f)
{
    std::vector<float> s (n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = level * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / sampleRate);
    return s;
}

// Skips the samples before from, such as the latency. With from equal to the size, the divisor
// becomes 1 and the result 0 instead of a division by zero.
inline double rms (const std::vector<float>& s, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < s.size(); ++i)
        sum += (double) s[i] * (double) s[i];
    return std::sqrt (sum / (double) std::max<std::size_t> (1, s.size() - from));
}

// Activates both instances and plays them the same sine: every output sample must match.
inline void expectSameAudio (Instance& a, Instance& b, std::size_t blocks, double hz)
{
    // Both instances must arrive inactive. A failed assertion leaves only this helper, and the
    // calling test continues.
    ASSERT_TRUE (a.activate() && b.activate());
    InputEvents none;
    // Each channel of each instance gets its own copy, because process overwrites what it is
    // given.
    auto la = sine (blocks * blockSize, hz), ra = la, lb = la, rb = la;
    a.process (la, ra, none);
    b.process (lb, rb, none);
    EXPECT_EQ (la, lb);
    EXPECT_EQ (ra, rb);
}

// An assertion that fails in SetUp keeps the test body from running, so no Instance is built on a
// null factory.
class ClapModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module().handle, nullptr) << loadError();
        ASSERT_NE (module().entry, nullptr);
        ASSERT_NE (module().factory, nullptr);
    }
};
} // namespace qdclap
