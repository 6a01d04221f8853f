// Drawn cabinets: the interactive and the restore requests, the render they share on the
// cabinet pool, and what the message thread does with a result.
#include "processor/CabSynth.h"

#include "cabir/CabCatalog.h"
#include "cabir/CabDescription.h"
#include "cabir/CabTable.h"
#include "processor/AmpProcessor.h"
#include "processor/CabChoice.h"
#include "processor/StateBlob.h"
#include "processor/StateKeys.h"

#include <map>
#include <mutex>

namespace vantrellamp
{
using namespace statekeys;

namespace
{
// At 48 kHz a preview of 8192 samples lasts about 0.17 s and a final render of 16384 about 0.34 s,
// so a preview has half the samples to compute.
constexpr int previewSamples = 8192;
constexpr int finalSamples = 16384;
constexpr double renderRate = 48000.0;

using AliveToken = std::weak_ptr<AmpProcessor*>;

// The processor a posted message may still reach: only while its alive token lives.
AmpProcessor* reach (const AliveToken& token)
{
    // An expired token yields null, which the caller has to test; a live one yields the pointer it
    // holds.
    const auto alive = token.lock();
    return alive != nullptr ? *alive : nullptr;
}

// Leaves a finished render's landing with the core and has the message thread take it.
void postLanding (const std::shared_ptr<CabSynthCore>& core, const AliveToken& token, std::function<void (AmpProcessor&)> landing)
{
    {
        // The lock covers only the push and is released before the message is posted.
        const std::lock_guard<std::mutex> held (core->landingLock);
        core->landings.push_back (std::move (landing));
    }
    // The message carries the token, not the landing. One call may drain several landings, and the
    // messages behind it then find the queue empty.
    juce::MessageManager::callAsync ([token] {
        if (auto* processor = reach (token))
            (void) processor->landCabRenders();
    });
}

juce::String boxNameOf (const cabir::State& cab)
{
    return juce::String::fromUTF8 (cab.box.data(), (int) cab.box.size());
}

juce::AudioProcessorListener::ChangeDetails stateChanged()
{
    return juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true);
}
} // namespace

//==============================================================================
std::optional<cabir::State> parseCabDescription (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return cabir::readCabToml (text.toStdString());
}

