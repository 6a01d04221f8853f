// The parts of the badge and panel that need a display: the clipboard, the pop-up menu and
// call-outs on the desktop, and a look at the overlay over an editor.

#include "appkit/AboutOverlay.h"
#include "appkit/BrandChrome.h"
#include "appkit/BrandTypeface.h"
#include "appkit/Translations.h"

#include "tests/appkit/PanelRig.h"

#if QD_HAVE_LOOPBACK_SERVER
 #include "tests/appkit/LoopbackServer.h"
using qdtest::httpAnswer;
using qdtest::LoopbackServer;
#endif

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

using namespace tollvane::appkit;
using namespace qdtest;
using Panel = VersionBadge::Panel;

namespace
{
#if JUCE_LINUX || JUCE_BSD
// Xvfb runs no window manager, so the framework's first property change on a new window fails;
// a test main has no application object to install the framework's own X error handler.
struct QuietX11 : ::testing::Environment
{
    // Xlib's default handler ends the process on a protocol error. This one ignores the error, and
    // it applies to the whole process, not to one display connection.
    void SetUp() override
    {
        ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
};

// The initialiser runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns and deletes the object; the variable exists to make the call happen and is not
// read.
[[maybe_unused]] auto* const quietX11 = ::testing::AddGlobalTestEnvironment (new QuietX11);
#endif

// Put on the clipboard before each test of the fixture. Finding it there afterwards shows that
// nothing was copied, which an empty clipboard could not show as clearly.
const juce::String sentinel ("nothing copied yet");

// The members build on each other in the order they are declared: the store, the checker that uses
// it, the badge on that checker, and a panel made from the badge's own config, format and
// typeface. They are destroyed in the reverse order, so keep a new member below what it refers to.
// The panel stands alone here, without overlay or call-out.
class AboutDisplayTest : public ::testing::Test
{
protected:
    StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
    UpdateChecker checker { siteChecker (&store) };
    VersionBadge badge { checker, productConfig(), "VST3" };
    Panel panel { badge, badge.config, badge.format, badge.typeface };

    void SetUp() override
    {
        // Fixes the language so that the texts do not depend on the machine's locale. The override
        // outlives the fixture object, so TearDown has to clear it.
        setLanguageOverride ("en");
        panel.stopTimer(); // the test counts the ticks
        // A link that opens by mistake fails the test instead of starting a browser on the machine
        // that runs it.
        panel.openUrl = [] (const juce::URL& url) {
            ADD_FAILURE() << "a test opened " << url.toString (true);
            return false;
        };
        juce::SystemClipboard::copyTextToClipboard (sentinel);
    }

    void TearDown() override { setLanguageOverride ({}); }

    // In the panel's own coordinates, as mouseAt is given the panel together with this point.
    juce::Point<int> insideTable() const { return PanelProbe::stampBox (panel).getCentre(); }
};

TEST_F (AboutDisplayTest, ALeftPressOnTheTableCopiesTheStampAndShowsCopiedFor27Ticks)
{
    // Shows that the clipboard works on this display before the test relies on it. Without a
    // working one the later checks would say nothing about the panel.
    ASSERT_EQ (juce::SystemClipboard::getTextFromClipboard(), sentinel);

    // The handler is called directly, so the press does not depend on where the desktop's real
    // pointer is.
    panel.mouseDown (mouseAt (panel, insideTable()));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), PanelProbe::stampText (panel));
    EXPECT_TRUE (PanelProbe::stampText (panel).startsWith ("Quillmere Davi "));
    EXPECT_TRUE (PanelProbe::copiedShown (panel));

    // This loop makes 26 ticks, one fewer than it takes to clear the mark.
    for (int tick = 1; tick < 27; ++tick)
        panel.timerCallback();
    EXPECT_TRUE (PanelProbe::copiedShown (panel));

    // A second copy while the mark shows starts the count again.
    panel.mouseDown (mouseAt (panel, insideTable()));
    // Another 26 ticks. Had the second press not restarted the count, the mark would have had one
    // tick left and gone on the first of these. The single call after the loop is the 27th.
    for (int tick = 1; tick < 27; ++tick)
        panel.timerCallback();
    EXPECT_TRUE (PanelProbe::copiedShown (panel));
    panel.timerCallback();
    EXPECT_FALSE (PanelProbe::copiedShown (panel));
}

