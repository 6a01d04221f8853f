// The amplifier slot's clean-path fits: which captures of the selected rig need one, the
// queue served one job at a time on the model pool (which also builds the loads, so the two
// take turns), the results merged into the rig player's alignment, and a cache per pack and
// version so that a device selected again is not fitted again.

#include "player/CapturedBlock.h"
#include "player/CleanFit.h"

#include <algorithm>

namespace vantrellamp
{
namespace
{
constexpr double fitRate = 48000.0;

// Fits one ask on the model pool and posts the result; never touches the slot.
class FitJobRunner final : public juce::ThreadPoolJob
{
public:
    FitJobRunner (CapturedBlock* s, std::weak_ptr<int> token, std::shared_ptr<CapturedBlock::Inbox> box,
                  std::shared_ptr<const CapturedBlock::FitAsk> a, int g)
        : juce::ThreadPoolJob ("clean-path fit"), slot (s), alive (std::move (token)), inbox (std::move (box)), ask (std::move (a)),
          generation (g)
    {
    }

    JobStatus runJob() override
    {
        CapturedBlock::FitMessage message;
        message.slot = slot;
        message.alive = alive;
        message.generation = generation;
        message.fits = std::make_shared<const std::map<std::string, CleanMatch>> (CapturedBlock::fitOne (*ask));
        inbox->post (std::move (message));
        return jobHasFinished;
    }

private:
    CapturedBlock* const slot;
    const std::weak_ptr<int> alive;
    const std::shared_ptr<CapturedBlock::Inbox> inbox;
    const std::shared_ptr<const CapturedBlock::FitAsk> ask;
    const int generation;
};
} // namespace

void CapturedBlock::queueFits()
{
    // A job already out is not stopped: its result comes back with an old generation.
    fitQueue.clear();
    fitResults.clear();
    rigMatches.clear();

    if (! fitsEnabled || pack == nullptr || ! rig().hasRig)
        return;

    const auto& models = rig().item.models;
    rigMatches = buildAlignment (models).cleanMatches;

    const bool allStated = std::all_of (models.files.begin(), models.files.end(), [this] (const ModelFile& f) {
        return f.file.empty() || rigMatches.count (f.file) > 0;
    });
    if (allStated)
        return;

    fitKey = packKey (pack->device);
    if (const auto cached = fitCache.find (fitKey); cached != fitCache.end())
    {
        // An empty entry: fitted before, and nothing was found.
        if (! cached->second.empty())
            applyCleanMatches (cached->second);
        return;
    }

    for (const auto& file : models.files)
    {
        if (file.file.empty() || rigMatches.count (file.file) > 0)
            continue;
        const bool queued = std::any_of (fitQueue.begin(), fitQueue.end(), [&file] (const FitAsk& a) {
            return a.models.files.front().file == file.file;
        });
        if (queued)
            continue;

        FitAsk ask;
        ask.pack = pack;
        ask.models = models;
        ask.models.files = { file };
        ask.inputDb = rig().item.input_db;
        ask.alignment = rig().alignment;
        fitQueue.push_back (std::move (ask));
    }
}

void CapturedBlock::serveFit (juce::ThreadPool* pool)
{
    if (fitBusy || fitQueue.empty())
        return;

    auto ask = std::make_shared<const FitAsk> (std::move (fitQueue.front()));
    fitQueue.erase (fitQueue.begin());
    const int generation = fitGeneration;

    if (pool != nullptr)
    {
        fitBusy = true;
        pool->addJob (new FitJobRunner (this, alive, inbox, std::move (ask), generation), true);
    }
    else
    {
        takeFits (generation, fitOne (*ask));
    }
}

std::map<std::string, CleanMatch> CapturedBlock::fitOne (const FitAsk& ask)
{
    return probeModelTones (ask.models, packLoader (ask.pack), ask.alignment, ask.inputDb, fitRate);
}

void CapturedBlock::onFitMessage (const FitMessage& message)
{
    // Only a test: the slot cannot go away while the message thread runs this.
    if (message.alive.lock() == nullptr)
        return;

    auto& slot = *message.slot;
    slot.fitBusy = false;
    slot.takeFits (message.generation, message.fits != nullptr ? *message.fits : std::map<std::string, CleanMatch> {});
}

void CapturedBlock::takeFits (int generation, std::map<std::string, CleanMatch> fits)
{
    if (generation != fitGeneration)
        return;

    for (auto& [file, match] : fits)
        fitResults[file] = match;
    if (! fits.empty())
        applyCleanMatches (fitResults);
    if (fitQueue.empty() && ! fitBusy)
        fitCache[fitKey] = fitResults;
}

void CapturedBlock::applyCleanMatches (const std::map<std::string, CleanMatch>& matches)
{
    AlignmentRecord record = rig().alignment;
    record.cleanMatches = rigMatches;
    // Stated alignments win over fitted ones.
    for (const auto& [file, match] : matches)
        record.cleanMatches.emplace (file, match);

    rig().adoptAlignment (record, false);
    rig().alignment = std::move (record);
    if (rig().hasRig)
        rig().refreshSlotDelays();
    rig().rebuildAlignment();
}
} // namespace vantrellamp
