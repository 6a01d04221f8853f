// A small CLAP host of our own: it loads the built module (dlopen, or LoadLibraryW on Windows)
// and drives it through the C ABI only, the way a real host does, including its main-thread
// timer and its fd loop (POSIX) or window message loop (Windows).
#include "clap/ClapAbi.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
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
 #include <X11/Xlib.h>
#endif

namespace
{
constexpr const char* pluginId = "com.brackenfold.quillmere-bass";
constexpr double sampleRate = 48000.0;
constexpr std::uint32_t blockSize = 512;

//==============================================================================
// The platform's loader: a handle, its exported symbols and the reason a load failed.
#if defined(_WIN32)
void* openModule (const char* path)
{
    std::wstring wide (std::strlen (path) + 1, L'\0');
    const int n = ::MultiByteToWideChar (CP_UTF8, 0, path, -1, wide.data(), (int) wide.size());
    wide.resize (n > 0 ? (std::size_t) n - 1 : 0);
    std::replace (wide.begin(), wide.end(), L'/', L'\\');
    return ::LoadLibraryW (wide.c_str());
}

void* moduleSymbol (void* handle, const char* name)
{
    return reinterpret_cast<void*> (::GetProcAddress (static_cast<HMODULE> (handle), name));
}

std::string loadError() { return "LoadLibraryW failed, error " + std::to_string (::GetLastError()); }
#else
void* openModule (const char* path) { return ::dlopen (path, RTLD_NOW | RTLD_LOCAL); }
void* moduleSymbol (void* handle, const char* name) { return ::dlsym (handle, name); }

std::string loadError()
{
    const char* error = ::dlerror();
    return error != nullptr ? error : "";
}
#endif

struct Module
{
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

Module& module()
{
    static Module m = []
    {
        Module loaded;
        loaded.handle = openModule (QD_CLAP_BINARY);
        if (loaded.handle == nullptr)
            return loaded;

        loaded.entry = static_cast<const clap_plugin_entry_t*> (moduleSymbol (loaded.handle, "clap_entry"));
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
    bool fds;
    bool timers;
};

class TestHost
{
public:
    explicit TestHost (HostOffer offerIn = { "fds_and_timer", true, true }) : offer (offerIn)
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "qd test host";
        host.vendor = "Brackenfold";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = &getExtension;
        host.request_restart = [] (const clap_host_t* h) { self (h).restartRequests++; };
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequested.store (true); };
    }

    static TestHost& self (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }

    // Runs the host's main loop for a while: ready fds (or the thread's window messages on
    // Windows), due timers and requested callbacks.
    void pump (const clap_plugin_t& plugin, const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto* pluginTimer = static_cast<const clap_plugin_timer_support_t*> (plugin.get_extension (&plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto start = std::chrono::steady_clock::now();
        auto nextTimer = start;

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
            std::vector<pollfd> fds;
            for (const auto& [fd, flags] : registeredFds)
                fds.push_back ({ fd, (short) ((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0), 0 });

            ::poll (fds.data(), (nfds_t) fds.size(), 2);

            for (const auto& p : fds)
                if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                {
                    ++fdCallbacks;
                    pluginFds->on_fd (&plugin, p.fd, CLAP_POSIX_FD_READ);
                }
           #endif

            if (! timers.empty() && std::chrono::steady_clock::now() >= nextTimer)
            {
                nextTimer += std::chrono::milliseconds (timers.begin()->second);
                for (const auto& t : timers)
                {
                    ++timerCallbacks;
                    pluginTimer->on_timer (&plugin, t.first);
                }
            }

            if (callbackRequested.exchange (false))
                plugin.on_main_thread (&plugin);
        }
    }

    clap_host_t host {};
    HostOffer offer;
    std::map<int, clap_posix_fd_flags_t> registeredFds;
    std::map<clap_id, std::uint32_t> timers;
    clap_id nextTimerId = 1;
    int fdCallbacks = 0;
    int timerCallbacks = 0;
    int restartRequests = 0;
    int valueRescans = 0;
    int flushRequests = 0;
    int latencyChanges = 0;
    std::atomic<bool> callbackRequested { false };

private:
    static const void* getExtension (const clap_host_t* h, const char* id)
    {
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
            s.timers[*id] = std::max<std::uint32_t> (period, 1);
            return true;
        },
        [] (const clap_host_t* h, clap_id id) { return self (h).timers.erase (id) == 1; },
    };

    static inline const clap_host_posix_fd_support_t fdExt {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) { return self (h).registeredFds.emplace (fd, flags).second; },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& fds = self (h).registeredFds;
            const auto it = fds.find (fd);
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
    void addValue (clap_id id, double value, std::uint32_t time = 0)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        values.push_back (e);
    }

