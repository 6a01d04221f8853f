#include "tests/channels/CabRenderDouble.h"

#include "cabir/CabDescription.h"
#include "cabir/FactoryDrawnCabs.h"
#include "cabir/PairRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace juce
{
// The framework's own step of its message loop; the public loop runner needs modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace cabtest
{
std::shared_ptr<RenderDouble> RenderDouble::installIn (AmpProcessor& processor)
{
    auto renderDouble = std::make_shared<RenderDouble>();
    renderDouble->alsoServe (processor);
    return renderDouble;
}

void RenderDouble::alsoServe (AmpProcessor& processor)
{
    // The pool's own lock orders the finished job's last read of the core before this write.
    settle (processor);
    // The jobs' core keeps the double for as long as a job may still render.
    processor.cabSynth->renderOverride = [self = shared_from_this()] (const cabir::State& state, bool preview) {
        return self->render (state, preview);
    };
}

CabRender RenderDouble::render (const cabir::State& state, bool preview)
{
    {
        std::unique_lock<std::mutex> guard (lock);
        ++startedCount;
        texts.push_back ((preview ? "preview:" : "") + cabir::writeCabToml (state));
        changed.notify_all();
        changed.wait (guard, [this] { return ! held; });
    }

    CabRender result;
    result.wav = std::make_shared<const juce::MemoryBlock> (imageOf (state, preview));
    return result;
}

void RenderDouble::hold()
{
    const std::lock_guard<std::mutex> guard (lock);
    held = true;
}

void RenderDouble::release()
{
    const std::lock_guard<std::mutex> guard (lock);
    held = false;
    changed.notify_all();
}

bool RenderDouble::waitForStarted (int count)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::seconds (20), [this, count] { return startedCount >= count; });
}

int RenderDouble::started() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return startedCount;
}

std::vector<std::string> RenderDouble::rendered() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return texts;
}

juce::MemoryBlock RenderDouble::imageOf (const cabir::State& state, bool preview)
{
    // FNV-1a of the description picks the length and the place of a second tap.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : cabir::writeCabToml (state))
        hash = (hash ^ (unsigned char) c) * 0x100000001b3ull;

    std::vector<float> samples (48 + (std::size_t) (hash % 97), 0.0f);
    samples[0] = 0.5f;
    samples[1 + (std::size_t) ((hash >> 8) % 40)] = preview ? -0.25f : 0.25f;
    const auto bytes = cabir::synth::writeWav24 (samples);
    return { bytes.data(), bytes.size() };
}

//==============================================================================
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void settle (AmpProcessor& processor)
{
    for (int waited = 0; processor.cabPool->getNumJobs() > 0 && waited < 20000; ++waited)
        juce::Thread::sleep (1);
    EXPECT_EQ (processor.cabPool->getNumJobs(), 0) << "a cabinet job did not finish";
    pump (30);
    // The sync that a stored cabinet asks for runs now, not at a tick in the middle of a test.
    processor.timerCallback();
}

cabir::State saltedCab (int salt)
{
    auto state = cabir::factoryDrawnCabs (1).at (0).state;
    state.mic_a.x = -1.0 + 0.001 * salt;
    return state;
}

juce::String textOf (const cabir::State& state)
{
    const auto text = cabir::writeCabToml (state);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace cabtest
