/*
 * Tests the overlay that shows the About panel over an editor: where it lies, what closes it and
 * who may be destroyed first. The fixture builds an editor with a hidden badge, opens the overlay
 * through the badge's showAbout and reads it back through openOverlay. A close is queued and not
 * done on the spot, so a test has to run the message loop before it looks at the result. Safe
 * pointers, which turn null when their component is deleted, tell a destroyed overlay from one
 * that is merely out of sight.
 */
#include "appkit/AboutOverlay.h"

#include "tests/appkit/PanelRig.h"

#include <gtest/gtest.h>

using namespace tollvane::appkit;
using namespace qdtest;
using Overlay = VersionBadge::AboutOverlay;

namespace
{
// An editor as the console is one: it owns the badge as a hidden child.
struct Editor : juce::Component
{
    explicit Editor (UpdateChecker& checker)
        : badge (checker, productConfig(), "Standalone")
    {
        setBounds (0, 0, 1000, 640);
        addChildComponent (badge);
        badge.setBounds (20, 20, 80, 34);
    }

    // Goes through the editor's direct children instead of asking the badge. The badge answers
    // with one overlay, so a second or forgotten one would show up here alone.
    std::vector<Overlay*> overlays()
    {
        std::vector<Overlay*> found;
        for (auto* child : getChildren())
            if (auto* overlay = dynamic_cast<Overlay*> (child))
                found.push_back (overlay);
        return found;
    }

    VersionBadge badge;
};

class AboutOverlayTest : public ::testing::Test
{
protected:
    StoreFile storeFile;
    juce::PropertiesFile& store = storeFile.properties();
    UpdateChecker checker { siteChecker (&store) };
    // Held by pointer so that a test can destroy the editor early while the checker and store live
    // on. It is declared last because its badge refers to the checker.
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (checker);

    Overlay& open()
    {
        editor->badge.showAbout (editor.get());
        auto* overlay = editor->badge.openOverlay();
        EXPECT_NE (overlay, nullptr);
        return *overlay;
    }

    // True if the overlay survives the call to closeIt and is gone once the message loop has run.
    // Gone means three things here: the badge reports no overlay, the object is deleted and the
    // editor has no overlay among its children. It opens a fresh overlay itself, so it can be
    // called several times in one test.
    bool closesOnlyLater (const std::function<void (Overlay&)>& closeIt)
    {
        auto& overlay = open();
        const juce::Component::SafePointer<Overlay> watched (&overlay);
        closeIt (overlay);
        // Deferred: the handler that asked is still running on the overlay.
        if (watched == nullptr)
            return false;
        return pumpUntil ([this] { return editor->badge.openOverlay() == nullptr; }, 5000) && watched == nullptr
            && editor->overlays().empty();
    }
};

TEST_F (AboutOverlayTest, CoversTheEditorWithThePanelCentredInOverlayMode)
{
    auto& overlay = open();
    auto& panel = overlay.getPanel();

    EXPECT_EQ (overlay.getParentComponent(), editor.get());
    EXPECT_EQ (overlay.getBounds(), editor->getLocalBounds());
    // The last child is drawn in front, so the overlay covers all the editor's other children.
    EXPECT_EQ (editor->getIndexOfChildComponent (&overlay), editor->getNumChildComponents() - 1);
    // Key presses go to the focused component, so without this Escape would not reach the overlay.
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());
    EXPECT_EQ (panel.getParentComponent(), &overlay);
    EXPECT_EQ (panel.getPosition(), juce::Point<int> ((1000 - panel.getWidth()) / 2, (640 - panel.getHeight()) / 2));
    EXPECT_TRUE (panel.overlayMode);
    EXPECT_TRUE (panel.closeButton.isVisible());
    EXPECT_TRUE (panel.onClose);

    // Its own card: the panel paints the configured background inside its outline.
    EXPECT_TRUE (showsColour (snapshot (panel), { 300, 86, 4, 4 }, editor->badge.config.background, 1));
}

TEST_F (AboutOverlayTest, TheCrossAPressOutsideThePanelAndEscapeCloseIt)
{
    EXPECT_TRUE (closesOnlyLater ([] (Overlay& overlay) { overlay.getPanel().closeButton.onClick(); }));

    EXPECT_TRUE (closesOnlyLater ([] (Overlay& overlay) {
        const juce::Point<int> outside (5, 5);
        // Makes sure the point really belongs to the overlay and is not under the centred panel. A
        // failed assertion leaves the lambda alone, which is possible because the lambda returns
        // nothing.
        ASSERT_EQ (overlay.getComponentAt (outside), &overlay);
        overlay.mouseDown (mouseAt (overlay, outside));
    }));

    EXPECT_TRUE (closesOnlyLater ([] (Overlay& overlay) {
        EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    }));
}

TEST_F (AboutOverlayTest, EscapeWithShiftControlOrAltAndOtherKeysLeaveItOpen)
{
    auto& overlay = open();

    for (const auto& key : { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('x') })
        EXPECT_FALSE (overlay.keyPressed (key)) << key.getTextDescription();

    // A close would be queued, so the loop gets time to run one before the overlay is looked for.
    pumpFor (50);
    EXPECT_EQ (editor->badge.openOverlay(), &overlay);
}

