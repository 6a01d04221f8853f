#pragma once

#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/EditorRig.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/TestDrive.h"
#include "underwater/UnderwaterEditor.h"

#include <memory>
#include <string>
#include <vector>

namespace qdtest
{
// The editor in a window of the virtual display, on Mesa's software GL, with the windscreen's
// reports heard instead of logged.
struct ShownEditor
{
    static inline std::vector<std::string> reports;
    static void listen (const std::string&, const std::string&, const std::string& message) { reports.push_back (message); }

    // A test driver in place of the product's, when given, before the window shows.
    explicit ShownEditor (std::unique_ptr<qdtest::TestDrive> drive = nullptr)
    {
        reports.clear();
        e = rig.cabinEditor();
        if (e == nullptr)
            return;
        vantrellamp::ashfinch::viewLogHook = &listen;
        if (drive != nullptr)
        {
            testDrive = drive.get();
            e->windscreen->drive = std::move (drive);
        }
        window = std::make_unique<qdtest::TestWindow>();
        window->setContentNonOwned (e, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
    }

    ~ShownEditor()
    {
        close();
        vantrellamp::ashfinch::viewLogHook = nullptr;
        qdtest::ProcessorHarness::pumpMessages (100);
    }

    // The window and the editor go, as a host closes them, without pumping messages.
    void close()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        rig.editor.reset();
        e = nullptr;
        testDrive = nullptr;
    }

    const qdtest::ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    qdtest::AsAProgram asAProgram;
    EditorRig rig;
    vantrellamp::underwater::UnderwaterEditor* e = nullptr;
    qdtest::TestDrive* testDrive = nullptr;
    std::unique_ptr<qdtest::TestWindow> window;
};
} // namespace qdtest
