/*
 * Turns one rig item and its knob settings into the values an audio side reads: which capture each
 * of two slots wants, how they are mixed, levels, tone filters and a clean blend. install takes
 * over an item after reset has emptied the last one; from then on setControlValue and
 * setControlChoice store a new setting and redo just the affected part. Captured controls go
 * through replan, which asks makePlan for the files around the gain and writes the result to
 * relaxed atomics, while tones rebuild curves or bands and blends update two gains.
 */
#include "player/RigPlayer.h"

#include "captures/PositionNumber.h"
#include "player/ToneDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrellamp
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// dB to a linear level; a level within half a thousandth of a dB of unity is exactly 1, so
// the audio side can skip the multiplication.
float levelOf (double db)
{
    return std::abs (db) < 0.0005 ? 1.0f : (float) std::pow (10.0, db / 20.0);
}

// The first match wins. The pointer goes into the caller's vector and lasts until that vector
// changes.
template <typename Entry>
const Entry* named (const std::vector<Entry>& entries, const std::string& name)
{
    const auto found = std::find_if (entries.begin(), entries.end(), [&name] (const Entry& e) { return e.name == name; });
    return found == entries.end() ? nullptr : &*found;
}

template <typename Entry>
const Entry* namedAndSwept (const std::vector<Entry>& entries, const std::string& name)
{
    const auto found = std::find_if (entries.begin(), entries.end(),
                                     [&name] (const Entry& e) { return e.name == name && e.sweep > 0; });
    return found == entries.end() ? nullptr : &*found;
}

std::string stepText (double x, int sweep)
{
    // Rounds to a whole step inside 0..sweep: with a sweep of 10, 7.6 becomes "8" and 12.3 becomes
    // "10".
    return std::to_string (std::lround (std::clamp (x, 0.0, (double) sweep)));
}

} // namespace

RigPlayer::RigPlayer()
    : grid (logspace (20.0, 20000.0, 121)),
      cleanAlignment (std::make_unique<CleanAlignment> (0))
{
    // The pointer is borrowed from cleanAlignment, so that record must outlive its use; a reader
    // finds one even before a rig is installed.
    publishedAlignment.store (cleanAlignment.get());
}

RigPlayer::~RigPlayer() = default;

//==============================================================================================
void RigPlayer::reset()
{
    hasRig = false;
    lastNearestFile = -1;
    // install puts this number into the identity of a rig without an id, so two such loads with a
    // reset between them differ.
    ++generation;
    for (auto& want : wantModel)
        want.store (0, relaxed);
    wantShare.store (0.0f, relaxed);
    switched.store (false);
    failedSlot.store (0);

    // Each slot returns to its own stage before the cache is emptied, because the retirement stamp
    // taken there counts only from a moment when no cached stage is live.
    for (std::size_t s = 0; s < live.size(); ++s)
        live[s].exchange (&stages[s]);

    emptyStageCache();
    cacheCapacity = 0;
    lastCandidateFiles.clear();
    lastSwitchValues.clear();
    // The word is cleared before the audio thread is told of the new rig: a request it posts
    // for the new rig after clearing its mixer must not be wiped.
    request.store (0);
    freshRig.store (true);

    for (auto& stage : stages)
        stage.clear();

    models.clear();
    modelOfFile.clear();
    settings.clear();
    toneValues.clear();
    blendValues.clear();
    gainName.clear();
    gainSteps = 0;
    gainValue = 0.0;
    plan = {};
    slotFile = { -1, -1 };
    upperShare = 0.0;
    slotInputDb = { 0.0, 0.0 };

    item = {};
    loader = nullptr;
    alignment = {};

    for (int p = 0; p < 2; ++p)
    {
        toneCurve[(std::size_t) p].clear();
        bypassToneIr[(std::size_t) p].store (true, relaxed);
        bandMailbox[(std::size_t) p].publish (BandSet {});
    }

    cleanFirActive.store (false, relaxed);
    bypassCleanFir.store (true, relaxed);
    dryGain.store (0.0f, relaxed);
    wetGain.store (1.0f, relaxed);

    updateLevels();
    updatePassFilters();
    extrapolationGain.store (1.0f, relaxed);
    for (auto& gain : slotGain)
        gain.store (1.0f, relaxed);
    for (auto& packed : slotPacked)
        packed.store (0, relaxed);
    modelRates.clear();
}

