/*
 * Follows an update check through the panel, from the button to the status line, along with the
 * privacy text, the daily switch and the paw. Checks run on the checker's own thread, but their
 * requests are replaced by HeldRequest, which answers from a HeldReply shared with the test. A
 * test can thus hold a reply back to look at the panel in the middle of a check, then release it
 * and pump messages until the result arrives. Where just the handling of a result matters, deliver
 * skips the thread and calls the panel's handler directly.
 */
#include "appkit/AboutPanelLook.h"
#include "appkit/KitTexts.h"
#include "appkit/Translations.h"

#include "tests/appkit/PanelRig.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace tollvane::appkit;
using namespace qdtest;
using Panel = VersionBadge::Panel;
using Result = UpdateChecker::Result;

namespace
{
// One site reply, held back until the test lets it go (or the checker cancels it).
struct HeldReply
{
    // The default running version is 1.0.0, so this answer announces a newer release.
    std::string body = R"({"schema": 1, "latest": "1.2.0", "outdated": true, "url": "https://www.brackenfold.com/get/1.2.0"})";
    // Neither status nor body is guarded by the mutex, so change them only between checks.
    int status = 200;
    std::mutex mutex;
    std::condition_variable changed;
    // Replies flow freely unless a test calls hold, so tests that do not care about timing need no
    // release.
    bool released = true;
    // Nothing sets this back, so once a request is cancelled, later ones on the same reply read as
    // empty too.
    bool cancelled = false;
    // Counts the requests the checker asked for, which shows whether a check really started.
    int made = 0;

    // Has to come before the check starts, or the body may already have been read. No wake-up is
    // needed, since it only makes later reads wait.
    void hold()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = false;
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = true;
        changed.notify_all();
    }
};

// Each check gets a request of its own with its own reading position. The reply is shared, so it
// stays alive for as long as a request still uses it.
class HeldRequest : public UpdateChecker::Request
{
public:
    explicit HeldRequest (std::shared_ptr<HeldReply> r) : reply (std::move (r)) {}

    bool open() override { return true; }
    int statusCode() override { return reply->status; }

    // Blocks the checker's thread until the reply is released or cancelled. It then hands out the
    // body in pieces: with 100 bytes left and room for 64 it returns 64, then 36, then 0 for the
    // end. A cancelled reply looks like an end straight away.
    int read (void* buffer, int bytes) override
    {
        std::unique_lock<std::mutex> lock (reply->mutex);
        reply->changed.wait (lock, [this] { return reply->released || reply->cancelled; });
        if (reply->cancelled)
            return 0;

        const auto count = std::min ((std::size_t) bytes, reply->body.size() - at);
        std::memcpy (buffer, reply->body.data() + at, count);
        at += count;
        return (int) count;
    }

    bool isComplete() override { return true; }

    // Comes from another thread while read is waiting, so it must wake that wait; otherwise
    // stopping the checker would hang on a held reply.
    void cancel() override
    {
        const std::lock_guard<std::mutex> lock (reply->mutex);
        reply->cancelled = true;
        reply->changed.notify_all();
    }

private:
    std::shared_ptr<HeldReply> reply;
    std::size_t at = 0;
};

class UpdateRowTest : public ::testing::Test
{
protected:
    StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
    std::shared_ptr<HeldReply> reply = std::make_shared<HeldReply>();

    void SetUp() override { setLanguageOverride ("en"); }
    void TearDown() override { setLanguageOverride ({}); }

    // A site-mode config whose requests never reach the network. The lambda keeps its own share of
    // the reply and not a pointer to the fixture.
    UpdateChecker::Config heldChecker (const juce::String& version = "1.0.0")
    {
        auto config = siteChecker (&store, version);
        config.makeRequest = [reply = reply] (const juce::URL&, const juce::String&, int) {
            {
                const std::lock_guard<std::mutex> lock (reply->mutex);
                ++reply->made;
            }
            return std::unique_ptr<UpdateChecker::Request> (std::make_unique<HeldRequest> (reply));
        };
        return config;
    }

    static std::unique_ptr<Panel> panelOf (VersionBadge& badge)
    {
        auto panel = std::make_unique<Panel> (badge, badge.config, badge.format, badge.typeface);
        panel->openUrl = [] (const juce::URL& url) {
            ADD_FAILURE() << "a test opened " << url.toString (true);
            return false;
        };
        return panel;
    }