    void clear() { values.clear(); }

    const clap_input_events_t* list() { return &events; }

private:
    std::vector<clap_event_param_value_t> values;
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
    OutputEvents() { stored.reserve (4096); }

    std::vector<clap_event_header_t> stored;
    const clap_output_events_t* list() { return &events; }

private:
    clap_output_events_t events {
        this,
        [] (const clap_output_events_t* l, const clap_event_header_t* e)
        {
            auto& s = static_cast<OutputEvents*> (l->ctx)->stored;
            if (s.size() == s.capacity())
                return false;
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
    explicit Instance (TestHost& h) : host (h)
    {
        plugin = module().factory->create_plugin (module().factory, &host.host, pluginId);
        if (plugin == nullptr || ! plugin->init (plugin))
            return;

        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        ports = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
        latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
        ready = true;
    }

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

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool activate (std::uint32_t maxFrames = blockSize)
    {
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
        for (std::size_t pos = 0; pos + frames <= left.size(); pos += frames)
        {
            float* in[2] = { left.data() + pos, right.data() + pos };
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
        return status;
    }

    std::vector<std::uint8_t> save (std::size_t chunk = 1 << 20) const
    {
        struct Sink { std::vector<std::uint8_t> bytes; std::size_t chunk; } sink { {}, chunk };
        clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
        {
            auto& k = *static_cast<Sink*> (s->ctx);
            const auto n = std::min<std::uint64_t> (size, k.chunk); // a short write, as hosts may do
            k.bytes.insert (k.bytes.end(), static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + n);
            return (std::int64_t) n;
        } };
        return state->save (plugin, &stream) ? sink.bytes : std::vector<std::uint8_t> {};
    }

    bool load (const std::vector<std::uint8_t>& bytes, std::size_t chunk = 1 << 20, bool failMidway = false) const
    {
        struct Source { const std::vector<std::uint8_t>& bytes; std::size_t pos; std::size_t chunk; bool fail; } source { bytes, 0, chunk, failMidway };
        clap_istream_t stream { &source, [] (const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t
        {
            auto& src = *static_cast<Source*> (s->ctx);
            if (src.fail && src.pos > 0)
                return -1;
            const auto n = std::min<std::uint64_t> ({ size, src.chunk, src.bytes.size() - src.pos });
            std::memcpy (data, src.bytes.data() + src.pos, n);
            src.pos += n;
            return (std::int64_t) n;
        } };
        return state->load (plugin, &stream);
    }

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
    std::vector<float> outL = std::vector<float> (8192), outR = std::vector<float> (8192);
};

std::vector<float> sine (std::size_t n, double hz = 110.0, float level = 0.3f)
{
    std::vector<float> s (n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = level * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / sampleRate);
    return s;
}

double rms (const std::vector<float>& s, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < s.size(); ++i)
        sum += (double) s[i] * (double) s[i];
    return std::sqrt (sum / (double) std::max<std::size_t> (1, s.size() - from));
}

// Activates both instances and plays them the same sine: every output sample must match.
void expectSameAudio (Instance& a, Instance& b, std::size_t blocks, double hz)
{
    ASSERT_TRUE (a.activate() && b.activate());
    InputEvents none;
    auto la = sine (blocks * blockSize, hz), ra = la, lb = la, rb = la;
    a.process (la, ra, none);
    b.process (lb, rb, none);
    EXPECT_EQ (la, lb);
    EXPECT_EQ (ra, rb);
}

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
} // namespace

//==============================================================================
TEST_F (ClapModule, ExportsOnlyTheEntryAndListsOnePluginWithTheProductIdentity)
{
    EXPECT_TRUE (std::string (QD_CLAP_BINARY).ends_with ("/Brackenfold Quillmere Davi.clap"));
    EXPECT_EQ (moduleSymbol (module().handle, "createPluginFilter"), nullptr) << "only clap_entry is exported";
    EXPECT_EQ (module().entry->get_factory ("clap.plugin-factory.nope"), nullptr);

    const auto& e = *module().entry;
    EXPECT_EQ (e.clap_version.major, 1u);
    EXPECT_EQ (e.clap_version.minor, 2u);
    EXPECT_EQ (e.clap_version.revision, 7u);

    const auto* f = module().factory;
    ASSERT_EQ (f->get_plugin_count (f), 1u);
    EXPECT_EQ (f->get_plugin_descriptor (f, 1), nullptr);

    const auto* d = f->get_plugin_descriptor (f, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_EQ (d->clap_version.minor, 2u);
    EXPECT_EQ (d->clap_version.revision, 7u);
    EXPECT_STREQ (d->id, pluginId);
    EXPECT_STREQ (d->name, "Quillmere Davi");
    EXPECT_STREQ (d->vendor, "Brackenfold");
    EXPECT_STREQ (d->version, "1.0.0");
    EXPECT_STREQ (d->description, "Quillmere Davi");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    std::vector<std::string> features;
    for (auto* const* p = d->features; *p != nullptr; ++p)
        features.emplace_back (*p);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "guitar", "amplifier" }));
}

