// The real web request against servers of the test's own on 127.0.0.1. The checker builds its
// address for the maker's site; each test's makeRequest keeps the real request and only points
// it at the loopback server (the site's host rule rightly refuses an address with a port).

#include "appkit/UpdateChecker.h"

#include "tests/appkit/CheckerDriving.h"
#include "tests/appkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

using qdtest::LoopbackServer;
using tollvane::appkit::UpdateChecker;
using Answer = LoopbackServer::Answer;

namespace
{
// 50 bytes long; the tests that cut the body short announce more than they send.
const std::string validBody = R"({"schema": 1, "latest": "1.2.0", "outdated": true})";
// Compared as a whole, line end included, so the order of the query's parts and the protocol
// version count too.
const std::string requestLine = "GET /api/latest?product=brackenfold-quillmere-bass&v=1.0.0 HTTP/1.1\r\n";

// Config for a checker whose requests go to the given origin. The store pointer is kept as it is
// and handed out on demand, so the store must outlive the checker; the fixture's store does.
UpdateChecker::Config loopbackConfig (const std::string& origin, juce::PropertiesFile* store, int timeoutMs = 5000)
{
    UpdateChecker::Config config;
    config.product = "quillmere-bass";
    config.version = "1.0.0";
    config.siteProduct = "brackenfold-quillmere-bass";
    config.timeoutMs = timeoutMs;
    config.settingsFile = [store] { return store; };
    // Origin and site are captured by value because the function object outlives this call and its
    // local config.
    config.makeRequest = [origin, site = config.siteUrl] (const juce::URL& url, const juce::String& headers, int timeout) {
        // The text includes the query. The site prefix is then swapped for the origin, so path and
        // query reach the loopback server just as the checker built them.
        const auto address = url.toString (true);
        EXPECT_TRUE (address.startsWith (site)) << address;
        const auto local = juce::String (origin) + address.fromFirstOccurrenceOf (site, false, false);
        // The address is taken without parsing, so the query is not split into parameters and
        // encoded a second time.
        return std::unique_ptr<UpdateChecker::Request> (
            std::make_unique<UpdateChecker::WebRequest> (juce::URL::createWithoutParsing (local), headers, timeout));
    };
    return config;
}

std::string pathOf (const std::string& head)
{
    // For "GET /hop1 HTTP/1.1" the path starts at 4 and the next space is at 9, which gives the
    // five characters "/hop1".
    const auto start = head.find (' ') + 1;
    return head.substr (start, head.find (' ', start) - start);
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    // Binding a real server first yields a port number that was free a moment ago. The number is
    // read before the probe is destroyed.
    LoopbackServer probe ([] (int, const std::string&) { return Answer {}; }, 0);
    return probe.port(); // closed again when probe goes
}

class WebRequestTest : public ::testing::Test
{
protected:
    qdtest::StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
};

// ---------------------------------------------------------------------------------------------

TEST_F (WebRequestTest, SendsExactlyTheSiteRequestAndReadsAValidReply)
{
    // The handler gets the index of the request and its head, and returns the raw answer to send.
    LoopbackServer server ([] (int, const std::string&) { return Answer { qdtest::httpAnswer (200, validBody) }; }, 1);
    UpdateChecker checker (loopbackConfig (server.origin(), &store));

    const auto result = qdtest::runCheck (checker);
    EXPECT_TRUE (result.ok);
    EXPECT_TRUE (result.newer);
    EXPECT_EQ (result.latest, "1.2.0");
    EXPECT_EQ (result.flag, 1);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& head = requests[0];
    // Only the start of the head is compared here; the order of the header lines after it is left
    // open.
    EXPECT_EQ (head.substr (0, requestLine.size()), requestLine);
    EXPECT_NE (head.find ("\r\nUser-Agent: quillmere-bass-UpdateChecker\r\n"), std::string::npos) << head;
    EXPECT_NE (head.find ("\r\nAccept: application/json\r\n"), std::string::npos) << head;
    // First and last occurrence being the same means there is one. Two misses would also be equal,
    // so this relies on the checks above having found the header.
    EXPECT_EQ (head.find ("User-Agent:"), head.rfind ("User-Agent:")) << "one User-Agent only: " << head;
    EXPECT_EQ (head.find ("Accept:"), head.rfind ("Accept:")) << head;
}

TEST_F (WebRequestTest, AnAnswerOtherThan200IsOpenedAndNoAnswerIsNot)
{
    // The body is a valid reply on purpose: the check must fail because of the status alone.
    LoopbackServer server ([] (int, const std::string&) { return Answer { qdtest::httpAnswer (404, validBody) }; }, 1);
    UpdateChecker missing (loopbackConfig (server.origin(), &store));
    const auto notFound = qdtest::runCheck (missing);
    EXPECT_FALSE (notFound.ok);
    // The flag stays 1 although the check failed, because the server did answer. The refused
    // connection below leaves it at 0.
    EXPECT_EQ (notFound.flag, 1);

    UpdateChecker refused (loopbackConfig ("http://127.0.0.1:" + std::to_string (closedPort()), &store));
    const auto nothing = qdtest::runCheck (refused);
    EXPECT_FALSE (nothing.ok);
    EXPECT_EQ (nothing.flag, 0);
}

TEST_F (WebRequestTest, ABodyShorterThanItsLengthFailsAndAnEncodedBodyIsTakenAsItCame)
{
    // Announces 90 bytes for a body of 50. What arrives is complete JSON, so the failure can come
    // only from comparing the lengths.
    LoopbackServer shortServer (
        [] (int, const std::string&) { return Answer { qdtest::httpAnswer (200, validBody, "Content-Length: 90\r\n") }; }, 1);
    UpdateChecker checker (loopbackConfig (shortServer.origin(), &store));
    const auto cut = qdtest::runCheck (checker);
    EXPECT_FALSE (cut.ok);
    EXPECT_EQ (cut.flag, 1);

    // A compressed body: the stream hands over the bytes as they came, and once it has ended
    // the body counts as complete whatever the count says.
    juce::MemoryOutputStream compressed;
    {
        // The inner scope matters: the compressor writes its last bytes when it is destroyed, and
        // the buffer must not be read before that.
        juce::GZIPCompressorOutputStream gzip (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip.write (validBody.data(), validBody.size());
    }
    // Built from pointer and size, since compressed data can hold zero bytes that would end a
    // plain C string.
    const std::string gzipped (static_cast<const char*> (compressed.getData()), compressed.getDataSize());
    LoopbackServer gzipServer (
        [&] (int, const std::string&) { return Answer { qdtest::httpAnswer (200, gzipped, "Content-Encoding: gzip\r\n") }; }, 1);

    // The request is used directly, without a checker, because the raw bytes and the completeness
    // are of interest and not a parsed reply.
    UpdateChecker::WebRequest request (juce::URL::createWithoutParsing (gzipServer.origin() + "/notes"), {}, 5000);
    ASSERT_TRUE (request.open());
    EXPECT_EQ (request.statusCode(), 200);
    std::string body;
    char buffer[1024];
    // A positive count is data and may be less than the buffer holds; zero or less ends the loop.
    for (int n; (n = request.read (buffer, sizeof (buffer))) > 0;)
        body.append (buffer, (std::size_t) n);
    EXPECT_EQ (body, gzipped);
    EXPECT_TRUE (request.isComplete());
}

TEST_F (WebRequestTest, CompletenessFollowsTheAnnouncedLengthUnlessTheBodyCameEncoded)
{
    using W = UpdateChecker::WebRequest;
    struct Case
    {
        bool exhausted, failed;
        juce::int64 announced, received;
        const char* encoding;
        bool complete;
    };
    // An announced length of -1 stands for none given, and then the end of the stream is enough.
    // With an encoding the two counts need not agree, so 30 or 300 of 51 pass. "identity" in
    // either letter case and a blank value count as no encoding, so 30 of 51 fails. A stream that
    // has not ended, or has failed, is never complete, even when the counts match.
    const Case cases[] = {
        { true, false, 51, 51, "", true },
        { true, false, 51, 50, "", false },
        { true, false, -1, 7, "", true },
        { true, false, 51, 30, "gzip", true },
        { true, false, 51, 300, " br ", true },
        { true, false, 51, 30, "identity", false },
        { true, false, 51, 30, "IDENTITY", false },
        { true, false, 51, 30, "  ", false },
        { false, false, 51, 51, "", false },
        { true, true, 51, 51, "", false },
        { true, true, -1, 0, "gzip", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (W::bodyIsComplete (c.exhausted, c.failed, c.announced, c.received, c.encoding), c.complete)
            << c.announced << " " << c.received << " '" << c.encoding << "'";
}

TEST_F (WebRequestTest, FollowsUpToThreeRedirectsOnTheSameSchemeAndHost)
{
    // The port is known only once the server exists, so the handler holds a reference to this
    // string. It has to be filled before the first check starts.
    std::string origin;
    LoopbackServer server (
        [&origin] (int index, const std::string&) {
            switch (index)
            {
                case 0: return Answer { qdtest::httpAnswer (301, {}, "Location: /hop1\r\n") };
                case 1: return Answer { qdtest::httpAnswer (302, {}, "Location: " + origin + "/hop2?x=1\r\n") };
                case 2: return Answer { qdtest::httpAnswer (308, {}, "Location: //" + origin.substr (7) + "/hop3\r\n") };
                default: return Answer { qdtest::httpAnswer (200, validBody) };
            }
        },
        4);
    origin = server.origin();

    UpdateChecker checker (loopbackConfig (origin, &store));
    const auto result = qdtest::runCheck (checker);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.flag, 1);

    const auto requests = server.requests();
    // The first request and three followed redirects.
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_EQ (pathOf (requests[1]), "/hop1");
    EXPECT_EQ (pathOf (requests[2]), "/hop2?x=1");
    EXPECT_EQ (pathOf (requests[3]), "/hop3");
    // The headers have to go out again on every hop, not just on the first request.
    for (const auto& head : requests)
        EXPECT_NE (head.find ("\r\nUser-Agent: quillmere-bass-UpdateChecker\r\n"), std::string::npos) << head;
}

TEST_F (WebRequestTest, AFourthRedirectOrOneToAnotherSchemeHostOrPortEndsTheCheck)
{
    // Nothing listens there, so the "another port" row relies on the request count and the flag:
    // the first answer is the redirect itself, and the flag stays 1.
    const int otherPort = closedPort();
    struct Case
    {
        const char* name;
        std::function<std::string (const std::string& origin)> location;
        // With 3, answers 0 to 2 redirect and are followed, and answer 3 is the one that must end
        // the check, after four requests. With 0 the very first answer is under test.
        int redirects; // how many answers redirect before the one under test
    };
    // "another host" keeps the port and names the same machine differently, so the refusal has to
    // come from comparing names. In "another scheme", substr (4) drops "http" and "https" takes
    // its place.
    const Case cases[] = {
        { "a fourth redirect", [] (const std::string&) { return std::string ("/next"); }, 3 },
        { "another scheme", [] (const std::string& o) { return "https" + o.substr (4) + "/x"; }, 0 },
        { "another host", [] (const std::string& o) { return "http://localhost:" + o.substr (o.rfind (':') + 1) + "/x"; }, 0 },
        { "another port", [otherPort] (const std::string&) { return "http://127.0.0.1:" + std::to_string (otherPort) + "/x"; }, 0 },
        { "a user part", [] (const std::string& o) { return "http://someone@" + o.substr (7) + "/x"; }, 0 },
        { "a relative path", [] (const std::string&) { return std::string ("next"); }, 0 },
        { "no location at all", [] (const std::string&) { return std::string(); }, 0 },
    };

    for (const auto& c : cases)
    {
        std::string origin;
        LoopbackServer server (
            [&] (int index, const std::string&) {
                if (index < c.redirects)
                    return Answer { qdtest::httpAnswer (302, {}, "Location: /hop" + std::to_string (index + 1) + "\r\n") };
                if (index == c.redirects)
                {
                    const auto location = c.location (origin);
                    return Answer { qdtest::httpAnswer (302, {}, location.empty() ? "" : "Location: " + location + "\r\n") };
                }
                // A redirect that was followed back to this server by mistake would get a valid
                // reply here, and the check would wrongly succeed and be noticed.
                return Answer { qdtest::httpAnswer (200, validBody) };
            },
            8);
        origin = server.origin();

        UpdateChecker checker (loopbackConfig (origin, &store));
        const auto result = qdtest::runCheck (checker);
        EXPECT_FALSE (result.ok) << c.name;
        EXPECT_EQ (result.flag, 1) << c.name;
        // The request count shows where the chain stopped, which the failed result alone would
        // not.
        EXPECT_EQ (server.requests().size(), (std::size_t) c.redirects + 1) << c.name;
    }
}

TEST_F (WebRequestTest, RedirectTargetsKeepTheOriginsSchemeHostAndPort)
{
    using W = UpdateChecker::WebRequest;
    // The origin is what a target must match; the second address is the one the redirect came
    // from. No server is needed, since the function works on text alone.
    const juce::String origin = "https://www.brackenfold.com";
    const juce::String from = "https://www.brackenfold.com/api/latest?product=x";
    struct Case
    {
        const char* location;
        const char* target;
    };
    // An empty target means refused. Host letter case does not matter, and the spelling is kept as
    // it came; outer blanks are trimmed, but one inside the path is refused. Several refused rows
    // begin with the very text of the origin and go on with more host name, a port or an @, so
    // comparing prefixes would not be enough. The backslash row is refused because some URL
    // readers treat a backslash as a slash, which would turn the path into another host.
    const Case cases[] = {
        { "/api/v2/latest", "https://www.brackenfold.com/api/v2/latest" },
        { " /padded ", "https://www.brackenfold.com/padded" },
        { "https://WWW.Brackenfold.com/x", "https://WWW.Brackenfold.com/x" },
        { "//www.brackenfold.com/y", "https://www.brackenfold.com/y" },
        { "https://www.brackenfold.com?q", "https://www.brackenfold.com?q" },
        { "http://www.brackenfold.com/x", "" },
        { "//example.net/x", "" },
        { "https://www.brackenfold.com.example.net/x", "" },
        { "https://www.brackenfold.com:8443/x", "" },
        { "https://www.brackenfold.com@example.net/x", "" },
        { "https://user@www.brackenfold.com/x", "" },
        { "/\\example.net/x", "" },
        { "/a b", "" },
        { "relative/path", "" },
        { "javascript:alert(1)", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (W::redirectTarget (origin, from, c.location), juce::String (c.target)) << c.location;
}

TEST_F (WebRequestTest, AServerThatNeverAnswersEndsTheCheckWithinTheTimeout)
{
    // The empty answer with true keeps the connection open without sending anything.
    LoopbackServer server ([] (int, const std::string&) { return Answer { {}, true }; }, 1);
    UpdateChecker checker (loopbackConfig (server.origin(), &store, 1000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = qdtest::runCheck (checker);
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (result.ok);
    // The connection was made, but no status ever came, so this counts as no answer.
    EXPECT_EQ (result.flag, 0);
    // One second of timeout plus three of slack for a slow machine.
    EXPECT_LT (took, 1000 + 3000);
    // A single connection also shows that the timeout did not lead to a second try.
    EXPECT_EQ (server.connections(), 1);
}

TEST_F (WebRequestTest, CancelDuringAStalledReadReturnsAtOnce)
{
    // Headers and the first bytes of a body announced longer, then silence; the request's own
    // timeout is far away.
    LoopbackServer server (
        [] (int, const std::string&) {
            return Answer { qdtest::httpAnswer (200, validBody.substr (0, 10), "Content-Length: 51\r\n"), true };
        },
        1);
    // 30 s is ten times the limit checked below, so a return within that limit cannot be the
    // timeout.
    UpdateChecker::WebRequest request (juce::URL::createWithoutParsing (server.origin() + "/api"), {}, 30000);
    ASSERT_TRUE (request.open());

    std::atomic<double> cancelledAt { 0.0 };
    std::thread canceller ([&] {
        // Gives the reading loop time to take the first bytes and block on the rest.
        juce::Thread::sleep (300);
        // Taken just before the cancel, so the measured span includes the cancel itself.
        cancelledAt = juce::Time::getMillisecondCounterHiRes();
        request.cancel();
    });

    char buffer[1024];
    int total = 0;
    for (int n; (n = request.read (buffer, sizeof (buffer))) > 0;)
        total += n;
    // Taken before the join, so that waiting for the thread is not counted. The join then makes
    // sure cancelledAt has been set before it is used.
    const auto returnedAt = juce::Time::getMillisecondCounterHiRes();
    canceller.join();

    // At most the ten bytes sent; fewer is allowed, since the cancel may drop data that was not
    // yet handed over.
    EXPECT_LE (total, 10);
    EXPECT_LT (returnedAt - cancelledAt, 3000.0);
    EXPECT_FALSE (request.isComplete());
    // A read after the cancel must report the end at once and not wait for the server again.
    EXPECT_EQ (request.read (buffer, sizeof (buffer)), 0);
}

TEST_F (WebRequestTest, DestroyingTheCheckerDuringAStalledReadReturnsInTimeAndCallsNothing)
{
    // Atomic because the handler sets it while the test's own thread polls it.
    std::atomic<bool> answered { false };
    LoopbackServer server (
        [&] (int, const std::string&) {
            answered = true;
            return Answer { qdtest::httpAnswer (200, validBody.substr (0, 10), "Content-Length: 51\r\n"), true };
        },
        1);
    auto checker = std::make_unique<UpdateChecker> (loopbackConfig (server.origin(), &store, 30000));

    bool called = false;
    qdtest::startCheck (*checker, [&] (const UpdateChecker::Result&) { called = true; });
    // Waits until the request has reached the server, so that the checker is destroyed during the
    // reply and not before the connection.
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return answered.load(); }, 10000));
    juce::Thread::sleep (300); // into the read

    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    // Far below the request's own 30 s: the cancel, not a timeout, ended the read.
    EXPECT_LT (took, 5000.0);
    // The condition never holds, so this runs the full 200 ms and gives a callback that was
    // already queued the chance to arrive. Without it the next line could pass too early.
    qdtest::pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (called);
}

// ---------------------------------------------------------------------------------------------

TEST_F (WebRequestTest, HttpsToAServerNobodyTrustsIsNotOpened)
{
    LoopbackServer server ([] (int, const std::string&) { return Answer { qdtest::httpAnswer (200, validBody) }; }, 1,
                           qdtest::makeLoopbackCertificate());
    UpdateChecker checker (loopbackConfig (server.origin(), &store));

    const auto result = qdtest::runCheck (checker);
    EXPECT_FALSE (result.ok);
    // A refused certificate counts as no answer, like a closed port.
    EXPECT_EQ (result.flag, 0) << "verification is on";
    // Together with the empty request list this places the failure in the handshake: the client
    // connected, yet sent no HTTP request.
    EXPECT_EQ (server.connections(), 1) << "the server was reached";
    EXPECT_TRUE (server.requests().empty()) << "no request went through an untrusted connection";
    // With no answer, no time of a last check is stored.
    EXPECT_FALSE (store.containsKey ("updateLastCheckEpoch"));
}

// The success path needs a certificate the stream trusts. The test runs itself once more in a
// private mount namespace where its certificate lies over the system's CA bundle; there the
// same check succeeds. Where namespaces are refused, it skips.
TEST_F (WebRequestTest, HttpsToATrustedServerSucceeds)
{
    // The variable is set only by the command built further down, which sets the key's variable
    // along with it. Finding it means this is the inner run, which does the check and returns
    // before it could start another process.
    if (const char* certFile = std::getenv ("QD_UPDATE_TLS_CERT"))
    {
        // Inside the namespace.
        const qdtest::Certificate certificate { juce::File (certFile).loadFileAsString().toStdString(),
                                                juce::File (std::getenv ("QD_UPDATE_TLS_KEY")).loadFileAsString().toStdString() };
        LoopbackServer server ([] (int, const std::string&) { return Answer { qdtest::httpAnswer (200, validBody) }; }, 1,
                               certificate);
        UpdateChecker checker (loopbackConfig (server.origin(), &store));
        const auto result = qdtest::runCheck (checker);
        EXPECT_TRUE (result.ok);
        EXPECT_EQ (result.flag, 1);
        EXPECT_EQ (server.requests().size(), 1u);
        return;
    }

    const juce::String bundle = QD_CURL_CA_BUNDLE;
    // A bind mount needs an existing file to lie over, so without a bundle there is nothing to
    // try.
    if (bundle.isEmpty() || ! juce::File (bundle).existsAsFile())
        GTEST_SKIP() << "curl-config names no CA bundle file";

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tls");
    ASSERT_TRUE (folder.createDirectory());
    const auto certificate = qdtest::makeLoopbackCertificate();
    const auto certFile = folder.getChildFile ("loopback.pem");
    const auto keyFile = folder.getChildFile ("loopback.key");
    // Certificate and key go to files because the inner run must serve the same pair that is
    // mounted as trusted.
    ASSERT_TRUE (certFile.replaceWithText (certificate.certificatePem));
    ASSERT_TRUE (keyFile.replaceWithText (certificate.keyPem));

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    juce::StringArray command { "unshare" };
    // Mounting needs root rights; a user who is not root gets them inside a new user namespace,
    // where the user is mapped to root.
    if (::geteuid() != 0)
        command.addArray ({ "--user", "--map-root-user" });
    // The texts after the script are its arguments: "sh" fills $0, then come certificate, bundle,
    // key, this executable and the test's full name as $1 to $5. Passed this way, paths with
    // spaces need no quoting of their own. The marker is printed only after the mount worked, and
    // exec then replaces the shell, so the exit code is that of the test run.
    command.addArray ({ "--mount", "--", "/bin/sh", "-c",
                        "mount --bind \"$1\" \"$2\" || exit 97; echo namespace-ready; "
                        "exec env QD_UPDATE_TLS_CERT=\"$1\" QD_UPDATE_TLS_KEY=\"$3\" \"$4\" --gtest_filter=\"$5\"",
                        "sh", certFile.getFullPathName(), bundle, keyFile.getFullPathName(),
                        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                        juce::String (info->test_suite_name()) + "." + info->name() });

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Reads until the output ends before asking for the exit code, so the child cannot get stuck
    // on a full pipe.
    const auto output = child.readAllProcessOutput();
    const auto exitCode = child.getExitCode();

    // Error output is captured as well, so a refusal by unshare or mount lands in the skip
    // message. Once the marker is there, whatever goes wrong is a failure and no longer a skip.
    if (! output.startsWith ("namespace-ready"))
        GTEST_SKIP() << "no private mount namespace here (" << output.trim() << ")";

    EXPECT_EQ (exitCode, 0u) << output;
    // An exit code of 0 would also come from a filter that matched nothing or from a skipped inner
    // test, so the summary must name one passed test.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
} // namespace
