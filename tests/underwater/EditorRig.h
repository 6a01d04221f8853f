/*
 * Assembles a working editor for a test in member order: art on disk, then the processor, then the
 * editor built over it.
 */
#pragma once

#include "channels/ChannelEngine.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/TestArt.h"
#include "underwater/UnderwaterEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// The product's editor over a processor of its own, with the tests' art in a folder of the
// test's own.
namespace qdtest
{
// Order matters: the folder must exist before the variable names it and the art is written into
// it.
struct ArtFolder
{
    qdtest::TestFolder folder { "underwater-art" };
    qdtest::ScopedVariable variable { "RURIDODERI_VAV_IVE", folder.string() };
    bool written = qdtest::writeTestArt (juce::File (folder.string()));
};

struct EditorRig
{
    ArtFolder art;
    std::unique_ptr<vantrellamp::AmpProcessor> processor = qdtest::ProcessorHarness::create();
    // Declared last so it is destroyed first, while the processor it refers to still lives.
    std::unique_ptr<juce::AudioProcessorEditor> editor { vantrellamp::underwater::createUnderwaterEditor (*processor) };

    // Null when the created editor is of another type, so tests assert on it before use.
    vantrellamp::underwater::UnderwaterEditor* cabinEditor() const
    {
        return dynamic_cast<vantrellamp::underwater::UnderwaterEditor*> (editor.get());
    }
    vantrellamp::channels::Engine& engine() const
    {
        auto* e = dynamic_cast<vantrellamp::channels::Engine*> (processor->productEngine());
        if (e == nullptr)
            throw std::logic_error ("the product has no channel engine");
        return *e;
    }

    // A failed ASSERT_NE returns from this helper only; the calling test runs on.
    void expectKnobsOfChannel (int channel) const
    {
        auto* e = cabinEditor();
        ASSERT_NE (e, nullptr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (e->toneIds[(size_t) i], engine().channels().toneParameterId (channel, i)) << "knob " << i;
    }
};
} // namespace qdtest
