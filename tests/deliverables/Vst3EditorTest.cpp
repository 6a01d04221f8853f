// The VST3 module's editor in the framework's host, on a virtual display: over the tests' art
// folder it is the console at its starting size; without the folder it is the missing-data
// notice.

#include "tests/deliverables/Vst3HostSupport.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/ShotCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using qdtest::letMessagesRun;
using qdtest::moduleBundle;

bool writeArt (const std::string& folder)
{
    juce::ChildProcess writer;
    return writer.start (juce::StringArray { QD_MAKE_ART, juce::String (folder) }) && writer.waitForProcessToFinish (30000)
           && writer.getExitCode() == 0;
}

class Vst3Editor : public ::testing::Test
{
protected:
    void open()
    {
        format.findAllTypesForFile (types, moduleBundle().getFullPathName());
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        instance.reset();
    }

    qdtest::TestFolder art { "vst3-art" };
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (Vst3Editor, OverTheArtFolderItIsTheConsoleScaledIntoItsWindowAtEverySize)
{
    ASSERT_TRUE (writeArt (art.string()));
    const qdtest::ScopedVariable variable ("RURIDODERI_VAV_IVE", art.string());
    const qdtest::ScopedVariable software ("LIBGL_ALWAYS_SOFTWARE", "1");
    // The framework readies the display for a window without a window manager (its handler of
    // the errors such a display reports) only in a program of its own.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1024) << "the console's starting size";
    EXPECT_EQ (editor->getHeight(), 576);

    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The scene's GL frame draws the water behind the tests' art on Mesa's software GL.
    letMessagesRun (2000);

    // The smallest size, a wide one and a tall one, all within the console's limits.
    const juce::Rectangle<int> sizes[] = { { 960, 540 }, { 1200, 560 }, { 1000, 700 } };
    for (const auto& size : sizes)
    {
        editor->setSize (size.getWidth(), size.getHeight());
        letMessagesRun (800);
        const auto shown = editor->getLocalBounds();
        // Software GL frames on a loaded machine may take a while to reach the screen at the new size.
        for (int i = 0; i < 50 && qdtest::checkConsoleShot (qdtest::screenPicture (editor->getScreenBounds()), shown, true, true).isNotEmpty(); ++i)
            letMessagesRun (100);
        const auto shot = qdtest::screenPicture (editor->getScreenBounds());
        // For a person to look at, when QD_SHOT_FOLDER names a folder.
        qdtest::keepShot (shot, "vst3-" + juce::String (shown.getWidth()) + "x" + juce::String (shown.getHeight()));
        EXPECT_EQ (qdtest::checkConsoleShot (shot, shown, true, true), juce::String())
            << "at " << shown.getWidth() << " x " << shown.getHeight();
    }
    editor->removeFromDesktop();
    juce::JUCEApplicationBase::createInstance = nullptr;
}

TEST_F (Vst3Editor, WithoutTheArtFolderItIsTheNotice)
{
    const qdtest::ScopedVariable variable ("RURIDODERI_VAV_IVE", art.string()); // an empty folder
    open();
    ASSERT_NE (editor, nullptr);
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    if (editor->getWidth() != 720)
        GTEST_SKIP() << "this machine's factory folder holds the panel art, so the notice never shows";
    EXPECT_EQ (editor->getHeight(), 420);
    EXPECT_LT (qdtest::panelPixels (shot) * 100, shot.getWidth() * shot.getHeight());
}
