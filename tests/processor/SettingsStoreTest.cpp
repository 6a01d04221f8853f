#include "processor/SettingsStore.h"

#include "catalogue/Product.h"

#include "tests/harness/TestFolder.h"

#include "tests/harness/ChildProcessLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using tollvane::appkit::SettingsStore;

namespace
{
class SettingsStoreTest : public ::testing::Test
{
protected:
    static void writeText (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }

    static juce::DynamicObject::Ptr readObject (const juce::File& file)
    {
        return juce::JSON::parse (file.loadFileAsString()).getDynamicObject();
    }

    // The copies of a refused file set aside beside it, oldest first.
    static juce::Array<juce::File> setAside (const juce::File& file)
    {
        auto found = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*.bad");
        found.sort();
        return found;
    }

    static juce::StringArray keysOf (juce::DynamicObject& object)
    {
        juce::StringArray keys;

        for (const auto& property : object.getProperties())
            keys.add (property.name.toString());

        return keys;
    }

    const qdtest::TestFolder folder { "qd-settings-store" };
    const juce::File base { folder.string() };
};

TEST_F (SettingsStoreTest, FileLiesInTheMakerAndProductFolders)
{
    const SettingsStore known ("QuillmereDavi", base);
    EXPECT_EQ (known.settingsFile(),
               base.getChildFile ("Brackenfold/Riri/Quillmere Davi/settings.json"));

    // A code the catalogue does not know names its folder itself.
    const SettingsStore unknown ("NoSuchProduct", base);
    EXPECT_EQ (unknown.settingsFile(), base.getChildFile ("Brackenfold/Riri/NoSuchProduct/settings.json"));
    EXPECT_FALSE (base.getChildFile ("Brackenfold").exists());

    const SettingsStore user ("QuillmereDavi", juce::File());
    EXPECT_EQ (user.settingsFile(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Brackenfold/Riri/Quillmere Davi/settings.json"));
}

TEST_F (SettingsStoreTest, ValuesSurviveInTheFileForAnotherStore)
{
    const SettingsStore writer ("RoundTrip", base);
    const SettingsStore reader ("RoundTrip", base);

    EXPECT_EQ ((int) reader.get ("landscape_fps", 60), 60);

    ASSERT_TRUE (writer.set ("landscape_fps", 30));
    ASSERT_TRUE (writer.set ("drive_steps", true));
    ASSERT_TRUE (writer.set ("capture_folder", "/home/someone/Captures \"bass\""));
    ASSERT_TRUE (writer.set ("ratio", 0.125));

    EXPECT_EQ ((int) reader.get ("landscape_fps", 60), 30);
    EXPECT_TRUE ((bool) reader.get ("drive_steps", false));
    EXPECT_EQ (reader.get ("capture_folder", {}).toString(), "/home/someone/Captures \"bass\"");
    EXPECT_DOUBLE_EQ ((double) reader.get ("ratio", 0.0), 0.125);
    EXPECT_EQ ((int) reader.get ("missing_key", -3), -3);

    // UTF-8 without a byte-order mark, lines ending in a bare line feed.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (writer.settingsFile().loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_EQ (text[0], '{');
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.endsWithChar ('\n'));

    // Nothing but the settings file is left in the folder (no stray temporary file).
    EXPECT_EQ (writer.settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (SettingsStoreTest, SettingAnExistingKeyKeepsTheOthersInOrder)
{
    const SettingsStore store ("Order", base);
    writeText (store.settingsFile(), R"({ "tuner_display": 1, "landscape": "sea", "cab_folder": "/x" })");

    ASSERT_TRUE (store.set ("landscape", "still"));
    ASSERT_TRUE (store.set ("drive_steps", false));

    const auto object = readObject (store.settingsFile());
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (keysOf (*object), juce::StringArray ({ "tuner_display", "landscape", "cab_folder", "drive_steps" }));
    EXPECT_EQ ((int) object->getProperty ("tuner_display"), 1);
    EXPECT_EQ (object->getProperty ("landscape").toString(), "still");
    EXPECT_EQ (object->getProperty ("cab_folder").toString(), "/x");
}

TEST_F (SettingsStoreTest, MissingFileStartsFromAnEmptyObject)
{
    const SettingsStore store ("Fresh", base);
    const auto file = store.settingsFile();

    EXPECT_EQ (store.get ("tuner_reference_hz", 440).toString(), "440");
    EXPECT_FALSE (file.getParentDirectory().exists()); // reading creates nothing

    ASSERT_TRUE (store.set ("tuner_reference_hz", 442));
    const auto object = readObject (file);
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (keysOf (*object), juce::StringArray ({ "tuner_reference_hz" }));
    EXPECT_TRUE (setAside (file).isEmpty());

    // An empty file holds nothing worth keeping either.
    writeText (file, {});
    ASSERT_TRUE (store.set ("tuner_display", 1));
    EXPECT_TRUE (setAside (file).isEmpty());
    EXPECT_EQ ((int) store.get ("tuner_display", 0), 1);
}

struct MalformedCase
{
    const char* name;
    const char* text;
};

constexpr MalformedCase malformedCases[] = {
    { "array", R"([ { "tuner_display": 1 } ])" },
    { "number", "42" },
    { "string", R"("tuner_display")" },
    { "broken_object", R"({ "tuner_display": 1, "landscape": )" },
    { "plain_text", "tuner_display = 1" },
};

void PrintTo (const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedFile : public SettingsStoreTest, public ::testing::WithParamInterface<MalformedCase>
{
};

TEST_P (MalformedFile, IsSetAsideAndTheDefaultsAreUsed)
{
    const SettingsStore store ("Malformed", base);
    const auto file = store.settingsFile();
    const auto older = file.getSiblingFile ("settings.json.bad");
    const juce::String original (GetParam().text);

    writeText (file, original);
    writeText (older, "an older unreadable file");

    EXPECT_EQ ((int) store.get ("tuner_display", 7), 7);

    // Kept for the user beside the file, which is gone; nothing else is touched.
    const auto aside = setAside (file);
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), original);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (older.loadFileAsString(), "an older unreadable file");

    ASSERT_TRUE (store.set ("tuner_display", 0));
    const auto object = readObject (file);
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (keysOf (*object), juce::StringArray ({ "tuner_display" }));
    EXPECT_EQ ((int) store.get ("tuner_display", 7), 0);
    EXPECT_EQ (setAside (file).size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Texts, MalformedFile, ::testing::ValuesIn (malformedCases),
                          [] (const auto& param) { return std::string (param.param.name); });

// Files made to break a reader: each is refused (set aside, the defaults used) at once, by
// get and by set alike, and set then writes a good file again.
struct HostileCase
{
    const char* name;
    std::string text;
};

void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.name; }

std::vector<HostileCase> hostileCases()
{
    const std::string deep (100000, '[');
    return {
        { "nested_1e5", "{\"a\": " + deep + std::string (100000, ']') + "}" },
        { "nested_1e4_open", "{\"a\": " + deep.substr (0, 10000) },
        { "nested_1000", "{\"a\": " + deep.substr (0, 1000) + std::string (1000, ']') + "}" },
        { "number_beyond_double", "{\"tuner_display\": 1" + std::string (400, '7') + "}" },
        { "invalid_utf8", "{\"cab_folder\": \"\xc0\xaf\xed\xa0\x80\"}" },
        { "zero_byte", std::string ("{\"a\": \"x\0y\"}", 13) },
        { "larger_than_a_mebibyte", "{\"a\": \"" + std::string (1100000, 'x') + "\"}" },
    };
}

class HostileFile : public SettingsStoreTest, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P (HostileFile, IsRefusedAtOnce)
{
    const SettingsStore store ("Hostile", base);
    const auto file = store.settingsFile();

    for (const bool byGet : { true, false })
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (GetParam().text.data(), GetParam().text.size()));
        const auto before = setAside (file).size();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (byGet)
            EXPECT_EQ ((int) store.get ("tuner_display", 7), 7);
        else
            ASSERT_TRUE (store.set ("tuner_display", 3));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0); // a gross stall only

        EXPECT_EQ (setAside (file).size(), before + 1);
        if (! byGet)
            EXPECT_EQ ((int) store.get ("tuner_display", 7), 3);
    }
}

