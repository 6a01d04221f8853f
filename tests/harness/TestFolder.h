#pragma once

// Folders and homes that belong to one test process alone. CTest runs every test case as a
// process of its own, many at once and from several build folders on one machine, so no two
// processes may ever be handed the same folder, and none may read or write the user's own.
// Nothing here uses the framework, so every test binary can take it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdtest
{
// TMPDIR when it is set, otherwise /tmp; on Windows the system's temporary folder (TMP, TEMP).
std::filesystem::path temporaryRoot();

// A new folder <parent>/<label>-<process id>-<random>, made in one step that fails when the
// name is taken (as mkdtemp does, on every platform), so no other process or thread can get
// it; removed with all it holds when this goes. Throws std::runtime_error when no folder can
// be made.
class TestFolder
{
public:
    explicit TestFolder (std::string_view label = "qd-test", const std::filesystem::path& parent = temporaryRoot());
    ~TestFolder();

    TestFolder (const TestFolder&) = delete;
    TestFolder& operator= (const TestFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }
    std::string string() const { return folder.string(); }

private:
    std::filesystem::path folder;
};

// Points HOME and the XDG base folders (config, data, cache, state) at a folder for as long
// as it lives, then puts back what was there before. On Windows it also moves the roaming and
// local application data and the common application data (ProgramData) into the folder: the
// test run's Wine prefix reads those known folders from QD_TEST_APPDATA, QD_TEST_LOCALAPPDATA
// and QD_TEST_PROGRAMDATA (see scripts/test).
class ScopedHome
{
public:
    explicit ScopedHome (const std::filesystem::path& home);
    ~ScopedHome();

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Sets one environment variable of this process (or, given nothing, removes it) for as long as
// it lives, then puts back what was there before.
class ScopedVariable
{
public:
    ScopedVariable (std::string name, std::optional<std::string> value);
    ~ScopedVariable();

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> saved;
};

// The home of a whole test process, made by main() before anything else runs: a TestFolder
// under QD_TEST_HOMES (by default the build folder's test-homes), with HOME, the XDG folders
// and the temporary folder (TMPDIR, TMP, TEMP) inside it, so that nothing a test or the
// product writes lands in the user's folders or is shared with another process. Removed when
// main() returns. On Windows the known folders move with it (see ScopedHome).
class ProcessHome
{
public:
    explicit ProcessHome (std::string_view programPath);

    // For main(): the home, or nothing after saying on stderr why it could not be made.
    static std::unique_ptr<ProcessHome> forMain (const char* programPath);

    const std::filesystem::path& path() const noexcept { return folder.path(); }

private:
    TestFolder folder;
    ScopedHome home;
};
} // namespace qdtest