TEST_F (AboutDisplayTest, APressOutsideTheTableOrOnALinkCopiesNothing)
{
    const auto table = PanelProbe::stampBox (panel);
    // The points lie just past the edges. A juce::Rectangle does not include its right and bottom
    // edge, so getRight and getBottomRight are already one pixel outside, while the top-left
    // corner is inside and has to be moved up by one.
    for (const auto point : { table.getTopLeft().translated (0, -1), table.getBottomRight(), juce::Point<int> (table.getRight(), table.getY() + 4),
                              juce::Point<int> (5, 5) })
    {
        panel.mouseDown (mouseAt (panel, point));
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), sentinel) << point.toString();
        EXPECT_FALSE (PanelProbe::copiedShown (panel));
    }

    // The panel hears the page link's press too (for the hover line), but a link opens, it does not copy.
    auto& page = PanelProbe::pageLink (panel);
    panel.mouseDown (mouseAt (page, juce::Point<int> (2, 2)));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), sentinel);
}

TEST_F (AboutDisplayTest, ARightPressOffersOneItemThatCopiesWhenChosenAndNotWhenDismissed)
{
    auto* modal = juce::ModalComponentManager::getInstance();

    panel.mouseDown (mouseAt (panel, insideTable(), juce::ModifierKeys::rightButtonModifier));
    // The menu is shown without blocking, so mouseDown has returned while the menu waits as a
    // modal component. That is what lets the test answer it.
    ASSERT_EQ (modal->getNumModalComponents(), 1);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), sentinel); // nothing yet
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu closes and reports its result through the message loop, so the loop has to run
    // here. The further 50 ms give a late callback time to copy something by mistake before the
    // clipboard is read.
    pumpUntil ([modal] { return modal->getNumModalComponents() == 0; }, 5000);
    pumpFor (50);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), sentinel);
    EXPECT_FALSE (PanelProbe::copiedShown (panel));

    panel.mouseDown (mouseAt (panel, insideTable(), juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (modal->getNumModalComponents(), 1);
    // Ends the menu as a click on the item would, with the item's id as the result. A dismissed
    // menu reports 0, which is how the panel can tell the two cases apart.
    modal->getModalComponent (0)->exitModalState (1); // the item, id 1
    pumpUntil ([this] { return PanelProbe::copiedShown (panel); }, 5000);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), PanelProbe::stampText (panel));
}

TEST_F (AboutDisplayTest, TheMenusChoiceAfterThePanelIsGoneDoesNothing)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    // A second panel on the heap, because the fixture's own panel cannot be destroyed in the
    // middle of a test.
    auto other = std::make_unique<Panel> (badge, badge.config, badge.format, badge.typeface);
    other->mouseDown (mouseAt (*other, PanelProbe::stampBox (*other).getCentre(), juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (modal->getNumModalComponents(), 1);

    auto* menu = modal->getModalComponent (0);
    // The panel goes while its menu is still open, and the choice arrives afterwards. The callback
    // therefore must notice that the panel is gone before it uses it.
    other.reset();
    menu->exitModalState (1);
    pumpUntil ([modal] { return modal->getNumModalComponents() == 0; }, 5000);
    pumpFor (50);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), sentinel);
}

