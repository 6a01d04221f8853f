/*
 * Checks the tail length the processor reports to the host against worked-out figures. Each table
 * row sets delay and reverb parameters and, where its tempo is above zero, a fixed-tempo play head
 * on a fresh processor. The processor is then prepared and fed silence before its answer is read.
 * The expected value adds the loaded cabinet's length to the row's figure and clamps the sum to 8
 * to 30 s.
 */
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;

struct FixedTempo : juce::AudioPlayHead
{
    double bpm = 120.0;

    // Only the tempo is filled in; every other field of the position stays unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm (bpm);
        return position;
    }
};

struct TailCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> parameters;
    double hostBpm;           // 0: no play head
    // For example, half feedback gives 9.966 + 1 = 10.966 repeats. A quarter note lasts 1 s at 60
    // BPM and 0.5 s at 120, so the delay's share falls from 10.966 to 5.483 s, the whole
    // difference between those two rows.
    double delayAndReverbSec; // the two tails and the strip's cushion; the cabinet comes on top
};

// Tails: delay T (log2 0.001 / log2 feedback + 1), reverb (log2 0.001 / log2 (0.28 room + 0.7)
// + 1) x 1640 / 44100 s + predelay, and 0.17101265341043473 s between them.
const TailCase tailCases[] = {
    { "quiet defaults stay at the 8 s floor", {}, 0.0, 0.0 },
    { "one second of delay at half feedback, room", { { "delay_sync", 0.0f }, { "delay_time_ms", 1000.0f }, { "delay_repeats", 50.0f }, { "reverb_type", 1.0f } }, 0.0, 12.312433 },
    { "single repeat, longest hall with full predelay", { { "delay_sync", 0.0f }, { "delay_time_ms", 1000.0f }, { "delay_repeats", 0.0f }, { "reverb_type", 2.0f }, { "reverb_decay", 2.0f }, { "reverb_predelay", 100.0f } }, 0.0, 11.213852 },
    { "host at 60 BPM, quarter notes", { { "delay_sync", 1.0f }, { "delay_host_tempo", 1.0f }, { "delay_div", 5.0f }, { "delay_repeats", 50.0f }, { "reverb_type", 2.0f }, { "reverb_decay", 2.0f } }, 60.0, 21.079637 },
    { "host at 120 BPM halves the delay tail", { { "delay_sync", 1.0f }, { "delay_host_tempo", 1.0f }, { "delay_div", 5.0f }, { "delay_repeats", 50.0f }, { "reverb_type", 2.0f }, { "reverb_decay", 2.0f } }, 120.0, 15.596744 },
    { "own 60 BPM when the host is not followed", { { "delay_sync", 1.0f }, { "delay_host_tempo", 0.0f }, { "delay_bpm", 60.0f }, { "delay_div", 5.0f }, { "delay_repeats", 50.0f }, { "reverb_type", 2.0f }, { "reverb_decay", 2.0f } }, 120.0, 21.079637 },
    { "endless repeats are capped at 30 s", { { "delay_sync", 0.0f }, { "delay_repeats", 100.0f } }, 0.0, 1000000.0 },
};
} // namespace

TEST (SpaceChain, TailLengthFollowsTheDelayAndReverbTails)
{
    for (const auto& c : tailCases)
    {
        SCOPED_TRACE (c.name);
        auto processor = ProcessorHarness::create();
        FixedTempo head;
        head.bpm = c.hostBpm;
        if (c.hostBpm > 0.0)
            processor->setPlayHead (&head);

        for (const auto& [id, value] : c.parameters)
        {
            auto* raw = processor->parameters.getRawParameterValue (id);
            ASSERT_NE (raw, nullptr) << id;
            // Stores the plain value (1000 for a second in ms), not the normalised 0 to 1 one.
            raw->store (value);
        }

        ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
        // Two blocks of 256.
        ProcessorHarness::render (*processor, qdtest::Channels (2, std::vector<float> (512, 0.0f)), 256);

        // The cabinet's seconds are read after rendering, so the figures don't depend on which IR
        // is loaded.
        const double expected = std::clamp (c.delayAndReverbSec + (double) processor->cabIrBlock.irSeconds.load(), 8.0, 30.0);
        EXPECT_NEAR (processor->getTailLengthSeconds(), expected, 2.0e-3);
        // The head is declared after the processor and so destroyed first; detaching it leaves no
        // dangling pointer.
        processor->setPlayHead (nullptr);
    }
}
} // namespace vantrellamp
