#pragma once

#include "clap/ClapAbi.h"
#include "clap/ClapParameters.h"
#include "clap/HostEventLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace vantrellamp::clap
{
// The host's transport, given to the processor as its play head. Audio thread only.
class TransportPlayHead final : public juce::AudioPlayHead
{
public:
    void set (const clap_event_transport_t* transport) noexcept;
    void setSampleRate (double rate) noexcept { sampleRate = rate; }
    juce::Optional<PositionInfo> getPosition() const override;

private:
    clap_event_transport_t current {};
    bool known = false;
    double sampleRate = 0.0;
};

// One CLAP plug-in instance around a processor. The host talks to it through the C tables
// that plugin_data points back to; each function keeps CLAP's thread rule, noted per group.
class ClapPlugin final : private juce::AudioProcessorListener,
                         private juce::ComponentListener
{
public:
    using ProcessorFactory = juce::AudioProcessor* (*) ();

    // Any thread, called by the factory: stores the host and calls nothing of it.
    using StateLoader = bool (*) (juce::AudioProcessor&, const void* data, int size);
    // A null loader takes every blob the processor is given as taken.
    ClapPlugin (const clap_host_t& host, const clap_plugin_descriptor_t& descriptor, ProcessorFactory createProcessor,
                StateLoader loadState = nullptr);
    ~ClapPlugin() override;

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

    // Most channels a port may carry (the framework's buffers hold this many without allocating).
    static constexpr int maxChannels = 16;

private:
    static ClapPlugin& self (const clap_plugin_t* p) noexcept { return *static_cast<ClapPlugin*> (p->plugin_data); }

    // main thread
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    const void* extension (const char* id) const noexcept;
    void onMainThread();

    // audio thread
    clap_process_status process (const clap_process_t& process) noexcept;
    void render (int numChannels, std::uint32_t start, std::uint32_t length) noexcept;
    void handleEvent (const clap_event_header_t& event) noexcept;
    void applyHostValue (const ParameterTable::Entry& entry, double plain) noexcept;

    // [active ? audio : main]
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // extensions, main thread
    std::uint32_t audioPortCount (bool isInput) const noexcept;
    bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept;
    std::uint32_t portConfigCount() const noexcept;
    bool portConfig (std::uint32_t index, clap_audio_ports_config_t& config) const noexcept;
    bool selectPortConfig (clap_id id);
    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);
    std::uint32_t tailSamples() const noexcept;
    bool setRenderMode (clap_plugin_render_mode mode);

    // gui, main thread
    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();
    bool guiGetSize (std::uint32_t& width, std::uint32_t& height) const noexcept;
    bool guiResizeHints (clap_gui_resize_hints_t& hints) const noexcept;
    bool guiAdjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool guiSetSize (std::uint32_t width, std::uint32_t height);
    bool guiSetParent (const clap_window_t& window);
    bool guiShow (bool visible);

    // framework callbacks, any thread
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    void requestHostFlush() const noexcept;

    struct Tables;

    const clap_host_t& host;
    ProcessorFactory createProcessor;
    StateLoader stateLoader;
    clap_plugin_t plugin {};

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_audio_ports_t* hostAudioPorts = nullptr;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    std::unique_ptr<HostEventLoop> eventLoop;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ParameterTable> parameters;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool settingEditorSize = false;

    TransportPlayHead playHead;
    juce::AudioBuffer<float> ioBuffer;
    juce::MidiBuffer midi;
    std::array<float*, maxChannels> channels {};
    std::array<float*, maxChannels> offsetChannels {};

    std::atomic<bool> active { false };
    // Main thread: the host renders offline (faster or slower than real time) from the next
    // activation on.
    bool offline = false;
    std::atomic<int> reportedLatency { 0 };
    std::atomic<bool> rescanInfoPending { false };
    std::atomic<bool> stateDirtyPending { false };
    double activeSampleRate = 0.0;
};
} // namespace vantrellamp::clap
