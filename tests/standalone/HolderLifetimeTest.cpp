// The holder's life: the process-wide accessor around the processor's construction and
// destruction, the processor it makes, and what it keeps in and reads from the settings.

#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalone/StandaloneApp.h"
#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

namespace
{
using qdtest::ProbeProcessor;
using vantrellamp::StandalonePluginHolder;

// Tests make their holders as locals, so a holder is destroyed before the settings it writes to on
// its way out.
class HolderLife : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device type has no devices, so these tests run without opening a sound card. The
        // hook adds it from inside the holder's constructor.
        ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };
    }

    void TearDown() override { ProbeProcessor::atConstruction = nullptr; }

    juce::PropertySet settings;
};

TEST_F (HolderLife, TheAccessorNamesTheHolderFromBeforeTheProcessorUntilAfterIt)
{
    // A holder left over from an earlier test would make the later checks meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ (vantrellamp::standaloneHolder(), nullptr);

    auto holder = std::make_unique<StandalonePluginHolder> (&settings, false);
    auto* probe = qdtest::probeOf (*holder);
    ASSERT_NE (probe, nullptr);

    EXPECT_EQ (probe->holderAtConstruction, holder.get()) << "set before the processor is made";
    EXPECT_EQ (probe->wrapperAtConstruction, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (probe->loadedAsAtConstruction, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (vantrellamp::standaloneHolder(), holder.get());

    // Made while the holder is still alive. JUCE gives a new processor the wrapper type set for
    // the next plug-in, so a type left at standalone would show up here.
    ProbeProcessor direct;
    EXPECT_EQ (direct.wrapperType, juce::AudioProcessor::wrapperType_Undefined)
        << "the type of the next new plug-in is put back once the holder's processor is made";

    // Cleared so that a value recorded by an earlier test cannot pass. The direct processor lives
    // until the end of the test, so the destruction recorded next is that of the holder's own.
    ProbeProcessor::holderAtLastDestruction = nullptr;
    // Kept because the pointer is empty after the reset; it is compared, never followed.
    const auto* address = holder.get();
    holder.reset();
    EXPECT_EQ (ProbeProcessor::holderAtLastDestruction, address) << "cleared only after the processor is gone";
    EXPECT_EQ (vantrellamp::standaloneHolder(), nullptr);
}

TEST_F (HolderLife, TheProcessorCanFeedBackSoTheInputStartsMuted)
{
    StandalonePluginHolder holder (&settings, false);

    EXPECT_EQ (holder.getNumInputChannels(), 2);
    EXPECT_EQ (holder.getNumOutputChannels(), 2);
    EXPECT_TRUE (holder.getProcessorHasPotentialFeedbackLoop());
    EXPECT_TRUE (holder.muteInput.load());
    EXPECT_TRUE ((bool) holder.getMuteInputValue().getValue());
}

TEST_F (HolderLife, StoresTheDeviceStateAndTheMuteWhenItGoes)
{
    {
        StandalonePluginHolder holder (&settings, false);
        // The key is absent while the holder lives, so its presence after the scope shows that the
        // destructor stored it.
        EXPECT_FALSE (settings.containsKey ("audioSetup"));
    }

    EXPECT_TRUE (settings.containsKey ("audioSetup"));
    ASSERT_TRUE (settings.containsKey ("shouldMuteInput"));
    // The fallback is false, so true can come only from the stored value.
    EXPECT_TRUE (settings.getBoolValue ("shouldMuteInput", false));
    EXPECT_FALSE (settings.containsKey ("filterState")) << "the processor's state is stored at a quit request, not here";
}

TEST_F (HolderLife, RestoresTheMuteAndTheProcessorStateFromTheSettings)
{
    // Both values are in place before the construction, because the holder reads them there. A
    // gain of 0.25 differs from the default of 0.5, so a state that was ignored would be noticed.
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", ProbeProcessor::stateWithGain (0.25f).toBase64Encoding());

    StandalonePluginHolder holder (&settings, false);

    EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue());
    EXPECT_FLOAT_EQ (qdtest::probeOf (holder)->gain->get(), 0.25f);
}

// Only a stored 0 switches the guard against feedback off: a value that is not a number (a
// damaged or hand-edited file) keeps it on, as no value does.
TEST_F (HolderLife, AStoredMuteThatIsNotANumberKeepsTheInputMuted)
{
    // Blanks around the 0 are accepted, but other spellings of zero such as 0.0, -0 and 0x0 are
    // not. Reading the value with getBoolValue would not do: it turns abc into 0 and would unmute
    // the input.
    const std::pair<const char*, bool> cases[] = {
        { "0", false }, { " 0 ", false }, { "1", true }, { "2", true },
        { "", true },   { "abc", true },  { "0x0", true }, { "-0", true }, { "false", true }, { "0.0", true },
    };
    for (const auto& [stored, muted] : cases)
    {
        SCOPED_TRACE (stored);
        // Set anew in each round, because the previous round's holder stored its own mute under
        // the same key when it was destroyed.
        settings.setValue ("shouldMuteInput", stored);
        StandalonePluginHolder holder (&settings, false);
        EXPECT_EQ ((bool) holder.getMuteInputValue().getValue(), muted);
    }
}

TEST_F (HolderLife, AStoredStateThatDecodesToNothingLeavesTheDefaults)
{
    // JUCE's text form of a memory block is its size, a dot and the data. The second text has no
    // dot and fails to decode, while the last one decodes successfully to zero bytes; neither may
    // reach the gain.
    for (const auto* stored : { "", "not base64 at all", "0." })
    {
        settings.setValue ("filterState", stored);
        StandalonePluginHolder holder (&settings, false);
        EXPECT_FLOAT_EQ (qdtest::probeOf (holder)->gain->get(), 0.5f) << stored;
    }
}

TEST_F (HolderLife, SavesTheProcessorStateInBase64)
{
    // The gain is changed only after construction, so the stored state must come from the running
    // processor and not from its defaults.
    StandalonePluginHolder holder (&settings, false);
    *qdtest::probeOf (holder)->gain = 0.7f;

    holder.savePluginState();

    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (settings.getValue ("filterState")));
    EXPECT_EQ (stored, ProbeProcessor::stateWithGain (0.7f));
}