//==============================================================================
TEST (BadgeOnTheDesktop, ABadgeWithoutAParentOpensItsCallOutAgainstItsScreenBounds)
{
    StoreFile storeFile;
    UpdateChecker checker (siteChecker (&storeFile.properties()));

    // Both ways in, a click and a direct showAbout without a parent, have to end in the same
    // call-out. There is no component around the badge that an overlay could cover.
    for (const bool byShowAbout : { false, true })
    {
        SCOPED_TRACE (byShowAbout ? "showAbout" : "click");
        VersionBadge badge (checker, productConfig(), "CLAP");
        // With no parent, these bounds are taken as screen coordinates.
        badge.setBounds (300, 200, 80, 34);

        if (byShowAbout)
            badge.showAbout (nullptr);
        else
            badge.mouseUp (mouseAt (badge, juce::Point<int> (10, 10)));

        EXPECT_EQ (badge.openOverlay(), nullptr);
        const auto boxes = callOutsOnDesktop();
        ASSERT_EQ (boxes.size(), 1u);
        const auto area = boxes.front()->getScreenBounds();
        // The border around a call-out holds its arrow. Without that border the box must keep
        // clear of the badge, and with it the box must reach the badge, so the two checks together
        // say that the arrow touches it and the content does not hide it.
        EXPECT_FALSE (area.reduced (boxes.front()->getBorderSize()).intersects (badge.getScreenBounds())) << area.toString();
        EXPECT_TRUE (area.intersects (badge.getScreenBounds())) << area.toString();
        // Closed before the next pass, which again expects exactly one call-out on the desktop.
        dismiss (boxes.front());
    }
}

//==============================================================================
// An editor on the desktop with something to dim, the badge hidden in it, the overlay open.
// With QD_SCREENSHOT_DIR set the picture is written there for a person to look at.
struct PaintedEditor : juce::Component
{
    explicit PaintedEditor (UpdateChecker& checker)
        : badge (checker, productConfig(), "Standalone")
    {
        // Adds the badge without making it visible, so a test that wants to look at it has to show
        // it first.
        addChildComponent (badge);
        badge.setBounds (24, 560, 80, 34);
        badge.typeface = tollvane::appkit::brandTypeface();
        setSize (1100, 640);
    }

    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff30285a), 0.0f, 0.0f, juce::Colour (0xff0c3b44),
                                                 (float) getWidth(), (float) getHeight(), false));
        g.fillAll();
        g.setColour (juce::Colour (0xffc9b8f5));
        for (int x = 40; x < getWidth(); x += 90)
            g.fillEllipse ((float) x, 60.0f, 50.0f, 50.0f);
    }

    VersionBadge badge;
};

TEST (AboutOverlayOnTheDesktop, ShowsThePanelCentredOverTheEditorAtItsOwnSize)
{
    StoreFile storeFile;
    // Stored before the checker and badge are made, so the panel opens with a release on record
    // that is newer than the badge's 1.0.0, and no request is needed for it.
    storeFile.properties().setValue ("updateLastSeenLatest", "1.2.0");
    UpdateChecker checker (siteChecker (&storeFile.properties()));
    setLanguageOverride ("en");

    PaintedEditor editor (checker);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    editor.badge.showAbout (&editor);

    auto* overlay = editor.badge.openOverlay();
    ASSERT_NE (overlay, nullptr);
    auto& panel = overlay->getPanel();
    const int rows = PanelProbe::rowCount (panel);
    // What remains of the height after the fixed part and 18 for each table row belongs to the
    // notice. With 7 rows, 346 + 126 = 472 is taken off. The rest must be more than 18, so a
    // notice squeezed into the height of one row fails.
    const int notice = panel.getHeight() - (346 + 18 * rows);

    // The table sets the width once it needs more than the minimum: 500 wide gives 560, and 530
    // gives 578.
    EXPECT_EQ (panel.getWidth(), std::max (560, PanelProbe::tableWidth (panel) + 48));
    EXPECT_GT (notice, 18);
    EXPECT_EQ (panel.getPosition(), juce::Point<int> ((1100 - panel.getWidth()) / 2, (640 - panel.getHeight()) / 2));

    pumpFor (200);
    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // Dimmed outside the panel, the card inside it.
    EXPECT_TRUE (showsColour (picture, { panel.getX() + 300, panel.getY() + 86, 4, 4 }, juce::Colour (0xff111119), 1));

    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("QD_SCREENSHOT_DIR", {}); folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("about-overlay.png");
        // A FileOutputStream adds to the end of an existing file, so an old picture has to go
        // first or the new one would be written behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    setLanguageOverride ({});
}

