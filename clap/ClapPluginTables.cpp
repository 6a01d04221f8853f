// The plug-in's C face: the tables the host calls through, the constructor that fills the
// plug-in's own table, and the extensions it offers.
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInternals.h"

#include <algorithm>
#include <cstring>

namespace vantrellamp::clap
{
using namespace detail;

//==============================================================================
// The C tables. No exception may cross into the host, so every call that can throw is caught.
struct ClapPlugin::Tables
{
    // Runs fn and turns any exception into the fallback value. Both returns must deduce the same
    // type, which is why wrapped calls without a result return 0 from their lambda and pass 0 as
    // the fallback.
    template <typename Fn, typename Fallback>
    static auto guarded (Fn&& fn, Fallback fallback) noexcept
    {
        try
        {
            return fn();
        }
        catch (...)
        {
            return fallback;
        }
    }

    // An exception during setup reaches the host as an ordinary failed init.
    static bool init (const clap_plugin_t* p) noexcept
    {
        return guarded ([p] { return self (p).init(); }, false);
    }

    // The table p points to belongs to the object being deleted, so p must not be used after this
    // call.
    static void destroy (const clap_plugin_t* p) noexcept
    {
        try
        {
            delete &self (p);
        }
        catch (...)
        {
        }
    }

    static bool activate (const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames) noexcept
    {
        return guarded ([=] { return self (p).activate (rate, minFrames, maxFrames); }, false);
    }

    // The host gets no result from this call, so an exception is swallowed and the 0 is discarded.
    static void deactivate (const clap_plugin_t* p) noexcept
    {
        guarded ([p] { self (p).deactivate(); return 0; }, 0);
    }

    // Starting and stopping need no work of their own, so neither call touches the instance, and
    // starting succeeds every time.
    static bool startProcessing (const clap_plugin_t*) noexcept { return true; }
    static void stopProcessing (const clap_plugin_t*) noexcept {}

    // Does nothing while there is no processor.
    static void reset (const clap_plugin_t* p) noexcept
    {
        if (auto* proc = self (p).processor.get())
            proc->reset();
    }

    // A null process block is reported as an error here, so the member function can take a
    // reference.
    static clap_process_status process (const clap_plugin_t* p, const clap_process_t* data) noexcept
    {
        return data != nullptr ? self (p).process (*data) : CLAP_PROCESS_ERROR;
    }

    // The null check must come first, since extension compares the id with strcmp.
    static const void* getExtension (const clap_plugin_t* p, const char* id) noexcept
    {
        return id != nullptr ? self (p).extension (id) : nullptr;
    }

    // This is how a callback requested from the host comes back, including those asked for by the
    // event loop.
    static void onMainThread (const clap_plugin_t* p) noexcept
    {
        guarded ([p] { self (p).onMainThread(); return 0; }, 0);
    }

    //==============================================================================
    static std::uint32_t portCount (const clap_plugin_t* p, bool isInput) noexcept
    {
        return self (p).audioPortCount (isInput);
    }

