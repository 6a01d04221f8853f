#include "face/MissingFileBanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vantrellamp::ui
{
namespace
{
// An editor of its own with the banner laid over it and the banner's text in the test's hands.
struct BannerRig
{
    juce::Component editor;
    juce::String text { "A file is missing." };
    MissingFileBanner* banner = nullptr;
    std::vector<std::unique_ptr<juce::Component>> controls;

    explicit BannerRig (int width = 800, int height = 600)
    {
        editor.setBounds (0, 0, width, height);
    }

    void attach()
    {
        banner = MissingFileBanner::attach (editor, [this] { return text; });
    }

    juce::Component& add (juce::Component& parent, juce::Rectangle<int> bounds, bool clicks = true, bool room = false)
    {
        auto& c = *controls.emplace_back (std::make_unique<juce::Component>());
        c.setBounds (bounds);
        c.setInterceptsMouseClicks (clicks, true);
        if (room)
            c.getProperties().set (MissingFileBanner::roomProperty, true);
        parent.addAndMakeVisible (c);
        return c;
    }

    juce::Component& add (juce::Rectangle<int> bounds, bool clicks = true, bool room = false)
    {
        return add (editor, bounds, clicks, room);
    }

    ~BannerRig()
    {
        // The controls go before the editor, whose deletion deletes the banner.
        for (auto& c : controls)
            if (auto* parent = c->getParentComponent())
                parent->removeChildComponent (c.get());
        controls.clear();
    }
};

TEST (MissingFileBanner, TakesTheBestFreePlaceOfAnEmptyEditor)
{
    BannerRig rig;
    rig.attach();
    ASSERT_NE (rig.banner, nullptr);
    EXPECT_TRUE (rig.banner->isVisible());
    // (6, 6, 788, 588) has room for the largest banner, 420 x 150, centred.
    EXPECT_EQ (rig.banner->getBounds(), juce::Rectangle<int> (190, 225, 420, 150));
    bool onItself = true, onChildren = true;
    rig.banner->getInterceptsMouseClicks (onItself, onChildren);
    EXPECT_FALSE (onItself || onChildren);
}

TEST (MissingFileBanner, SkipsARoomWhoseFreePartIsUnder150Wide)
{
    struct Case
    {
        int obstacleLeft;
        bool inFirstRoom;
    };
    for (const auto& c : { Case { 151, false }, Case { 152, true } })
    {
        SCOPED_TRACE (c.obstacleLeft);
        BannerRig rig;
        rig.add ({ 0, 0, 300, 100 }, true, true);     // first room
        rig.add ({ 400, 400, 300, 100 }, true, true); // second room
        // An obstacle over the first room's right part: grown by 2, it leaves 0..obstacleLeft - 2.
        rig.add ({ c.obstacleLeft, 0, 40, 100 });
        rig.attach();
        const auto b = rig.banner->getBounds();
        if (c.inFirstRoom)
            EXPECT_EQ (b, juce::Rectangle<int> (0, 0, 150, 100));
        else
            EXPECT_EQ (b, juce::Rectangle<int> (400, 400, 300, 100));
    }
}

TEST (MissingFileBanner, LargeControlsDoNotBlockButTheirSmallClickTakingChildrenDo)
{
    BannerRig rig (600, 400); // a twelfth: 20000
    auto& panel = rig.add ({ 0, 0, 600, 400 }); // the whole editor, taking clicks
    rig.add (panel, { 250, 150, 100, 100 });     // a small control in its middle
    rig.attach();
    const auto b = rig.banner->getBounds();
    EXPECT_FALSE (b.intersects (juce::Rectangle<int> (248, 148, 104, 104)));
    EXPECT_EQ (b.getWidth(), 420);
    EXPECT_EQ (b.getHeight(), 142); // the free band above it, 6..148
    EXPECT_TRUE (panel.getBounds().contains (b));
}

TEST (MissingFileBanner, ControlsThatTakeNoClicksNeverBlock)
{
    BannerRig rig (600, 400);
    rig.add ({ 250, 180, 100, 40 }, false); // a label where the banner would go
    auto& picture = rig.add ({ 0, 0, 600, 400 }, false);
    picture.setInterceptsMouseClicks (false, false); // what a picture takes no clicks for is not looked into
    rig.add (picture, { 10, 10, 30, 30 }, true);
    rig.attach();
    EXPECT_EQ (rig.banner->getBounds(), juce::Rectangle<int> (90, 125, 420, 150));

    // Once its children may take clicks, the clickable one among them is an obstacle.
    picture.setInterceptsMouseClicks (false, true);
    const std::vector<juce::Rectangle<int>> child { { 10, 10, 30, 30 } };
    EXPECT_EQ (rig.banner->surroundings().obstacles, child);
}

TEST (MissingFileBanner, ResizingOrAddingAChildPlacesItAgainAtOnce)
{
    BannerRig rig;
    rig.attach();
    ASSERT_EQ (rig.banner->getBounds(), juce::Rectangle<int> (190, 225, 420, 150));

    rig.editor.setSize (1000, 600);
    EXPECT_EQ (rig.banner->getBounds(), juce::Rectangle<int> (290, 225, 420, 150));

    rig.add ({ 280, 200, 200, 200 });  // where the banner was
    EXPECT_FALSE (rig.banner->getBounds().intersects (juce::Rectangle<int> (278, 198, 204, 204)));
    // It stays the editor's last child, on top of what came after it.
    EXPECT_EQ (rig.editor.getChildComponent (rig.editor.getNumChildComponents() - 1), rig.banner);
}

TEST (MissingFileBanner, AnEmptyTextHidesItAndANewTextShowsItAtTheNextTick)
{
    BannerRig rig;
    rig.text = {};
    rig.attach();
    EXPECT_FALSE (rig.banner->isVisible());
    rig.text = "A cabinet is missing.";
    EXPECT_FALSE (rig.banner->isVisible());
    rig.banner->update();
    EXPECT_TRUE (rig.banner->isVisible());
    EXPECT_EQ (rig.banner->currentText(), rig.text);
    rig.text = {};
    rig.banner->update();
    EXPECT_FALSE (rig.banner->isVisible());
}

TEST (MissingFileBanner, WithNoFreePlaceItTakesTheBottomStrip)
{
    BannerRig rig (400, 300);
    // 40 x 30 keys edge to edge: no free box of 40 x 24 anywhere.
    for (int y = 0; y < 300; y += 30)
        for (int x = 0; x < 400; x += 40)
            rig.add ({ x, y, 40, 30 });
    rig.attach();
    EXPECT_EQ (rig.banner->getBounds(), juce::Rectangle<int> (6, 300 - 6 - 64, 400 - 12, 64));

    BannerRig low (400, 70); // a twelfth: 2333
    for (int x = 0; x < 400; x += 20)
        low.add ({ x, 0, 20, 70 });
    low.attach();
    EXPECT_EQ (low.banner->getBounds(), juce::Rectangle<int> (6, 6, 388, 58));
}

TEST (MissingFileBanner, ObstaclesAreFoundThroughTheEditorsWindow)
{
    // The editor inside a window of its own: a twelfth of the window, and the window's other
    // children, count.
    juce::Component window;
    window.setBounds (0, 0, 900, 700);
    BannerRig rig (800, 600);
    rig.editor.setTopLeftPosition (50, 50);
    window.addAndMakeVisible (rig.editor);
    rig.add ({ 100, 100, 250, 200 }); // 50000 < 700 x 900 / 12 = 52500: an obstacle
    rig.attach();
    const auto around = rig.banner->surroundings();
    ASSERT_EQ (around.obstacles.size(), 1u);
    EXPECT_EQ (around.obstacles[0], juce::Rectangle<int> (100, 100, 250, 200));
    window.removeChildComponent (&rig.editor);
}

TEST (FreeRectangleSearch, PicksTheRoomiestCandidateAndCentresInIt)
{
    const juce::Rectangle<int> area (0, 0, 500, 300);
    // Without obstacles: the whole area, the banner's largest size centred.
    EXPECT_EQ (MissingFileBanner::searchFreeRectangle (area, {}), juce::Rectangle<int> (40, 75, 420, 150));
    // A column off the middle: the wider side wins.
    const auto split = MissingFileBanner::searchFreeRectangle (area, { { 200, 0, 50, 300 } });
    EXPECT_EQ (split, juce::Rectangle<int> (252, 75, 248, 150));
    // Too narrow everywhere (38 px gaps): nothing.
    EXPECT_TRUE (MissingFileBanner::searchFreeRectangle ({ 0, 0, 120, 100 }, { { 40, 0, 2, 100 }, { 80, 0, 2, 100 } }).isEmpty());
    // A small free box still counts when nothing is large.
    EXPECT_EQ (MissingFileBanner::searchFreeRectangle ({ 0, 0, 100, 30 }, {}), juce::Rectangle<int> (0, 0, 100, 30));
}

TEST (MissingFileBanner, KeepsItsPlacementWhileNothingAroundItChanges)
{
    BannerRig rig;
    for (int i = 0; i < 6; ++i)
        rig.add ({ 20 + 120 * i, 40, 60, 60 });
    rig.attach();
    const auto first = rig.banner->getBounds();
    rig.banner->update();
    EXPECT_EQ (rig.banner->getBounds(), first);

    // Moving a control is a change: the banner is placed again.
    rig.controls[0]->setBounds (300, 300, 60, 60);
    rig.banner->update();
    EXPECT_FALSE (rig.banner->getBounds().intersects (juce::Rectangle<int> (298, 298, 64, 64)));
}
} // namespace
} // namespace vantrellamp::ui
