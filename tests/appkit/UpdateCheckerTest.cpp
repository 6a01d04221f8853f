/*
 * Drives UpdateChecker with scripted requests instead of a network and checks the addresses it
 * asks, the results it reports and what it leaves in the settings file. A test fills a Script,
 * scriptedConfig wires it into a configuration, and the checker then creates and reads a
 * ScriptedRequest that follows it. The Script is shared between the test and the request, so the
 * test can steer a read in progress and inspect the record after the checker has destroyed the
 * request. Its behaviour must be set before a check starts; the flags and records that change
 * during a check are written under its mutex.
 */
#include "appkit/UpdateChecker.h"

#include "tests/appkit/CheckerDriving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using tollvane::appkit::UpdateChecker;
using Result = UpdateChecker::Result;

namespace
{
// What one scripted request does, and what the checker did with it.
struct Script
{
    bool opens = true;
    int status = 200;
    std::string body;
    bool complete = true;
    // read hands the body out in pieces of at most this many bytes.
    int piece = 1 << 30;
    // read blocks before the first byte until the gate opens or the request is cancelled.
    bool gated = false;
    // each read waits this long first (a slow server).
    int readDelayMs = 0;

    std::mutex mutex;
    // One condition variable serves the gate, the cancel and the start of reading, so signals go
    // to all waiters and each waiter tests its own condition again.
    std::condition_variable changed;
    bool gateOpen = false;
    bool cancelled = false;
    // Set by the first read and not cleared again, so a test that starts waiting late still sees
    // it.
    bool reading = false;
    // Counts the requests created, including those that then fail to open.
    int made = 0;
    bool askedComplete = false;
    // The three lists grow together, so the same index in each describes one request.
    std::vector<std::string> urls;
    std::vector<std::string> headers;
    std::vector<int> timeouts;

    void openGate()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        gateOpen = true;
        changed.notify_all();
    }

    // Returns false if no read has begun within the given milliseconds. Once it returns true, the
    // check is known to be past opening and inside the body.
    bool waitUntilReading (int ms)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (ms), [this] { return reading; });
    }
};

class ScriptedRequest : public UpdateChecker::Request
{
public:
    explicit ScriptedRequest (std::shared_ptr<Script> s) : script (std::move (s)) {}

    bool open() override
    {
        const std::lock_guard<std::mutex> lock (script->mutex);
        return ! script->cancelled && script->opens;
    }

    int statusCode() override { return script->status; }

    // Runs on the checker's side while the test holds the same Script. The lock is kept
    // throughout, except while waiting, when the condition variable releases it so that openGate
    // and cancel can get in.
    int read (void* buffer, int bytes) override
    {
        std::unique_lock<std::mutex> lock (script->mutex);
        script->reading = true;
        script->changed.notify_all();

        if (script->gated)
            script->changed.wait (lock, [this] { return script->gateOpen || script->cancelled; });
        // Waiting on the condition instead of sleeping lets a cancel end the delay at once.
        if (script->readDelayMs > 0)
            script->changed.wait_for (lock, std::chrono::milliseconds (script->readDelayMs), [this] { return script->cancelled; });
        // Looks like the end of the body to the caller; isComplete tells the difference, since it
        // answers false after a cancel.
        if (script->cancelled)
            return 0;

        // Takes the smallest of the caller's buffer, the piece size and what is left. A body of 50
        // bytes in pieces of 5 gives ten reads and then 0, which marks the end.
        const auto count = std::min ({ (std::size_t) bytes, (std::size_t) script->piece, script->body.size() - at });
        std::memcpy (buffer, script->body.data() + at, count);
        at += count;
        return (int) count;
    }

    bool isComplete() override
    {
        const std::lock_guard<std::mutex> lock (script->mutex);
        script->askedComplete = true;
        return ! script->cancelled && script->complete;
    }

