// The processor's state save and restore, its message-thread timer and the device
// references that the state keeps beside the amp slot's numbers.
#include "processor/AmpProcessor.h"

#include "engine/SlotFade.h"
#include "platform/MillisecondClock.h"
#include "processor/CabChoice.h"
#include "processor/ChoiceLists.h"
#include "processor/SmallHelpers.h"
#include "processor/StateBlob.h"
#include "processor/StateKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>

namespace vantrellamp
{
namespace
{
// A device also answers to its older name and to its rig's id, the names a restore finds it by.
bool knownAs (const Device* device, const juce::String& name)
{
    return device != nullptr && name.isNotEmpty() && (device->alias == name || device->rigId == name);
}

using namespace statekeys;

constexpr int cacheRefreshTicks = 10;
constexpr int deviceRetryTicks = 150; // 5 s of timer ticks
constexpr int knobCount = 6;

juce::Identifier knobLabelKey (int knob)
{
    return juce::Identifier (preampMeasId (knob) + "_pos");
}

bool isStateNode (const juce::ValueTree& node)
{
    return node.hasType (stateType);
}

// The user IR keys that the "state" nodes of a tree name, each once, in the order met.
juce::StringArray cabIrKeysOf (const juce::ValueTree& tree)
{
    juce::StringArray keys;

    stateblob::forEachNode (tree, [&keys] (juce::ValueTree& node) {
        if (! isStateNode (node))
            return true;

        if (const auto key = node.getProperty (cabIrUserKey).toString(); key.isNotEmpty())
            keys.addIfNotAlreadyThere (key);
        return false; // the references live on the state node itself
    });

    return keys;
}
} // namespace

//==============================================================================
juce::ValueTree AmpProcessor::captureLiveState()
{
    // The copy also writes parameter values that changed since the tree's own timer ran.
    return parameters.copyState();
}

void AmpProcessor::applyLiveState (const juce::ValueTree& tree)
{
    // Snaps, undo steps and presets all arrive here: none may hand a parameter a value it
    // cannot hold, or the next save would carry it on.
    auto copy = tree.createCopy();
    repairParameterValues (copy);
    parameters.replaceState (copy);
    restoreDeviceRefs();
}

void AmpProcessor::repairParameterValues (juce::ValueTree& tree) const
{
    stateblob::forEachNode (tree, [this] (juce::ValueTree& node) {
        if (! isStateNode (node))
            return true;

        for (auto child : node)
        {
            if (! child.hasProperty (valueKey))
                continue;
            const auto* parameter = parameters.getParameter (child.getProperty (idKey).toString());
            if (parameter == nullptr)
                continue;

            const double value = child.getProperty (valueKey);
            const auto& range = parameter->getNormalisableRange();
            double repaired = value;
            if (! std::isfinite (value))
                repaired = parameter->convertFrom0to1 (parameter->getDefaultValue());
            else
                repaired = std::clamp (value, (double) range.start, (double) range.end);

            if (repaired != value) // also true for NaN
                child.setProperty (valueKey, repaired, nullptr);
        }
        return true;
    });
}

//==============================================================================
void AmpProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (onMessageThread())
    {
        if (restoreDepth.load() < 1)
        {
            syncModelsFromParameters();
            syncDeviceRefs();

            // A host may ask right after changing a parameter: the tree receives parameter values
            // only on its own timer, so flush them before deciding whether the blob is current.
            (void) parameters.copyState();

            if (stateDirty.load() || snapsChangedSinceCache())
                rebuildStateCache();
        }

        const juce::ScopedLock lock (stateCacheLock);
        destData = cachedState;
        return;
    }

    // A host thread may save right after changing parameters, with the message loop stalled
    // since: values that moved since the cache was written go into a copy of it.
    const auto now = readStateValues();
    const juce::ScopedLock lock (stateCacheLock);
    if (restoreDepth.load() < 1 && cachedParts.tree.isValid() && now != cachedValues)
        destData = patchedCachedState (now);
    else
        destData = cachedState;
}

std::vector<float> AmpProcessor::readStateValues() const
{
    std::vector<float> read;
    read.reserve (stateParameters.size() + 1);
    for (const auto& p : stateParameters)
        read.push_back (p.value->load (std::memory_order_relaxed));
    read.push_back (bypassParameter != nullptr && bypassParameter->get() ? 1.0f : 0.0f);
    return read;
}