    // What the status line shows: the update link's text when it is up, else the status text.
    static juce::String statusLine (Panel& panel)
    {
        // The link and the label occupy the same place, so exactly one of them may be visible
        // whenever a test looks.
        auto& link = PanelProbe::updateLink (panel);
        auto& label = PanelProbe::statusLabel (panel);
        EXPECT_NE (link.isVisible(), label.isVisible());
        return link.isVisible() ? link.getButtonText() : label.getText();
    }

    // Runs the check the button starts, with the thread start replaced by nothing, and hands
    // the result the test gives to the handler the panel installed.
    static void deliver (Panel& panel, UpdateChecker& checker, const Result& result)
    {
        // Returning true tells the panel that a check is running, so it leaves its handler
        // installed and waits for a result.
        panel.startCheckThread = [] (UpdateChecker&) { return true; };
        panel.runCheck();
        ASSERT_TRUE (checker.onResult);
        // The handler is taken out and the slot emptied before the call. The assertion above
        // therefore proves, at the next delivery, that runCheck installed a new one.
        auto handler = std::move (checker.onResult);
        checker.onResult = nullptr;
        handler (result);
    }
};

TEST_F (UpdateRowTest, TheButtonStaysDisabledWhileACheckRunsAndAnyResultEnablesItAgain)
{
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto panel = panelOf (badge);
    auto& button = PanelProbe::checkButton (*panel);
    auto& status = PanelProbe::statusLabel (*panel);

    EXPECT_TRUE (button.isEnabled());
    // The reply is held before the click, or the check might finish before the disabled button
    // could be seen.
    reply->hold();
    button.triggerClick();
    // triggerClick only posts a message, so the click has no effect until messages are pumped.
    ASSERT_TRUE (pumpUntil ([&button] { return ! button.isEnabled(); }, 5000));

    EXPECT_EQ (statusLine (*panel), "Checking for updates");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), panelLook::labelGrey);
    // The extra time shows that the button waits for the result and does not come back by itself.
    pumpFor (100);
    EXPECT_FALSE (button.isEnabled());
    EXPECT_TRUE (checker.isThreadRunning());

    reply->release();
    ASSERT_TRUE (pumpUntil ([&button] { return button.isEnabled(); }, 10000));
    EXPECT_EQ (statusLine (*panel), "Update available: v1.2.0, download");
    EXPECT_EQ (PanelProbe::updateLink (*panel).getURL().toString (true), "https://www.brackenfold.com/get/1.2.0");
    EXPECT_EQ (reply->made, 1);

    // A failing reply enables it again too.
    reply->status = 404;
    button.triggerClick();
    // Waiting for the disabled state first matters: the button is still enabled just after the
    // click, and the next wait would succeed at once without a check.
    ASSERT_TRUE (pumpUntil ([&button] { return ! button.isEnabled(); }, 5000));
    ASSERT_TRUE (pumpUntil ([&button] { return button.isEnabled(); }, 10000));
    EXPECT_EQ (reply->made, 2);
}