void RigPlayer::emptyStageCache()
{
    // A cache stage that was live may still be inside a block: it waits for the block count.
    for (auto& owned : cachedStages)
    {
        const auto entry = std::find_if (stageCache.begin(), stageCache.end(),
                                         [&owned] (const CacheEntry& e) { return e.stage == owned.get(); });
        // An entry that was never live cannot be inside a block, so it is left for the clear below
        // to destroy; a stage with no entry is treated as if it had been live.
        if (entry == stageCache.end() || entry->wasLive)
            retiredStages.push_back ({ std::move (owned), audioBlocks.load() });
    }
    cachedStages.clear();
    stageCache.clear();
    preloadDone = false;
}

void RigPlayer::install (const ChainItem& chainItem, Loader fetch)
{
    if (chainItem.models.files.empty())
        return;

    item = chainItem;
    updateLevels();
    updatePassFilters();
    loader = std::move (fetch);

    const auto& set = item.models;
    for (const auto& file : set.files)
    {
        const auto found = std::find_if (models.begin(), models.end(), [&file] (const ModelEntry& m) { return m.name == file.file; });
        // A file not seen before gets the index its entry is about to take at the back. Files that
        // name the same capture share one model: a, b, a gives 0, 1, 0. Both lists are appended
        // to, so reset must have emptied them before another rig is installed.
        modelOfFile.push_back ((int) (found - models.begin()));
        if (found == models.end())
            models.push_back ({ file.file, {} });
    }

    settings = set.defaultSettings();

    for (const auto& control : set.controls)
    {
        // The gain is the first swept control of role 1 with at least one value that reads as a
        // position number.
        const bool stepped = std::any_of (control.values.begin(), control.values.end(),
                                          [] (const std::string& v) { return positionNumberOf (v) >= 0; });
        if (control.role == 1 && control.sweep > 0 && stepped)
        {
            gainName = control.name;
            gainSteps = control.sweep;
            // A default without a position number reads as negative and starts the gain at 0.
            gainValue = std::max (0, positionNumberOf (valueIn (settings, gainName)));
            break;
        }
    }

    // Defaults that fit no capture: move one control after another to a capture that keeps
    // as much of the rest as possible.
    if (makePlan (set, settings, gainName, gainValue, { blendCentre, smoothing }, dbPerStep).lowerFile < 0)
        for (const auto& control : set.controls)
            if (set.nearestFile (settings, control.name, std::string (valueIn (settings, control.name))) != nullptr)
                break;

    for (const auto& tone : item.tones)
        toneValues[tone.name] = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;
    for (const auto& blend : item.blends)
        blendValues[blend.name] = blend.defaultValue.empty() ? blend.reference : blend.defaultValue;

    auto record = buildAlignment (set);
    // No model's rate is known yet; NaN compares equal to no rate.
    modelRates.assign (models.size(), std::numeric_limits<double>::quiet_NaN());
    identity = set.rig_id.empty() ? "load:" + std::to_string (generation) : "rig:" + set.rig_id;
    adoptAlignment (record, true);
    alignment = std::move (record);
    rebuildAlignment();

    hasRig = true;
    // Set before replan, which updates the wanted set only with a capacity above 0.
    cacheCapacity = cacheCapacitySetting;
    wantedDirty = true;
    preloadDone = false;

    // Taps and bands depend on hostRate, so they are built here only if the player has been
    // prepared.
    if (prepared)
        rebuildFilters();

    replan();
}

//==============================================================================================
bool RigPlayer::setControlValue (const std::string& name, double value)
{
    if (! hasRig || ! std::isfinite (value))
        return false;

    // The gain keeps its fraction and is replanned, so it can rest between two captured positions;
    // other captured controls snap to one of their own texts.
    if (! gainName.empty() && name == gainName)
    {
        gainValue = std::clamp (value, 0.0, (double) gainSteps);
        replan();
        return true;
    }

    if (const auto* control = named (item.models.controls, name))
    {
        const auto text = nearestValueText (*control, value);
        return ! text.empty() && setControlChoice (name, text);
    }

    if (const auto* tone = namedAndSwept (item.tones, name))
    {
        toneValues[name] = stepText (value, tone->sweep);
        rebuildForTone (*tone);
        return true;
    }

    if (const auto* blend = namedAndSwept (item.blends, name))
    {
        blendValues[name] = stepText (value, blend->sweep);
        updateBlendGains();
        return true;
    }

    return false;
}

