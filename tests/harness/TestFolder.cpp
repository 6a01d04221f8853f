#include "tests/harness/TestFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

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

void setEnvironment (const std::string& name, const std::optional<std::string>& value)
{
    if (value.has_value())
        ::setenv (name.c_str(), value->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

std::string programName (std::string_view programPath)
{
    const auto name = std::filesystem::path (programPath).filename().string();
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
    const auto tmp = environmentValue ("TMPDIR");
    return tmp.has_value() && ! tmp->empty() ? std::filesystem::path (*tmp) : std::filesystem::path ("/tmp");
}

TestFolder::TestFolder (std::string_view label, const std::filesystem::path& parent)
{
    // The parent may be shared with other processes: one that exists already is no fault.
    std::error_code ignored;
    std::filesystem::create_directories (parent, ignored);

    auto pattern = (parent / (std::string (label) + "-" + std::to_string (::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a test folder from " + pattern + ": " + std::strerror (errno));
    folder = pattern;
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
    // (TMPDIR is left so for the rest of the process).
    const auto tmp = folder.path() / "tmp";
    std::filesystem::create_directory (tmp);
    ::setenv ("TMPDIR", tmp.c_str(), 1);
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
} // namespace qdtest
