// The harness's own promises: test folders no other test can be handed, removed with what they
// hold but not with what a link in them points to, and a home of the process's own that keeps
// the user's folders out of every test's reach.

#include "tests/harness/TestFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
 #include <process.h>
#else
 #include <pwd.h>
 #include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{
// Copies the value at once, because the pointer getenv returns may not outlive the next change to
// the environment, and ScopedHome makes such changes between two reads here. A variable that is
// not set reads as an empty string.
std::string environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

long processId()
{
   #if defined(_WIN32)
    return (long) ::_getpid();
   #else
    return (long) ::getpid();
   #endif
}

TEST (TestFolder, FoldersMadeAtOnceUnderOneLabelAreAllDistinct)
{
    // Threads share the process id, so only the random part and the atomic creation keep
    // them apart.
    constexpr int threads = 8, each = 25;
    // The slots exist before the threads start and each thread writes only its own 25, so the
    // vector needs no lock: thread 3 fills 75 to 99.
    std::vector<std::unique_ptr<qdtest::TestFolder>> folders (threads * each);
    std::vector<std::thread> makers;
    for (int t = 0; t < threads; ++t)
        makers.emplace_back ([&folders, t] {
            for (int i = 0; i < each; ++i)
                folders[(size_t) (t * each + i)] = std::make_unique<qdtest::TestFolder> ("qd-same");
        });
    for (auto& maker : makers)
        maker.join();

    // All 200 folders are still held here, so no name can have been freed and used again. A path
    // handed out twice would leave the set smaller than the vector.
    std::set<fs::path> paths;
    for (const auto& folder : folders)
    {
        EXPECT_TRUE (fs::is_directory (folder->path()));
        paths.insert (folder->path());
    }
    EXPECT_EQ (paths.size(), folders.size());
}

TEST (TestFolder, GoesWithAllItHoldsButNotWithWhatALinkInItPointsTo)
{
    // Lives outside the inner block, so it is still there when the folder that links to it goes. A
    // removal that followed the link would take keep.txt with it.
    const qdtest::TestFolder outside ("qd-outside");
    std::ofstream (outside.path() / "keep.txt") << "x";

    fs::path inside;
    {
        const qdtest::TestFolder folder ("qd-inside");
        inside = folder.path();
        fs::create_directories (inside / "a/b");
        std::ofstream (inside / "a/b/file.txt") << "x";
        // With an error code the call reports failure instead of throwing, so a file system
        // without links skips the test rather than failing it.
        std::error_code error;
        fs::create_directory_symlink (outside.path(), inside / "a/link", error);
        if (error)
            GTEST_SKIP() << "this file system makes no links: " << error.message();
    }

    EXPECT_FALSE (fs::exists (inside));
    EXPECT_TRUE (fs::exists (outside.path() / "keep.txt"));
}

TEST (TestFolder, AParentThatIsAFileIsAnError)
{
    const qdtest::TestFolder folder;
    std::ofstream (folder.path() / "file") << "x";
    // A file cannot hold a folder, so creation has to fail whatever name is tried.
    EXPECT_THROW (qdtest::TestFolder ("qd", folder.path() / "file"), std::runtime_error);
}

TEST (ProcessHome, TheUsersFoldersAndTemporaryFilesLieInAHomeOfThisProcess)
{
    const fs::path home = environmentValue ("HOME");
    ASSERT_TRUE (fs::is_directory (home));
    // Searching backwards from position 0 makes this a starts-with test. The dash after the
    // process id matters: without it, process 12 would accept the folder of process 123.
    EXPECT_EQ (home.filename().string().rfind ("harness_tests-" + std::to_string (processId()) + "-", 0), 0u) << home;
    const juce::File juceHome (home.string());

   #if defined(_WIN32)
    // The known folders the product reads: the test run's Wine prefix names them by the
    // variables the home sets.
    const juce::File::SpecialLocationType locations[] = { juce::File::userApplicationDataDirectory,
                                                          juce::File::commonApplicationDataDirectory,
                                                          juce::File::tempDirectory };
    const char* variables[] = { "TMP", "TEMP", "APPDATA", "LOCALAPPDATA", "ProgramData" };
   #else
    // The account database does not look at HOME, so it still names the user's real home. It may
    // have no entry for the user id, and then there is nothing to compare with.
    if (const auto* account = ::getpwuid (::getuid()))
    {
        // Resolves links first, so that two spellings of one folder count as equal; the weak form
        // also accepts a path that does not exist.
        EXPECT_NE (fs::weakly_canonical (home), fs::weakly_canonical (account->pw_dir));
    }
    const juce::File::SpecialLocationType locations[] = { juce::File::userHomeDirectory, juce::File::userApplicationDataDirectory,
                                                          juce::File::userDocumentsDirectory, juce::File::tempDirectory };
    const char* variables[] = { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR" };
   #endif

    for (const auto location : locations)
    {
        SCOPED_TRACE ((int) location);
        const auto folder = juce::File::getSpecialLocation (location);
        // The home directory is the home itself, which is no child of itself, hence the separate
        // equality.
        EXPECT_TRUE (folder == juceHome || folder.isAChildOf (juceHome)) << folder.getFullPathName();
    }
    for (const char* name : variables)
        EXPECT_TRUE (juce::File (environmentValue (name)).isAChildOf (juceHome)) << name;
}

TEST (ScopedHome, PutsBackTheHomeItReplaced)
{
    const auto before = environmentValue ("HOME");
    const auto configBefore = environmentValue ("XDG_CONFIG_HOME");
    const qdtest::TestFolder other ("qd-other-home");
    {
        const qdtest::ScopedHome scoped (other.path());
        EXPECT_EQ (environmentValue ("HOME"), other.string());
       #if defined(_WIN32)
        const auto appData = other.path() / "AppData" / "Roaming";
       #else
        const auto appData = other.path() / ".config";
       #endif
        // JUCE returns an absolute path with the platform's separators, so the expected one is
        // brought into that form.
        EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                   juce::File (juce::String (fs::absolute (appData).make_preferred().string())));
    }
    // The lookup has to follow the environment back again, which it could not if the location had
    // been remembered from the inner block.
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                     .isAChildOf (juce::File (juce::String (before))));
    EXPECT_EQ (environmentValue ("HOME"), before);
    EXPECT_EQ (environmentValue ("XDG_CONFIG_HOME"), configBefore);
}
} // namespace
