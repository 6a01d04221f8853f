#pragma once

#include <cstdint>

namespace tollvane::appkit
{
// Facts of this build, fixed when the build was configured (appkit/BuildFacts.cmake) and
// by the platform it was compiled for.
struct BuildFacts
{
    const char* commit;         // short hash of the source revision; empty outside a git checkout
    bool dirty;                 // the tracked files had uncommitted changes
    std::int64_t stamp;         // UTC build time as the 14 digits YYYYMMDDhhmmss
    const char* builder;        // short name of the account that configured the build
    const char* projectVersion; // the project's version, "1.0.0"
    const char* os;             // "Windows", "Linux", "macOS"
    const char* cpu;            // "AMD64" and "ARM64" on Windows; "x86_64", "aarch64" or "arm64" elsewhere
    const char* platform;       // lower-case token for web links: "windows", "linux", "macos"
};

const BuildFacts& buildFacts() noexcept;
} // namespace tollvane::appkit
