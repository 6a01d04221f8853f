/*
 * Checks with real files on disk that a damaged or oversized settings file is refused while sound
 * ones pass. The parameterised test puts hostile bytes where the update store expects its file,
 * opens the store and a checker over it, and then inspects the folder and the notices. The other
 * tests call the guard's functions directly, for files the framework wrote, for the size limit and
 * for a file that cannot be moved. Notices outlive a single call, so the parameterised test
 * empties them before it opens the store.
 */
#include "appkit/SettingsGuard.h"

#include "appkit/UpdateChecker.h"
#include "appkit/UpdateStore.h"
#include "catalogue/Product.h"

#include "tests/appkit/HostileSettings.h"
#include "tests/appkit/ProductRecord.h"

#include <gtest/gtest.h>

#include <string>

using namespace tollvane::appkit;

namespace
{
using qdtest::productWithCode;

// Finds names with something between the file name and ".bad": for "standalone.settings" the
// pattern is "standalone.settings.*.bad". Subfolders are not searched.
juce::Array<juce::File> setAside (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*.bad");
}

// ASSERT macros need a function returning void, and a failure leaves this helper but not the test
// that called it.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // The length is passed along, so NUL bytes in a sample are written too.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Compared as raw bytes, because a hostile file need not be readable as text.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

class HostileUpdateSettings : public ::testing::TestWithParam<qdtest::HostileSettings>
{
};

// The update store is made while a processor is constructed and its checker reloads the file
// at once: a refused file is set aside with its bytes, the defaults are read, the product's
// other settings files stay as they are, and it all takes no time.
TEST_P (HostileUpdateSettings, IsSetAsideAndTheStoreStartsEmpty)
{
    const auto product = productWithCode ("GuardProbe");
    const auto file = vantrellamp::prefs::updateSettingsFile (product);
    const auto neighbour = file.getSiblingFile ("settings.json");
    // Has to be on disk before the store is opened below, since that is when the file gets
    // checked.
    writeBytes (file, GetParam().bytes);
    writeBytes (neighbour, "{ \"tuner_display\": 1 }\n");
    (void) takeSettingsNotices();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        const auto store = vantrellamp::prefs::sharedUpdateStore (product);
        UpdateChecker::Config config;
        config.product = "GuardProbe";
        config.version = "1.0.0";
        // Holds store by reference. The checker is declared after the store and so is destroyed
        // before it.
        config.settingsFile = [&store] { return &store->properties; };
        const UpdateChecker checker (std::move (config));

        // The fallback is true, so a false read out of the refused file would show here.
        EXPECT_TRUE (store->properties.getBoolValue ("updateAutoCheck", true));
        EXPECT_EQ (store->properties.getValue ("updateLastSeenLatest"), juce::String());

        // A value stored now is saved over a good file.
        store->properties.setValue ("updateAutoCheck", false);
        EXPECT_TRUE (store->properties.saveIfNeeded());
    }
    // Taken after the inner block, so closing the checker and the store counts too.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0); // a gross stall only

    // The search covers the whole folder, so a set-aside file left there earlier would break the
    // count of one.
    const auto aside = setAside (file);
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (bytesOf (aside[0]), juce::MemoryBlock (GetParam().bytes.data(), GetParam().bytes.size()));
    EXPECT_EQ (neighbour.loadFileAsString(), "{ \"tuner_display\": 1 }\n");
    // By now the original path holds the file saved above, which must pass the same check that
    // refused the sample.
    EXPECT_TRUE (propertiesFileFault (file, maxUpdateSettingsBytes).isEmpty());

    // Said once.
    const auto notices = takeSettingsNotices();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].contains ("update.settings")) << notices[0];
    EXPECT_TRUE (notices[0].contains (aside[0].getFileName())) << notices[0];
    EXPECT_TRUE (takeSettingsNotices().isEmpty());
}

// The outer param is GoogleTest's info object and the inner one the sample. Its name becomes part
// of the test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Files, HostileUpdateSettings, ::testing::ValuesIn (qdtest::hostileSettingsFiles()),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST (SettingsGuard, WhatTheFrameworkWritesPasses)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("written.settings");
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile written (file, options);
        written.setValue ("updateAutoCheck", true);
        // Quotes, angle brackets, an ampersand and a line break make the framework escape the
        // value; the guard must accept the escaped form.
        written.setValue ("name", "a \"quoted\" <value> & more\n\xc3\xa9");
        // The framework writes a value that is itself XML as a child element instead of an
        // attribute, so nested elements must pass as well.
        written.setValue ("audioSetup", juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\"><CHANNELS x=\"1\"/></DEVICESETUP>").get());
        ASSERT_TRUE (written.saveIfNeeded());
    }
    // An empty string means no fault, and a file that passes comes back under its own path.
    EXPECT_EQ (propertiesFileFault (file, maxUpdateSettingsBytes), juce::String());
    EXPECT_EQ (checkedPropertiesFile (file, maxUpdateSettingsBytes), file);

    // Missing and empty files pass: the framework reads nothing from them.
    EXPECT_EQ (propertiesFileFault (file.getSiblingFile ("missing.settings"), maxUpdateSettingsBytes), juce::String());
    EXPECT_EQ (propertiesTextFault ({}, maxUpdateSettingsBytes), juce::String());
}

TEST (SettingsGuard, ALargerFileThanAllowedIsRefusedUnread)
{
    // The value alone fills the limit and the 49 characters of markup around it go over. The XML
    // is well formed, so size is the one reason to refuse it.
    const std::string text = "<PROPERTIES><VALUE name=\"a\" val=\"" + std::string (maxUpdateSettingsBytes, 'x') + "\"/></PROPERTIES>";
    EXPECT_EQ (propertiesTextFault (text, maxUpdateSettingsBytes), "it is larger than 1 MiB");
    // The same text passes under the larger limit.
    EXPECT_EQ (propertiesTextFault (text, maxStandaloneSettingsBytes), juce::String());
}

// A file that cannot be moved aside is not read at all: the properties file then reads and
// saves nothing, and the file stays where it is.
TEST (SettingsGuard, AFileThatCannotBeMovedIsNotRead)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "a folder's write permission cannot be taken away through the framework here";
   #else
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("locked");
    const auto file = folder.getChildFile ("standalone.settings");
    // The mismatched tags make the XML malformed, so the guard has a reason to move the file.
    writeBytes (file, "<PROPERTIES><a></b></PROPERTIES>");
    // Renaming a file needs write permission on its folder, not on the file, so locking the folder
    // blocks the move.
    ASSERT_TRUE (folder.setReadOnly (true, false));
    // Some accounts, such as root, ignore permission bits. If the probe can be created the move
    // would succeed too, so the test gives the permission back and skips.
    if (folder.getChildFile ("probe").create().wasOk())
    {
        (void) folder.setReadOnly (false, false);
        GTEST_SKIP() << "this account writes into read-only folders";
    }

    // EXPECT rather than ASSERT, so a failure still reaches the line below that makes the folder
    // writable again.
    EXPECT_EQ (checkedPropertiesFile (file, maxStandaloneSettingsBytes), juce::File());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (setAside (file).isEmpty());
    (void) folder.setReadOnly (false, false);
   #endif
}

} // namespace