juce::MemoryBlock AmpProcessor::patchedCachedState (const std::vector<float>& now) const
{
    StateParts parts { cachedParts.tree.createCopy(), cachedParts.irElements };

    std::map<juce::String, float> moved;
    for (size_t i = 0; i < stateParameters.size(); ++i)
        if (now[i] != cachedValues[i])
            moved.emplace (stateParameters[i].id, now[i]);

    auto live = parts.tree.getChildWithName (liveType).getChild (0);
    for (auto child : live)
    {
        const auto found = moved.find (child.getProperty (idKey).toString());
        if (found != moved.end())
            child.setProperty (valueKey, found->second, nullptr);
    }

    // The names beside a moved device or knob were written for the old value: without them the
    // restore takes the numbers as they stand.
    if (moved.count ("preamp_device") > 0)
        live.removeProperty (deviceRefKey, nullptr);
    for (int k = 0; k < knobCount; ++k)
        if (moved.count (preampMeasId (k)) > 0)
            live.removeProperty (knobLabelKey (k), nullptr);

    parts.tree.setProperty (bypassKey, now.back() > 0.5f, nullptr);
    return writeStateBlob (parts);
}

void AmpProcessor::applyParameterValuesOf (const juce::ValueTree& incoming)
{
    const bool workspaceTree = incoming.hasType (workspaceType);
    auto live = (workspaceTree ? Workspace::restorableLive (incoming, stateType) : incoming).createCopy();
    if (! live.isValid())
        return; // the restore will refuse it too

    migrateTrimOffsets (live);
    repairParameterValues (live);
    for (const auto& child : live)
    {
        if (! child.hasProperty (idKey) || ! child.hasProperty (valueKey))
            continue;
        if (auto* parameter = parameters.getParameter (child.getProperty (idKey).toString()))
        {
            const float value = parameter->convertTo0to1 ((float) child.getProperty (valueKey));
            if (std::isfinite (value) && value != parameter->getValue())
                parameter->setValueNotifyingHost (value);
        }
    }

    // An older state carries no bypass: it reopens playing.
    if (bypassParameter != nullptr)
    {
        const bool bypassed = workspaceTree && (bool) incoming.getProperty (bypassKey, false);
        if (bypassed != bypassParameter->get())
            bypassParameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    }
}

struct AmpProcessor::StateMessage final : public juce::CallbackMessage
{
    StateMessage (AmpProcessor& owner, juce::ValueTree t, std::uint64_t s)
        : processor (&owner), tree (std::move (t)), serial (s)
    {
    }

    void messageCallback() override
    {
        if (auto* p = processor.get())
            p->applyStateMessage (*this);
    }

    juce::WeakReference<AmpProcessor> processor;
    juce::ValueTree tree;
    std::uint64_t serial;
};

void AmpProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    (void) applyHostState (data, sizeInBytes);
}

bool AmpProcessor::applyHostState (const void* data, int sizeInBytes)
{
    hostStateApplied.store (true);

    auto tree = stateblob::read (data, sizeInBytes);
    if (! tree.isValid())
        return false;

    const bool workspaceTree = tree.hasType (workspaceType) && tree.getChildWithName (liveType).getNumChildren() > 0;
    // The type is a constant: the message thread may be replacing the parameter tree itself.
    const bool legacyState = tree.hasType (stateType);
    if (! workspaceTree && ! legacyState)
        return false;

    // Older states are a bare parameter tree that names no chain: read them as our own.
    if (workspaceTree || tree.hasProperty (chainKey))
        if ((tree.getProperty (chainKey).toString() == "davi") != product.isBassChain())
            return false;

    if (const int input = inputStateNames.indexOf (tree.getProperty (inputKey).toString()); input >= 0)
        inputChoice.store (input);

    ++restoreDepth;
    const auto serial = ++restoreSerial;

    {
        const juce::ScopedLock lock (stateCacheLock);
        cachedState.replaceAll (data, (size_t) sizeInBytes);
    }

    // Hosts read every parameter back as soon as this returns, on whatever thread they called
    // from, and the next block must play the restored values: they are set here, and the rest
    // of the restore follows on the message thread. Replacing the parameter tree alone is not
    // enough even there: the tree skips a parameter whose plain value it already holds, which
    // leaves a switch the host set to 0.3 reading 0.3 where the state says off.
    applyParameterValuesOf (tree);

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || onMessageThread())
    {
        carryOutRestore (std::move (tree), serial);
        return true;
    }

    if (! (new StateMessage (*this, std::move (tree), serial))->post())
    {
        // The message loop is gone: the state was not applied, so the cache must not claim it.
        --restoreDepth;
        markStateDirty();
    }
    return true;
}

