#pragma once

#include <functional>
#include <string>

namespace vantrellamp::platform
{
// Looks an environment variable up: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char* (const char* name)>;

// The language the user reads messages in, as the C library's message locale names it:
// the first entry of LANGUAGE (a colon-separated list), else the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. The codeset and modifier are cut off
// ("de_DE.UTF-8" and "de_DE@euro" give "de_DE"); the locales "C" and "POSIX" (with any
// codeset) and no locale at all give "en". Reads the process environment on every call;
// callers that want one answer per process keep the first.
std::string systemLanguage();

// The same rule over any environment (tests, other sources).
std::string systemLanguageFrom (const EnvironmentLookup& lookup);
} // namespace vantrellamp::platform