bool RigPlayer::setControlChoice (const std::string& name, const std::string& text)
{
    if (! hasRig)
        return false;

    if (named (item.models.controls, name) != nullptr)
    {
        // The gain goes back through setControlValue, which handles it before it would call this
        // method, so the two cannot call each other endlessly. Text without a position number is
        // refused.
        if (! gainName.empty() && name == gainName)
        {
            const int step = positionNumberOf (text);
            return step >= 0 && setControlValue (name, step);
        }
        if (item.models.nearestFile (settings, name, text) == nullptr)
            return false;
        replan();
        return true;
    }

    if (const auto* tone = named (item.tones, name))
    {
        const bool known = std::any_of (tone->positions.begin(), tone->positions.end(),
                                        [&text] (const TonePosition& p) { return p.value == text; });
        // A tone without a sweep accepts only its listed positions; a swept one takes any text.
        if (tone->sweep < 1 && ! known)
            return false;
        toneValues[name] = text;
        rebuildForTone (*tone);
        return true;
    }

    if (named (item.blends, name) != nullptr)
    {
        blendValues[name] = text;
        updateBlendGains();
        return true;
    }

    return false;
}

std::vector<Tone> RigPlayer::toneControls() const
{
    return item.tones;
}

void RigPlayer::rebuildForTone (const Tone& tone)
{
    if (! prepared)
        return;

    const auto kind = toneKindOf (tone);
    // A frequency selector moves the sections of other tones, whatever their placement.
    if (kind == ToneKind::frequencyTable)
    {
        rebuildBands (0);
        rebuildBands (1);
        return;
    }

    const int p = placementOf (tone);
    if (p < 0)
        return;
    if (kind == ToneKind::measuredCurve)
        rebuildToneCurves (p);
    else
        rebuildBands (p);
}