TEST_F (ClapModule, AWrongIdGivesNoPluginAWarningOnStandardErrorAndTheModuleStaysUsable)
{
    TestHost host;
    const auto* f = module().factory;

    for (const char* wrong : { "com.brackenfold.quillmere-bast", "com.brackenfold.quillmere-bass ", "" })
    {
        SCOPED_TRACE (wrong);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto* plugin = f->create_plugin (f, &host.host, wrong);
        const auto out = ::testing::internal::GetCapturedStdout();
        const auto err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ (plugin, nullptr);
        EXPECT_EQ (out, "") << "scanners read standard output";
        EXPECT_NE (err.find ("no plug-in with id"), std::string::npos) << err;
    }

    Instance instance (host);
    ASSERT_TRUE (instance.ready);
    EXPECT_TRUE (instance.activate());
}

TEST_F (ClapModule, OffersStereoAndMonoPortsAndReadsLatencyAndTail)
{
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);

    ASSERT_EQ (instance.ports->count (instance.plugin, true), 1u);
    ASSERT_EQ (instance.ports->count (instance.plugin, false), 1u);
    clap_audio_port_info_t in {}, out {};
    ASSERT_TRUE (instance.ports->get (instance.plugin, 0, true, &in));
    ASSERT_TRUE (instance.ports->get (instance.plugin, 0, false, &out));
    EXPECT_FALSE (instance.ports->get (instance.plugin, 1, false, &out));
    EXPECT_STREQ (in.name, "Input");
    EXPECT_STREQ (out.name, "Output");
    EXPECT_EQ (out.channel_count, 2u);
    EXPECT_STREQ (out.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ (out.flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ (out.in_place_pair, in.id);

    const auto* configs = static_cast<const clap_plugin_audio_ports_config_t*> (
        instance.plugin->get_extension (instance.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG));
    ASSERT_NE (configs, nullptr);
    ASSERT_EQ (configs->count (instance.plugin), 2u);
    clap_audio_ports_config_t mono {};
    ASSERT_TRUE (configs->get (instance.plugin, 1, &mono));
    EXPECT_EQ (mono.main_input_channel_count, 1u);
    ASSERT_TRUE (configs->select (instance.plugin, mono.id));
    ASSERT_TRUE (instance.ports->get (instance.plugin, 0, false, &out));
    EXPECT_EQ (out.channel_count, 1u);
    EXPECT_STREQ (out.port_type, CLAP_PORT_MONO);

    ASSERT_TRUE (instance.activate());
    EXPECT_FALSE (configs->select (instance.plugin, 1)) << "the layout is fixed while active";

    // Mono audio passes through the mono layout.
    auto signal = sine (blockSize);
    std::vector<float> output (blockSize);
    float* inPtr[1] = { signal.data() };
    float* outPtr[1] = { output.data() };
    clap_audio_buffer_t ib { inPtr, nullptr, 1, 0, 0 }, ob { outPtr, nullptr, 1, 0, 0 };
    clap_process_t p {};
    p.frames_count = blockSize;
    p.audio_inputs = &ib;
    p.audio_outputs = &ob;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float v) { return std::isfinite (v); }));

    EXPECT_LT (instance.latency->get (instance.plugin), 48000u);
    const auto* tail = static_cast<const clap_plugin_tail_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_TAIL));
    ASSERT_NE (tail, nullptr);
    EXPECT_GE (tail->get (instance.plugin), 8u * 48000u) << "the processor reports at least 8 s of tail";
}