INSTANTIATE_TEST_SUITE_P (Files, HostileFile, ::testing::ValuesIn (hostileCases()),
                          [] (const auto& param) { return std::string (param.param.name); });

// A number that parses but fits no integer is not handed to callers that read integers; the
// file and its other keys stay.
TEST_F (SettingsStoreTest, NumbersBeyondTheIntegersAnswerTheDefault)
{
    const SettingsStore store ("Numbers", base);
    const auto file = store.settingsFile();
    writeText (file, R"({ "tuner_display": 1e300, "tuner_floor_db": 99999999999999999999999999,
                          "landscape_fps": "99999999999999999999999", "tuner_reference_hz": 442, "cab_folder": "/x" })");

    EXPECT_EQ ((int) store.get ("tuner_display", 0), 0);
    EXPECT_EQ ((int) store.get ("tuner_floor_db", -60), -60);
    EXPECT_EQ ((int) store.get ("landscape_fps", 60), 60);
    EXPECT_EQ ((int) store.get ("tuner_reference_hz", 440), 442);
    EXPECT_EQ (store.get ("cab_folder", juce::String()).toString(), "/x");

    ASSERT_TRUE (store.set ("drive_steps", true));
    EXPECT_TRUE (setAside (file).isEmpty());
    EXPECT_EQ ((int) store.get ("tuner_reference_hz", 440), 442);
}