//==============================================================================
#if QD_HAVE_LOOPBACK_SERVER
// The whole panel over a badge whose checker asks a server of the test's own on 127.0.0.1
// (the real web request, only its address moved off the maker's site).
TEST (UpdateRowOnTheDesktop, ACheckShowsTheNewerReleaseAndTheBadgeLightsUp)
{
    const std::string body = R"({"schema": 1, "latest": "1.2.0", "outdated": true, "url": "https://www.brackenfold.com/get/1.2.0"})";
    // The answer function holds the body by reference. The body is declared first and so outlives
    // the server.
    LoopbackServer server ([&body] (int, const std::string&) { return LoopbackServer::Answer { httpAnswer (200, body) }; }, 1);

    StoreFile storeFile;
    auto config = siteChecker (&storeFile.properties());
    // Takes whatever follows the site's address and puts it behind the server's origin, so path
    // and query arrive as the checker wrote them. Origin and site are captured as copies, because
    // config itself is moved into the checker below.
    config.makeRequest = [origin = server.origin(), site = config.siteUrl] (const juce::URL& url, const juce::String& headers, int timeout) {
        const auto local = juce::String (origin) + url.toString (true).fromFirstOccurrenceOf (site, false, false);
        // Without parsing, the query stays part of the address text. It is not split into
        // parameters and encoded anew, which could change the request line compared further down.
        return std::unique_ptr<UpdateChecker::Request> (
            std::make_unique<UpdateChecker::WebRequest> (juce::URL::createWithoutParsing (local), headers, timeout));
    };
    UpdateChecker checker (std::move (config));
    setLanguageOverride ("en");

    PaintedEditor editor (checker);
    editor.badge.setVisible (true);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    editor.badge.showAbout (&editor);
    auto& panel = editor.badge.openOverlay()->getPanel();
    panel.openUrl = [] (const juce::URL& url) {
        ADD_FAILURE() << "a test opened " << url.toString (true);
        return false;
    };

    // The area starts 6 pixels past the end of the measured version text. A text 44 wide puts it
    // at x 50 to 52 and y 8 to 10. The badge is probed there before and after the check, so the
    // dot is shown to come from the check.
    const auto dotArea = [] {
        const auto width = tollvane::appkit::textLineWidth (juce::Font (14.0f, juce::Font::bold), "v1.0.0");
        return juce::Rectangle<int> ((int) width + 6, 8, 3, 3);
    };
    EXPECT_FALSE (showsColour (snapshot (editor.badge), dotArea(), editor.badge.config.action, 2));

    // The click is posted to the message loop, and the request takes its own time, so the test
    // waits for the link to appear. It stops if the link does not come within 20 seconds, as the
    // checks after it would then mean little.
    PanelProbe::checkButton (panel).triggerClick();
    ASSERT_TRUE (pumpUntil ([&panel] { return PanelProbe::updateLink (panel).isVisible(); }, 20000));

    EXPECT_EQ (PanelProbe::updateLink (panel).getButtonText(), "Update available: v1.2.0, download");
    EXPECT_EQ (PanelProbe::updateLink (panel).getURL().toString (true), "https://www.brackenfold.com/get/1.2.0");
    EXPECT_TRUE (PanelProbe::checkButton (panel).isEnabled());
    // One connection for one click: opening the panel has not sent a request of its own.
    EXPECT_EQ (server.connections(), 1);
    ASSERT_EQ (server.requests().size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix. The headers after the request line are left open.
    EXPECT_EQ (server.requests().front().rfind ("GET /api/latest?product=brackenfold-quillmere-bass&v=1.0.0 HTTP/1.1\r\n", 0), 0u);

    // The badge reads the store the check wrote at its next paint.
    EXPECT_EQ (storeFile.reread()->getValue ("updateLastSeenLatest"), "1.2.0");
    EXPECT_TRUE (showsColour (snapshot (editor.badge), dotArea(), editor.badge.config.action, 2));
    // The badge's text area now shows the link colour too, not just the dot.
    EXPECT_TRUE (showsColour (snapshot (editor.badge), { 0, 0, 80, 19 }, editor.badge.config.link));

    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("QD_SCREENSHOT_DIR", {}); folder.isNotEmpty())
    {
        pumpFor (100);
        const auto picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto file = juce::File (folder).getChildFile ("about-update-line.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    setLanguageOverride ({});
}
#endif
} // namespace
