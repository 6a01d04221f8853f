#pragma once

#include "appkit/Addresses.h"
#include "appkit/UpdateReplies.h"
#include "catalogue/Product.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tollvane::appkit
{
// The product page with a campaign query naming the source (app or plugin); empty when the
// product is not in the catalogue.
juce::String productPageUrl (const vantrellamp::Product& product, bool standalone);

// Finds out whether a newer release of the product exists. On request (the about panel starts
// the thread; nothing here starts a check by itself) it asks either the maker's site (site
// mode, when siteProduct is set) or the code host's release API for the latest release, on
// its own thread, over HTTPS; it validates the reply strictly and hands the Result to the
// message thread, which records it in the update store and calls onResult once. It never
// downloads or runs anything: it compares version texts, and the link it reports is opened by
// the panel in the user's browser.
class UpdateChecker : public juce::Thread,
                      private juce::AsyncUpdater
{
public:
    // A request in flight, owned by the check that made it.
    class Request
    {
    public:
        virtual ~Request() = default;
        // Connects and sends; true when a response arrived.
        virtual bool open() = 0;
        virtual int statusCode() = 0;
        // Bytes read into buffer; 0 or less when nothing more comes.
        virtual int read (void* buffer, int bytes) = 0;
        // The whole body arrived.
        virtual bool isComplete() = 0;
        // Any thread, at any time; afterwards open, read and isComplete fail.
        virtual void cancel() = 0;
    };

    // The framework's web stream with GET, the connection timeout and the extra headers. It
    // follows redirects itself, at most three, and only to addresses with the request's own
    // scheme and host and port, so an https check never ends on plain http or on another
    // host; any other redirect is answered as it stands (a status other than 200).
    class WebRequest : public Request
    {
    public:
        static constexpr int maxRedirects = 3;

        WebRequest (const juce::URL& url, const juce::String& extraHeaders, int timeoutMs);
        ~WebRequest() override;

        bool open() override;
        int statusCode() override;
        int read (void* buffer, int bytes) override;
        bool isComplete() override;
        void cancel() override;

        // The rule isComplete applies once the stream has ended: without an announced length,
        // or when the body came encoded (the byte count then says nothing about it), or when
        // at least the announced count arrived.
        static bool bodyIsComplete (bool exhausted, bool failed, juce::int64 announced, juce::int64 received,
                                    const juce::String& contentEncoding);

        // Where a redirect from `from` to `location` (the "Location" header) leads, or an
        // empty text when it may not be followed: another scheme, host or port than
        // `origin`'s, a user part, or a form that is not absolute, scheme-relative or rooted.
        static juce::String redirectTarget (const juce::String& origin, const juce::String& from,
                                            const juce::String& location);

    private:
        const juce::URL url;
        const juce::String headers;
        const int timeoutMs;
        std::atomic<bool> cancelled { false };
        juce::int64 total = 0;
        juce::CriticalSection streamLock; // guards the swap of `stream` against cancel
        std::unique_ptr<juce::WebInputStream> stream;
    };

    struct Result
    {
        bool ok = false;       // a valid reply was read
        bool newer = false;    // latest is newer than the running version
        juce::String latest;   // the release's version text
        juce::String url;      // where the release can be fetched
        juce::String notes;    // short release text, cleaned
        juce::int32 flag = 0;  // 1 when the request was opened: the server answered
    };

    struct Config
    {
        juce::String repository; // owner/name on the code host (code-host mode)
        juce::String tagPrefix;  // selects the release list and the "/releases" page
        juce::String product;    // token for the thread name and the User-Agent
        juce::String version;    // the running version
        // The update store's file; an empty function or a null result means no store.
        std::function<juce::PropertiesFile*()> settingsFile;
        juce::Identifier keyLastSeenLatest { "updateLastSeenLatest" };
        juce::Identifier keyLastCheckEpoch { "updateLastCheckEpoch" };
        juce::Identifier keyAutoCheck { "updateAutoCheck" };
        juce::int64 checkIntervalMs = 86400000;
        juce::int32 timeoutMs = 5000; // clamped to 1000..30000 by the checker
        juce::String siteProduct;     // product id on the maker's site; non-empty selects site mode
        juce::String siteUrl { makerSiteUrl }; // base of the site request and of the accepted links
        juce::String pageUrl;         // release page offered when a reply has no usable link
        // Replaces the default web request (tests, other transports).
        std::function<std::unique_ptr<Request> (const juce::URL&, const juce::String& extraHeaders, int timeoutMs)> makeRequest;
    };

    // Clamps the timeout and drops a stored latest version that the running one has caught up
    // with. The thread is not started.
    explicit UpdateChecker (Config config);
    // Cancels a request in flight and stops the thread within timeoutMs + 3000 ms; a result
    // not yet delivered is dropped and onResult is not called.
    ~UpdateChecker() override;

    UpdateChecker (const UpdateChecker&) = delete;
    UpdateChecker& operator= (const UpdateChecker&) = delete;

    // The store holds under keyLastSeenLatest a version newer than the running one.
    bool hasStoredUpdate() const;
    // In site mode the host of siteUrl by siteHostOfUrl's rule, else the code host's web host.
    juce::String siteHostOf() const;
    // In site mode pageUrl, else siteUrl; on the code host the repository's releases page.
    juce::String releasesPageUrl() const;
    bool isSiteMode() const noexcept { return config.siteProduct.isNotEmpty(); }
    // A delivery is waiting for the message thread: a check has ended and its result will reach
    // whatever onResult then holds.
    bool isDeliveryPending() const noexcept { return isUpdatePending(); }

    const Config config;

    // Message thread only: set before a check, cleared when called, so each callback hears at
    // most one result. Replacing it while a check runs hands that check's result to the new one.
    std::function<void (const Result&)> onResult;

private:
    void run() override;
    void handleAsyncUpdate() override;
    Result check();
    Result perform (const juce::URL& url, const juce::String& headers);

    Result pending; // written by the worker before the update is triggered
    juce::CriticalSection requestLock; // only around setting, clearing and cancelling currentRequest
    Request* currentRequest = nullptr;
};

// The maker's site's reply as a Result: readSiteReply, the offered link if it is accepted on
// the site's own host (else releasesPageUrl), the cleaned notes, newer against the running
// version. flag is left to the caller.
UpdateChecker::Result parseSiteLatest (const UpdateChecker& checker, std::string_view body);

// The code host's reply as a Result: one release object, or (listVariant) an array of them of
// which pickReleaseIndex chooses one by the checker's tagPrefix. Text nested deeper than
// maxReleaseListDepth, or with numbers too long for the framework's JSON reader, is refused
// before it is parsed, so no reply can exhaust the stack of that recursive reader or overflow
// its integers. flag is left to the caller.
inline constexpr int maxReleaseListDepth = 64;
UpdateChecker::Result parseReleaseList (const UpdateChecker& checker, const juce::String& text, bool listVariant);

// Trimmed; a leading 'v' or 'V' before three components of 1 to 6 digits is dropped ("v2.0.1"
// gives "2.0.1"), anything else stays as it is.
juce::String normaliseTag (const juce::String& tag);
} // namespace tollvane::appkit