// At most five set-aside copies are kept, the newest.
TEST_F (SettingsStoreTest, KeepsTheFiveNewestCopiesSetAside)
{
    const SettingsStore store ("Generations", base);
    const auto file = store.settingsFile();

    for (int i = 0; i < 7; ++i)
    {
        writeText (file, "broken " + juce::String (i));
        EXPECT_EQ ((int) store.get ("tuner_display", 7), 7);
    }

    const auto aside = setAside (file);
    ASSERT_EQ (aside.size(), 5);
    juce::StringArray kept;
    for (const auto& f : aside)
        kept.add (f.loadFileAsString());
    kept.sort (false);
    EXPECT_EQ (kept.joinIntoString (","), "broken 2,broken 3,broken 4,broken 5,broken 6");
}

TEST_F (SettingsStoreTest, SetFailsWhenTheFolderCannotBeMade)
{
    // The base "folder" is a plain file, so nothing can be created beneath it.
    const auto blocker = base.getChildFile ("not_a_folder");
    writeText (blocker, "x");
    const SettingsStore store ("Blocked", blocker);

    EXPECT_FALSE (store.set ("tuner_display", 1));
    EXPECT_EQ ((int) store.get ("tuner_display", 5), 5);
}

TEST_F (SettingsStoreTest, ConcurrentWritersInOneProcessLoseNoKey)
{
    // Two stores of the same file: only the process-wide lock keeps their read-modify-writes
    // apart, since the inter-process lock does not exclude threads of one process.
    const SettingsStore first ("Shared", base);
    const SettingsStore second ("Shared", base);
    constexpr int numThreads = 4;
    constexpr int keysPerThread = 10;

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            const auto& store = (t % 2 == 0) ? first : second;

            for (int k = 0; k < keysPerThread; ++k)
                EXPECT_TRUE (store.set (juce::Identifier ("key_" + juce::String (t) + "_" + juce::String (k)),
                                        t * 100 + k));
        });

    for (auto& thread : threads)
        thread.join();

    const auto object = readObject (first.settingsFile());
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperties().size(), numThreads * keysPerThread);

    for (int t = 0; t < numThreads; ++t)
        for (int k = 0; k < keysPerThread; ++k)
            EXPECT_EQ ((int) object->getProperty ("key_" + juce::String (t) + "_" + juce::String (k)), t * 100 + k);
}

TEST_F (SettingsStoreTest, LockNameIsTheHashOfTheLowerCasedPath)
{
    // Other builds and products compute the same name, so its exact form matters.
   #if defined(_WIN32)
    // ((99 * 101 + 58) * 101 + 92) * 101 + 97: "c:\a"
    EXPECT_EQ (SettingsStore::lockNameFor (juce::File ("C:\\a")), "tollvane.settings.61d908e");
    EXPECT_EQ (SettingsStore::lockNameFor (juce::File ("c:\\A")), "tollvane.settings.61d908e");
   #else
    EXPECT_EQ (SettingsStore::lockNameFor (juce::File ("/a")), "tollvane.settings.12ec"); // 47 * 101 + 97
    EXPECT_EQ (SettingsStore::lockNameFor (juce::File ("/A")), "tollvane.settings.12ec");
   #endif

    // Long enough to wrap: the value is written unsigned, without a sign or leading zeros.
    const juce::File longPath ("/home/Someone/.config/Brackenfold/Riri/Quillmere Davi/settings.json");
    std::uint64_t hash = 0;

    for (auto c : longPath.getFullPathName().toLowerCase())
        hash = hash * 101u + (std::uint64_t) c;

    juce::String hex;

    for (auto h = hash; h != 0; h >>= 4)
        hex = juce::String::charToString ("0123456789abcdef"[h & 15]) + hex;

    EXPECT_EQ (SettingsStore::lockNameFor (longPath), "tollvane.settings." + hex);
}

TEST_F (SettingsStoreTest, StoresWhosePathsDifferOnlyInCaseShareTheLock)
{
    const SettingsStore lower ("CaseProbe", base.getChildFile ("users"));
    const SettingsStore upper ("CaseProbe", base.getChildFile ("USERS"));
    const SettingsStore other ("CaseProbe", base.getChildFile ("others"));

    // Compared as text: on a case-insensitive file system (Windows) the two Files are equal.
    EXPECT_NE (lower.settingsFile().getFullPathName(), upper.settingsFile().getFullPathName());
    EXPECT_EQ (SettingsStore::lockNameFor (lower.settingsFile()), SettingsStore::lockNameFor (upper.settingsFile()));
    EXPECT_NE (SettingsStore::lockNameFor (lower.settingsFile()), SettingsStore::lockNameFor (other.settingsFile()));
}