TEST_F (HolderLife, WithoutSettingsNothingIsStoredOrRead)
{
    StandalonePluginHolder holder (nullptr, false);

    // Both saves and the reload have to cope with a null settings pointer, and the gain checked
    // below shows that the reload left the default of 0.5 alone.
    holder.savePluginState();
    holder.saveAudioDeviceState();
    holder.reloadPluginState();

    EXPECT_EQ (holder.getLastFile(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_FLOAT_EQ (qdtest::probeOf (holder)->gain->get(), 0.5f);
}

TEST_F (HolderLife, OwnsItsSettingsWhenTold)
{
    // A settings object that reports its destruction.
    struct Watched : juce::PropertySet
    {
        // The flag is a reference to a variable outside the object, so it can still be read once
        // the object is deleted.
        explicit Watched (bool& g) : gone (g) {}
        ~Watched() override { gone = true; }
        bool& gone;
    };

    bool gone = false;
    {
        StandalonePluginHolder holder (new Watched (gone), true);
    }
    EXPECT_TRUE (gone);

    gone = false;
    // This one is on the stack, so a holder that deleted it would destroy it twice. The check
    // below runs while it is still in scope, before its own destructor sets the flag.
    Watched kept (gone);
    {
        StandalonePluginHolder holder (&kept, false);
    }
    EXPECT_FALSE (gone);
}

//==============================================================================
TEST (StandaloneFiles, TheSettingsFileLivesInTheProductsUserFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Brackenfold")
                              .getChildFile ("Riri")
                              .getChildFile ("Quillmere Davi")
                              .getChildFile ("standalone.settings");

    EXPECT_EQ (vantrellamp::standaloneSettingsFile(), expected);
    // Guards the user's real settings: if the harness had not moved the home folder, the path
    // would lie outside it.
    EXPECT_TRUE (expected.isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}))))
        << "inside this test's own home (the harness moves the application data there)";
}

TEST (StandaloneFiles, TheWindowTitleIsTheMakerAndTheDisplayName)
{
    // Straight apostrophes in both names come out as the typographic one, U+2019, whose three
    // UTF-8 bytes are spelled out in the expected title. Without a product the title has no maker
    // in front.
    const vantrellamp::ProductInfo apostrophe { "Brack'n", "Vee's Amp", "vee", "", "", "", 0 };

    EXPECT_EQ (vantrellamp::standaloneWindowTitle (vantrellamp::findProductInfo ("QuillmereDavi")), "Brackenfold Quillmere Davi");
    EXPECT_EQ (vantrellamp::standaloneWindowTitle (nullptr), "Quillmere Davi");
    EXPECT_EQ (vantrellamp::standaloneWindowTitle (&apostrophe), juce::String (juce::CharPointer_UTF8 ("Brack\xe2\x80\x99n Vee\xe2\x80\x99s Amp")));
}

TEST (StandaloneFiles, TheApplicationNamesItself)
{
    // JUCE expects a factory to be set before an application object is constructed. Declared
    // first, the setter is destroyed last and puts the old factory back after the application is
    // gone.
    const juce::ScopedValueSetter<juce::JUCEApplicationBase::CreateInstanceFunction> factory (
        juce::JUCEApplicationBase::createInstance, &vantrellamp::createStandaloneApp);
    const std::unique_ptr<juce::JUCEApplicationBase> app (vantrellamp::createStandaloneApp());

    EXPECT_EQ (app->getApplicationName(), "Quillmere Davi");
    EXPECT_EQ (app->getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());
    EXPECT_FALSE (app->backButtonPressed());
}
} // namespace