juce::String cabDescriptionText (const cabir::State& state)
{
    const auto text = cabir::writeCabToml (state);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::optional<cabir::State> cabStateOf (const CabChoice& choice)
{
    if (choice.entry == nullptr)
        return std::nullopt;
    return parseCabDescription (choice.from);
}

// One function both writes and reads, so the map and its mutex stay private to it. They are
// static: every processor in the process shares the renders, and nothing is evicted here. A null
// store means a lookup, and a miss returns a render without a WAV.
CabRender drawnCabCache (const juce::String& text, const CabRender* store)
{
    static std::mutex lock;
    static std::map<juce::String, CabRender> renders;

    const std::lock_guard<std::mutex> held (lock);
    if (store != nullptr)
        return renders[text] = *store;

    if (const auto found = renders.find (text); found != renders.end())
        return found->second;
    return {};
}

CabRender synthesiseCabParts (CabSynthCore& core, const cabir::State& state, bool preview)
{
    if (core.renderOverride)
        return core.renderOverride (state, preview);

    try
    {
        const auto& table = cabir::synth::cabinetTable (cabir::cabFamilyOf (state.box));
        // The renderer is built at the first real render and kept in the core for later ones.
        if (core.pairRenderer == nullptr)
            core.pairRenderer = std::make_unique<cabir::synth::PairRenderer>();

        const auto pair = cabir::synth::makePair (state);
        auto parts = core.pairRenderer->render (table, state.box, pair, preview ? previewSamples : finalSamples, renderRate);

        const auto bytes = cabir::synth::writeWav24 (parts.mix);
        CabRender render;
        render.wav = std::make_shared<const juce::MemoryBlock> (bytes.data(), bytes.size());
        // The separate parts are optional: an empty partA leaves render.parts null. They are moved
        // out only after the mix has been encoded.
        if (! parts.partA.empty())
            render.parts = std::make_shared<const CabParts> (CabParts { std::move (parts.partA), std::move (parts.partB) });
        return render;
    }
    catch (const std::exception&)
    {
        // A render that fails plays nothing new; the cabinet in use stays.
        return {};
    }
}

//==============================================================================
void AmpProcessor::requestCabSynth (const cabir::State& state, bool preview)
{
    // The counter numbers previews and finals alike. If request 6 arrives before job 5 starts, job
    // 5 reads 6, sees it is not its own number and returns without rendering.
    const std::int32_t generation = ++cabSynth->cabRequestGeneration;
    // The restore count is taken now and compared at landing, which tells whether a state was
    // restored in between.
    const std::int32_t epoch = restoreCount;
    // Remembers a final request made while the processor is being set up, so that landCabSynth
    // stores its result without marking the project as changed.
    if (beingMade && ! preview)
        openingCabGeneration = generation;

    // The job captures the shared core and a weak token instead of this, so it can finish its work
    // after the processor is gone.
    cabPool->addJob ([core = cabSynth, token = AliveToken (cabJobToken), generation, state, preview, epoch] {
        // A newer request exists: its job does the work.
        if (core->cabRequestGeneration.load() != generation)
            return;

        // The generation is tested only before the render. A request overtaken during it still
        // lands, and landCabSynth decides whether it counts.
        CabSynthResult result { generation, state, preview, epoch, synthesiseCabParts (*core, state, preview) };
        postLanding (core, token, [result = std::move (result)] (AmpProcessor& processor) { processor.landCabSynth (result); });
    });
}

int AmpProcessor::landCabRenders()
{
    std::vector<std::function<void (AmpProcessor&)>> waiting;
    {
        const std::lock_guard<std::mutex> held (cabSynth->landingLock);
        // The swap empties the queue under the lock and the landings run after its release,
        // because the mutex is not recursive and a render thread may be posting. Landings added
        // meanwhile wait for the next call.
        waiting.swap (cabSynth->landings);
    }
    for (const auto& landing : waiting)
        landing (*this);
    return (int) waiting.size();
}

void AmpProcessor::landCabSynth (const CabSynthResult& result)
{
    if (! result.render.hasWav())
        return;

    if (result.preview)
    {
        // A preview needs only to be newer than the last one landed, not the newest requested.
        // With 5 landed and 7 requested, 6 still plays, so the sound follows a control that keeps
        // moving.
        if (result.generation <= landedCabGeneration || result.epoch != restoreCount)
            return;

        landedCabGeneration = result.generation;
        // A preview goes straight to the convolution block and leaves the state's cabinet
        // properties alone.
        cabIrBlock.loadIrFile (result.render.wav->getData(), result.render.wav->getSize());
        installCabIr (result.render, "live:" + juce::String (result.generation), false);
        previewCabLive = true;
        return;
    }

    // A final render writes to the state, so it must belong to the latest request; even a later
    // preview request discards it.
    if (cabSynth->cabRequestGeneration.load() != result.generation)
        return;

    if (result.epoch != restoreCount)
    {
        // A state restored since the request decides the cabinet, also one that names none:
        // the render was asked for the state before it. The lineup asks again for what the
        // restored state wants.
        if (engine != nullptr)
            engine->forgetDrawnCab();
        return;
    }

    landedCabGeneration = result.generation;
    const auto store = [this, &result] {
        storeDrawnCab (parameters.state, result.state, *result.render.wav, result.render.parts);
    };
    if (result.generation == openingCabGeneration)
        storeUnasked (store);
    else
        store();
    updateHostDisplay (stateChanged());
}

void AmpProcessor::storeUnasked (const std::function<void()>& store)
{
    // Read before the store, which raises the count. With count and saved count both 12, a store
    // that makes it 13 moves the saved count to 13. With 14 against 12 there were unsaved edits,
    // and the saved count stays at 12.
    const bool wasClean = workspace.changeCount() == workspace.savedChangeCount;
    {
        // The inner scope ends the change before the count is read again below.
        const Workspace::Change change (workspace);
        store();
    }
    if (wasClean && ! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();
}

void AmpProcessor::storeDrawnCab (juce::ValueTree& state, const cabir::State& cab, const juce::MemoryBlock& wav,
                                  std::shared_ptr<const CabParts> parts)
{
    // The parts travel for the editors that show the microphones; the state keeps the WAV only.
    juce::ignoreUnused (parts);

    // Raised before the key is checked, so it is set even when the WAV gets no key and the
    // properties stay as they were.
    cabinetResync.exchange (true);

    const auto key = irBlobCache.add (wav);
    if (key.isEmpty())
        return;

    // Key, name and description are written together, as they describe one cabinet. The null undo
    // manager keeps them out of undo.
    state.setProperty (cabIrUserKey, key, nullptr);
    state.setProperty (cabIrNameKey, boxNameOf (cab), nullptr);
    state.setProperty (cabIrFromKey, cabDescriptionText (cab), nullptr);
}

//==============================================================================
void AmpProcessor::requestDrawnOnce (const cabir::State& state, const juce::String& text)
{
    // These jobs carry no generation, so none cancels another. A job whose text was rendered
    // meanwhile takes the result from the cache.
    cabPool->addJob ([core = cabSynth, token = AliveToken (cabJobToken), state, text] {
        auto render = drawnCabCache (text, nullptr);
        if (! render.hasWav())
        {
            render = synthesiseCabParts (*core, state, false);
            // Only a render with a WAV is cached, so a failed one is tried again at the next
            // request.
            if (render.hasWav())
                drawnCabCache (text, &render);
        }

        DrawnOnceResult result { state, text, std::move (render) };
        postLanding (core, token, [result = std::move (result)] (AmpProcessor& processor) { processor.landDrawnOnce (result); });
    });
}

void AmpProcessor::landDrawnOnce (const DrawnOnceResult& result)
{
    if (! result.render.hasWav())
        return;

    auto& live = parameters.state;
    // Something else was chosen meanwhile, or the live state names another cabinet. A key
    // whose bytes are not stored is the restored project's own, waiting for this render.
    if (live.getProperty (cabIrFromKey).toString() != result.text)
        return;
    // A key with stored bytes means the cabinet is already complete, for example from an earlier
    // landing of the same text.
    if (const auto key = live.getProperty (cabIrUserKey).toString(); key.isNotEmpty() && irBlobCache.contains (key))
        return;

    // A render a restore asked for leaves a project opened unchanged unchanged.
    storeUnasked ([this, &live, &result] {
        cabinetResync.exchange (true);
        if (const auto key = irBlobCache.add (*result.render.wav); key.isNotEmpty())
        {
            live.setProperty (cabIrUserKey, key, nullptr);
            live.setProperty (cabIrNameKey, boxNameOf (result.state), nullptr);
            live.setProperty (cabIrFromKey, cabDescriptionText (result.state), nullptr);
        }
    });

    updateHostDisplay (stateChanged());
}

bool AmpProcessor::restoreDefaultDrawnCab (juce::ValueTree& state)
{
    if (product.defaultDrawnCab == nullptr || ! state.isValid() || ! state.hasType (stateType))
        return false;

    const auto text = product.defaultDrawnCab();
    // Parsed before anything is removed, so a description that cannot be read leaves the state
    // untouched.
    const auto cab = parseCabDescription (text);
    if (! cab.has_value())
        return false;

    // An old key must go: if its bytes were still stored, landDrawnOnce would take the cabinet as
    // complete and drop the new render.
    for (const auto& key : { cabIrUserKey, cabIrNameKey, cabIrFromKey })
        state.removeProperty (key, nullptr);
    state.setProperty (cabIrNameKey, boxNameOf (*cab), nullptr);
    // The text goes in exactly as it is passed to requestDrawnOnce, because landDrawnOnce compares
    // the two strings.
    state.setProperty (cabIrFromKey, text, nullptr);

    // A cached render completes the state at once. Otherwise the state names the cabinet without a
    // key until the render lands, and that landing looks at parameters.state, not at this tree.
    if (const auto render = drawnCabCache (text, nullptr); render.hasWav())
        storeDrawnCab (state, *cab, *render.wav, render.parts);
    else
        requestDrawnOnce (*cab, text);
    return true;
}

bool AmpProcessor::drawsCabinets() const
{
    return product.defaultDrawnCab != nullptr || (engine != nullptr && engine->drawsCabinets());
}

// Looks for states that describe a drawn cabinet but whose WAV is not in the blob cache, and
// queues a render for each one found. A state without a readable description is left alone.
void AmpProcessor::requeueDrawnCabs (const juce::ValueTree& tree)
{
    stateblob::forEachNode (tree, [this] (juce::ValueTree& node) {
        if (! node.hasType (stateType))
            return true;

        const auto from = node.getProperty (cabIrFromKey).toString();
        const auto key = node.getProperty (cabIrUserKey).toString();
        if (const auto cab = parseCabDescription (from))
        {
            bool stored = false;
            if (key.isNotEmpty())
            {
                // The cache lock covers the lookup only and is released before the job is queued.
                const juce::ScopedLock held (irBlobCache.lock);
                stored = irBlobCache.entries.count (key) > 0;
            }
            if (! stored)
                requestDrawnOnce (*cab, from);
        }
        return false;
    });
}
} // namespace vantrellamp