TEST_F (ClapModule, DescribesEveryParameterWithAStableUniqueIdAndConvertsText)
{
    TestHost host;
    Instance a (host), b (host);
    ASSERT_TRUE (a.ready && b.ready);

    const auto count = a.params->count (a.plugin);
    ASSERT_EQ (count, 118u) << "the tree's 117 parameters and the bypass switch";

    std::vector<clap_id> ids;
    int bypasses = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info {}, other {};
        ASSERT_TRUE (a.params->get_info (a.plugin, i, &info));
        ASSERT_TRUE (b.params->get_info (b.plugin, i, &other));
        EXPECT_EQ (info.id, other.id) << "ids do not depend on the instance";
        EXPECT_NE (info.id, CLAP_INVALID_ID);
        EXPECT_LE (info.min_value, info.default_value);
        EXPECT_LE (info.default_value, info.max_value);
        EXPECT_GT (std::strlen (info.name), 0u);
        if ((info.flags & CLAP_PARAM_IS_ENUM) != 0)
        {
            EXPECT_NE (info.flags & CLAP_PARAM_IS_STEPPED, 0u) << info.name;
        }
        bypasses += (info.flags & CLAP_PARAM_IS_BYPASS) != 0 ? 1 : 0;
        ids.push_back (info.id);
    }
    EXPECT_FALSE (a.params->get_info (a.plugin, count, nullptr));
    EXPECT_EQ (bypasses, 1);
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (std::adjacent_find (ids.begin(), ids.end()), ids.end()) << "ids are unique";

    const auto trim = a.idOf ("Output Trim");
    ASSERT_NE (trim, CLAP_INVALID_ID);
    clap_param_info_t info {};
    for (std::uint32_t i = 0; i < count; ++i)
        if (a.params->get_info (a.plugin, i, &info) && info.id == trim)
            break;
    EXPECT_DOUBLE_EQ (info.min_value, -24.0);
    EXPECT_DOUBLE_EQ (info.max_value, 24.0);
    EXPECT_DOUBLE_EQ (info.default_value, 0.0);
    EXPECT_DOUBLE_EQ (a.valueOf (trim), 0.0);

    struct TextCase { const char* name; double value; const char* text; };
    const TextCase texts[] = {
        { "Output Trim", -12.0, "-12.0" },
        { "Input Trim", 24.0, "24.0" },
        { "Channel", 1.0, "DIRT" },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.name);
        const auto id = a.idOf (t.name);
        ASSERT_NE (id, CLAP_INVALID_ID);
        char text[64] {};
        ASSERT_TRUE (a.params->value_to_text (a.plugin, id, t.value, text, sizeof (text)));
        EXPECT_EQ (std::string (text).rfind (t.text, 0), 0u) << text;
        double back = 0.0;
        ASSERT_TRUE (a.params->text_to_value (a.plugin, id, text, &back));
        EXPECT_NEAR (back, t.value, 1.0e-4);

        char tiny[4] {};
        ASSERT_TRUE (a.params->value_to_text (a.plugin, id, t.value, tiny, sizeof (tiny)));
        EXPECT_LT (std::strlen (tiny), sizeof (tiny)) << "text stays within the host's buffer";
    }

    double unused = 0.0;
    EXPECT_FALSE (a.params->get_value (a.plugin, 0xdeadbeef, &unused));
    EXPECT_FALSE (a.params->text_to_value (a.plugin, trim, "", &unused));
}