void AmpProcessor::applyStateMessage (const StateMessage& message)
{
    carryOutRestore (message.tree, message.serial);
}

void AmpProcessor::carryOutRestore (juce::ValueTree tree, std::uint64_t serial)
{
    // A state the host gave later may have been applied directly on this thread before a
    // posted one arrived; the later one wins.
    if (serial >= landedRestoreSerial)
    {
        landedRestoreSerial = serial;

        // Taken before any migration: what this version does not read goes back as it came.
        carriedThrough = tree.hasType (workspaceType) ? unknownPartsOf (tree, workspace.snapCount()) : juce::ValueTree();

        extractEmbeddedIrs (tree);
        unstampProduct (tree);
        migrateTrimOffsets (tree);
        repairParameterValues (tree);
        migrateCabOpening (tree);
        // A drawn cabinet whose bytes did not travel is drawn again here; the fallback file
        // only serves the states that name no cabinet at all.
        if (drawsCabinets())
            requeueDrawnCabs (tree);
        if (product.defaultDrawnCab == nullptr)
            pickFallbackUserIr (tree);

        if (tree.hasType (workspaceType))
        {
            if (workspace.restoreWithoutHistory (tree) && (int) tree.getProperty (schemaKey, 0) <= 1)
                restoreDeviceRefs();
        }
        else if (tree.hasType (stateType))
        {
            parameters.replaceState (tree);
            workspace.reset();
            restoreDeviceRefs();
        }
    }

    retryDeviceRefs();
    --restoreDepth;
    refreshStateCache (true);
}

//==============================================================================
bool AmpProcessor::snapsChangedSinceCache() const
{
    if (workspace.activeSnap() != cachedActive || workspace.snapCount() != (int) cachedSnapTrees.size()
        || inputChoice.load() != cachedInput || (bypassParameter != nullptr && bypassParameter->get() != cachedBypass))
        return true;

    // Identity, not content: every snap write stores a new tree.
    for (int i = 0; i < workspace.snapCount(); ++i)
        if (workspace.snapAt (i).state != cachedSnapTrees[(size_t) i])
            return true;

    return false;
}

void AmpProcessor::refreshStateCache (bool force)
{
    if (restoreDepth.load() > 0)
        return;

    ticksSinceCache = std::min (ticksSinceCache + 1, cacheRefreshTicks);

    if (! force && ((! stateDirty.load() && ! snapsChangedSinceCache()) || ticksSinceCache < cacheRefreshTicks))
        return;

    rebuildStateCache();
}

void AmpProcessor::rebuildStateCache()
{
    const auto input = inputChoice.load();
    auto now = readStateValues();
    auto parts = buildStateParts();
    auto blob = writeStateBlob (parts);

    // Cleared after the build, whose own flush of parameter values it already covers.
    stateDirty.store (false);
    ticksSinceCache = 0;
    cachedActive = workspace.activeSnap();
    cachedInput = input;
    cachedBypass = now.back() > 0.5f;
    cachedSnapTrees.resize ((size_t) workspace.snapCount());
    for (int i = 0; i < workspace.snapCount(); ++i)
        cachedSnapTrees[(size_t) i] = workspace.snapAt (i).state;

    {
        const juce::ScopedLock lock (stateCacheLock);
        cachedState.swapWith (blob);
        std::swap (cachedParts, parts);
        cachedValues.swap (now);
    }

    // Whatever the state stopped naming since the last build goes: restores and imports
    // would otherwise only ever add.
    releaseUnusedIrs();
}

void AmpProcessor::releaseUnusedIrs()
{
    std::set<juce::String> kept;
    const auto keep = [&kept] (const juce::ValueTree& tree) {
        for (const auto& key : cabIrKeysOf (tree))
            kept.insert (key);
    };
    keep (parameters.state);
    workspace.forEachKeptTree (keep);
    keep (carriedThrough);
    (void) irBlobCache.releaseAllBut (kept, cabStoredEntry);
}