using qdtest::readLine;

// The file the store's inter-process lock uses while held, where the system has one.
juce::File lockFileOf (const SettingsStore& store)
{
    return vantrellamp::platform::ProcessLock (SettingsStore::lockNameFor (store.settingsFile())).lockFile();
}

// Another process holds the lock: this build's own lock, or the framework's lock of the same
// name, as an older build of the product running beside this one holds it.
class LockHeldElsewhere : public SettingsStoreTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (LockHeldElsewhere, GivesUpWhileAnotherProcessHoldsTheLock)
{
    const SettingsStore store ("OtherProcess", base);
    ASSERT_TRUE (store.set ("tuner_reference_hz", 442));
    const auto before = store.settingsFile().loadFileAsString();

    // The other process names the lock after the upper-cased path; the store must collide
    // with it all the same. It holds the lock until it is killed, however slow this machine.
    const juce::File upperCased (store.settingsFile().getFullPathName().toUpperCase());
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { QD_SETTINGS_LOCK_HOLDER,
                                                   SettingsStore::lockNameFor (upperCased), "60000", GetParam() },
                               juce::ChildProcess::wantStdOut));
    ASSERT_EQ (readLine (holder), "locked");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (store.set ("tuner_reference_hz", 432));
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GE (elapsedMs, 1500.0);
    EXPECT_LE (elapsedMs, 4000.0);
    EXPECT_EQ (store.settingsFile().loadFileAsString(), before);
    EXPECT_EQ ((int) store.get ("tuner_reference_hz", 440), 442);

    holder.kill();
    holder.waitForProcessToFinish (5000);

    // A failed attempt leaves nothing behind that would block the next one, and the next one
    // takes away the lock's file that the killed holder left.
    EXPECT_TRUE (store.set ("tuner_reference_hz", 432));
    EXPECT_EQ ((int) store.get ("tuner_reference_hz", 440), 432);
    EXPECT_FALSE (lockFileOf (store).exists()) << lockFileOf (store).getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (SettingsStoreTest, LockHeldElsewhere, ::testing::Values ("own", "framework"),
                          [] (const ::testing::TestParamInfo<const char*>& shown) { return std::string (shown.param); });

// Every read and write takes the lock and lets it go again without leaving its file (one per
// settings path, for good, was left in the system's temporary folder).
TEST_F (SettingsStoreTest, TheLockLeavesNoFileBehind)
{
    const SettingsStore store ("NoLeftovers", base);
    const auto lockFile = lockFileOf (store);
   #if ! JUCE_WINDOWS
    ASSERT_NE (lockFile, juce::File()) << "the lock is a file's record lock here";
   #endif
    EXPECT_EQ ((int) store.get ("tuner_display", 5), 5);
    EXPECT_FALSE (lockFile.exists());
    EXPECT_TRUE (store.set ("tuner_display", 1));
    EXPECT_FALSE (lockFile.exists());
    EXPECT_EQ ((int) store.get ("tuner_display", 5), 1);
    EXPECT_FALSE (lockFile.exists());

    // A failed write lets go of its lock the same way.
    const SettingsStore blocked ("Blocked", base.getChildFile ("not_a_folder"));
    writeText (base.getChildFile ("not_a_folder"), "x");
    EXPECT_FALSE (blocked.set ("tuner_display", 1));
    EXPECT_FALSE (lockFileOf (blocked).exists());
}

TEST (SettingsStoreRegistry, OneStorePerProductCode)
{
    const qdtest::TestFolder folder { "qd-settings-registry" };
    const juce::File base { folder.string() };
    vantrellamp::Product first {};
    first.code = "RegistryTestFirst";
    vantrellamp::Product second {};
    second.code = "RegistryTestSecond";

    ASSERT_TRUE (SettingsStore::overrideBaseFolder (first.code, base));
    ASSERT_TRUE (SettingsStore::overrideBaseFolder (second.code, base));

    auto& store = SettingsStore::forProduct (first);
    EXPECT_EQ (&SettingsStore::forProduct (first), &store);
    EXPECT_NE (&SettingsStore::forProduct (second), &store);
    EXPECT_EQ (store.settingsFile(), base.getChildFile ("Brackenfold/Riri/RegistryTestFirst/settings.json"));

    // Too late once the store exists: it keeps its folder.
    EXPECT_FALSE (SettingsStore::overrideBaseFolder (first.code, base.getChildFile ("elsewhere")));
    EXPECT_EQ (SettingsStore::forProduct (first).settingsFile(), store.settingsFile());
}
} // namespace