TEST_F (ClapModule, AudioPassesAndAParameterEventChangesTheSound)
{
    TestHost host;
    Instance plain (host), trimmed (host);
    ASSERT_TRUE (plain.ready && trimmed.ready);
    ASSERT_TRUE (plain.activate() && trimmed.activate());

    const auto trim = trimmed.idOf ("Output Trim");
    InputEvents none, events;
    events.addValue (trim, -24.0, 100);

    auto l1 = sine (48 * blockSize), r1 = l1;
    auto l2 = l1, r2 = l1;
    const auto input = rms (l1, l1.size() / 2);
    EXPECT_EQ (plain.process (l1, r1, none), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (trimmed.process (l2, r2, events), CLAP_PROCESS_CONTINUE);

    EXPECT_TRUE (std::all_of (l1.begin(), l1.end(), [] (float v) { return std::isfinite (v); }));
    const auto untouched = rms (l1, l1.size() / 2);
    EXPECT_GT (untouched, 0.1 * input) << "audio passes";
    EXPECT_GT (rms (r1, r1.size() / 2), 0.1 * input);

    // -24 dB is a factor of 0.063.
    const auto ratio = rms (l2, l2.size() / 2) / untouched;
    EXPECT_GT (ratio, 0.03);
    EXPECT_LT (ratio, 0.12);

    EXPECT_DOUBLE_EQ (trimmed.valueOf (trim), -24.0);
    EXPECT_TRUE (trimmed.outEvents.stored.empty()) << "a host change is not echoed back";
}

TEST_F (ClapModule, FlushAppliesValuesWhileInactive)
{
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);

    const auto trim = instance.idOf ("Output Trim");
    InputEvents events;
    events.addValue (trim, 7.5);
    events.addValue (trim, 99.0); // beyond the range: clamped
    OutputEvents out;
    auto* params = instance.params;
    params->flush (instance.plugin, events.list(), out.list());
    EXPECT_DOUBLE_EQ (instance.valueOf (trim), 24.0);
    EXPECT_TRUE (out.stored.empty());
}

TEST_F (ClapModule, StateSavedFromOneInstanceGivesIdenticalAudioInAnother)
{
    TestHost host;
    Instance a (host);
    ASSERT_TRUE (a.ready);

    const auto trim = a.idOf ("Output Trim");
    const auto inTrim = a.idOf ("Input Trim");
    const auto before = a.save();
    ASSERT_FALSE (before.empty());

    InputEvents events;
    events.addValue (trim, -9.0);
    events.addValue (inTrim, 3.5);
    OutputEvents out;
    a.params->flush (a.plugin, events.list(), out.list());

    // The processor refreshes its saved blob on its own timer, so the host's loop must run.
    std::vector<std::uint8_t> saved;
    host.pump (*a.plugin, [&] { saved = a.save (7); return saved != before; });
    ASSERT_NE (saved, before) << "the processor's timer never ran while the host pumped";

    TestHost otherHost;
    Instance b (otherHost);
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (b.load (saved, 5)); // short reads, as hosts may give
    EXPECT_DOUBLE_EQ (b.valueOf (trim), -9.0);
    EXPECT_NEAR (b.valueOf (inTrim), 3.5, 1.0e-6);
    EXPECT_EQ (otherHost.valueRescans, 1) << "the host is asked to re-read the values";

    expectSameAudio (a, b, 32, 82.4);
}

// A validator's sequence through the CLAP calls: random values, save, other random values,
// load, then every value is read back at once, without the host's loop running in between.
TEST_F (ClapModule, EveryParameterReadsItsRestoredValueAsSoonAsTheLoadReturns)
{
    TestHost host;
    Instance a (host);
    ASSERT_TRUE (a.ready);

    std::vector<clap_param_info_t> infos;
    for (std::uint32_t i = 0; i < a.params->count (a.plugin); ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (a.params->get_info (a.plugin, i, &info));
        if (std::strcmp (info.name, "Bypass") != 0)
            infos.push_back (info);
    }
    ASSERT_EQ (infos.size(), 117u);

    std::mt19937 random (20261227);
    auto setRandomValues = [&] (Instance& instance) {
        InputEvents events;
        for (const auto& info : infos)
            events.addValue (info.id, std::uniform_real_distribution<double> (info.min_value, info.max_value) (random));
        OutputEvents out;
        instance.params->flush (instance.plugin, events.list(), out.list());
    };
    auto valuesOf = [&] (const Instance& instance) {
        std::vector<double> values;
        for (const auto& info : infos)
            values.push_back (instance.valueOf (info.id));
        return values;
    };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        setRandomValues (a);
        const auto saved = valuesOf (a);
        const auto blob = a.save();
        ASSERT_FALSE (blob.empty());

        setRandomValues (a);
        ASSERT_NE (valuesOf (a), saved);
        ASSERT_TRUE (a.load (blob));
        EXPECT_EQ (valuesOf (a), saved);

        // A new instance given the same state holds the same values.
        TestHost otherHost;
        Instance b (otherHost);
        ASSERT_TRUE (b.ready);
        ASSERT_TRUE (b.load (blob));
        EXPECT_EQ (valuesOf (b), saved);
    }

    // ... and a changed instance saved at once plays like a new one given its state.
    setRandomValues (a);
    const auto blob = a.save();
    TestHost otherHost;
    Instance b (otherHost);
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (b.load (blob));
    EXPECT_EQ (valuesOf (b), valuesOf (a));
    expectSameAudio (a, b, 16, 55.0);
}

