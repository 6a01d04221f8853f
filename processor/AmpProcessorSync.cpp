// The sync of the parameters to the amp slot and the cabinet: the host only sees numbers
// (a device index, knob positions, a factory cabinet index), and each timer tick turns the
// ones that changed into calls on the capture player and the cabinet block.

#include "processor/AmpProcessor.h"

#include "processor/CabChoice.h"
#include "processor/FactoryIrs.h"
#include "processor/SmallHelpers.h"
#include "engine/SlotFade.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace vantrellamp
{
namespace
{
constexpr std::array<int, 5> cabSlopes { 6, 12, 18, 24, 48 };

struct BoostedGain
{
    double position;
    float boostDb;
};

// The gain control moved two captured positions up; what lies beyond the top position
// becomes 3 dB of boost per position.
BoostedGain boostGain (double x, const std::vector<double>& p)
{
    if (p.size() < 2)
        return { p.empty() ? x : p[0], 6.0f };

    const int n = (int) p.size() - 1;
    double t = n;
    if (x < p[1])
    {
        t = (x - p[0]) / (p[1] - p[0]);
    }
    else
    {
        for (int i = 1; i <= n - 1; ++i)
            if (p[(std::size_t) i + 1] > x)
            {
                t = i + (x - p[(std::size_t) i]) / (p[(std::size_t) i + 1] - p[(std::size_t) i]);
                break;
            }
    }

    t += 2.0;
    if (t >= n)
        return { p[(std::size_t) n], (float) (3.0 * (t - n)) };
    if (t < 0.0)
        return { p[0] + (p[1] - p[0]) * t, 0.0f };

    const auto i = (std::size_t) std::floor (t);
    return { p[i] + (p[i + 1] - p[i]) * (t - (double) i), 0.0f };
}
} // namespace

void AmpProcessor::syncModelsFromParameters()
{
    // A host thread preparing the engine holds the lock: this sync waits for the next tick.
    // Preparation's own call holds it already and gets through.
    const juce::ScopedTryLock preparing (engineLock);
    if (! preparing.isLocked())
        return;

    const bool bass = product.isBassChain();
    const bool messageThread = onMessageThread();
    auto& slot = capturedBlock;
    auto& rig = slot.rig();

    // 1. Device.
    if (const int d = nearestIndex (rawValue ("preamp_device"), slot.selectedIndex); d != slot.selectedIndex)
        slot.select (d);

    // 2-3. Which switch is the rig's boost; without one, preamp_boost drives the gain up.
    auto switches = slot.switchControls();
    int boostIndex = -1;
    for (int k = 0; k < std::min (2, switches.size()); ++k)
        if (switches.getReference (k).name.trim().equalsIgnoreCase ("boost"))
        {
            boostIndex = k;
            break;
        }
    boostSwitchIndex.store (boostIndex, std::memory_order_relaxed);
    const bool driveBoost = boostIndex == -1 && rawValue ("preamp_boost") > 0.5f && ! bass;

    // 4-5. Selectors and the EQ mode.
    const std::array<int, 2> sel { nearestIndex (rawValue ("preamp_sel1"), 0), nearestIndex (rawValue ("preamp_sel2"), 0) };
    const bool universal = bass ? ! slot.hasTone.load (std::memory_order_relaxed)
                                : nearestIndex (rawValue ("preamp_eq_mode"), 0) == 1;
    if (universal != slot.universalEq)
    {
        slot.universalEq = universal;
        if (universal)
            slot.resetToneControls();
        else
            slot.lastToneValue.fill (-1.0f);
    }

    // 6. Switch controls, read again after the selection above.
    switches = slot.switchControls();
    for (int k = 0; k < 2 && k < switches.size(); ++k)
    {
        const auto& control = switches.getReference (k);
        const int idx = std::clamp (sel[(std::size_t) k], 0, std::max (0, control.values.size() - 1));
        if (idx != slot.lastSwitchIndex[(std::size_t) k])
        {
            slot.lastSwitchIndex[(std::size_t) k] = idx;
            rig.setControlChoice (control.name.toStdString(), control.values[idx].toStdString());
        }
    }
    slot.updateSlotGains();

    // 7. Smooth or stepped gain.
    const bool smooth = rawValue ("preamp_smooth") > 0.5f;
    if (smooth != slot.smooth)
    {
        slot.smooth = smooth;
        rig.blendCentre = 0.5;
        rig.smoothing = smooth ? 1.0 : 0.0;
        if (rig.hasRig)
            rig.replan();
        slot.lastGainParam = -1.0f;
    }

    // 8. Gain, 0..10.
    const float g = rawValue ("preamp_gain");
    if (! rig.hasRig)
    {
        slot.boostDb.store (0.0f, std::memory_order_relaxed);
    }
    else if (rig.gainName.empty())
    {
        // No gain control of its own: the knob drives the slot's input, 4 dB per step.
        const float gainDb = (g - 5.0f) * 4.0f;
        slot.driveGain.store (gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f, std::memory_order_relaxed);
        slot.boostDb.store (driveBoost ? 6.0f : 0.0f, std::memory_order_relaxed);
    }
    else
    {
        slot.driveGain.store (1.0f, std::memory_order_relaxed);
        if (std::isfinite (g) && ! (approximatelyEqual (g, slot.lastGainParam) && driveBoost == slot.lastBoostFlag))
        {
            slot.lastGainParam = g;
            slot.lastBoostFlag = driveBoost;

            double x = (double) std::clamp (g / 10.0f, 0.0f, 1.0f) * rig.gainSteps;
            if (! smooth)
                x = slot.nearestGainPosition (x);

            float boostDb = 0.0f;
            if (driveBoost)
            {
                std::vector<double> positions;
                for (const auto& candidate : rig.plan.candidates)
                    positions.push_back (candidate.position);
                const auto boosted = boostGain (x, positions);
                x = boosted.position;
                boostDb = boosted.boostDb;
            }
            slot.boostDb.store (boostDb, std::memory_order_relaxed);

            slot.gainPosition = x;
            rig.setControlValue (rig.gainName, x);
            slot.updateSlotGains();
        }
    }

    // 9. Tone knobs, only where the rig's own tone controls play.
    if (! universal && rig.hasRig)
    {
        const auto tones = rig.toneControls();
        for (int k = 0; k < 6 && k < (int) tones.size(); ++k)
        {
            const float m = rawValue (("preamp_meas" + juce::String (k + 1)).toRawUTF8());
            auto& applied = slot.lastToneValue[(std::size_t) k];
            if (approximatelyEqual (m, applied))
                continue;
            applied = m;

            const auto& tone = tones[(std::size_t) k];
            if (tone.sweep > 0)
            {
                rig.setControlValue (tone.name, tone.sweep * (double) std::clamp (m, 0.0f, 1.0f));
            }
            else if (const int positions = (int) tone.positions.size(); positions > 0)
            {
                const int index = std::clamp (nearestIndex ((float) (positions - 1) * m, 0), 0, positions - 1);
                rig.setControlChoice (tone.name, tone.positions[(std::size_t) index].value);
            }
        }
        slot.updateSlotGains();
    }

    // 10-13. Loads and fits go to the model pool; the latency follows what landed. The
    // channels' devices are kept preloaded there, for switches without a gap.
    if (messageThread && engine != nullptr)
        slot.setPreloads (engine->channelDevices());
    slot.pump (modelPool.get());
    slot.serveFit (modelPool.get());
    if (values.ampBlendWet != nullptr && (messageThread || juce::MessageManager::getInstanceWithoutCreating() == nullptr))
        applyAmpBlend();
    updateLatency();

    // 14. Cabinet settings; the bass chain never trims or filters its cabinet.
    {
        CabIrSettings wanted;
        wanted.trimOn = ! bass && rawValue ("cab_trim_on") > 0.5f;
        wanted.hpfOn = ! bass && rawValue ("cab_hpf_on") > 0.5f;
        wanted.lpfOn = ! bass && rawValue ("cab_lpf_on") > 0.5f;
        wanted.trim = rawValue ("cab_trim");
        wanted.hpfHz = rawValue ("cab_hpf_hz");
        wanted.lpfHz = rawValue ("cab_lpf_hz");
        wanted.hpfSlope = cabSlopes[(std::size_t) std::clamp (nearestIndex (rawValue ("cab_hpf_slope"), 1), 0, 4)];
        wanted.lpfSlope = cabSlopes[(std::size_t) std::clamp (nearestIndex (rawValue ("cab_lpf_slope"), 1), 0, 4)];
        wanted.invert = rawValue ("cab_phase") > 0.5f;

        const std::lock_guard<std::mutex> cabinet (cabIrBlock.lock);
        wanted.daviWeighting = cabIrBlock.settings.daviWeighting; // preparation's to set
        if (! wanted.matches (cabIrBlock.settings))
        {
            cabIrBlock.settings = wanted;
            if (cabIrBlock.holdsIr())
                cabIrBlock.rebuildIr();
        }
    }

    if (messageThread)
    {
        // 15. The cabinet choice.
        int idx = 0;
        if (auto* cabIr = parameters.getParameter ("cab_ir"))
            idx = nearestIndex (cabIr->convertFrom0to1 (cabIr->getValue()), 0);

        if (! cabIrRebase && idx != appliedCabIr && product.factoryIrFits (idx))
        {
            // The user picked a factory cabinet. A cab_ir this product has no cabinet for
            // (a host's automation or reset) cannot be honoured and keeps the user's cabinet.
            auto& state = parameters.state;
            if (state.hasProperty ("cab_ir_user"))
                for (const char* key : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
                    state.removeProperty (key, nullptr);
        }
        cabIrRebase = false;
        appliedCabIr = idx;

        const auto choice = cabChoice();
        cabStoredEntry.exchange (choice.entry);
        cabIrMissing.store (choice.missing.isNotEmpty());

        const bool reload = cabinetResync.exchange (false);
        const auto key = choice.reference();
        if (reload || key != appliedCabKey)
        {
            appliedCabKey = key;
            previewCabLive = false;

            if (choice.missing.isNotEmpty())
            {
                cabIrBlock.clearIr();
                installCabIr (CabRender {}, key, true);
            }
            else if (choice.entry != nullptr)
            {
                cabIrBlock.loadIrFile (choice.entry->getData(), choice.entry->getSize());
                installCabIr (std::make_shared<const juce::MemoryBlock> (*choice.entry), key, true);
            }
            else if (const auto factory = loadFactoryIr (product, choice.index); factory.hasBytes())
            {
                cabIrBlock.loadIrFile (factory.bytes, (size_t) factory.size);
                installCabIr (std::make_shared<const juce::MemoryBlock> (factory.bytes, (size_t) factory.size), key, true);
            }
            else if (bass)
            {
                cabIrBlock.clearIr();
                installCabIr (CabRender {}, key, true);
            }
        }
    }
    else if (cabinetResync.exchange (false))
    {
        // 16. Preparation on a host thread: load the cabinet, leave the state alone.
        if (cabIrMissing.load())
            cabIrBlock.clearIr();
        else if (const juce::ScopedLock held (irBlobCache.lock); const auto* entry = cabStoredEntry.load())
            cabIrBlock.loadIrFile (entry->getData(), entry->getSize()); // the store keeps it while held
        else if (const auto factory = loadFactoryIr (product, nearestIndex (rawValue ("cab_ir"), 0)); factory.hasBytes())
            cabIrBlock.loadIrFile (factory.bytes, (size_t) factory.size);
    }

    // 17. Hand a response the convolver could not take at once to the audio thread.
    if (messageThread)
    {
        const std::lock_guard<std::mutex> cabinet (cabIrBlock.lock);
        cabIrBlock.applyPendingIr();
    }
}

void AmpProcessor::installCabIr (std::shared_ptr<const juce::MemoryBlock> bytes, const juce::String& key, bool final)
{
    if (final && installedCab.final && installedCab.key == key)
        return;

    installedCab.bytes = std::move (bytes);
    installedCab.parts = nullptr;
    installedCab.key = key;
    installedCab.final = final;
    ++installedCab.generation;
}

void AmpProcessor::installCabIr (const CabRender& render, const juce::String& key, bool final)
{
    const auto installs = installedCab.generation;
    installCabIr (render.wav, key, final);
    if (installedCab.generation != installs)
        installedCab.parts = render.parts;
}
} // namespace vantrellamp