    // Meant to be called from another thread while read is blocked. The flag changes under the
    // lock, so a reader about to wait cannot miss the signal.
    void cancel() override
    {
        const std::lock_guard<std::mutex> lock (script->mutex);
        script->cancelled = true;
        script->changed.notify_all();
    }

private:
    std::shared_ptr<Script> script;
    // Belongs to the request and not to the Script, so a second request made from the same Script
    // reads the body from the start.
    std::size_t at = 0;
};

// Builds a working site configuration that tests then bend in one or two places. The functions
// hold the Script by shared pointer and keep it alive as long as the checker, but the store is a
// plain pointer that must outlive it and may be null.
UpdateChecker::Config scriptedConfig (const std::shared_ptr<Script>& script, juce::PropertiesFile* store)
{
    UpdateChecker::Config config;
    config.product = "quillmere-bass";
    config.version = "1.0.0";
    config.siteProduct = "brackenfold-quillmere-bass";
    config.pageUrl = "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass";
    config.settingsFile = [store] { return store; };
    config.makeRequest = [script] (const juce::URL& url, const juce::String& headers, int timeoutMs) {
        {
            const std::lock_guard<std::mutex> lock (script->mutex);
            ++script->made;
            script->urls.push_back (url.toString (true).toStdString());
            script->headers.push_back (headers.toStdString());
            script->timeouts.push_back (timeoutMs);
        }
        // The type is spelled out so that the lambda returns a pointer to the base class, which is
        // what the configuration's function hands back.
        return std::unique_ptr<UpdateChecker::Request> (std::make_unique<ScriptedRequest> (script));
    };
    return config;
}

const char* const validBody = R"({"schema": 1, "latest": "1.2.0", "outdated": true})";