// The order of the deliveries is part of the test, because the panel remembers a release it was
// told about and later failures are answered from that memory.
TEST_F (UpdateRowTest, EachResultHasItsLineAndAFailureKeepsTheReleaseFoundBefore)
{
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto panel = panelOf (badge);
    auto& status = PanelProbe::statusLabel (*panel);
    auto& link = PanelProbe::updateLink (*panel);
    const auto releasesPage = checker.releasesPageUrl();

    // A Result left at its defaults stands for a check that did not succeed.
    Result failed;
    deliver (*panel, checker, failed);
    EXPECT_EQ (statusLine (*panel), "Could not check (offline?)");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (0xffb0b0b8));
    EXPECT_TRUE (PanelProbe::checkButton (*panel).isEnabled());

    Result newer { true, true, "1.2.0", "https://www.brackenfold.com/get/1.2.0", {}, 1 };
    deliver (*panel, checker, newer);
    EXPECT_EQ (statusLine (*panel), "Update available: v1.2.0, download");
    EXPECT_EQ (link.getURL().toString (true), "https://www.brackenfold.com/get/1.2.0");
    EXPECT_EQ (link.getTooltip(), juce::String());
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), badge.config.action);
    EXPECT_EQ (link.getBounds(), status.getBounds());

    // Offline now: the release found before shows again, with its target.
    deliver (*panel, checker, failed);
    EXPECT_EQ (statusLine (*panel), "Update available: v1.2.0, download");
    EXPECT_EQ (link.getURL().toString (true), "https://www.brackenfold.com/get/1.2.0");

    // An answer may name a release without an address. The link then leads to the releases page,
    // not to the address remembered from 1.2.0.
    Result withoutLink { true, true, "1.3.0", {}, {}, 1 };
    deliver (*panel, checker, withoutLink);
    EXPECT_EQ (statusLine (*panel), "Update available: v1.3.0, download");
    EXPECT_EQ (link.getURL().toString (true), releasesPage);

    Result upToDate { true, false, "1.0.0", {}, {}, 1 };
    deliver (*panel, checker, upToDate);
    EXPECT_EQ (statusLine (*panel), "Up to date");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (0xff7be29a));
    // A successful answer without a newer release also wipes the remembered one, so the next
    // failure cannot bring 1.3.0 back.
    EXPECT_EQ (PanelProbe::latestSeen (*panel), juce::String());

    // With nothing remembered, a failure is worded as one.
    deliver (*panel, checker, failed);
    EXPECT_EQ (statusLine (*panel), "Could not check (offline?)");
}

TEST_F (UpdateRowTest, TheWordingFollowsWhetherTheRunningVersionIsAReleaseAndTheLanguage)
{
    struct Case
    {
        const char* running;
        const char* language;
        const char* line;
    };

    // A running beta is not a release, so the line names the latest release and does not call it
    // an update. The French text is split before "charger" because the compiler would otherwise
    // read the "c" as part of the hex escape.
    const Case cases[] = {
        { "1.0.0", "en", "Update available: v1.2.0, download" },
        { "1.0.0-beta+3", "en", "Latest release: v1.2.0, download" },
        { "1.0.0", "fr", "Mise \xc3\xa0 jour disponible : v1.2.0, t\xc3\xa9l\xc3\xa9" "charger" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.running);
        // The language is set before the panel is built, so that its texts are made in it.
        setLanguageOverride (c.language);
        UpdateChecker checker (heldChecker (c.running));
        VersionBadge badge (checker, productConfig(), "VST3");
        auto panel = panelOf (badge);

        deliver (*panel, checker, { true, true, "1.2.0", "https://www.brackenfold.com/get/1.2.0", {}, 1 });
        EXPECT_EQ (statusLine (*panel), juce::String::fromUTF8 (c.line));
    }
}

TEST_F (UpdateRowTest, APanelBuiltWhileTheStoreHoldsANewerReleaseShowsItAndKeepsItThroughAFailedCheck)
{
    store.setValue ("updateLastSeenLatest", "1.2.0");
    // The value has to be in the file before the checker is made, because the checker reloads the
    // file then.
    store.saveIfNeeded();
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto panel = panelOf (badge);
    auto& link = PanelProbe::updateLink (*panel);

    EXPECT_EQ (statusLine (*panel), "Update available: v1.2.0, download");
    // The store keeps the version alone, with no address, so the target falls back to the releases
    // page.
    EXPECT_EQ (link.getURL().toString (true), checker.releasesPageUrl());

    // A real check whose answer is not 200.
    reply->status = 500;
    PanelProbe::checkButton (*panel).triggerClick();
    // The button is enabled until the click is handled, so the count of requests is needed to tell
    // a finished check from one not yet begun.
    ASSERT_TRUE (pumpUntil ([&] { return reply->made == 1 && PanelProbe::checkButton (*panel).isEnabled(); }, 10000));
    EXPECT_EQ (statusLine (*panel), "Update available: v1.2.0, download");
    EXPECT_EQ (link.getURL().toString (true), checker.releasesPageUrl());

    // A stored value that is not newer shows nothing.
    store.setValue ("updateLastSeenLatest", "1.0.0");
    auto other = panelOf (badge);
    EXPECT_EQ (statusLine (*other), juce::String());
}

