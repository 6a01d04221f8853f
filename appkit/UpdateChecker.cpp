#include "appkit/UpdateChecker.h"

#include "appkit/SettingsGuard.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace tollvane::appkit
{
namespace
{
constexpr int minTimeoutMs = 1000;
constexpr int maxTimeoutMs = 30000;
constexpr int stopAllowanceMs = 3000;
constexpr std::size_t maxBodyBytes = 1048576;
constexpr std::size_t readPieceBytes = 1024;
constexpr int maxSiteProductLength = 64;

juce::String toString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string_view utf8View (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

UpdateChecker::Config clamped (UpdateChecker::Config config)
{
    config.timeoutMs = juce::jlimit (minTimeoutMs, maxTimeoutMs, config.timeoutMs);
    return config;
}

// 1 to 64 of '-', 0-9 and a-z, not starting with '-': it goes into the query unescaped.
bool isValidSiteProduct (const juce::String& id)
{
    if (id.isEmpty() || id.length() > maxSiteProductLength || id[0] == '-')
        return false;

    return id.containsOnly ("-0123456789abcdefghijklmnopqrstuvwxyz");
}

using Json = nlohmann::json;

bool isTrue (const Json& object, const char* key)
{
    const auto found = object.find (key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A member as text, the way a reply's author would read it: a string as it stands, a number
// in its shortest form; anything else (and a missing member) gives an empty text.
juce::String textOf (const Json& object, const char* key)
{
    if (! object.is_object())
        return {};
    const auto found = object.find (key);
    if (found == object.end())
        return {};
    if (found->is_string())
    {
        const auto& text = found->get_ref<const std::string&>();
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }
    if (found->is_number())
        return juce::String (found->dump());
    return {};
}

juce::String hostOfAddress (const char* address)
{
    return juce::String (address).fromFirstOccurrenceOf ("://", false, false);
}

juce::String epochNow()
{
    return juce::String (juce::Time::currentTimeMillis());
}
} // namespace

juce::String productPageUrl (const vantrellamp::Product& product, bool standalone)
{
    const auto* info = product.code != nullptr ? vantrellamp::findProductInfo (product.code) : nullptr;
    if (info == nullptr || info->pageUrl.empty())
        return {};

    return toString (info->pageUrl) + "?utm_source=" + toString (info->slug)
         + "&utm_medium=" + (standalone ? "app" : "plugin");
}

//==============================================================================
UpdateChecker::UpdateChecker (Config configToUse)
    : juce::Thread (configToUse.product + " UpdateChecker"),
      config (clamped (std::move (configToUse)))
{
    auto* file = config.settingsFile ? config.settingsFile() : nullptr;
    if (file == nullptr)
        return;

    // Another instance of the product, in this process or another, may have written it.
    reloadChecked (*file, maxUpdateSettingsBytes);

    // Drop a stored release the running version has caught up with (or a stored text that is
    // no version), so the badge stops offering it after an update.
    const auto stored = file->getValue (config.keyLastSeenLatest.toString());
    if (stored.isNotEmpty() && ! isNewerVersion (utf8View (config.version), utf8View (stored)))
    {
        file->removeValue (config.keyLastSeenLatest.toString());
        file->saveIfNeeded();
    }
}

UpdateChecker::~UpdateChecker()
{
    signalThreadShouldExit();

    {
        // Unblocks a read in progress; the worker sees the exit request before it sets the next one.
        const juce::ScopedLock lock (requestLock);
        if (currentRequest != nullptr)
            currentRequest->cancel();
    }

    stopThread (config.timeoutMs + stopAllowanceMs);
    cancelPendingUpdate();
}

bool UpdateChecker::hasStoredUpdate() const
{
    auto* file = config.settingsFile ? config.settingsFile() : nullptr;
    if (file == nullptr)
        return false;

    const auto stored = file->getValue (config.keyLastSeenLatest.toString());
    return stored.isNotEmpty() && isNewerVersion (utf8View (config.version), utf8View (stored));
}

juce::String UpdateChecker::siteHostOf() const
{
    if (isSiteMode())
        return toString (siteHostOfUrl (utf8View (config.siteUrl)));

    return hostOfAddress (codeHostWebUrl);
}

juce::String UpdateChecker::releasesPageUrl() const
{
    if (isSiteMode())
        return config.pageUrl.isNotEmpty() ? config.pageUrl : config.siteUrl;

    return juce::String (codeHostWebUrl) + "/" + config.repository
         + (config.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
}

//==============================================================================
void UpdateChecker::run()
{
    auto result = check();

    // A checker on its way out delivers nothing.
    if (threadShouldExit())
        return;

    pending = std::move (result);
    triggerAsyncUpdate();
}

UpdateChecker::Result UpdateChecker::check()
{
    const auto userAgent = "User-Agent: " + config.product.removeCharacters (" ") + "-UpdateChecker";

    if (isSiteMode())
    {
        // Both go into the address as they stand, so anything outside their rules is refused
        // here rather than escaped.
        if (! isValidSiteProduct (config.siteProduct) || siteHostOf().isEmpty())
            return {};

        const auto address = config.siteUrl + "/api/latest?product=" + config.siteProduct
                           + "&v=" + toString (formatVersion (utf8View (config.version)));
        return perform (juce::URL::createWithoutParsing (address), userAgent + "\r\nAccept: application/json");
    }

    const auto address = juce::String (codeHostApiUrl) + "/repos/" + config.repository
                       + (config.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
    return perform (juce::URL::createWithoutParsing (address),
                    userAgent + "\r\nAccept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28");
}

UpdateChecker::Result UpdateChecker::perform (const juce::URL& url, const juce::String& headers)
{
    std::unique_ptr<Request> request = config.makeRequest ? config.makeRequest (url, headers, config.timeoutMs)
                                                          : std::make_unique<WebRequest> (url, headers, config.timeoutMs);
    if (request == nullptr)
        return {};

    {
        const juce::ScopedLock lock (requestLock);
        if (threadShouldExit())
            return {};
        currentRequest = request.get();
    }

    const bool opened = request->open();
    std::string body;
    bool complete = false;

    if (opened && request->statusCode() == 200)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * config.timeoutMs;
        char buffer[readPieceBytes];

        while (body.size() < maxBodyBytes && ! threadShouldExit() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            const auto wanted = (int) std::min (readPieceBytes, maxBodyBytes - body.size());
            const int got = request->read (buffer, wanted);

            if (got > 0)
            {
                body.append (buffer, (std::size_t) std::min (got, wanted));
                continue;
            }

            complete = request->isComplete() && juce::Time::getMillisecondCounterHiRes() < deadline;
            break;
        }
        // Leaving by the loop's own test (1 MiB reached, exit asked, deadline passed) leaves the
        // body incomplete.
    }

    {
        const juce::ScopedLock lock (requestLock);
        currentRequest = nullptr;
    }
    request.reset();

    Result result;
    result.flag = opened ? 1 : 0;

    if (threadShouldExit() || body.empty())
        return result;

    if (isSiteMode())
    {
        result = complete ? parseSiteLatest (*this, body) : Result {};
        result.flag = 1;
        return result;
    }

    // The code host's body up to a zero byte, and only as well-formed UTF-8; a cut-off body
    // fails in the JSON parse instead.
    const auto text = std::string_view (body).substr (0, body.find ('\0'));
    if (! isWellFormedUtf8 (text))
        return result;

    result = parseReleaseList (*this, toString (text), config.tagPrefix.isNotEmpty());
    result.flag = 1;
    return result;
}

void UpdateChecker::handleAsyncUpdate()
{
    // A copy: the callback may start the next check, whose worker writes `pending`.
    const auto result = pending;

    if (auto* file = config.settingsFile ? config.settingsFile() : nullptr)
    {
        const auto latestKey = config.keyLastSeenLatest.toString();
        const auto epochKey = config.keyLastCheckEpoch.toString();

        if (result.ok)
        {
            if (result.newer && result.latest.isNotEmpty())
            {
                file->setValue (latestKey, result.latest);
                file->setValue (epochKey, epochNow());
            }
            else
            {
                file->removeValue (latestKey);
            }
            file->saveIfNeeded();
        }

        // In site mode an answer that did not validate still counts as a check made.
        if (result.ok || (isSiteMode() && result.flag != 0))
        {
            file->setValue (epochKey, epochNow());
            file->saveIfNeeded();
        }
    }

    auto callback = std::move (onResult);
    onResult = nullptr;
    if (callback)
        callback (result);
}

//==============================================================================
UpdateChecker::Result parseSiteLatest (const UpdateChecker& checker, std::string_view body)
{
    const auto reply = readSiteReply (body);
    if (! reply.ok)
        return {};

    UpdateChecker::Result result;
    result.ok = true;
    result.latest = toString (reply.latest);

    const auto host = siteHostOfUrl (utf8View (checker.config.siteUrl));
    result.url = isAcceptedReleaseLink (reply.url, host) ? toString (reply.url) : checker.releasesPageUrl();
    result.notes = toString (cleanNotes (reply.notes));
    result.newer = isNewerVersion (utf8View (checker.config.version), reply.latest);
    return result;
}

UpdateChecker::Result parseReleaseList (const UpdateChecker& checker, const juce::String& text, bool listVariant)
{
    const auto bytes = utf8View (text);
    if (! jsonNestingWithin (bytes, maxReleaseListDepth) || ! jsonNumbersFit (bytes))
        return {};

    // The strict reader: it refuses ill-formed UTF-8 and never overflows on long digit runs.
    const Json root = Json::parse (bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded())
        return {};

    const Json* release = &root;
    juce::String tag;

    if (listVariant)
    {
        if (! root.is_array())
            return {};

        std::vector<std::string> tags;
        tags.reserve (root.size());
        for (const auto& element : root)
            tags.push_back (textOf (element, "tag_name").trim().toStdString());

        std::vector<ReleaseCandidate> candidates;
        candidates.reserve (tags.size());
        for (size_t i = 0; i < root.size(); ++i)
        {
            const auto& element = root[i];
            const bool published = ! element.is_object() || (! isTrue (element, "draft") && ! isTrue (element, "prerelease"));
            candidates.push_back ({ tags[i], published });
        }

        const auto prefix = checker.config.tagPrefix.toStdString();
        const int index = pickReleaseIndex (candidates, prefix);
        if (index < 0)
            return {};

        const auto rest = std::string_view (tags[(std::size_t) index]).substr (prefix.size());
        tag = isStrictVersion (rest) ? toString (rest) : juce::String();
        release = &root[(size_t) index];
    }

    if (! release->is_object())
        return {};

    if (! listVariant)
        tag = textOf (*release, "tag_name");

    tag = normaliseTag (tag);
    if (! isStrictVersion (utf8View (tag)))
        return {};

    UpdateChecker::Result result;
    result.ok = true;
    result.latest = tag;

    // The link and the title come from the code host's reply: the link is offered only on the
    // code host's own web pages, and the title is cleaned as the site's notes are.
    const auto link = textOf (*release, "html_url");
    result.url = isAcceptedReleaseLink (utf8View (link), utf8View (hostOfAddress (codeHostWebUrl)))
                     ? link
                     : checker.releasesPageUrl();
    result.notes = toString (cleanNotes (utf8View (textOf (*release, "name"))));
    result.newer = isNewerVersion (utf8View (checker.config.version), utf8View (tag));
    return result;
}

juce::String normaliseTag (const juce::String& tag)
{
    const auto trimmed = tag.trim();
    const auto text = utf8View (trimmed);

    if (text.size() > 1 && (text[0] == 'v' || text[0] == 'V') && text[1] >= '0' && text[1] <= '9'
        && isStrictVersion (text.substr (1)))
        return trimmed.substring (1);

    return trimmed;
}
} // namespace tollvane::appkit