juce::MemoryBlock AmpProcessor::buildStateTree()
{
    return writeStateBlob (buildStateParts());
}

AmpProcessor::StateParts AmpProcessor::buildStateParts()
{
    StateParts parts;
    // A tree of its own: host threads copy it while the live one goes on changing.
    parts.tree = workspace.toValueTree().createCopy();
    stampProduct (parts.tree);
    addCarriedThrough (parts.tree);
    parts.tree.setProperty (inputKey, inputStateNames[std::clamp (inputChoice.load(), 0, inputStateNames.size() - 1)], nullptr);
    parts.tree.setProperty (bypassKey, bypassParameter != nullptr && bypassParameter->get(), nullptr);

    std::map<juce::String, std::shared_ptr<const std::string>> used;
    for (const auto& key : cabIrKeysOf (parts.tree))
    {
        auto text = irElementTexts.find (key);
        if (text == irElementTexts.end())
        {
            const juce::ScopedLock lock (irBlobCache.lock);
            const auto bytes = irBlobCache.entries.find (key);
            if (bytes == irBlobCache.entries.end())
                continue;
            text = irElementTexts.emplace (key, std::make_shared<const std::string> (
                                                    "<IR base64:data=\"" + bytes->second.toBase64Encoding().toStdString() + "\"/>"))
                       .first;
        }
        parts.irElements.push_back (text->second);
        used.insert (*text);
    }

    irElementTexts = std::move (used);
    return parts;
}

namespace
{
const juce::Identifier carriedPropertiesType ("Properties"), carriedBlocksType ("Blocks"), carriedSnapsType ("Snaps");

// What this version writes and reads on a "Workspace" root itself.
bool knownRootProperty (const juce::Identifier& name)
{
    for (const auto& known : { schemaKey, countKey, activeKey, productKey, chainKey, inputKey, bypassKey })
        if (name == known)
            return true;
    return false;
}
} // namespace

juce::ValueTree AmpProcessor::unknownPartsOf (const juce::ValueTree& tree, int snapCount)
{
    juce::ValueTree properties (carriedPropertiesType), blocks (carriedBlocksType), snaps (carriedSnapsType);

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); ! knownRootProperty (name))
            properties.setProperty (name, tree[name], nullptr);

    // A newer schema and a larger register count are promises to a newer reader.
    if ((int) tree.getProperty (schemaKey, 0) > 1)
        properties.setProperty (schemaKey, tree[schemaKey], nullptr);
    if ((int) tree.getProperty (countKey, 0) > snapCount)
        properties.setProperty (countKey, tree[countKey], nullptr);

    for (const auto& child : tree)
    {
        if (child.hasType (snapsType))
        {
            for (const auto& snap : child)
                if (! snap.hasType (snapType) || (int) snap.getProperty (indexKey, -1) >= snapCount)
                    snaps.appendChild (snap.createCopy(), nullptr);
        }
        else if (! child.hasType (liveType) && ! child.hasType (embeddedIrsType))
        {
            blocks.appendChild (child.createCopy(), nullptr);
        }
    }

    if (properties.getNumProperties() == 0 && blocks.getNumChildren() == 0 && snaps.getNumChildren() == 0)
        return {};

    juce::ValueTree carried ("Carried");
    carried.appendChild (properties, nullptr);
    carried.appendChild (blocks, nullptr);
    carried.appendChild (snaps, nullptr);
    return carried;
}

void AmpProcessor::addCarriedThrough (juce::ValueTree& tree) const
{
    if (! carriedThrough.isValid())
        return;

    const auto properties = carriedThrough.getChildWithName (carriedPropertiesType);
    for (int i = 0; i < properties.getNumProperties(); ++i)
        tree.setProperty (properties.getPropertyName (i), properties[properties.getPropertyName (i)], nullptr);

    auto list = tree.getChildWithName (snapsType);
    for (const auto& snap : carriedThrough.getChildWithName (carriedSnapsType))
        list.appendChild (snap.createCopy(), nullptr);

    for (const auto& block : carriedThrough.getChildWithName (carriedBlocksType))
        tree.appendChild (block.createCopy(), nullptr);
}

