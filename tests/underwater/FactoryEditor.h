#pragma once

// The product's editor over the factory art of the build's faces folder (QD_FACES_FOLDER), shown
// in a window of the virtual display on Mesa's software GL, with its own processor. Made and
// ended on the message thread; the test waits for its frames itself.

#include "processor/AmpProcessor.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"

#include <memory>

namespace qdtest
{
struct FactoryEditor
{
    FactoryEditor()
    {
        if (e == nullptr)
            return;
        window = std::make_unique<TestWindow>();
        window->setContentNonOwned (e, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
    }

    ~FactoryEditor()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
        ProcessorHarness::pumpMessages (100);
    }

    FactoryEditor (const FactoryEditor&) = delete;
    FactoryEditor& operator= (const FactoryEditor&) = delete;

    const ScopedVariable art { vantrellamp::underwater::artFolderVariable, QD_FACES_FOLDER };
    const ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    AsAProgram asAProgram;
    std::unique_ptr<vantrellamp::AmpProcessor> processor = ProcessorHarness::create();
    std::unique_ptr<juce::AudioProcessorEditor> editor { vantrellamp::underwater::createUnderwaterEditor (*processor) };
    vantrellamp::underwater::UnderwaterEditor* e = dynamic_cast<vantrellamp::underwater::UnderwaterEditor*> (editor.get());
    std::unique_ptr<TestWindow> window;
};
} // namespace qdtest
