#pragma once

namespace tollvane::appkit
{
// The maker's site: the host of the catalogue's product pages.
inline constexpr const char* makerSiteUrl = "https://www.brackenfold.com";

// The code host's web pages (repositories, releases, commits) and its REST API.
inline constexpr const char* codeHostWebUrl = "https://github.com";
inline constexpr const char* codeHostApiUrl = "https://api.github.com";
} // namespace tollvane::appkit