juce::MemoryBlock AmpProcessor::writeStateBlob (const StateParts& parts)
{
    auto blob = stateblob::write (parts.tree);

    // The embedded IRs are the last child of the root: their elements are spliced in before
    // its closing tag as the framework would write them, from text made once per key.
    static constexpr std::string_view open = "<EmbeddedIRs>", close = "</EmbeddedIRs></Workspace>";
    static constexpr size_t rootClosing = std::string_view ("</Workspace>").size() + 1; // and the zero byte

    if (! parts.irElements.empty() && blob.getSize() >= 8 + rootClosing)
    {
        size_t elementBytes = 0;
        for (const auto& element : parts.irElements)
            elementBytes += element->size();

        const auto start = blob.getSize() - rootClosing;
        blob.setSize (start + open.size() + elementBytes + close.size() + 1);

        auto* out = static_cast<char*> (blob.getData()) + start;
        auto put = [&out] (const char* data, size_t size) {
            std::memcpy (out, data, size);
            out += size;
        };
        put (open.data(), open.size());
        for (const auto& element : parts.irElements)
            put (element->data(), element->size());
        put (close.data(), close.size());
        *out = 0;

        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (blob.getSize() - 9));
        blob.copyFrom (&length, 4, sizeof (length));
    }

    return blob;
}

void AmpProcessor::stampProduct (juce::ValueTree& tree) const
{
    tree.setProperty (productKey, juce::String (product.code), nullptr);
    tree.setProperty (chainKey, product.isBassChain() ? "davi" : "guitar", nullptr);
}

void AmpProcessor::unstampProduct (juce::ValueTree& tree)
{
    tree.removeProperty (productKey, nullptr);
    tree.removeProperty (chainKey, nullptr);
    tree.removeProperty (bypassKey, nullptr);
}

juce::ValueTree AmpProcessor::snapshotState (bool stripRefs)
{
    syncModelsFromParameters();
    syncDeviceRefs();

    auto copy = parameters.copyState();
    if (stripRefs)
    {
        copy.removeProperty (deviceRefKey, nullptr);
        for (int k = 0; k < knobCount; ++k)
            copy.removeProperty (knobLabelKey (k), nullptr);
        for (const char* key : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
            copy.removeProperty (key, nullptr);
    }
    return copy;
}

void AmpProcessor::migrateTrimOffsets (juce::ValueTree& tree) const
{
    if (product.legacyTrimOffsetKey == nullptr)
        return;

    const juce::Identifier offsetKey (product.legacyTrimOffsetKey);

    stateblob::forEachNode (tree, [&offsetKey] (juce::ValueTree& node) {
        if (! isStateNode (node) || ! node.hasProperty (offsetKey))
            return true;

        const int offset = node.getProperty (offsetKey);
        auto shift = [&node, offset] (const char* id, float low, float high) {
            auto child = node.getChildWithProperty (idKey, id);
            if (! child.isValid())
                return;
            const float value = child.getProperty (valueKey);
            if (std::isfinite (value))
                child.setProperty (valueKey, std::clamp (value - (float) offset, low, high), nullptr);
        };
        shift ("in_trim", -24.0f, 24.0f);
        shift ("gate_threshold", -80.0f, -10.0f);
        node.removeProperty (offsetKey, nullptr);
        return true;
    });
}

void AmpProcessor::embedCabIrs (juce::ValueTree& tree) const
{
    if (auto embedded = irBlobCache.buildEmbeddedIrs (cabIrKeysOf (tree)); embedded.isValid())
        tree.appendChild (embedded, nullptr);
}

void AmpProcessor::extractEmbeddedIrs (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (! child.hasType (embeddedIrsType))
            continue;

        // The key is computed again from the bytes, so it matches what the states name.
        for (const auto& ir : child)
            if (const auto* bytes = ir.getProperty (dataKey).getBinaryData())
                irBlobCache.add (*bytes);

        tree.removeChild (i, nullptr);
    }
}

//==============================================================================
//==============================================================================
void AmpProcessor::timerCallback()
{
    if (getTimerInterval() != timerPeriodMs)
        startTimer (timerPeriodMs);

    // A host thread's restore has set the parameters and waits in the queue for the rest: the
    // steps that act on parameter changes would take its half-applied state for the user's.
    if (restoreDepth.load() > 0)
        return;

    if (engine != nullptr)
        engine->sync();

    workspace.settleTick();

    // The delay's lines, made here (not on the audio thread) once it is to be heard.
    if (product.isBassChain())
        daviStrip.provideDelayLines (readDaviStripSettings (0.0));

    if (deviceRetries > 0)
        retryDeviceRefs();

    syncModelsFromParameters();
    tunerTick (platform::timeGetTime());
    syncDeviceRefs();
    refreshStateCache (false);
}