TEST_F (ClapModule, AFailedOrEmptyStateReadIsReportedAndChangesNothing)
{
    TestHost host;
    Instance a (host);
    ASSERT_TRUE (a.ready);
    const auto trim = a.idOf ("Output Trim");
    const auto blob = a.save();

    EXPECT_FALSE (a.load ({}));
    EXPECT_FALSE (a.load (blob, 16, true)) << "a stream error midway";
    // Read whole, but no state of this product: the processor refuses it.
    EXPECT_FALSE (a.load ({ 'V', 'C', '2', '!', 4, 0, 0, 0, '<', 'a', '/', '>' }));
    EXPECT_FALSE (a.load (std::vector<std::uint8_t> (64, 'x')));
    EXPECT_DOUBLE_EQ (a.valueOf (trim), 0.0);
    EXPECT_EQ (host.valueRescans, 0);
}

class ClapMessageLoop : public ClapModule, public ::testing::WithParamInterface<HostOffer> {};

// The processor's 30 Hz timer arrives through the framework's posted messages; it runs however
// the host offers its main loop.
TEST_P (ClapMessageLoop, TheTimerAndPostedMessagesRunWhileTheHostPumps)
{
    TestHost host (GetParam());
    Instance a (host);
    ASSERT_TRUE (a.ready);

    EXPECT_EQ (host.registeredFds.empty(), ! GetParam().fds);
    EXPECT_EQ (host.timers.size(), GetParam().timers ? 1u : 0u);

    const auto before = a.save();
    InputEvents events;
    events.addValue (a.idOf ("Output Trim"), 5.0);
    OutputEvents out;
    a.params->flush (a.plugin, events.list(), out.list());

    // The framework's timers and posted messages wake its descriptors (or wait for the host's
    // timer); pump until the host has serviced them at least once.
    std::vector<std::uint8_t> saved;
    host.pump (*a.plugin, [&] {
        saved = a.save();
        const bool serviced = GetParam().fds ? host.fdCallbacks > 0
                                             : (! GetParam().timers || host.timerCallbacks > 0);
        return serviced && saved != before;
    });
    EXPECT_NE (saved, before);
    if (GetParam().fds)
    {
        EXPECT_GT (host.fdCallbacks, 0);
    }
    if (GetParam().timers)
    {
        EXPECT_GT (host.timerCallbacks, 0);
    }
}

// Windows has no posix-fd extension: there the host's window message loop does the fds' work.
const HostOffer hostOffers[] = {
   #if ! defined(_WIN32)
    { "fds_and_timer", true, true },
    { "fds_only", true, false },
   #endif
    { "timer_only", false, true },
    { "neither", false, false },
};

INSTANTIATE_TEST_SUITE_P (HostOffers, ClapMessageLoop, ::testing::ValuesIn (hostOffers),
                          [] (const ::testing::TestParamInfo<HostOffer>& offer) { return std::string (offer.param.name); });

