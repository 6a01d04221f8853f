#include "processor/AmpProcessor.h"

#include "processor/AmpProcessorInternals.h"

#include "processor/Preferences.h"

namespace vantrellamp
{
using namespace processing;

namespace
{
constexpr int poolStopTimeoutMs = 5000;

tollvane::appkit::UpdateChecker::Config makeUpdateConfig (const Product& product, bool standalone,
                                                          std::function<juce::PropertiesFile*()> settingsFile)
{
    tollvane::appkit::UpdateChecker::Config config;

    // A product in the catalogue with a version is checked against the maker's site.
    if (const auto* info = findProductInfo (product.code); info != nullptr && product.version != nullptr)
    {
        config.product = juce::String::fromUTF8 (info->updateSlug.data(), (int) info->updateSlug.size());
        config.version = product.version;
        config.siteProduct = juce::String::fromUTF8 (info->productId.data(), (int) info->productId.size());
        config.pageUrl = tollvane::appkit::productPageUrl (product, standalone);
    }

    config.settingsFile = std::move (settingsFile);
    return config;
}
} // namespace

//==============================================================================
AmpProcessor::AmpProcessor (const Product& p)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      product (p),
      parameters (*this, nullptr, "state",
                  makeParameterLayout (p, automaticStereoModeFor (p, wrapperType, getTotalNumInputChannels()))),
      workspace ([this] { return captureLiveState(); },
                 [this] (const juce::ValueTree& tree) { applyLiveState (tree); },
                 Workspace::Config { 4, 64, 12 }),
      updateStore (prefs::sharedUpdateStore (p)),
      updateChecker (makeUpdateConfig (p, isStandalone (wrapperType),
                                       [store = updateStore] { return &store->properties; })),
      modelPool (std::make_unique<juce::ThreadPool> (1)),
      cabSynth (std::make_shared<CabSynthCore>()),
      cabJobToken (std::make_shared<AmpProcessor*> (this)),
      cabPool (std::make_unique<juce::ThreadPool> (1))
{
    auto* bypass = new juce::AudioParameterBool (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    addParameter (bypass);
    bypassParameter = bypass;

    for (auto& controller : midiControllers)
        controller.store (-1);

    cacheRawValues();
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* value = parameters.getRawParameterValue (ranged->paramID))
                stateParameters.push_back ({ ranged->paramID, ranged, value });
    autoStereoMode = automaticStereoModeFor (product, wrapperType, getTotalNumInputChannels());

    loadDeviceLibrary();

    defaultDeviceIndex = 0;
    if (const int found = capturedBlock.findDevice (defaultDeviceName); found >= 0)
        defaultDeviceIndex = found;

    parameterWatches = buildParameterWatches (*this, parameters, defaultDeviceIndex);

    if (product.makeEngine != nullptr)
        engine = product.makeEngine (*this);

    storeDeviceRefs (false);
    deviceRefsReady = true;

    parameters.state.setProperty ("cab_opening", 29, nullptr);
    // Without a default drawn cabinet a new instance plays the user's first IR.
    if (! restoreDefaultDrawnCab (parameters.state))
        pickFallbackUserIr (parameters.state);

    workspace.reset();
    if (! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();

    parameters.state.addListener (this);
    refreshStateCache (true);

    // Made here, so that a host thread's restore only copies the weak reference's handle.
    const juce::WeakReference<AmpProcessor> primed (this);

    litByGuitar = &litByGuitarPreference (product);

    beingMade = false;
    // Instances made one after another (a session opening) would otherwise tick together, and
    // the framework calls every timer that is due in one go: the message loop would wait for
    // all their ticks back to back. Each starts at its own point of the period and ticks at
    // 30 Hz from its first tick on.
    static std::atomic<int> made { 0 };
    startTimer (1 + (made++ * 11) % timerPeriodMs);
}

AmpProcessor::~AmpProcessor()
{
    parameters.state.removeListener (this);

    // The last instance to let the scan go stops its worker and waits for it.
    if (userDeviceScan != nullptr)
        userDeviceScan->removeListener (&deviceScanEar);
    userDeviceScan.reset();

    // Jobs may still be queued or running: stop them before any member they could reach goes.
    cabJobToken.reset();
    stopPool (cabPool, "cabinet");

    masterReference.clear();

    engine.reset();

    stopPool (modelPool, "capture");
}

void AmpProcessor::stopPool (std::unique_ptr<juce::ThreadPool>& pool, const char* name)
{
    if (pool == nullptr)
        return;

    if (pool->removeAllJobs (true, poolStopTimeoutMs))
    {
        pool.reset();
        return;
    }

    // A job that ignores its stop request for this long is abandoned rather than killed:
    // it owns what it reads and finds the processor gone when it posts its result.
    juce::Logger::writeToLog (juce::String ("Quillmere Davi: a ") + name
                              + " job did not stop within 5 s and is left to finish on its own");

    static std::mutex graveyardLock;
    static std::vector<std::unique_ptr<juce::ThreadPool>> graveyard;
    const std::lock_guard<std::mutex> lock (graveyardLock);
    graveyard.push_back (std::move (pool));
}

} // namespace vantrellamp