TEST_F (AboutOverlayTest, APressOnThePanelItselfDoesNotClose)
{
    auto& overlay = open();
    auto& panel = overlay.getPanel();
    const auto inside = panel.getBounds().getCentre();

    // The hit test decides who hears a press. Inside the panel that is the panel or one of its
    // children, so the overlay's own mouseDown, which closes, is not the one called.
    auto* hit = overlay.getComponentAt (inside);
    EXPECT_TRUE (hit == &panel || panel.isParentOf (hit));
    pumpFor (50);
    EXPECT_EQ (editor->badge.openOverlay(), &overlay);
}

TEST_F (AboutOverlayTest, TwoClosesInARowAreHarmless)
{
    auto& overlay = open();
    // Both requests are made before the message loop runs, so the second must cope with an overlay
    // that the first has already removed.
    overlay.onClose();
    overlay.getPanel().onClose();
    EXPECT_TRUE (pumpUntil ([this] { return editor->badge.openOverlay() == nullptr; }, 5000));
    pumpFor (50);
    EXPECT_TRUE (editor->overlays().empty());
}

TEST_F (AboutOverlayTest, ASecondShowLeavesOneOverlay)
{
    const juce::Component::SafePointer<Overlay> first (&open());
    auto& second = open();

    // The first overlay is gone without any pumping. Replacing it happens at once, unlike a close
    // asked for by the overlay itself.
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (editor->overlays(), std::vector<Overlay*> { &second });
    EXPECT_EQ (editor->badge.openOverlay(), &second);
}

TEST_F (AboutOverlayTest, ResizingTheEditorKeepsItCoveredAndThePanelCentred)
{
    auto& overlay = open();
    auto& panel = overlay.getPanel();
    const auto size = panel.getBounds().getWidth();

    // The second case moves the editor as well, which must not shift the overlay, since that lies
    // in the editor's local coordinates. The last is smaller than the panel and odd: a panel 560
    // wide goes to (501 - 560) / 2 = -29, so it hangs over both sides equally and is not shrunk.
    for (const auto& bounds : { juce::Rectangle<int> (0, 0, 1400, 900), juce::Rectangle<int> (30, 40, 700, 500),
                                juce::Rectangle<int> (0, 0, 501, 301) })
    {
        editor->setBounds (bounds);
        EXPECT_EQ (overlay.getBounds(), editor->getLocalBounds()) << bounds.toString();
        EXPECT_EQ (panel.getWidth(), size);
        EXPECT_EQ (panel.getPosition(), juce::Point<int> ((bounds.getWidth() - panel.getWidth()) / 2,
                                                          (bounds.getHeight() - panel.getHeight()) / 2));
    }
}

TEST_F (AboutOverlayTest, DestroyingTheEditorWithTheOverlayOpenTakesOverlayAndPanelAlong)
{
    auto& overlay = open();
    const juce::Component::SafePointer<Overlay> watchedOverlay (&overlay);
    // Taken while both components are alive, as these pointers are what can still be asked after
    // the editor is gone.
    const juce::Component::SafePointer<VersionBadge::Panel> watchedPanel (&overlay.getPanel());

    editor.reset();
    EXPECT_EQ (watchedOverlay, nullptr);
    EXPECT_EQ (watchedPanel, nullptr);
    pumpFor (50);
}

TEST_F (AboutOverlayTest, ACloseQueuedBeforeTheEditorGoesFindsNoBadge)
{
    auto& overlay = open();
    overlay.onClose();
    editor.reset();
    pumpFor (100); // the queued close runs without a badge
}

TEST_F (AboutOverlayTest, AnOverlayWhoseCoveredComponentGoesFirstStillLeavesCleanly)
{
    auto other = std::make_unique<juce::Component>();
    other->setBounds (0, 0, 800, 600);
    editor->badge.showAbout (other.get());
    ASSERT_NE (editor->badge.openOverlay(), nullptr);

    // The overlay loses its parent but not its life: the badge still holds it, and the next line
    // calls it through the badge.
    other.reset();
    editor->badge.openOverlay()->onClose();
    EXPECT_TRUE (pumpUntil ([this] { return editor->badge.openOverlay() == nullptr; }, 5000));
}

TEST_F (AboutOverlayTest, TheBadgeAsParentOpensTheCallOutInstead)
{
    // An overlay inside the badge would have the badge's small area to cover. The call-out is
    // looked for among the editor's children, since the badge sits inside the editor here.
    editor->badge.showAbout (&editor->badge);

    EXPECT_EQ (editor->badge.openOverlay(), nullptr);
    EXPECT_TRUE (editor->overlays().empty());
    const auto boxes = callOutsIn (*editor);
    ASSERT_EQ (boxes.size(), 1u);
    dismiss (boxes.front());
}

TEST_F (AboutOverlayTest, WithoutAParentTheBadgesTopLevelComponentIsCovered)
{
    // With no parent given, the badge looks upwards itself. The editor has no parent of its own,
    // so it is the top-level component and receives the overlay.
    editor->badge.showAbout (nullptr);
    EXPECT_EQ (editor->overlays().size(), 1u);
}
} // namespace