TEST_F (ClapModule, ProcessAllocatesNothing)
{
   #if defined(_WIN32)
    GTEST_SKIP() << "Linux only: on Windows the module carries its own statically linked C++ runtime, "
                    "so a host cannot count the module's allocations (the processor tests count them in-process)";
   #endif
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);
    ASSERT_TRUE (instance.activate());

    const auto trim = instance.idOf ("Output Trim");
    const auto channel = instance.idOf ("Channel");
    InputEvents none, events;
    for (std::uint32_t t = 0; t < blockSize; t += 64)
        events.addValue (trim, -0.01 * t, t);
    events.addValue (channel, 2.0, 300);

    auto l = sine (16 * blockSize), r = l;
    instance.process (l, r, none); // warm up

    // The counter does see allocations made inside the module.
    {
        char text[64];
        const qdtest::AllocationScope scope;
        instance.params->value_to_text (instance.plugin, trim, 1.0, text, sizeof (text));
        ASSERT_GT (scope.count(), 0);
    }

    for (const std::uint32_t frames : { blockSize, 1u, 37u })
    {
        SCOPED_TRACE (frames);
        auto left = sine (8 * blockSize), right = left;
        const qdtest::AllocationScope scope;
        instance.process (left, right, events, frames);
        EXPECT_EQ (scope.count(), 0);
    }
}

//==============================================================================
#if defined(_WIN32)
// The host's window is a plain top-level window of this thread; the editor becomes its child.
TEST_F (ClapModule, EmbedsTheEditorInTheHostsWin32Window)
{
    const HWND parent = ::CreateWindowExW (0, L"STATIC", L"qd test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           0, 0, 800, 600, nullptr, nullptr, ::GetModuleHandleW (nullptr), nullptr);
    ASSERT_NE (parent, nullptr);

    auto children = [&]
    {
        unsigned int n = 0;
        for (HWND child = ::GetWindow (parent, GW_CHILD); child != nullptr; child = ::GetWindow (child, GW_HWNDNEXT))
            ++n;
        return n;
    };

    TestHost host;
    {
        Instance instance (host);
        ASSERT_TRUE (instance.ready);
        const auto* gui = static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);

        const char* api = nullptr;
        bool floating = true;
        ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &floating));
        EXPECT_STREQ (api, CLAP_WINDOW_API_WIN32);
        EXPECT_FALSE (floating);
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_WIN32, true));
        ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_WIN32, false));

        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &w, &h));
        EXPECT_GT (w, 0u);
        EXPECT_GT (h, 0u);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (gui->show (instance.plugin));
        host.pump (*instance.plugin, [&] { return children() > 0; });
        EXPECT_EQ (children(), 1u) << "the editor's window lives inside the host's";

        EXPECT_TRUE (gui->hide (instance.plugin));
        gui->destroy (instance.plugin);
        host.pump (*instance.plugin, [&] { return children() == 0; });
        EXPECT_EQ (children(), 0u);
    }

    ::DestroyWindow (parent);
}
#else
// Needs an X display; the suite runs again under Xvfb as its own CTest test.
TEST_F (ClapModule, EmbedsTheEditorInTheHostsX11Window)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    ::XInitThreads();
    ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); // no window manager under Xvfb
    Display* display = ::XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const Window parent = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
    ::XMapWindow (display, parent);
    ::XSync (display, False);

    auto children = [&]
    {
        Window root = 0, up = 0, *list = nullptr;
        unsigned int n = 0;
        ::XSync (display, False);
        ::XQueryTree (display, parent, &root, &up, &list, &n);
        if (list != nullptr)
            ::XFree (list);
        return n;
    };

    TestHost host;
    {
        Instance instance (host);
        ASSERT_TRUE (instance.ready);
        const auto* gui = static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);

        const char* api = nullptr;
        bool floating = true;
        ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &floating));
        EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
        EXPECT_FALSE (floating);
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, true));
        ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));

        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &w, &h));
        EXPECT_GT (w, 0u);
        EXPECT_GT (h, 0u);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (gui->show (instance.plugin));
        host.pump (*instance.plugin, [&] { return children() > 0; });
        EXPECT_EQ (children(), 1u) << "the editor's window lives inside the host's";

        EXPECT_TRUE (gui->hide (instance.plugin));
        gui->destroy (instance.plugin);
        host.pump (*instance.plugin, [&] { return children() == 0; });
        EXPECT_EQ (children(), 0u);
    }

    ::XDestroyWindow (display, parent);
    ::XCloseDisplay (display);
}
#endif