class UpdateCheckerTest : public ::testing::Test
{
protected:
    // Must stay above store, which is a reference into it: members are initialised in the order
    // they are declared.
    qdtest::StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

// ---------------------------------------------------------------------------------------------

TEST_F (UpdateCheckerTest, SiteRequestAsksTheLatestReleaseWithTheRunningVersionAndItsHeaders)
{
    auto config = scriptedConfig (script, &store);
    // The leading "v" has to be gone from the address, where the query reads v=1.0.0.
    config.version = "v1.0.0";
    script->body = validBody;

    UpdateChecker checker (std::move (config));
    EXPECT_EQ (checker.getThreadName(), "quillmere-bass UpdateChecker");
    EXPECT_FALSE (checker.isThreadRunning()) << "the constructor starts nothing";

    qdtest::runCheck (checker);
    ASSERT_EQ (script->made, 1);
    EXPECT_EQ (script->urls[0], "https://www.brackenfold.com/api/latest?product=brackenfold-quillmere-bass&v=1.0.0");
    EXPECT_EQ (script->headers[0], "User-Agent: quillmere-bass-UpdateChecker\r\nAccept: application/json");
    EXPECT_EQ (script->timeouts[0], 5000);
}

TEST_F (UpdateCheckerTest, CodeHostRequestsNameTheRepositoryAndTheApiVersion)
{
    for (const char* prefix : { "", "quillmere-" })
    {
        auto config = scriptedConfig (script, &store);
        // Without a site product, and with a repository set, the checker asks the code host
        // instead. An empty tag prefix leads to the single latest release, a non-empty one to a
        // list of 20. The scripted body is empty, so both checks fail, but only the requests
        // matter here.
        config.siteProduct = {};
        config.repository = "brackenfold/amps";
        config.tagPrefix = prefix;
        config.product = "quillmere bass"; // spaces leave the User-Agent
        UpdateChecker checker (std::move (config));
        qdtest::runCheck (checker);
    }

    ASSERT_EQ (script->made, 2);
    EXPECT_EQ (script->urls[0], "https://api.github.com/repos/brackenfold/amps/releases/latest");
    EXPECT_EQ (script->urls[1], "https://api.github.com/repos/brackenfold/amps/releases?per_page=20");
    for (const auto& headers : script->headers)
        EXPECT_EQ (headers, "User-Agent: quillmerebass-UpdateChecker\r\nAccept: application/vnd.github+json\r\n"
                            "X-GitHub-Api-Version: 2022-11-28");
}

TEST_F (UpdateCheckerTest, TheTimeoutIsClampedToOneToThirtySeconds)
{
    for (const auto& [asked, used] : { std::pair { 100, 1000 }, std::pair { 60000, 30000 }, std::pair { 7000, 7000 } })
    {
        auto config = scriptedConfig (script, &store);
        config.timeoutMs = asked;
        UpdateChecker checker (std::move (config));
        // Read before the check runs, which shows that the limit is applied on construction: 100
        // becomes 1000, 60000 becomes 30000, and 7000 stays.
        EXPECT_EQ (checker.config.timeoutMs, used);
        qdtest::runCheck (checker);
        EXPECT_EQ (script->timeouts.back(), used);
    }
}

TEST_F (UpdateCheckerTest, AnInvalidSiteProductOrSiteAddressMakesNoRequest)
{
    struct Case
    {
        const char* siteProduct;
        const char* siteUrl;
    };
    // The first five rows break the product id: a capital, a leading hyphen, characters that would
    // alter the query, a space, and one character too many. The others break the address by a
    // path, a port, a capital in the host name, or a scheme other than https.
    const Case cases[] = {
        { "Brackenfold-quillmere-bass", "https://www.brackenfold.com" },
        { "-brackenfold", "https://www.brackenfold.com" },
        { "a&b=c", "https://www.brackenfold.com" },
        { "quillmere bass", "https://www.brackenfold.com" },
        { "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "https://www.brackenfold.com" }, // 65
        { "brackenfold-quillmere-bass", "https://www.brackenfold.com/api" },
        { "brackenfold-quillmere-bass", "https://www.brackenfold.com:8443" },
        { "brackenfold-quillmere-bass", "https://WWW.brackenfold.com" },
        { "brackenfold-quillmere-bass", "http://www.brackenfold.com" },
    };

    for (const auto& c : cases)
    {
        auto config = scriptedConfig (script, &store);
        config.siteProduct = c.siteProduct;
        config.siteUrl = c.siteUrl;
        UpdateChecker checker (std::move (config));
        const auto result = qdtest::runCheck (checker);
        EXPECT_FALSE (result.ok) << c.siteProduct << " " << c.siteUrl;
        // 0 is the value for a check that got no connection, and here it was refused before a
        // request was even created.
        EXPECT_EQ (result.flag, 0) << c.siteProduct << " " << c.siteUrl;
    }
    EXPECT_EQ (script->made, 0);
    EXPECT_FALSE (store.containsKey ("updateLastCheckEpoch"));

    // 64 characters are still an id.
    auto config = scriptedConfig (script, &store);
    config.siteProduct = std::string (64, 'a');
    UpdateChecker checker (std::move (config));
    qdtest::runCheck (checker);
    EXPECT_EQ (script->made, 1);
}

TEST_F (UpdateCheckerTest, EveryFailureIsAResultAndOnlyAnAnswerFromTheSiteStampsTheCheck)
{
    struct Case
    {
        const char* name;
        bool siteMode;
        bool opens;
        int status;
        std::string body;
        bool complete;
        // 0 when the request could not be opened, 1 as soon as it was, however useless the answer
        // turned out to be.
        int flag;
        // True only for site rows that were opened. A failed check at the code host leaves no time
        // behind, even when the host did answer.
        bool stamped;
    };
    const std::string megabyte (1048576, ' ');
    const Case cases[] = {
        { "not opened", true, false, 200, validBody, true, 0, false },
        { "a 404", true, true, 404, validBody, true, 1, true },
        { "a 500", true, true, 500, validBody, true, 1, true },
        { "a redirect left standing", true, true, 302, validBody, true, 1, true },
        { "an empty body", true, true, 200, "", true, 1, true },
        { "a body shorter than announced", true, true, 200, validBody, false, 1, true },
        { "a reply that does not validate", true, true, 200, R"({"schema": 2, "latest": "1.2.0", "outdated": true})", true, 1, true },
        { "a megabyte of body", true, true, 200, megabyte, true, 1, true },
        { "code host: not opened", false, false, 200, "{}", true, 0, false },
        { "code host: a 404", false, true, 404, "{}", true, 1, false },
        { "code host: ill-formed UTF-8", false, true, 200, "{\"tag_name\": \"1.2.0\xc0\"}", true, 1, false },
        { "code host: unusable JSON", false, true, 200, R"({"tag_name": "latest"})", true, 1, false },
        { "code host: cut-off JSON", false, true, 200, R"({"tag_name": "1.2.0")", true, 1, false },
    };

    for (const auto& c : cases)
    {
        store.clear();
        // Must be newer than the running 1.0.0, or the checker would drop it on construction and
        // the last expectation would fail for the wrong reason.
        store.setValue ("updateLastSeenLatest", "1.1.0"); // survives every failure
        ASSERT_TRUE (store.saveIfNeeded()); // the checker reloads the file when it is made

        auto s = std::make_shared<Script>();
        s->opens = c.opens;
        s->status = c.status;
        s->body = c.body;
        s->complete = c.complete;
        s->piece = 700; // several reads, not a multiple of the checker's pieces

        auto config = scriptedConfig (s, &store);
        if (! c.siteMode)
        {
            config.siteProduct = {};
            config.repository = "brackenfold/amps";
        }
        UpdateChecker checker (std::move (config));
        const auto result = qdtest::runCheck (checker);

        EXPECT_FALSE (result.ok) << c.name;
        EXPECT_FALSE (result.newer) << c.name;
        EXPECT_TRUE (result.latest.isEmpty() && result.url.isEmpty() && result.notes.isEmpty()) << c.name;
        EXPECT_EQ (result.flag, c.flag) << c.name;
        EXPECT_EQ (store.containsKey ("updateLastCheckEpoch"), c.stamped) << c.name;
        EXPECT_EQ (store.getValue ("updateLastSeenLatest"), "1.1.0") << c.name;
    }
}

TEST_F (UpdateCheckerTest, AMegabyteStopsTheReadWithoutAskingWhetherTheBodyIsComplete)
{
    // Valid JSON padded to the limit: only the limit can fail it.
    script->body = validBody;
    // Blanks after the closing brace keep the JSON valid. In pieces of 1024 bytes, the 1024th read
    // brings the total to exactly 1048576, so reaching the limit is already a failure, not only
    // passing it.
    script->body.resize (1048576, ' ');
    script->piece = 1024;
    UpdateChecker checker (scriptedConfig (script, &store));
    const auto result = qdtest::runCheck (checker);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.flag, 1);
    EXPECT_FALSE (script->askedComplete);

    // One byte under the limit the same reply is read and asked about.
    auto under = std::make_shared<Script>();
    under->body = validBody;
    under->body.resize (1048575, ' ');
    under->piece = 1024;
    UpdateChecker second (scriptedConfig (under, &store));
    EXPECT_TRUE (qdtest::runCheck (second).ok);
    EXPECT_TRUE (under->askedComplete);
}

TEST_F (UpdateCheckerTest, AReadPastTwiceTheTimeoutFails)
{
    // The timeout is at least one second, so the deadline is two; ten slow pieces take three.
    script->body = validBody;
    // The body has 50 bytes. After seven reads 2.1 seconds have gone by with 15 bytes still to
    // come, so the deadline passes in the middle of the body, although no single read comes near
    // the timeout.
    script->piece = 5;
    script->readDelayMs = 300;
    auto config = scriptedConfig (script, &store);
    config.timeoutMs = 1000;
    UpdateChecker checker (std::move (config));
    const auto result = qdtest::runCheck (checker, 10000);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.flag, 1);
}

