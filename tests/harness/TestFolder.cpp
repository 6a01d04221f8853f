#include "tests/harness/TestFolder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#if defined(_WIN32)
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace qdtest
{
namespace
{
std::optional<std::string> environmentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

// The C runtime's copy of the environment and the process's own (what the framework and the
// system read on Windows) are both changed.
void setEnvironment (const std::string& name, const std::optional<std::string>& value)
{
   #if defined(_WIN32)
    ::_putenv_s (name.c_str(), value.has_value() ? value->c_str() : ""); // "" removes it
   #else
    if (value.has_value())
        ::setenv (name.c_str(), value->c_str(), 1);
    else
        ::unsetenv (name.c_str());
   #endif
}

long processId()
{
   #if defined(_WIN32)
    return (long) ::_getpid();
   #else
    return (long) ::getpid();
   #endif
}

// Six characters from [0-9a-z]: the part of a folder name that keeps apart the folders one
// process makes (its threads share the process id). Each thread draws from an engine of its
// own, seeded from the system's entropy, the clock and the thread.
std::string randomPart()
{
    thread_local std::mt19937_64 engine = [] {
        std::random_device entropy;
        std::seed_seq seed { entropy(), entropy(), entropy(),
                             (unsigned) std::chrono::steady_clock::now().time_since_epoch().count(),
                             (unsigned) std::hash<std::thread::id>() (std::this_thread::get_id()) };
        return std::mt19937_64 (seed);
    }();
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> pick (0, 35);
    std::string part (6, '0');
    for (auto& c : part)
        c = digits[pick (engine)];
    return part;
}

std::string programName (std::string_view programPath)
{
    auto name = std::filesystem::path (programPath).stem().string(); // no ".exe" on Windows
    return name.empty() ? "qd-test" : name;
}

std::filesystem::path homesRoot()
{
    if (auto root = environmentValue ("QD_TEST_HOMES"); root.has_value() && ! root->empty())
        return *root;
#ifdef QD_TEST_HOMES
    return QD_TEST_HOMES;
#else
    return temporaryRoot() / "qd-test-homes";
#endif
}
} // namespace

std::filesystem::path temporaryRoot()
{
   #if defined(_WIN32)
    // TMP or TEMP, as the system reads them (TMPDIR may hold a path of the Unix side under Wine).
    std::error_code error;
    auto tmp = std::filesystem::temp_directory_path (error);
    return error ? std::filesystem::current_path() : tmp;
   #else
    const auto tmp = environmentValue ("TMPDIR");
    return tmp.has_value() && ! tmp->empty() ? std::filesystem::path (*tmp) : std::filesystem::path ("/tmp");
   #endif
}

TestFolder::TestFolder (std::string_view label, const std::filesystem::path& parent)
{
    // Made absolute (on Windows a path without a drive takes the current one), so the folder
    // reads the same whatever the working folder later becomes.
    const auto where = std::filesystem::absolute (parent);

    // The parent may be shared with other processes: one that exists already is no fault.
    std::error_code ignored;
    std::filesystem::create_directories (where, ignored);

    // Making a folder fails, atomically, when the name is taken (mkdir, CreateDirectory), so a
    // name that was free when made is this folder's alone.
    const auto stem = std::string (label) + "-" + std::to_string (processId()) + "-";
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto candidate = where / (stem + randomPart());
        if (std::filesystem::create_directory (candidate, error))
        {
            std::filesystem::permissions (candidate, std::filesystem::perms::owner_all,
                                          std::filesystem::perm_options::replace, ignored);
            folder = std::move (candidate);
            return;
        }
        if (error)
            break;
    }
    throw std::runtime_error ("cannot make a test folder " + (where / (stem + "XXXXXX")).string() + ": "
                              + (error ? error.message() : "every name tried is taken"));
}

TestFolder::~TestFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

ScopedHome::ScopedHome (const std::filesystem::path& home)
{
    const std::pair<const char*, std::filesystem::path> values[] = {
        { "HOME", home },
        { "XDG_CONFIG_HOME", home / ".config" },
        { "XDG_DATA_HOME", home / ".local/share" },
        { "XDG_CACHE_HOME", home / ".cache" },
        { "XDG_STATE_HOME", home / ".local/state" },
    };

    for (const auto& [name, value] : values)
    {
        saved.emplace_back (name, environmentValue (name));
        setEnvironment (name, value.string());
    }

   #if defined(_WIN32)
    // The system takes the user's folders from its known folders, which no standard variable
    // moves. The test run's Wine prefix names them by these variables instead (see
    // scripts/test), so they move with the home too. A known folder must exist to be found.
    const std::pair<const char*, std::filesystem::path> knownFolders[] = {
        { "QD_TEST_APPDATA", home / "AppData" / "Roaming" },
        { "QD_TEST_LOCALAPPDATA", home / "AppData" / "Local" },
        { "QD_TEST_PROGRAMDATA", home / "ProgramData" },
    };
    const char* const standardNames[] = { "APPDATA", "LOCALAPPDATA", "ProgramData" };
    for (std::size_t i = 0; i < std::size (knownFolders); ++i)
    {
        auto folder = std::filesystem::absolute (knownFolders[i].second).make_preferred();
        std::error_code ignored;
        std::filesystem::create_directories (folder, ignored);
        // The standard names follow, for whatever reads the environment rather than the system.
        for (const char* name : { knownFolders[i].first, standardNames[i] })
        {
            saved.emplace_back (name, environmentValue (name));
            setEnvironment (name, folder.string());
        }
    }
   #endif
}

ScopedHome::~ScopedHome()
{
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        setEnvironment (it->first, it->second);
}

ProcessHome::ProcessHome (std::string_view programPath)
    : folder (programName (programPath), homesRoot()),
      home (folder.path())
{
    // Temporary files of the process and of the product stay in its home too, and go with it
    // (left so for the rest of the process). Windows reads TMP, then TEMP.
    const auto tmp = folder.path() / "tmp";
    std::filesystem::create_directory (tmp);
    for (const char* name : { "TMPDIR", "TMP", "TEMP" })
        setEnvironment (name, tmp.string());
}

std::unique_ptr<ProcessHome> ProcessHome::forMain (const char* programPath)
{
    try
    {
        return std::make_unique<ProcessHome> (programPath != nullptr ? programPath : "");
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "no home for the test process: %s\n", e.what());
        return nullptr;
    }
}
ScopedVariable::ScopedVariable (std::string variable, std::optional<std::string> value)
    : name (std::move (variable)), saved (environmentValue (name.c_str()))
{
    setEnvironment (name, value);
}

ScopedVariable::~ScopedVariable()
{
    setEnvironment (name, saved);
}
} // namespace qdtest