//==============================================================================================
RigPlayer::Plan RigPlayer::makePlan (const ModelSet& set, const Settings& current, const std::string& gain, double g,
                                     Crossfade crossfade, double stepDb)
{
    // Finds the files whose other settings match the current ones, orders them by gain position
    // and picks the pair around g with the weight of the upper one. A lowerFile still below 0
    // tells the caller that no capture fits.
    Plan result;
    result.gainValue = g;

    if (! gain.empty())
    {
        for (int i = 0; i < (int) set.files.size(); ++i)
        {
            const auto& file = set.files[(std::size_t) i];
            const auto entry = file.settings.find (gain);
            if (entry == file.settings.end())
                continue;
            const int position = positionNumberOf (entry->second);
            if (position < 0)
                continue;

            const bool fits = std::all_of (set.controls.begin(), set.controls.end(), [&] (const Control& control) {
                return control.name == gain || valueIn (file.settings, control.name) == valueIn (current, control.name);
            });
            // Of several files at one position the first in the set is kept, so neighbouring
            // positions differ and the gap between them is above 0.
            const bool known = std::any_of (result.candidates.begin(), result.candidates.end(),
                                            [position] (const Candidate& c) { return c.position == (double) position; });
            if (fits && ! known)
                result.candidates.push_back ({ i, (double) position });
        }
        std::stable_sort (result.candidates.begin(), result.candidates.end(),
                          [] (const Candidate& a, const Candidate& b) { return a.position < b.position; });
    }

    const auto& candidates = result.candidates;
    if (candidates.empty())
    {
        // Without a usable gain position the settings must name a file exactly; both ends then
        // point to it and there is nothing to blend.
        if (const auto* exact = set.findFile (current))
            result.lowerFile = result.upperFile = (int) (exact - set.files.data());
        return result;
    }

    const int last = (int) candidates.size() - 1;
    // Outside the captured range the end capture serves as both lower and upper, and a level
    // change stands in for the missing gain: with a lowest position of 3, g at 1 and 2 dB per
    // step, extraDb is -4.
    if (g <= candidates.front().position)
    {
        result.lowerCandidate = result.upperCandidate = 0;
        result.extraDb = (g - candidates.front().position) * stepDb;
    }
    else if (g >= candidates.back().position)
    {
        result.lowerCandidate = result.upperCandidate = last;
        result.extraDb = (g - candidates.back().position) * stepDb;
    }
    else
    {
        int i = 0;
        // The bound keeps i + 1 a valid index. Positions 2, 5 and 8 with g at 6 end at i = 1, and
        // t is (6 - 5) / 3 = 1/3.
        while (i + 1 < last && candidates[(std::size_t) i + 1].position <= g)
            ++i;
        result.lowerCandidate = i;
        result.upperCandidate = i + 1;

        const double lo = candidates[(std::size_t) i].position;
        const double gap = candidates[(std::size_t) i + 1].position - lo;
        const double t = gap > 0.0 ? (g - lo) / gap : 0.0;
        // The limits keep both divisors below away from 0.
        const double c = std::clamp (crossfade.blendCentre, 0.01, 0.99);
        const double s = std::clamp (crossfade.smoothing, 0.0, 1.0);
        // Smoothing 0 switches hard at the centre. Otherwise the weight is 0 up to c(1 - s), 0.5
        // at c and 1 from c + (1 - c)s, in two straight pieces that meet at c. With c and s at 0.5
        // the ramp runs from t = 0.25 to 0.75, and t = 1/3 gives (1/3 - 1/2 + 1/4) / (1/2) = 1/6.
        if (s == 0.0)
            result.upperWeight = t < c ? 0.0 : 1.0;
        else if (t >= c)
            result.upperWeight = std::clamp (0.5 + (t - c) / (2.0 * (1.0 - c) * s), 0.5, 1.0);
        else
            result.upperWeight = std::clamp ((t - c + c * s) / (2.0 * c * s), 0.0, 0.5);
    }

    result.lowerFile = candidates[(std::size_t) result.lowerCandidate].file;
    result.upperFile = candidates[(std::size_t) result.upperCandidate].file;
    result.slotWeight = result.upperWeight;
    result.slotExtraDb = result.extraDb;
    return result;
}

void RigPlayer::replan()
{
    updateLevels();
    plan = makePlan (item.models, settings, gainName, gainValue, { blendCentre, smoothing }, dbPerStep);
    if (mode == 1)
        reduceToNearest();
    if (cacheCapacity > 0)
        updateWantedSet();

    if (plan.lowerFile < 0)
    {
        slotFile = { -1, -1 };
        upperShare = 0.0;
        slotInputDb = { 0.0, 0.0 };
        for (auto& want : wantModel)
            want.store (0, relaxed);
        wantShare.store (0.0f, relaxed);
        return;
    }

    // Even candidates always play in slot A and odd ones in slot B, so moving the gain across
    // a captured position keeps that capture in its slot while the other slot moves on.
    if (plan.lowerCandidate >= 0 && plan.lowerCandidate % 2 == 1)
    {
        // upperShare is the share of slot B. If candidates 1 and 2 play with a weight of 0.25,
        // slot A holds candidate 2, and slot B holds candidate 1 with a share of 0.75.
        slotFile = { plan.upperFile, plan.lowerFile };
        upperShare = 1.0 - plan.slotWeight;
    }
    else
    {
        slotFile = { plan.lowerFile, plan.upperFile };
        upperShare = plan.slotWeight;
    }

    const auto& files = item.models.files;
    for (std::size_t s = 0; s < 2; ++s)
    {
        const int file = slotFile[s];
        const bool valid = file >= 0 && file < (int) files.size() && file < (int) modelOfFile.size();
        // Nearest-only: the slot that is not heard loads nothing.
        const bool unheard = mode == 1 && (s == 0 ? upperShare >= 0.5 : upperShare < 0.5);
        slotInputDb[s] = valid ? files[(std::size_t) file].input_db : 0.0;
        // Model indices are stored one higher, so 0 can mean that the slot wants none.
        wantModel[s].store (valid && ! unheard ? (std::uint64_t) modelOfFile[(std::size_t) file] + 1 : 0, relaxed);
        slotGain[s].store (levelOf (slotInputDb[s]), relaxed);
    }
    wantShare.store ((float) std::clamp (upperShare, 0.0, 1.0), relaxed);
    extrapolationGain.store (levelOf (plan.slotExtraDb), relaxed);

    refreshSlotDelays();

    // The settings follow the lower file while gainValue keeps the exact knob position, so the
    // next nearest-file search starts from the text of a real capture.
    if (! gainName.empty())
    {
        const auto& own = files[(std::size_t) plan.lowerFile].settings;
        if (const auto entry = own.find (gainName); entry != own.end())
            settings[gainName] = entry->second;
    }
}