TEST_F (UpdateRowTest, ThePrivacyLineNamesTheSiteInSiteModeAndLeavesAProductsOwnTextsAlone)
{
    struct Case
    {
        const char* name;
        bool siteMode;
        const char* language;
        const char* shortText; // null: the built-in English text
        const char* longText;
        const char* line;
        const char* tooltipHas;
    };

    // The cases cross the mode, the language and the origin of the texts. The last one runs in
    // German with a product text that resembles the built-in English one, and it must still come
    // out word for word.
    const Case cases[] = {
        { "site mode, built-in texts", true, "en", nullptr, nullptr, "Asks www.brackenfold.com for the latest release.",
          "The request goes to www.brackenfold.com, the maker's site," },
        { "site mode, own texts", true, "en", "We ask our own server.", "Only the version is sent.", "We ask our own server.",
          "Only the version is sent." },
        { "code host, built-in texts", false, "en", nullptr, nullptr,
          "Asks GitHub for the latest release. Nothing is sent to us.", "github.com" },
        { "code host, built-in texts translated", false, "de", nullptr, nullptr,
          "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet.", "github.com" },
        { "site mode, translated", true, "de", nullptr, nullptr, "Fragt www.brackenfold.com nach der neuesten Version.",
          "www.brackenfold.com" },
        { "own texts are never translated", false, "de", "Asks GitHub for the latest release.", "x",
          "Asks GitHub for the latest release.", "x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setLanguageOverride (c.language);
        UpdateChecker checker (c.siteMode ? siteChecker (&store) : codeHostChecker (&store));

        auto config = productConfig();
        // A null text leaves the config as productConfig made it, which selects the built-in
        // wording.
        if (c.shortText != nullptr)
            config.privacyShort = juce::String::fromUTF8 (c.shortText);
        if (c.longText != nullptr)
            config.privacyLong = juce::String::fromUTF8 (c.longText);

        VersionBadge badge (checker, config, "VST3");
        auto panel = panelOf (badge);
        auto& privacy = PanelProbe::privacyLabel (*panel);

        EXPECT_EQ (privacy.getText(), juce::String::fromUTF8 (c.line));
        EXPECT_TRUE (privacy.getTooltip().contains (juce::String::fromUTF8 (c.tooltipHas))) << privacy.getTooltip();
        EXPECT_EQ (PanelProbe::autoCheckToggle (*panel).getTooltip(), privacy.getTooltip());
        EXPECT_EQ (privacy.findColour (juce::Label::textColourId), panelLook::privacyGrey);
    }
}

// Each block makes a new checker on the same file, so the state left by one block is there for the
// next.
TEST_F (UpdateRowTest, TheDailySwitchStartsFromTheStoreAndStoresEachClickAtOnce)
{
    {
        SCOPED_TRACE ("no file yet: on");
        UpdateChecker checker (siteChecker (&store));
        VersionBadge badge (checker, productConfig(), "VST3");
        auto panel = panelOf (badge);
        auto& toggle = PanelProbe::autoCheckToggle (*panel);
        EXPECT_TRUE (toggle.getToggleState());

        toggle.triggerClick();
        ASSERT_TRUE (pumpUntil ([&toggle] { return ! toggle.getToggleState(); }, 5000));
        // reread looks at the file and not at the store in memory, so this fails if a click is
        // kept but not saved.
        EXPECT_EQ (storeFile.reread()->getValue ("updateAutoCheck"), "0");

        toggle.triggerClick();
        ASSERT_TRUE (pumpUntil ([&toggle] { return toggle.getToggleState(); }, 5000));
        EXPECT_EQ (storeFile.reread()->getValue ("updateAutoCheck"), "1");
    }

    {
        SCOPED_TRACE ("stored false: off");
        store.setValue ("updateAutoCheck", false);
        store.saveIfNeeded(); // the checker reloads the file when it is made
        UpdateChecker checker (siteChecker (&store));
        VersionBadge badge (checker, productConfig(), "VST3");
        EXPECT_FALSE (PanelProbe::autoCheckToggle (*panelOf (badge)).getToggleState());
    }

    {
        SCOPED_TRACE ("no store: off, and a click stores nothing");
        UpdateChecker checker (siteChecker (nullptr));
        VersionBadge badge (checker, productConfig(), "VST3");
        auto panel = panelOf (badge);
        auto& toggle = PanelProbe::autoCheckToggle (*panel);
        EXPECT_FALSE (toggle.getToggleState());

        // The earlier blocks left this key behind. With it removed, finding it again could only
        // come from the click.
        store.removeValue ("updateAutoCheck");
        toggle.triggerClick();
        ASSERT_TRUE (pumpUntil ([&toggle] { return toggle.getToggleState(); }, 5000));
        EXPECT_FALSE (store.containsKey ("updateAutoCheck"));
    }
}

// The stored values make a daily check due, yet neither building the panel, nor passing time, nor
// its timer may send a request.
TEST_F (UpdateRowTest, NothingStartsACheckButTheButton)
{
    store.setValue ("updateAutoCheck", true);
    store.setValue ("updateLastCheckEpoch", "0"); // a day and more ago
    store.saveIfNeeded();
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto panel = panelOf (badge);

    pumpFor (200);
    for (int tick = 0; tick < 48; ++tick)
        panel->timerCallback();
    EXPECT_EQ (reply->made, 0);
    EXPECT_FALSE (checker.isThreadRunning());
}

// No result will ever come from a thread that did not start, so the panel has to give itself a
// failed one, or the button would stay disabled. This happens inside runCheck, so nothing is
// pumped here.
TEST_F (UpdateRowTest, AThreadThatCannotStartDeliversAnEmptyResultAtOnce)
{
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto panel = panelOf (badge);
    panel->startCheckThread = [] (UpdateChecker&) { return false; };

    panel->runCheck();
    EXPECT_FALSE (checker.onResult);
    // The handler is gone and the button is back, so another attempt is possible.
    EXPECT_TRUE (PanelProbe::checkButton (*panel).isEnabled());
    EXPECT_EQ (statusLine (*panel), "Could not check (offline?)");
    EXPECT_EQ (reply->made, 0);
}

// The checker outlives its panels, so a closed panel must take its handler with it, or the late
// result would call into a destroyed object.
TEST_F (UpdateRowTest, APanelClosedDuringACheckNeverHearsItsResultAndTheNextPanelDoes)
{
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto first = panelOf (badge);

    reply->hold();
    first->runCheck();
    first.reset();

    // A second panel while the first check still runs: that check's result reaches it.
    auto second = panelOf (badge);
    // The thread from the first panel is still busy, so this call starts no second request and
    // only puts the new handler in place. The reply is released after that, which leaves the
    // result no chance to come too early.
    second->runCheck();
    reply->release();
    ASSERT_TRUE (pumpUntil ([&] { return PanelProbe::checkButton (*second).isEnabled(); }, 10000));
    EXPECT_EQ (statusLine (*second), "Update available: v1.2.0, download");
    EXPECT_EQ (reply->made, 1);
}

// A panel can outlast its badge, and runCheck has to notice this before it touches the checker or
// installs a handler.
TEST_F (UpdateRowTest, APanelWhoseBadgeIsGoneStartsNoCheck)
{
    UpdateChecker checker (heldChecker());
    auto badge = std::make_unique<VersionBadge> (checker, productConfig(), "VST3");
    auto panel = panelOf (*badge);
    badge.reset();

    panel->runCheck();
    // Gives a check that was started by mistake the time to show itself in the count.
    pumpFor (100);
    EXPECT_EQ (reply->made, 0);
    EXPECT_FALSE (checker.onResult);
}

TEST_F (UpdateRowTest, ThePawOpensTheDonationTarget)
{
    UpdateChecker checker (heldChecker());
    VersionBadge badge (checker, productConfig(), "VST3");
    auto panel = panelOf (badge);

    std::vector<juce::String> opened;
    // Replaces the handler that fails the test, since here an opening is expected.
    panel->openUrl = [&opened] (const juce::URL& url) {
        opened.push_back (url.toString (true));
        return true;
    };
    PanelProbe::pawButton (*panel).triggerClick();
    ASSERT_TRUE (pumpUntil ([&opened] { return ! opened.empty(); }, 5000));
    // Comparing the whole list shows that one click opens the target exactly once, and that the
    // paw and the donation link agree.
    EXPECT_EQ (opened, (std::vector<juce::String> { PanelProbe::donationLink (*panel).getURL().toString (true) }));
    EXPECT_TRUE (opened.front().startsWith ("https://www.brackenfold.com/tip-jar?")) << opened.front();
}
} // namespace