TEST_F (UpdateCheckerTest, ANewerReleaseIsStoredWithTheTimeAndALaterCheckFindingNothingRemovesIt)
{
    // The \t is an escape inside the JSON, so the parsed notes contain a real tab, which the
    // result shows as a blank.
    script->body = R"({"schema": 1, "latest": "1.2.0", "outdated": true, "notes": "Bass\tnotes",
                      "url": "https://www.brackenfold.com/releases/1.2.0"})";
    UpdateChecker checker (scriptedConfig (script, &store));

    // Times on both sides of the check bracket the stamp, so the test needs no tolerance. The
    // comparison also fixes the unit: the stored value counts milliseconds, whatever "Epoch" in
    // its key suggests.
    const auto before = juce::Time::currentTimeMillis();
    const auto found = qdtest::runCheck (checker);
    const auto after = juce::Time::currentTimeMillis();

    ASSERT_TRUE (found.ok);
    EXPECT_TRUE (found.newer);
    EXPECT_EQ (found.latest, "1.2.0");
    EXPECT_EQ (found.url, "https://www.brackenfold.com/releases/1.2.0");
    EXPECT_EQ (found.notes, "Bass notes");
    EXPECT_EQ (found.flag, 1);
    EXPECT_TRUE (checker.hasStoredUpdate());

    // On disk at once, as another process reads it.
    const auto onDisk = storeFile.reread();
    EXPECT_EQ (onDisk->getValue ("updateLastSeenLatest"), "1.2.0");
    const auto stamp = onDisk->getValue ("updateLastCheckEpoch").getLargeIntValue();
    EXPECT_GE (stamp, before);
    EXPECT_LE (stamp, after);
    EXPECT_TRUE (onDisk->getValue ("updateLastCheckEpoch").containsOnly ("0123456789"));

    auto again = std::make_shared<Script>();
    again->body = R"({"schema": 1, "latest": "1.0.0", "outdated": false})";
    // This checker still runs 1.0.0, so constructing it keeps the stored 1.2.0. It is the check's
    // own answer that removes the entry.
    UpdateChecker later (scriptedConfig (again, &store));
    const auto nothing = qdtest::runCheck (later);
    ASSERT_TRUE (nothing.ok);
    EXPECT_FALSE (nothing.newer);
    EXPECT_FALSE (later.hasStoredUpdate());
    EXPECT_FALSE (storeFile.reread()->containsKey ("updateLastSeenLatest"));
    EXPECT_TRUE (storeFile.reread()->containsKey ("updateLastCheckEpoch"));
}

