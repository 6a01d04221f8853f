/*
 * Fetches a URL over a cancellable stream and follows redirects by hand, within the scheme and
 * authority of the first address. open() makes one stream per hop and leaves the last in place for
 * statusCode(), read() and isComplete(). read() counts the bytes that isComplete() later holds
 * against the announced length. cancel() may come from another thread: an atomic flag and a lock
 * around the stream pointer tie it to open().
 */
#include "appkit/UpdateChecker.h"

namespace tollvane::appkit
{
namespace
{
constexpr int maxLocationLength = 2048;

bool isRedirectStatus (int status) noexcept
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

juce::String schemeOf (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("://", false, false);
}

juce::String authorityOf (const juce::String& address)
{
    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    // The authority keeps any port and user name, so the same host written with and without a port
    // does not match.
    const int end = rest.indexOfAnyOf ("/?#");
    return end < 0 ? rest : rest.substring (0, end);
}

// A scheme of letters, digits, '+', '-' and '.', starting with a letter, before "://".
bool hasScheme (const juce::String& address)
{
    const int end = address.indexOf ("://");
    if (end <= 0 || ! juce::CharacterFunctions::isLetter (address[0]))
        return false;

    return address.substring (0, end).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}
} // namespace

UpdateChecker::WebRequest::WebRequest (const juce::URL& urlToOpen, const juce::String& extraHeaders, int timeout)
    : url (urlToOpen), headers (extraHeaders), timeoutMs (timeout)
{
}

UpdateChecker::WebRequest::~WebRequest() = default;

// True means that a server answered, whatever the status: a 404 or a redirect not followed also
// gives true, so the caller has to look at statusCode().
bool UpdateChecker::WebRequest::open()
{
    // Stays the same over all hops, so each target is held against the first address and not just
    // the previous one.
    const auto origin = url.toString (true);
    auto address = origin;

    for (int hop = 0;; ++hop)
    {
        if (cancelled.load())
            return false;

        // The framework's own redirect following would go anywhere, plain http included.
        auto next = std::make_unique<juce::WebInputStream> (juce::URL::createWithoutParsing (address), false);
        next->withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        {
            // The flag is checked again under the lock that cancel() takes after setting it:
            // either this sees the flag, or cancel() finds the new stream. The lock is released
            // before connect(), so cancel() can get in while that blocks.
            const juce::ScopedLock lock (streamLock);
            if (cancelled.load())
                return false;
            stream.swap (next);
        }
        next.reset(); // the previous hop's stream, no longer reachable by cancel
        total = 0;

        // Some streams report a connection that got no answer at all (refused, timed out, a
        // certificate that is not trusted) as connected with no status.
        if (! stream->connect (nullptr) || stream->getStatusCode() <= 0)
            return false;

        const int status = stream->getStatusCode();
        // The first request is hop 0, so at most maxRedirects + 1 requests go out.
        if (! isRedirectStatus (status) || hop >= maxRedirects)
            return true;

        const auto target = redirectTarget (origin, address, stream->getResponseHeaders()["Location"]);
        if (target.isEmpty())
            return true; // answered with a redirect that is not followed
        address = target;
    }
}

int UpdateChecker::WebRequest::statusCode()
{
    return stream != nullptr ? stream->getStatusCode() : 0;
}

int UpdateChecker::WebRequest::read (void* buffer, int bytes)
{
    // After a cancel this looks like the end of the body; isComplete() is what tells the two
    // apart.
    if (cancelled.load() || stream == nullptr)
        return 0;

    const int got = stream->read (buffer, bytes);
    if (got > 0)
        total += got;
    return got;
}

bool UpdateChecker::WebRequest::isComplete()
{
    if (cancelled.load() || stream == nullptr)
        return false;

    return bodyIsComplete (stream->isExhausted(), stream->isError(), stream->getTotalLength(), total,
                           stream->getResponseHeaders()["Content-Encoding"]);
}

void UpdateChecker::WebRequest::cancel()
{
    // Set before the lock is taken, or open() could swap in a new stream that nobody cancels.
    cancelled.store (true);

    const juce::ScopedLock lock (streamLock);
    if (stream != nullptr)
        stream->cancel();
}

bool UpdateChecker::WebRequest::bodyIsComplete (bool exhausted, bool failed, juce::int64 announced,
                                                juce::int64 received, const juce::String& contentEncoding)
{
    if (failed || ! exhausted)
        return false;

    // With no announced length, a clean end of the stream is all there is to go by.
    if (announced < 0)
        return true;

    // The announced length counts encoded bytes, while the stream may hand out decoded ones: 500
    // announced and 2000 received can be a whole body.
    const auto encoding = contentEncoding.trim();
    if (encoding.isNotEmpty() && ! encoding.equalsIgnoreCase ("identity"))
        return true;

    // 600 bytes of an announced 1000 is a body cut short.
    return received >= announced;
}

juce::String UpdateChecker::WebRequest::redirectTarget (const juce::String& origin, const juce::String& from,
                                                        const juce::String& location)
{
    const auto trimmed = location.trim();
    if (trimmed.isEmpty() || trimmed.length() > maxLocationLength)
        return {};

    // Printable ASCII alone, and no backslash, which some readers take for a slash.
    for (const auto c : trimmed)
        if (c < 0x21 || c > 0x7e || c == '\\')
            return {};

    juce::String target;
    // Tested before the single slash, which would match as well and put the new host into the
    // path.
    if (trimmed.startsWith ("//"))
        target = schemeOf (from) + ":" + trimmed;
    else if (trimmed.startsWithChar ('/'))
        target = schemeOf (from) + "://" + authorityOf (from) + trimmed;
    else if (hasScheme (trimmed))
        target = trimmed;
    else
        return {};

    const auto authority = authorityOf (target);
    if (! schemeOf (target).equalsIgnoreCase (schemeOf (origin)) || ! authority.equalsIgnoreCase (authorityOf (origin))
        || authority.containsChar ('@'))
        return {};

    return target;
}
} // namespace tollvane::appkit
