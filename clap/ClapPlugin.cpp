// One CLAP plug-in instance around a processor: its life from init to destroy, the audio
// thread's processing and the host's events, and what the framework tells the host.
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInternals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vantrellamp::clap
{
using namespace detail;

namespace
{
// Host events are applied at most this often within a block: a host that moves a parameter
// on every sample must not turn one block into hundreds of tiny ones.
constexpr std::uint32_t minSplitFrames = 16;
} // namespace

// The order matters: the editor goes while the processor still exists, since guiDestroy calls into
// it, and the listener is removed before the parameter table disappears. A null processor means
// init did not succeed, so there is nothing to take apart by hand.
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

    // The framework must be running before the event loop and the processor are created, and the
    // destructor ends them in the reverse order.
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
    // Listening starts last, so a callback finds the table, the latency and the host extensions
    // already in place.
    processor->addListener (this);
    return true;
}

bool ClapPlugin::activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    juce::ignoreUnused (minFrames);

    // Writing the test as a negated comparison also rejects a NaN sample rate, which "sampleRate
    // <= 0.0" would let through.
    if (processor == nullptr || active.load() || ! (sampleRate > 0.0) || maxFrames == 0)
        return false;

    const int blockSize = (int) std::min<std::uint32_t> (maxFrames, (std::uint32_t) INT_MAX);
    activeSampleRate = sampleRate;
    playHead.setSampleRate (sampleRate);
    playHead.set (nullptr);

    // Offline, the preparation returns with the device and cabinet in place.
    processor->setNonRealtime (offline);
    // Stores the block size that render later reads back as the longest slice it may pass to
    // processBlock.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    midi.ensureSize (256);

    // The only moment the host accepts a latency change.
    const int latencyNow = processor->getLatencySamples();
    // The exchange stores the new latency and yields the old one in a single step, so the host is
    // told only of a real change: going from 64 to 128 calls changed, staying at 64 does not.
    if (reportedLatency.exchange (latencyNow) != latencyNow && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (&host);

    // Set only once preparation is complete, because process refuses to run until then.
    active.store (true);
    return true;
}

bool ClapPlugin::setRenderMode (clap_plugin_render_mode mode)
{
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
        return false;

    const bool wanted = mode == CLAP_RENDER_OFFLINE;
    if (wanted == offline)
        return true;

    // The processor takes the mode in the next activation, whose preparation is what waits
    // for the device: a host that switches while active is asked to activate again, so an
    // offline render still starts with the amplifier.
    offline = wanted;
    // While inactive no request is needed: the next activate reads the new mode anyway.
    if (active.load() && host.request_restart != nullptr)
        host.request_restart (&host);
    return true;
}

void ClapPlugin::deactivate()
{
    // The exchange makes a second call do nothing, so resources are released once per activation,
    // even though the destructor may also call this.
    if (! active.exchange (false))
        return;

    processor->releaseResources();
}

void ClapPlugin::onMainThread()
{
    if (eventLoop != nullptr)
        eventLoop->onMainThread();

    // The flag is cleared before the host is called, so a change reported during the rescan sets
    // it again and asks for another callback.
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

    // While this mark stands, requestHostFlush stays quiet: changes the processor makes during the
    // block are offered to the host by pushPending at the end.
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
                // memmove rather than memcpy, because the host's input and output buffers may
                // overlap.
                if (src != nullptr)
                    std::memmove (dest, src, frames * sizeof (float));
                else
                    std::fill_n (dest, frames, 0.0f);
            }
            channels[(std::size_t) ch] = dest;
        }

        // The output is rewritten here, so any claim that its channels hold a constant value is
        // withdrawn.
        out.constant_mask = 0;
        // One null channel pointer turns rendering off for the whole block, but the events below
        // are still handled so parameters keep up with the host.
        if (std::any_of (channels.begin(), channels.begin() + numChannels, [] (float* c) { return c == nullptr; }))
            numChannels = 0;
    }

    // Counts the frames already rendered; events are applied between slices, at this position.
    std::uint32_t done = 0;
    if (const auto* events = data.in_events; events != nullptr && events->size != nullptr && events->get != nullptr)
    {
        const auto count = events->size (events);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto* event = events->get (events, i);
            if (event == nullptr)
                continue;

            // An event timed past the end of the block counts as being at its end.
            const auto at = std::min (event->time, frames);
            // With 64 frames and events at 5, 20 and 30, the first is applied at frame 0 because a
            // split needs 16 frames. The second renders frames 0 to 19 first, the third is applied
            // at frame 20, and the rest, 20 to 63, follows after the loop.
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

    // Each slice is at most the prepared block size: 1200 frames at a block size of 512 run as
    // 512, 512 and 176.
    while (length > 0)
    {
        const auto n = std::min (length, maxBlock);
        for (int ch = 0; ch < numChannels; ++ch)
            offsetChannels[(std::size_t) ch] = channels[(std::size_t) ch] + start;

        ioBuffer.setDataToReferTo (offsetChannels.data(), numChannels, (int) n);

        // Only tries the lock, so the audio thread does not wait for another holder; the slice
        // becomes silence instead, as it does when the processor is suspended.
        const juce::ScopedTryLock lock (processor->getCallbackLock());
        if (lock.isLocked() && ! processor->isSuspended())
        {
            processor->processBlock (ioBuffer, midi);
            // Whatever the processor wrote must go, or it would come back as input to the next
            // slice.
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
    // Event type numbers have these meanings only within the core space; another space may use the
    // same numbers for something else.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    // The size is checked before the cast, so a shorter event is never read beyond its end.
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
    // An unchanged value stops here, so a host repeating the same number does not set off the
    // listeners again.
    if (entry.parameter->getValue() == normalised)
        return;

    // The framework's parameter listeners are how the processor hears a host change, the same
    // path the framework's own wrappers take.
    const ScopedMark fromHost (applyingHostChange, this);
    // The notification below comes back through audioProcessorParameterChanged during this call,
    // where the mark set above keeps the host's own change from being sent back to it.
    entry.parameter->setValue (normalised);
    entry.parameter->sendValueChangedMessageToListeners (normalised);
}

// Carries parameter changes without audio. Event times are ignored and events are applied in list
// order, then the waiting changes are offered, as at the end of process.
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
void ClapPlugin::requestHostFlush() const noexcept
{
    if (pushingEventsFor != this && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (applyingHostChange == this || parameters == nullptr)
        return;

    // The index can be used directly because the table keeps the processor's parameter order. The
    // new value is not stored; pushPending reads it when sending.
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

// May run on any thread, so it only sets flags and asks for a callback; onMainThread then makes
// the actual rescan and mark_dirty calls. A latency change while inactive needs nothing here,
// since activate compares the values itself.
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
    // The exchange stands on the left so that it always runs; with wantsMainThread first, a
    // pending rescan would short-circuit it and the dirty flag would be lost. A flag already
    // raised has its callback on the way and asks for no second one.
    if (details.nonParameterStateChanged)
        wantsMainThread = ! stateDirtyPending.exchange (true) || wantsMainThread;

    if (wantsMainThread && host.request_callback != nullptr)
        host.request_callback (&host);
}
} // namespace vantrellamp::clap