TEST_F (UpdateCheckerTest, ConstructionDropsAStoredReleaseTheRunningVersionHasCaughtUpWith)
{
    struct Case
    {
        const char* stored;
        bool kept;
    };
    // The running version is 1.2.0. An equal or older stored release is dropped, as is a text that
    // is no version, and only 1.3.0 stays.
    for (const auto& c : { Case { "1.2.0", false }, Case { "1.1.0", false }, Case { "not a version", false },
                           Case { "1.3.0", true } })
    {
        // Written by another instance after this one loaded the file.
        const auto other = storeFile.reread();
        other->setValue ("updateLastSeenLatest", c.stored);
        ASSERT_TRUE (other->saveIfNeeded());

        auto config = scriptedConfig (script, &store);
        config.version = "1.2.0"; // updated from 1.0.0
        const UpdateChecker checker (std::move (config));

        // Checked in memory, on disk and through the checker, because dropping the entry only in
        // memory would bring it back at the next start.
        EXPECT_EQ (store.containsKey ("updateLastSeenLatest"), c.kept) << c.stored;
        EXPECT_EQ (storeFile.reread()->containsKey ("updateLastSeenLatest"), c.kept) << c.stored;
        EXPECT_EQ (checker.hasStoredUpdate(), c.kept) << c.stored;
    }
    EXPECT_EQ (script->made, 0);
}