void RigPlayer::updateLevels()
{
    const bool nam = item.kind == 0;
    inputGain.store (nam ? levelOf (item.input_db) : 1.0f, relaxed);
    outputGain.store (nam ? levelOf (item.output_db) : 1.0f, relaxed);
}

void RigPlayer::updatePassFilters()
{
    const PassFilter* filters[] = { &item.high_pass, &item.low_pass };
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& filter = *filters[i];
        const int slope = filter.db_per_oct;
        // Pre is 1, post is 2 and other text turns the filter off, as does a slope that is not a
        // multiple of 6 from 6 to 48. A slope of 24 dB per octave becomes order 4.
        const int runsAt = filter.placement == "pre" ? 1 : filter.placement == "post" ? 2 : 0;
        const bool on = item.kind == 0 && filter.hz > 0.0 && slope >= 6 && slope <= 48 && slope % 6 == 0 && runsAt != 0;

        passFilter[i].hz.store (on ? filter.hz : 0.0, relaxed);
        passFilter[i].order.store (on ? slope / 6 : 0, relaxed);
        passFilter[i].mode.store (on ? runsAt : 0, relaxed);
    }
    // The release increment comes last: a reader that sees it with an acquire load also sees the
    // relaxed stores above.
    passFilterGeneration.fetch_add (1, std::memory_order_release);
}

//==============================================================================================
void RigPlayer::rebuildToneCurves (int placement)
{
    if (placement != 0 && placement != 1)
        return;
    const auto p = (std::size_t) placement;

    // A tone read without a value of its own is given one, empty, so it matches no position.
    for (const auto& tone : item.tones)
        if (const auto kind = toneKindOf (tone);
            placementOf (tone) == placement && (kind == ToneKind::measuredCurve || kind == ToneKind::sweptSections))
            toneValues.try_emplace (tone.name);

    auto built = buildToneCurve (item.tones, toneValues, placement, grid, hostRate);
    toneCurve[p] = std::move (built.curveDb);
    toneTaps[p] = std::move (built.taps);
    loadTaps (toneIr[p], toneTaps[p], hostRate, prepared, bypassToneIr[p]);
}

void RigPlayer::rebuildFilters()
{
    for (int p = 0; p < 2; ++p)
    {
        rebuildToneCurves (p);
        rebuildBands (p);
    }
    rebuildBlend();
}

void RigPlayer::rebuildBands (int placement)
{
    if (placement != 0 && placement != 1)
        return;

    for (const auto& tone : item.tones)
        if (placementOf (tone) == placement && toneKindOf (tone) == ToneKind::sweptSections)
            toneValues.try_emplace (tone.name);

    bandMailbox[(std::size_t) placement].publish (buildBandSet (item.tones, toneValues, placement, hostRate));
}

void RigPlayer::rebuildBlend()
{
    cleanFirTaps = buildCleanFir (item.blends, hostRate);
    loadTaps (cleanFir, cleanFirTaps, hostRate, prepared, bypassCleanFir);
    updateBlendGains();
    cleanFirActive.store (! item.blends.empty(), relaxed);
}

void RigPlayer::updateBlendGains()
{
    // Only the first blend is given an entry, an empty one; a value already there is kept.
    if (! item.blends.empty())
        blendValues.try_emplace (item.blends.front().name);
    const auto gains = blendGainsOf (item.blends, blendValues);
    dryGain.store (gains.dry, relaxed);
    wetGain.store (gains.wet, relaxed);
}
} // namespace vantrellamp
