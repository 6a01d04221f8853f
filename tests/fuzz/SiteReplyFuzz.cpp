#include "tests/fuzz/UpdateFuzzSupport.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The maker's site's reply from outside: the flat reader, readSiteReply and parseSiteLatest
// never throw; whatever the flat reader accepts is JSON to an independent parser, an object
// with exactly those members and values and nothing nested; a reply is ok only when it was
// flat, free of zero bytes and names a strict version; and an ok result offers either a link on
// the site's own host or the release page, with notes fit to show.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tollvane::appkit;
    using updatefuzz::require;
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    std::vector<FlatJsonValue> members;
    FlatJsonReader reader;
    const bool flat = reader.read (text, members);

    if (flat)
    {
        require (members.size() <= FlatJsonReader::maxMembers);
        bool hasReal = false;
        for (const auto& m : members)
        {
            require (isWellFormedUtf8 (m.key) && isWellFormedUtf8 (m.text));
            hasReal = hasReal || m.kind == FlatJsonValue::realKind;
        }

        nlohmann::json document;
        try
        {
            document = nlohmann::json::parse (text);
        }
        catch (const nlohmann::json::out_of_range& e)
        {
            // The other parser refuses reals beyond a double's range; this reader keeps no value.
            require (e.id == 406 && hasReal);
            document = nullptr;
        }
        catch (...)
        {
            require (false);
        }

        if (! document.is_null())
        {
            require (document.is_object() && document.size() == members.size());
            for (const auto& m : members)
            {
                const auto found = document.find (m.key);
                require (found != document.end());
                switch (m.kind)
                {
                    case FlatJsonValue::stringKind: require (found->is_string() && found->get<std::string>() == m.text); break;
                    case FlatJsonValue::integerKind: require (found->is_number_integer() && found->get<std::int64_t>() == m.integer); break;
                    case FlatJsonValue::realKind: require (found->is_number_float()); break;
                    case FlatJsonValue::booleanKind: require (found->is_boolean() && found->get<bool>() == m.boolean); break;
                    case FlatJsonValue::nullKind: require (found->is_null()); break;
                    default: require (false);
                }
            }
        }
    }

    const auto reply = readSiteReply (text);
    if (reply.ok)
    {
        require (flat && text.find ('\0') == std::string_view::npos);
        require (isStrictVersion (reply.latest) && reply.latest[0] >= '0' && reply.latest[0] <= '9');
        require (parseVersion (reply.latest) != VersionTriple {});
    }
    else
    {
        require (reply.latest.empty() && reply.url.empty() && reply.notes.empty() && ! reply.outdated);
    }

    const auto& checker = updatefuzz::siteChecker();
    const auto result = parseSiteLatest (checker, text);
    require (result.ok == reply.ok);
    if (result.ok)
    {
        require (result.latest.toStdString() == reply.latest);
        require (result.url == checker.releasesPageUrl()
                 || isAcceptedReleaseLink (updatefuzz::utf8 (result.url), siteHostOfUrl (updatefuzz::utf8 (checker.config.siteUrl))));
        updatefuzz::requireCleanNotes (updatefuzz::utf8 (result.notes));
        require (result.newer == isNewerVersion ("1.0.0", reply.latest));
    }
    else
    {
        require (result.latest.isEmpty() && result.url.isEmpty() && result.notes.isEmpty() && ! result.newer);
    }
    return 0;
}