TEST_F (UpdateCheckerTest, WithoutAStoreNothingIsStoredAndNothingFails)
{
    script->body = validBody;
    // Covers both ways of having no store: no function at all, and a function that returns null.
    for (const bool emptyFunction : { true, false })
    {
        auto config = scriptedConfig (script, nullptr);
        if (emptyFunction)
            config.settingsFile = nullptr;
        UpdateChecker checker (std::move (config));
        EXPECT_FALSE (checker.hasStoredUpdate());
        EXPECT_TRUE (qdtest::runCheck (checker).ok);
    }
}

TEST_F (UpdateCheckerTest, NoRequestObjectIsANotOpenedCheck)
{
    auto config = scriptedConfig (script, &store);
    // A factory that returns null must end as a normal failed check with flag 0, not as a crash.
    config.makeRequest = [] (const juce::URL&, const juce::String&, int) { return std::unique_ptr<UpdateChecker::Request>(); };
    UpdateChecker checker (std::move (config));
    const auto result = qdtest::runCheck (checker);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.flag, 0);
}

TEST_F (UpdateCheckerTest, TwoPanelsStartingChecksWhileOneRunsGetOneCallToTheLaterHandler)
{
    script->body = validBody;
    script->gated = true;
    UpdateChecker checker (scriptedConfig (script, &store));

    int firstCalls = 0;
    std::vector<Result> secondResults;
    qdtest::startCheck (checker, [&] (const Result&) { ++firstCalls; });
    // Makes sure the first check is inside its read, so the second start is certain to meet a
    // running one.
    ASSERT_TRUE (script->waitUntilReading (10000));

    // Joins the running check instead of starting another, and its handler replaces the first.
    // That is why one request is made and the first handler stays silent.
    qdtest::startCheck (checker, [&] (const Result& r) { secondResults.push_back (r); });
    script->openGate();

    ASSERT_TRUE (qdtest::pumpUntil ([&] { return ! secondResults.empty(); }, 10000));
    // The condition is never true, so this simply keeps delivering messages for 200 ms and gives a
    // wrong second call the chance to show up.
    qdtest::pumpUntil ([] { return false; }, 200); // nothing more arrives
    EXPECT_EQ (firstCalls, 0);
    ASSERT_EQ (secondResults.size(), 1u);
    EXPECT_TRUE (secondResults[0].ok);
    EXPECT_EQ (script->made, 1);
    EXPECT_FALSE (checker.onResult) << "the callback is consumed";
}

TEST_F (UpdateCheckerTest, DestroyingTheCheckerDuringAStalledReadReturnsInTimeAndCallsNothing)
{
    script->body = validBody;
    script->gated = true; // never opened: only the cancel ends the read
    auto config = scriptedConfig (script, &store);
    config.timeoutMs = 1000;
    auto checker = std::make_unique<UpdateChecker> (std::move (config));

    bool called = false;
    qdtest::startCheck (*checker, [&] (const Result&) { called = true; });
    ASSERT_TRUE (script->waitUntilReading (10000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The destructor has to cancel the request and wait for the thread. Without the cancel the
    // read would stay blocked, since nobody opens the gate.
    checker.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    // The timeout of 1000 ms plus 3000 ms of slack for a busy machine.
    EXPECT_LT (took, 1000 + 3000);
    EXPECT_TRUE (script->cancelled);
    // A result posted before the destruction would be delivered now, while called is still alive
    // to record it.
    qdtest::pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (called);
    // The request had been opened, but a check cut short by its owner must not count as done, or
    // the next one could be put off.
    EXPECT_FALSE (store.containsKey ("updateLastCheckEpoch"));
}
} // namespace
