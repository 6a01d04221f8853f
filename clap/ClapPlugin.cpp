#include "clap/ClapPlugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vantrellamp::clap
{
namespace
{
// Changes the host itself made are not echoed back to it.
thread_local const void* applyingHostChange = nullptr;
// Inside process or flush: the plug-in's own changes go out at the end of the call.
thread_local const void* pushingEventsFor = nullptr;

class ScopedMark
{
public:
    ScopedMark (const void*& slotIn, const void* value) noexcept : slot (slotIn), previous (slotIn) { slot = value; }
    ~ScopedMark() { slot = previous; }
    ScopedMark (const ScopedMark&) = delete;
    ScopedMark& operator= (const ScopedMark&) = delete;

private:
    const void*& slot;
    const void* previous;
};

// Host events are applied at most this often within a block: a host that moves a parameter
// on every sample must not turn one block into hundreds of tiny ones.
constexpr std::uint32_t minSplitFrames = 16;

// The one window system the editor embeds into: the host hands an HWND on Windows and an X11
// window id elsewhere.
#if defined(_WIN32)
constexpr const char* nativeWindowApi = CLAP_WINDOW_API_WIN32;

void* parentHandle (const clap_window_t& window) noexcept { return window.win32; }
#else
constexpr const char* nativeWindowApi = CLAP_WINDOW_API_X11;

void* parentHandle (const clap_window_t& window) noexcept
{
    return reinterpret_cast<void*> (static_cast<std::uintptr_t> (window.x11));
}
#endif

template <typename Extension>
const Extension* hostExtension (const clap_host_t& host, const char* id)
{
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}

struct PortConfigChoice
{
    clap_id id;
    const char* name;
    int channels;
};

constexpr PortConfigChoice portConfigChoices[] = { { 1, "Stereo", 2 }, { 2, "Mono", 1 } };

juce::AudioProcessor::BusesLayout layoutFor (const PortConfigChoice& c)
{
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

const char* portTypeFor (int channels) noexcept
{
    return channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
}
} // namespace

//==============================================================================
void TransportPlayHead::set (const clap_event_transport_t* transport) noexcept
{
    known = transport != nullptr;
    if (known)
        current = *transport;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TransportPlayHead::getPosition() const
{
    if (! known)
        return {};

    const auto& t = current;
    const auto beats = [] (clap_beattime b) { return (double) b / (double) CLAP_BEATTIME_FACTOR; };

    PositionInfo info;
    if ((t.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && t.tempo > 0.0)
        info.setBpm (t.tempo);
    if ((t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && t.tsig_num > 0 && t.tsig_denom > 0)
        info.setTimeSignature (TimeSignature { t.tsig_num, t.tsig_denom });
    if ((t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        info.setPpqPosition (beats (t.song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (t.bar_start));
        info.setBarCount (t.bar_number);
        if ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0)
            info.setLoopPoints (LoopPoints { beats (t.loop_start_beats), beats (t.loop_end_beats) });
    }
    if ((t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
    {
        const double seconds = (double) t.song_pos_seconds / (double) CLAP_SECTIME_FACTOR;
        info.setTimeInSeconds (seconds);
        if (sampleRate > 0.0)
            info.setTimeInSamples ((juce::int64) std::llround (seconds * sampleRate));
    }
    info.setIsPlaying ((t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording ((t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    return info;
}

//==============================================================================
// The C tables. No exception may cross into the host, so every call that can throw is caught.
struct ClapPlugin::Tables
{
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

    static bool init (const clap_plugin_t* p) noexcept
    {
        return guarded ([p] { return self (p).init(); }, false);
    }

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

    static void deactivate (const clap_plugin_t* p) noexcept
    {
        guarded ([p] { self (p).deactivate(); return 0; }, 0);
    }

    static bool startProcessing (const clap_plugin_t*) noexcept { return true; }
    static void stopProcessing (const clap_plugin_t*) noexcept {}

    static void reset (const clap_plugin_t* p) noexcept
    {
        if (auto* proc = self (p).processor.get())
            proc->reset();
    }

    static clap_process_status process (const clap_plugin_t* p, const clap_process_t* data) noexcept
    {
        return data != nullptr ? self (p).process (*data) : CLAP_PROCESS_ERROR;
    }

    static const void* getExtension (const clap_plugin_t* p, const char* id) noexcept
    {
        return id != nullptr ? self (p).extension (id) : nullptr;
    }

    static void onMainThread (const clap_plugin_t* p) noexcept
    {
        guarded ([p] { self (p).onMainThread(); return 0; }, 0);
    }

    //==============================================================================
    static std::uint32_t portCount (const clap_plugin_t* p, bool isInput) noexcept
    {
        return self (p).audioPortCount (isInput);
    }

    static bool portGet (const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept
    {
        return info != nullptr && self (p).audioPortInfo (index, isInput, *info);
    }

    static constexpr clap_plugin_audio_ports_t audioPorts { &portCount, &portGet };

    static std::uint32_t configCount (const clap_plugin_t* p) noexcept { return self (p).portConfigCount(); }

    static bool configGet (const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* config) noexcept
    {
        return config != nullptr && self (p).portConfig (index, *config);
    }

    static bool configSelect (const clap_plugin_t* p, clap_id id) noexcept
    {
        return guarded ([=] { return self (p).selectPortConfig (id); }, false);
    }

    static constexpr clap_plugin_audio_ports_config_t audioPortsConfig { &configCount, &configGet, &configSelect };

    //==============================================================================
    static std::uint32_t paramCount (const clap_plugin_t* p) noexcept
    {
        auto& s = self (p);
        return s.parameters != nullptr ? s.parameters->size() : 0;
    }

    static bool paramInfo (const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) noexcept
    {
        auto& s = self (p);
        if (info == nullptr || s.parameters == nullptr || index >= s.parameters->size())
            return false;

        s.parameters->fillInfo (index, *info);
        return true;
    }

    static bool paramValue (const clap_plugin_t* p, clap_id id, double* value) noexcept
    {
        auto& s = self (p);
        const auto* e = s.parameters != nullptr ? s.parameters->find (id) : nullptr;
        if (e == nullptr || value == nullptr)
            return false;

        *value = s.parameters->plainValue (*e);
        return true;
    }

    static bool paramToText (const clap_plugin_t* p, clap_id id, double value, char* out, std::uint32_t capacity) noexcept
    {
        auto& s = self (p);
        const auto* e = s.parameters != nullptr ? s.parameters->find (id) : nullptr;
        return e != nullptr && guarded ([&] { return s.parameters->valueToText (*e, value, out, capacity); }, false);
    }

    static bool paramFromText (const clap_plugin_t* p, clap_id id, const char* text, double* value) noexcept
    {
        auto& s = self (p);
        const auto* e = s.parameters != nullptr ? s.parameters->find (id) : nullptr;
        return e != nullptr && value != nullptr
            && guarded ([&] { return s.parameters->textToValue (*e, text, *value); }, false);
    }

    static void paramFlush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept
    {
        self (p).flush (in, out);
    }

    static constexpr clap_plugin_params_t params { &paramCount, &paramInfo, &paramValue,
                                                   &paramToText, &paramFromText, &paramFlush };

    //==============================================================================
    static bool stateSave (const clap_plugin_t* p, const clap_ostream_t* stream) noexcept
    {
        return stream != nullptr && stream->write != nullptr
            && guarded ([=] { return self (p).saveState (*stream); }, false);
    }

    static bool stateLoad (const clap_plugin_t* p, const clap_istream_t* stream) noexcept
    {
        return stream != nullptr && stream->read != nullptr
            && guarded ([=] { return self (p).loadState (*stream); }, false);
    }

    static constexpr clap_plugin_state_t state { &stateSave, &stateLoad };

    //==============================================================================
    static std::uint32_t latencyGet (const clap_plugin_t* p) noexcept
    {
        return (std::uint32_t) std::max (0, self (p).reportedLatency.load());
    }

    static constexpr clap_plugin_latency_t latency { &latencyGet };

    static std::uint32_t tailGet (const clap_plugin_t* p) noexcept { return self (p).tailSamples(); }

    static constexpr clap_plugin_tail_t tail { &tailGet };

    //==============================================================================
    static void onTimer (const clap_plugin_t* p, clap_id id) noexcept
    {
        if (auto* loop = self (p).eventLoop.get())
            guarded ([=] { loop->onTimer (id); return 0; }, 0);
    }

    static constexpr clap_plugin_timer_support_t timerSupport { &onTimer };

   #if ! defined(_WIN32)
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
        return ! isFloating && api != nullptr && std::strcmp (api, nativeWindowApi) == 0;
    }

    static bool guiPreferredApi (const clap_plugin_t*, const char** api, bool* isFloating) noexcept
    {
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = nativeWindowApi;
        *isFloating = false;
        return true;
    }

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

    static bool guiGetSize (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) noexcept
    {
        return w != nullptr && h != nullptr && self (p).guiGetSize (*w, *h);
    }

    static bool guiCanResize (const clap_plugin_t* p) noexcept
    {
        const auto& e = self (p).editor;
        return e != nullptr && e->isResizable();
    }

    static bool guiResizeHints (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) noexcept
    {
        return hints != nullptr && self (p).guiResizeHints (*hints);
    }

    static bool guiAdjustSize (const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) noexcept
    {
        return w != nullptr && h != nullptr && guarded ([=] { return self (p).guiAdjustSize (*w, *h); }, false);
    }

    static bool guiSetSize (const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) noexcept
    {
        return guarded ([=] { return self (p).guiSetSize (w, h); }, false);
    }

    static bool guiSetParent (const clap_plugin_t* p, const clap_window_t* window) noexcept
    {
        return window != nullptr && guarded ([=] { return self (p).guiSetParent (*window); }, false);
    }

    static bool guiSetTransient (const clap_plugin_t*, const clap_window_t*) noexcept { return false; }
    static void guiSuggestTitle (const clap_plugin_t*, const char*) noexcept {}

    static bool guiShow (const clap_plugin_t* p) noexcept
    {
        return guarded ([p] { return self (p).guiShow (true); }, false);
    }

    static bool guiHide (const clap_plugin_t* p) noexcept
    {
        return guarded ([p] { return self (p).guiShow (false); }, false);
    }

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
    plugin.desc = &descriptor;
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

ClapPlugin::~ClapPlugin()
{
    if (processor == nullptr)
        return;

    if (active.load())
        deactivate();

    guiDestroy();
    processor->removeListener (this);
    processor->setPlayHead (nullptr);
    processor.reset();
    parameters.reset();

    // The processor may have posted messages on its way out; they go with the framework.
    eventLoop.reset();
    juceInitialiser.reset();
}

bool ClapPlugin::init()
{
    if (processor != nullptr)
        return true;

    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    eventLoop = std::make_unique<HostEventLoop> (host);

    processor.reset (createProcessor());
    if (processor == nullptr)
        return false;

    hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS);
    hostLatency = hostExtension<clap_host_latency_t> (host, CLAP_EXT_LATENCY);
    hostState = hostExtension<clap_host_state_t> (host, CLAP_EXT_STATE);
    hostGui = hostExtension<clap_host_gui_t> (host, CLAP_EXT_GUI);
    hostAudioPorts = hostExtension<clap_host_audio_ports_t> (host, CLAP_EXT_AUDIO_PORTS);

    parameters = std::make_unique<ParameterTable> (*processor);
    reportedLatency.store (processor->getLatencySamples());
    processor->setPlayHead (&playHead);
    processor->addListener (this);
    return true;
}

bool ClapPlugin::activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    juce::ignoreUnused (minFrames);

    if (processor == nullptr || active.load() || ! (sampleRate > 0.0) || maxFrames == 0)
        return false;

    const int blockSize = (int) std::min<std::uint32_t> (maxFrames, (std::uint32_t) INT_MAX);
    activeSampleRate = sampleRate;
    playHead.setSampleRate (sampleRate);
    playHead.set (nullptr);

    processor->setNonRealtime (false);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    midi.ensureSize (256);

    // The only moment the host accepts a latency change.
    const int latencyNow = processor->getLatencySamples();
    if (reportedLatency.exchange (latencyNow) != latencyNow && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (&host);

    active.store (true);
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active.exchange (false))
        return;

    processor->releaseResources();
}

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
    if (is (CLAP_EXT_TIMER_SUPPORT))
        return &Tables::timerSupport;
   #if ! defined(_WIN32)
    if (is (CLAP_EXT_POSIX_FD_SUPPORT))
        return &Tables::fdSupport;
   #endif
    if (is (CLAP_EXT_GUI) && processor != nullptr && processor->hasEditor())
        return &Tables::gui;
    return nullptr;
}

void ClapPlugin::onMainThread()
{
    if (eventLoop != nullptr)
        eventLoop->onMainThread();

    if (rescanInfoPending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO);

    if (stateDirtyPending.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty (&host);
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process_t& data) noexcept
{
    if (processor == nullptr || ! active.load())
        return CLAP_PROCESS_ERROR;

    const ScopedMark pushing (pushingEventsFor, this);
    const auto frames = data.frames_count;
    playHead.set (data.transport);

    int numChannels = 0;
    if (data.audio_outputs_count > 0 && data.audio_outputs != nullptr && data.audio_outputs[0].data32 != nullptr)
    {
        auto& out = data.audio_outputs[0];
        const auto* in = data.audio_inputs_count > 0 && data.audio_inputs != nullptr
                             && data.audio_inputs[0].data32 != nullptr
                             ? &data.audio_inputs[0] : nullptr;

        numChannels = (int) std::min<std::uint32_t> (out.channel_count, (std::uint32_t) maxChannels);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* dest = out.data32[ch];
            const float* src = in != nullptr && (std::uint32_t) ch < in->channel_count ? in->data32[ch] : nullptr;

            // The processor works in place on the output; a missing input channel is silence.
            if (dest != nullptr && src != dest)
            {
                if (src != nullptr)
                    std::memmove (dest, src, frames * sizeof (float));
                else
                    std::fill_n (dest, frames, 0.0f);
            }
            channels[(std::size_t) ch] = dest;
        }

        out.constant_mask = 0;
        if (std::any_of (channels.begin(), channels.begin() + numChannels, [] (float* c) { return c == nullptr; }))
            numChannels = 0;
    }

    std::uint32_t done = 0;
    if (const auto* events = data.in_events; events != nullptr && events->size != nullptr && events->get != nullptr)
    {
        const auto count = events->size (events);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto* event = events->get (events, i);
            if (event == nullptr)
                continue;

            const auto at = std::min (event->time, frames);
            if (at >= done + minSplitFrames)
            {
                render (numChannels, done, at - done);
                done = at;
            }
            handleEvent (*event);
        }
    }

    if (frames > done)
        render (numChannels, done, frames - done);

    if (data.out_events != nullptr)
        parameters->pushPending (*data.out_events);

    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::render (int numChannels, std::uint32_t start, std::uint32_t length) noexcept
{
    if (numChannels == 0 || length == 0)
        return;

    // A host that breaks its own block bound still gets every sample processed.
    const auto maxBlock = (std::uint32_t) std::max (1, processor->getBlockSize());

    while (length > 0)
    {
        const auto n = std::min (length, maxBlock);
        for (int ch = 0; ch < numChannels; ++ch)
            offsetChannels[(std::size_t) ch] = channels[(std::size_t) ch] + start;

        ioBuffer.setDataToReferTo (offsetChannels.data(), numChannels, (int) n);

        const juce::ScopedTryLock lock (processor->getCallbackLock());
        if (lock.isLocked() && ! processor->isSuspended())
        {
            processor->processBlock (ioBuffer, midi);
            midi.clear();
        }
        else
        {
            ioBuffer.clear();
        }

        start += n;
        length -= n;
    }
}

void ClapPlugin::handleEvent (const clap_event_header_t& event) noexcept
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    if (event.type == CLAP_EVENT_PARAM_VALUE && event.size >= sizeof (clap_event_param_value_t))
    {
        const auto& e = reinterpret_cast<const clap_event_param_value_t&> (event);
        if (const auto* entry = parameters->find (e.param_id, e.cookie); entry != nullptr && std::isfinite (e.value))
            applyHostValue (*entry, e.value);
    }
    else if (event.type == CLAP_EVENT_TRANSPORT && event.size >= sizeof (clap_event_transport_t))
    {
        playHead.set (&reinterpret_cast<const clap_event_transport_t&> (event));
    }
}

void ClapPlugin::applyHostValue (const ParameterTable::Entry& entry, double plain) noexcept
{
    const float normalised = ParameterTable::toNormalised (entry, plain);
    if (entry.parameter->getValue() == normalised)
        return;

    // The framework's parameter listeners are how the processor hears a host change, the same
    // path the framework's own wrappers take.
    const ScopedMark fromHost (applyingHostChange, this);
    entry.parameter->setValue (normalised);
    entry.parameter->sendValueChangedMessageToListeners (normalised);
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    if (parameters == nullptr)
        return;

    const ScopedMark pushing (pushingEventsFor, this);

    if (in != nullptr && in->size != nullptr && in->get != nullptr)
    {
        const auto count = in->size (in);
        for (std::uint32_t i = 0; i < count; ++i)
            if (const auto* event = in->get (in, i))
                handleEvent (*event);
    }

    if (out != nullptr)
        parameters->pushPending (*out);
}

//==============================================================================
std::uint32_t ClapPlugin::audioPortCount (bool isInput) const noexcept
{
    const auto* bus = processor != nullptr ? processor->getBus (isInput, 0) : nullptr;
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0 ? 1 : 0;
}

bool ClapPlugin::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept
{
    const auto* bus = processor != nullptr && index == 0 ? processor->getBus (isInput, 0) : nullptr;
    if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() == 0)
        return false;

    const int channelCount = bus->getNumberOfChannels();

    std::memset (&info, 0, sizeof (info));
    info.id = 0;
    bus->getName().copyToUTF8 (info.name, sizeof (info.name));
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = (std::uint32_t) channelCount;
    info.port_type = portTypeFor (channelCount);
    info.in_place_pair = audioPortCount (! isInput) > 0 ? 0 : CLAP_INVALID_ID;
    return true;
}

std::uint32_t ClapPlugin::portConfigCount() const noexcept
{
    std::uint32_t n = 0;
    clap_audio_ports_config_t unused;
    while (portConfig (n, unused))
        ++n;
    return n;
}

bool ClapPlugin::portConfig (std::uint32_t index, clap_audio_ports_config_t& config) const noexcept
{
    if (processor == nullptr || processor->getBusCount (true) != 1 || processor->getBusCount (false) != 1)
        return false;

    for (const auto& choice : portConfigChoices)
    {
        if (! processor->checkBusesLayoutSupported (layoutFor (choice)))
            continue;

        if (index-- != 0)
            continue;

        std::memset (&config, 0, sizeof (config));
        config.id = choice.id;
        std::strncpy (config.name, choice.name, sizeof (config.name) - 1);
        config.input_port_count = 1;
        config.output_port_count = 1;
        config.has_main_input = true;
        config.main_input_channel_count = (std::uint32_t) choice.channels;
        config.main_input_port_type = portTypeFor (choice.channels);
        config.has_main_output = true;
        config.main_output_channel_count = (std::uint32_t) choice.channels;
        config.main_output_port_type = portTypeFor (choice.channels);
        return true;
    }

    return false;
}

bool ClapPlugin::selectPortConfig (clap_id id)
{
    if (processor == nullptr || active.load())
        return false;

    for (const auto& choice : portConfigChoices)
        if (choice.id == id)
            return processor->checkBusesLayoutSupported (layoutFor (choice))
                && processor->setBusesLayout (layoutFor (choice));

    return false;
}

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr)
        return false;

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    auto* data = static_cast<const char*> (blob.getData());
    auto remaining = (std::uint64_t) blob.getSize();
    while (remaining > 0)
    {
        const auto written = stream.write (&stream, data, remaining);
        if (written <= 0 || (std::uint64_t) written > remaining)
            return false;

        data += written;
        remaining -= (std::uint64_t) written;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr)
        return false;

    juce::MemoryBlock blob;
    char chunk[8192];
    for (;;)
    {
        const auto got = stream.read (&stream, chunk, sizeof (chunk));
        if (got < 0 || got > (std::int64_t) sizeof (chunk))
            return false;
        if (got == 0)
            break;

        blob.append (chunk, (std::size_t) got);
        if (blob.getSize() > (std::size_t) INT_MAX)
            return false;
    }

    if (blob.isEmpty())
        return false;

    bool taken = true;
    {
        const ScopedMark fromHost (applyingHostChange, this);
        if (stateLoader != nullptr)
            taken = stateLoader (*processor, blob.getData(), (int) blob.getSize());
        else
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // A refused blob changed nothing: the host hears so and keeps what it shows.
    if (! taken)
        return false;

    // Hosts keep showing the old values unless asked to read them again.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

std::uint32_t ClapPlugin::tailSamples() const noexcept
{
    if (processor == nullptr)
        return 0;

    const double rate = activeSampleRate > 0.0 ? activeSampleRate
                      : processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 48000.0;
    const double samples = processor->getTailLengthSeconds() * rate;

    if (! (samples > 0.0))
        return 0;
    if (samples >= (double) INT32_MAX)
        return (std::uint32_t) INT32_MAX; // the host reads this as an endless tail
    return (std::uint32_t) std::ceil (samples);
}

//==============================================================================
bool ClapPlugin::guiCreate (const char* api, bool isFloating)
{
    if (processor == nullptr || editor != nullptr || isFloating || api == nullptr
        || std::strcmp (api, nativeWindowApi) != 0)
        return false;

    editor.reset (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;

    editor->addComponentListener (this);
    return true;
}

void ClapPlugin::guiDestroy()
{
    if (editor == nullptr)
        return;

    editor->removeComponentListener (this);
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}

bool ClapPlugin::guiGetSize (std::uint32_t& width, std::uint32_t& height) const noexcept
{
    if (editor == nullptr)
        return false;

    width = (std::uint32_t) std::max (0, editor->getWidth());
    height = (std::uint32_t) std::max (0, editor->getHeight());
    return true;
}

bool ClapPlugin::guiResizeHints (clap_gui_resize_hints_t& hints) const noexcept
{
    if (editor == nullptr)
        return false;

    const bool resizable = editor->isResizable();
    const auto* constrainer = editor->getConstrainer();
    const double aspect = constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;

    hints.can_resize_horizontally = resizable;
    hints.can_resize_vertically = resizable;
    hints.preserve_aspect_ratio = aspect > 0.0;
    hints.aspect_ratio_width = aspect > 0.0 ? (std::uint32_t) std::lround (aspect * 1000.0) : 0;
    hints.aspect_ratio_height = aspect > 0.0 ? 1000 : 0;
    return true;
}

bool ClapPlugin::guiAdjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    if (! editor->isResizable())
    {
        width = (std::uint32_t) editor->getWidth();
        height = (std::uint32_t) editor->getHeight();
        return true;
    }

    auto bounds = juce::Rectangle<int> ((int) std::min<std::uint32_t> (width, 1 << 15),
                                        (int) std::min<std::uint32_t> (height, 1 << 15));
    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds (bounds, editor->getLocalBounds(), { 0, 0, 1 << 15, 1 << 15 },
                                  false, false, true, true);

    width = (std::uint32_t) std::max (1, bounds.getWidth());
    height = (std::uint32_t) std::max (1, bounds.getHeight());
    return true;
}

bool ClapPlugin::guiSetSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;

    auto w = width, h = height;
    guiAdjustSize (w, h);

    const juce::ScopedValueSetter<bool> setting (settingEditorSize, true);
    editor->setSize ((int) w, (int) h);
    return w == width && h == height;
}

bool ClapPlugin::guiSetParent (const clap_window_t& window)
{
    void* const parent = parentHandle (window);
    if (editor == nullptr || parent == nullptr)
        return false;

    editor->setOpaque (true);
    editor->addToDesktop (0, parent);
    return editor->isOnDesktop();
}

bool ClapPlugin::guiShow (bool visible)
{
    if (editor == nullptr)
        return false;

    editor->setVisible (visible);
    return true;
}

void ClapPlugin::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The editor asked for a new size itself (a corner drag, a zoom setting): tell the host.
    if (! wasResized || settingEditorSize || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;

    hostGui->request_resize (&host, (std::uint32_t) component.getWidth(), (std::uint32_t) component.getHeight());
}

//==============================================================================
void ClapPlugin::requestHostFlush() const noexcept
{
    if (pushingEventsFor != this && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (applyingHostChange == this || parameters == nullptr)
        return;

    parameters->markPending (index, ParameterTable::valueChanged);
    requestHostFlush();
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (parameters == nullptr)
        return;

    parameters->markPending (index, ParameterTable::gestureBegan);
    requestHostFlush();
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (parameters == nullptr)
        return;

    parameters->markPending (index, ParameterTable::gestureEnded);
    requestHostFlush();
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (processor == nullptr)
        return;

    // Latency is fixed while active: ask for a restart and report the new value in activate.
    if (details.latencyChanged && active.load() && processor->getLatencySamples() != reportedLatency.load()
        && host.request_restart != nullptr)
        host.request_restart (&host);

    bool wantsMainThread = false;
    if (details.parameterInfoChanged)
        wantsMainThread = ! rescanInfoPending.exchange (true);
    if (details.nonParameterStateChanged)
        wantsMainThread = ! stateDirtyPending.exchange (true) || wantsMainThread;

    if (wantsMainThread && host.request_callback != nullptr)
        host.request_callback (&host);
}
} // namespace vantrellamp::clap