//==============================================================================
float AmpProcessor::rawValue (const char* id) const
{
    if (const auto* value = parameters.getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    return 0.0f;
}

// The value text of the stepped tone position that knob k's value 0..1 falls on (the text
// the rig player takes for it); empty for a swept tone, a tone without positions or one the
// rig does not have.
juce::String AmpProcessor::knobPositionLabel (int knob, float value) const
{
    const auto tones = capturedBlock.rig().toneControls();
    if (knob < 0 || knob >= (int) tones.size() || ! std::isfinite (value))
        return {};

    const auto& tone = tones[(size_t) knob];
    const int n = (int) tone.positions.size();
    if (tone.sweep > 0 || n < 1)
        return {};

    const int index = std::clamp ((int) std::nearbyint ((float) (n - 1) * value), 0, n - 1);
    return juce::String::fromUTF8 (tone.positions[(size_t) index].value.c_str());
}

// The knob value 0..1 of the first position of knob k's stepped tone with this value text;
// -1 when the tone has no such position.
float AmpProcessor::knobPositionOf (int knob, const juce::String& label) const
{
    const auto tones = capturedBlock.rig().toneControls();
    if (knob < 0 || knob >= (int) tones.size())
        return -1.0f;

    const auto& tone = tones[(size_t) knob];
    const int n = (int) tone.positions.size();
    if (tone.sweep > 0)
        return -1.0f;

    const auto text = label.toStdString();
    const auto found = std::find_if (tone.positions.begin(), tone.positions.end(),
                                     [&text] (const TonePosition& p) { return p.value == text; });
    if (found == tone.positions.end())
        return -1.0f;

    const int j = (int) (found - tone.positions.begin());
    return n < 2 ? 0.0f : (float) j / (float) (n - 1);
}

bool AmpProcessor::rigLoaded() const
{
    return capturedBlock.rig().hasRig;
}

const Device* AmpProcessor::selectedDevice() const
{
    const auto& list = capturedBlock.devices;
    if (capturedBlock.selectedName.isEmpty() || list.isEmpty())
        return nullptr;

    const int index = capturedBlock.selectedIndex;
    return &list.getReference (index >= 0 && index < list.size() ? index : 0);
}

bool AmpProcessor::storeDeviceRefs (bool force)
{
    const float v = rawValue ("preamp_device");
    if (nearestIndex (v, std::numeric_limits<int>::min()) != capturedBlock.selectedIndex)
        return false;

    auto& state = parameters.state;

    if (capturedBlock.missingDevice.isNotEmpty())
    {
        // The labels stay as they are: a missing device keeps its saved knob positions.
        state.setProperty (deviceRefKey, capturedBlock.missingDevice, nullptr);
        storedDeviceValue = v;
        for (int k = 0; k < knobCount; ++k)
            storedMeasValues[(size_t) k] = rawValue (preampMeasId (k).toRawUTF8());
        return true;
    }

    if (capturedBlock.selectedName.isEmpty())
        state.removeProperty (deviceRefKey, nullptr);
    else
        state.setProperty (deviceRefKey, capturedBlock.selectedName, nullptr);
    storedDeviceValue = v;

    for (int k = 0; k < knobCount; ++k)
    {
        if (force)
            state.removeProperty (knobLabelKey (k), nullptr);
        storeMeasRef (k);
    }

    return true;
}

void AmpProcessor::followDevice (bool force)
{
    syncModelsFromParameters();

    if (! force && approximatelyEqual (rawValue ("preamp_device"), storedDeviceValue))
        return;

    // The value the references were written for: a restore still resolving its references
    // takes it as chosen, not as a change to undo.
    if (storeDeviceRefs (true))
        if (auto* device = parameters.getParameter ("preamp_device"))
            restoredDeviceValue = device->getValue();
}

void AmpProcessor::storeMeasRef (int knob)
{
    const float x = rawValue (preampMeasId (knob).toRawUTF8());

    if (const auto label = knobPositionLabel (knob, x); label.isNotEmpty())
        parameters.state.setProperty (knobLabelKey (knob), label, nullptr);
    else
        parameters.state.removeProperty (knobLabelKey (knob), nullptr);

    storedMeasValues[(size_t) knob] = x;
}

void AmpProcessor::syncDeviceRefs()
{
    // While a restore is still resolving its references nothing may be overwritten.
    const bool quiet = deviceRetries > 0 || ! deviceRefsReady;

    const float v = rawValue ("preamp_device");
    if (! quiet && ! approximatelyEqual (v, storedDeviceValue))
    {
        storeDeviceRefs (true);
        deviceRefsReady = true;
        return;
    }

    storedDeviceValue = v;
    for (int k = 0; k < knobCount; ++k)
    {
        const float x = rawValue (preampMeasId (k).toRawUTF8());
        if (! quiet && ! approximatelyEqual (x, storedMeasValues[(size_t) k]))
            storeMeasRef (k);
        storedMeasValues[(size_t) k] = x;
    }

    deviceRefsReady = true;
}

void AmpProcessor::restoreDeviceRefs()
{
    deviceRetries = deviceRetryTicks;
    ++restoreCount;

    const auto name = parameters.state.getProperty (deviceRefKey).toString();
    if (name.isNotEmpty() && capturedBlock.findDeviceOrAlias (name) < 0)
        capturedBlock.setMissingDevice (name, nearestIndex (rawValue ("preamp_device"), 0));
    else
        capturedBlock.setMissingDevice ({}, 0);

    preloadCabIr();
    cabIrMissing.store (cabChoice().missing.isNotEmpty());

    // A drawn preview plays in place of the choice: the next sync puts the restored one back.
    if (previewCabLive)
        cabinetResync.store (true);

    cabIrRebase = true;

    if (engine != nullptr)
        engine->noteChannel();

    storedDeviceValue = rawValue ("preamp_device");
    if (auto* device = parameters.getParameter ("preamp_device"))
        restoredDeviceValue = device->getValue();
    for (int k = 0; k < knobCount; ++k)
        storedMeasValues[(size_t) k] = restoredMeasValues[(size_t) k] = rawValue (preampMeasId (k).toRawUTF8());
}

void AmpProcessor::retryDeviceRefs()
{
    if (deviceRetries <= 0)
        return;
    --deviceRetries;

    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
    bool retry = false;
    bool resolved = true;

    auto* device = parameters.getParameter ("preamp_device");
    const auto name = parameters.state.getProperty (deviceRefKey).toString();

    if (name.isEmpty())
    {
        capturedBlock.setMissingDevice ({}, 0);
    }
    else if (device != nullptr && ! approximatelyEqual (device->getValue(), restoredDeviceValue))
    {
        // Someone chose another device since the restore: that choice is the reference now.
        if (storeDeviceRefs (true))
        {
            restoredDeviceValue = device->getValue();
        }
        else
        {
            resolved = false;
            retry = true;
        }
    }
    else if (const int index = capturedBlock.findDeviceOrAlias (name); index < 0)
    {
        capturedBlock.setMissingDevice (name, nearestIndex (rawValue ("preamp_device"), 0));
        resolved = false;
    }
    else
    {
        capturedBlock.setMissingDevice ({}, 0);

        if (device != nullptr)
        {
            const float wanted = device->convertTo0to1 ((float) index);
            if (! approximatelyEqual (device->getValue(), wanted))
            {
                changes.emplace_back (device, wanted);
                restoredDeviceValue = wanted;
            }
        }

        const auto* selected = selectedDevice();
        const bool inPlace = capturedBlock.selectedName == name || knownAs (selected, name);
        if (! inPlace)
        {
            resolved = false;
            retry = true; // the selection has not landed yet
        }
    }

    if (! resolved)
    {
        retry = true;
    }
    else
    {
        for (int k = 0; k < knobCount; ++k)
        {
            const auto label = parameters.state.getProperty (knobLabelKey (k)).toString();
            if (label.isEmpty())
                continue;

            auto* knob = parameters.getParameter (preampMeasId (k));
            if (knob == nullptr)
                continue;

            const float x = knob->getValue();
            auto& restored = restoredMeasValues[(size_t) k];

            if (! approximatelyEqual (x, restored))
            {
                // Moved since the restore: the knob's own position is the reference now.
                storeMeasRef (k);
                restored = x;
                continue;
            }

            if (rigLoaded() && knobPositionLabel (k, x) == label)
                continue;

            const float position = knobPositionOf (k, label);
            if (position < 0.0f)
            {
                // Without a rig the label may still come; with one it is simply gone.
                if (! rigLoaded())
                    retry = true;
                continue;
            }

            if (! approximatelyEqual (x, position))
            {
                changes.emplace_back (knob, position);
                restored = position;
            }
        }
    }

    if (! changes.empty())
    {
        const Workspace::Change change (workspace);
        for (auto& [parameter, value] : changes)
            parameter->setValueNotifyingHost (value);
    }

    if (! retry)
        deviceRetries = 0;
}

void AmpProcessor::loadDeviceLibrary()
{
    preloadCabIr();
    installDeviceLibrary (device::readDeviceLibrary (product.code, capturedBlock.slotFilter));

    // The user's folder is read on the worker every instance shares; what it finds lands in
    // userDevicesFound.
    userDeviceScan = device::UserDeviceScan::of (device::devicesFolder (product.code));
    userDeviceScan->addListener (&deviceScanEar);
    userDeviceScan->rescan();
}

void AmpProcessor::userDevicesFound()
{
    adoptedScan = userDeviceScan->generation();
    auto devices = device::readDeviceLibrary (product.code, capturedBlock.slotFilter);

    const auto& held = capturedBlock.devices;
    bool same = devices.size() == held.size();
    for (int i = 0; same && i < devices.size(); ++i)
    {
        const auto& a = devices.getReference (i);
        const auto& b = held.getReference (i);
        same = a.file == b.file && a.label() == b.label() && a.rigId == b.rigId && a.version == b.version;
    }
    if (! same)
        installDeviceLibrary (std::move (devices));
}

bool AmpProcessor::userDevicesSettled() const
{
    return userDeviceScan != nullptr && userDeviceScan->landed() && adoptedScan == userDeviceScan->generation();
}

void AmpProcessor::adoptDeviceLibrary (DeviceList devices)
{
    if (userDeviceScan != nullptr)
        userDeviceScan->removeListener (&deviceScanEar);
    userDeviceScan.reset();
    installDeviceLibrary (std::move (devices));
}

void AmpProcessor::installDeviceLibrary (DeviceList devices)
{
    auto* device = parameters.getParameter ("preamp_device");
    const int d = nearestIndex (rawValue ("preamp_device"), 0);
    const auto missing = capturedBlock.missingDevice;
    const auto key = capturedBlock.selectedName;

    capturedBlock.devices = std::move (devices);

    int resolvedIndex = -1;
    if (missing.isNotEmpty())
    {
        if (const int i = capturedBlock.findDeviceOrAlias (missing); i >= 0)
        {
            capturedBlock.missingDevice = {};
            capturedBlock.select (i);
            resolvedIndex = i;
        }
        else
        {
            capturedBlock.select (d);
        }
    }
    else if (key.isNotEmpty())
    {
        if (const int i = capturedBlock.findDevice (key); i >= 0)
        {
            capturedBlock.select (i);
            resolvedIndex = i;
        }
        else
        {
            capturedBlock.setMissingDevice (key, d);
        }
    }
    else
    {
        capturedBlock.select (d);
    }

    const auto* selected = selectedDevice();
    const bool resolvedMissing = missing.isNotEmpty()
                                 && (missing == capturedBlock.selectedName || knownAs (selected, missing));

    const bool change = resolvedIndex >= 0 && resolvedIndex != d && resolvedIndex < 128 && device != nullptr;
    const bool storeFirst = ! parameters.state.hasProperty (deviceRefKey) && capturedBlock.selectedName.isNotEmpty();

    if (change || storeFirst)
    {
        const Workspace::Change guard (workspace);
        if (change)
            device->setValueNotifyingHost (device->convertTo0to1 ((float) resolvedIndex));
        if (storeFirst)
            storeDeviceRefs (false);
    }

    const auto name = parameters.state.getProperty (deviceRefKey).toString();
    if (resolvedMissing)
    {
        restoreDeviceRefs();
    }
    else if (name.isNotEmpty() && name != capturedBlock.selectedName && ! knownAs (selected, name)
             && capturedBlock.findDeviceOrAlias (name) >= 0)
    {
        restoreDeviceRefs();
    }
}
} // namespace vantrellamp