    // The output pointer is checked before it is dereferenced; the index is left to audioPortInfo,
    // which accepts only 0.
    static bool portGet (const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept
    {
        return info != nullptr && self (p).audioPortInfo (index, isInput, *info);
    }

    // These tables have static storage, so the addresses that extension hands out stay valid
    // independently of any one instance.
    static constexpr clap_plugin_audio_ports_t audioPorts { &portCount, &portGet };

    static std::uint32_t configCount (const clap_plugin_t* p) noexcept { return self (p).portConfigCount(); }

    static bool configGet (const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* config) noexcept
    {
        return config != nullptr && self (p).portConfig (index, *config);
    }

    // Changing the layout runs processor code that may throw; the host then sees the same false as
    // for a refused id.
    static bool configSelect (const clap_plugin_t* p, clap_id id) noexcept
    {
        return guarded ([=] { return self (p).selectPortConfig (id); }, false);
    }

    static constexpr clap_plugin_audio_ports_config_t audioPortsConfig { &configCount, &configGet, &configSelect };

    //==============================================================================
    static std::uint32_t paramCount (const clap_plugin_t* p) noexcept
    {
        // Until the parameter list exists the plug-in reports zero parameters, and the lookups
        // below fail in the same way.
        auto& s = self (p);
        return s.parameters != nullptr ? s.parameters->size() : 0;
    }

    static bool paramInfo (const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) noexcept
    {
        auto& s = self (p);
        // The bounds check belongs here because fillInfo is given the index without a result that
        // could report a bad one.
        if (info == nullptr || s.parameters == nullptr || index >= s.parameters->size())
            return false;

        s.parameters->fillInfo (index, *info);
        return true;
    }

    // Looks the parameter up by id, not by index. An unknown id or a null output returns false and
    // leaves the host's value unwritten.
    static bool paramValue (const clap_plugin_t* p, clap_id id, double* value) noexcept
    {
        auto& s = self (p);
        const auto* e = s.parameters != nullptr ? s.parameters->find (id) : nullptr;
        if (e == nullptr || value == nullptr)
            return false;

        *value = s.parameters->plainValue (*e);
        return true;
    }

    // The text is formatted straight into the host's buffer, with its capacity passed along. The
    // lookup comes first, so an unknown id never reaches the conversion.
    static bool paramToText (const clap_plugin_t* p, clap_id id, double value, char* out, std::uint32_t capacity) noexcept
    {
        auto& s = self (p);
        const auto* e = s.parameters != nullptr ? s.parameters->find (id) : nullptr;
        return e != nullptr && guarded ([&] { return s.parameters->valueToText (*e, value, out, capacity); }, false);
    }

    // The result goes directly into the host's double, so its pointer is checked before the lambda
    // dereferences it.
    static bool paramFromText (const clap_plugin_t* p, clap_id id, const char* text, double* value) noexcept
    {
        auto& s = self (p);
        const auto* e = s.parameters != nullptr ? s.parameters->find (id) : nullptr;
        return e != nullptr && value != nullptr
            && guarded ([&] { return s.parameters->textToValue (*e, text, *value); }, false);
    }

    // Both event lists go on as pointers, unlike process, which dereferences its block first, so a
    // null list is a case for flush to handle.
    static void paramFlush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept
    {
        self (p).flush (in, out);
    }

    // Filled by position: the entries must follow the member order of the CLAP struct.
    static constexpr clap_plugin_params_t params { &paramCount, &paramInfo, &paramValue,
                                                   &paramToText, &paramFromText, &paramFlush };

    //==============================================================================
    static bool stateSave (const clap_plugin_t* p, const clap_ostream_t* stream) noexcept
    {
        // saveState calls stream.write without checking it, so a stream lacking that function is
        // turned away here. Growing the state blob can throw, hence the guard.
        return stream != nullptr && stream->write != nullptr
            && guarded ([=] { return self (p).saveState (*stream); }, false);
    }

    // The same contract as stateSave, for read. An exception while the state is being applied is
    // reported as a failed load.
    static bool stateLoad (const clap_plugin_t* p, const clap_istream_t* stream) noexcept
    {
        return stream != nullptr && stream->read != nullptr
            && guarded ([=] { return self (p).loadState (*stream); }, false);
    }

    static constexpr clap_plugin_state_t state { &stateSave, &stateLoad };

    //==============================================================================
    static std::uint32_t latencyGet (const clap_plugin_t* p) noexcept
    {
        // The host's type is unsigned, so a negative latency is raised to 0 first; -1 would
        // otherwise turn into 4294967295 samples. The value is atomic, so it can be read while
        // another thread updates it.
        return (std::uint32_t) std::max (0, self (p).reportedLatency.load());
    }

    static constexpr clap_plugin_latency_t latency { &latencyGet };

    // Worked out afresh on each query, so a change in the processor's tail length shows up at the
    // next call.
    static std::uint32_t tailGet (const clap_plugin_t* p) noexcept { return self (p).tailSamples(); }

    static constexpr clap_plugin_tail_t tail { &tailGet };

    // Offline rendering changes what the preparation waits for, so the host is told the mode.
    static bool renderHardRealtime (const clap_plugin_t*) noexcept { return false; }

    static bool renderSet (const clap_plugin_t* p, clap_plugin_render_mode mode) noexcept
    {
        // The host learns from the result whether the mode was taken; an exception counts as a
        // refusal.
        return guarded ([=] { return self (p).setRenderMode (mode); }, false);
    }

    static constexpr clap_plugin_render_t render { &renderHardRealtime, &renderSet };

    //==============================================================================
    static void onTimer (const clap_plugin_t* p, clap_id id) noexcept
    {
        // A tick is ignored when there is no event loop. The loop itself checks that the id is its
        // own timer.
        if (auto* loop = self (p).eventLoop.get())
            guarded ([=] { loop->onTimer (id); return 0; }, 0);
    }

    static constexpr clap_plugin_timer_support_t timerSupport { &onTimer };

   #if ! defined(_WIN32)
    // The readiness flags are dropped: the framework's callback for the descriptor runs whichever
    // event woke the host.
    static void onFd (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) noexcept
    {
        if (auto* loop = self (p).eventLoop.get())
            guarded ([=] { loop->onFd (fd); return 0; }, 0);
    }

    static constexpr clap_plugin_posix_fd_support_t fdSupport { &onFd };
   #endif

    //==============================================================================
    static bool guiApiSupported (const clap_plugin_t*, const char* api, bool isFloating) noexcept
    {
        // Compares the text, not the pointer, because the host may pass its own copy of the API
        // name. Floating windows are refused whatever the API.
        return ! isFloating && api != nullptr && std::strcmp (api, nativeWindowApi) == 0;
    }

    static bool guiPreferredApi (const clap_plugin_t*, const char** api, bool* isFloating) noexcept
    {
        // Both outputs are required; with either one missing nothing is written.
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = nativeWindowApi;
        *isFloating = false;
        return true;
    }

    // The API name and the floating flag are passed on for the member function to judge, as this
    // wrapper does not call guiApiSupported itself.
    static bool guiCreate (const clap_plugin_t* p, const char* api, bool isFloating) noexcept
    {
        return guarded ([=] { return self (p).guiCreate (api, isFloating); }, false);
    }

    static void guiDestroy (const clap_plugin_t* p) noexcept
    {
        guarded ([p] { self (p).guiDestroy(); return 0; }, 0);
    }

    // Sizes are the editor's own pixels; the framework scales its windows itself.
    static bool guiSetScale (const clap_plugin_t*, double) noexcept { return false; }

    // Fills the host's two integers through references, so both pointers must be present before
    // the call.
    static bool guiGetSize (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) noexcept
    {
        return w != nullptr && h != nullptr && self (p).guiGetSize (*w, *h);
    }

    // Depends on the live editor, so the answer is false before one is created and after it is
    // gone.
    static bool guiCanResize (const clap_plugin_t* p) noexcept
    {
        const auto& e = self (p).editor;
        return e != nullptr && e->isResizable();
    }

    static bool guiResizeHints (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) noexcept
    {
        return hints != nullptr && self (p).guiResizeHints (*hints);
    }

    // The host's proposed width and height serve as input and output alike, so the member function
    // works on them in place.
    static bool guiAdjustSize (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) noexcept
    {
        return w != nullptr && h != nullptr && guarded ([=] { return self (p).guiAdjustSize (*w, *h); }, false);
    }

    static bool guiSetSize (const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) noexcept
    {
        return guarded ([=] { return self (p).guiSetSize (w, h); }, false);
    }

    // The window struct is only borrowed for the duration of the call.
    static bool guiSetParent (const clap_plugin_t* p, const clap_window_t* window) noexcept
    {
        return window != nullptr && guarded ([=] { return self (p).guiSetParent (*window); }, false);
    }

    // Transient windows and title suggestions concern floating windows, which guiApiSupported
    // already refuses.
    static bool guiSetTransient (const clap_plugin_t*, const clap_window_t*) noexcept { return false; }
    static void guiSuggestTitle (const clap_plugin_t*, const char*) noexcept {}

    // Showing and hiding share one member function and differ only in the flag.
    static bool guiShow (const clap_plugin_t* p) noexcept
    {
        return guarded ([p] { return self (p).guiShow (true); }, false);
    }

    static bool guiHide (const clap_plugin_t* p) noexcept
    {
        return guarded ([p] { return self (p).guiShow (false); }, false);
    }

    // Also filled by position. guiShow and guiHide have the same signature, as do guiAdjustSize
    // and guiGetSize, so swapping such a pair would compile and misbehave silently.
    static constexpr clap_plugin_gui_t gui { &guiApiSupported, &guiPreferredApi, &guiCreate, &guiDestroy,
                                             &guiSetScale, &guiGetSize, &guiCanResize, &guiResizeHints,
                                             &guiAdjustSize, &guiSetSize, &guiSetParent, &guiSetTransient,
                                             &guiSuggestTitle, &guiShow, &guiHide };
};

//==============================================================================
ClapPlugin::ClapPlugin (const clap_host_t& h, const clap_plugin_descriptor_t& descriptor, ProcessorFactory factory,
                        StateLoader loadState)
    : host (h), createProcessor (factory), stateLoader (loadState)
{
    // Only the address is kept, so the descriptor must outlive the plug-in.
    plugin.desc = &descriptor;
    // Ties the C table to this object. The host sees only the table, and this pointer leads back
    // to the instance.
    plugin.plugin_data = this;
    plugin.init = &Tables::init;
    plugin.destroy = &Tables::destroy;
    plugin.activate = &Tables::activate;
    plugin.deactivate = &Tables::deactivate;
    plugin.start_processing = &Tables::startProcessing;
    plugin.stop_processing = &Tables::stopProcessing;
    plugin.reset = &Tables::reset;
    plugin.process = &Tables::process;
    plugin.get_extension = &Tables::getExtension;
    plugin.on_main_thread = &Tables::onMainThread;
}

// Answers by exact id, and null means the extension is not offered. Except for the editor's, the
// tables are handed out whether or not a processor exists, because their functions cope with its
// absence: audioPortCount, for one, then returns 0.
const void* ClapPlugin::extension (const char* id) const noexcept
{
    const auto is = [id] (const char* wanted) { return std::strcmp (id, wanted) == 0; };

    if (is (CLAP_EXT_AUDIO_PORTS))
        return &Tables::audioPorts;
    if (is (CLAP_EXT_AUDIO_PORTS_CONFIG))
        return &Tables::audioPortsConfig;
    if (is (CLAP_EXT_PARAMS))
        return &Tables::params;
    if (is (CLAP_EXT_STATE))
        return &Tables::state;
    if (is (CLAP_EXT_LATENCY))
        return &Tables::latency;
    if (is (CLAP_EXT_TAIL))
        return &Tables::tail;
    if (is (CLAP_EXT_RENDER))
        return &Tables::render;
    if (is (CLAP_EXT_TIMER_SUPPORT))
        return &Tables::timerSupport;
   #if ! defined(_WIN32)
    if (is (CLAP_EXT_POSIX_FD_SUPPORT))
        return &Tables::fdSupport;
   #endif
    // Offered only once there is a processor that has an editor, so the answer for this id can
    // differ between a query made before the processor exists and one made later.
    if (is (CLAP_EXT_GUI) && processor != nullptr && processor->hasEditor())
        return &Tables::gui;
    return nullptr;
}

} // namespace vantrellamp::clap
