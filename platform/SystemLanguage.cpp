/*
 * Derives a language name from the environment by narrowing string views, copying the text only
 * for the result. The views point into what the lookup returned, so those strings must stay valid
 * until the function returns.
 */
#include "platform/SystemLanguage.h"

#include <cstdlib>
#include <string_view>

namespace vantrellamp::platform
{
namespace
{
// "language[_territory][.codeset][@modifier]" without its codeset and modifier.
std::string_view withoutCodesetAndModifier (std::string_view locale)
{
    // Without a separator the search gives npos, and substr then keeps the whole name.
    return locale.substr (0, locale.find_first_of (".@"));
}

std::string_view firstEntryOf (std::string_view list)
{
    while (! list.empty())
    {
        const auto end = list.find (':');
        const auto entry = list.substr (0, end);

        // Empty entries are skipped: ":de:fr" gives "de", and ":" gives nothing, so the next
        // variables are asked.
        if (! entry.empty())
            return entry;

        if (end == std::string_view::npos)
            break;

        list.remove_prefix (end + 1);
    }

    return {};
}
} // namespace

std::string systemLanguageFrom (const EnvironmentLookup& lookup)
{
    const auto valueOf = [&lookup] (const char* name) -> std::string_view {
        // An empty lookup function would throw when called, so it counts as every variable unset.
        const char* value = lookup ? lookup (name) : nullptr;
        return value != nullptr ? std::string_view (value) : std::string_view();
    };

    std::string_view locale = firstEntryOf (valueOf ("LANGUAGE"));

    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        if (! locale.empty())
            break;

        locale = valueOf (name);
    }

    const auto language = withoutCodesetAndModifier (locale);

    if (language.empty() || language == "C" || language == "POSIX")
        return "en";

    return std::string (language);
}

std::string systemLanguage()
{
    return systemLanguageFrom ([] (const char* name) { return std::getenv (name); });
}
} // namespace vantrellamp::platform
