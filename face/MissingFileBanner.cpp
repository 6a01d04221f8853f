/*
 * Shows a notice in free room of an editor whose provider returns text. A 4 Hz timer runs update,
 * which fetches the text and hides the banner or places and shows it. Placing goes from
 * surroundings, which gathers obstacles and rooms, to searchFreeRectangle, whose answer is kept in
 * last. The listener callbacks place a visible banner again when the editor is resized or its
 * children change, and delete it with the editor.
 */
#include "face/MissingFileBanner.h"

#include <algorithm>
#include <cstdint>

namespace vantrellamp::ui
{
MissingFileBanner* MissingFileBanner::attach (juce::Component& editor, TextProvider provider)
{
    // No owner holds the result: componentBeingDeleted frees it, so a caller must not keep the
    // pointer beyond the editor's life.
    return new MissingFileBanner (editor, std::move (provider));
}

MissingFileBanner::MissingFileBanner (juce::Component& e, TextProvider p)
    : editor (&e), provider (std::move (p))
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    setVisible (false);
    // Added as a child before listening, so that its own arrival does not call
    // componentChildrenChanged on a half-built banner. The update that follows shows a waiting
    // text at once instead of at the first timer tick.
    editor->addChildComponent (this);
    editor->addComponentListener (this);
    update();
    startTimerHz (4);
}

MissingFileBanner::~MissingFileBanner()
{
    stopTimer();
    // Null when componentBeingDeleted started the deletion. Otherwise the listener goes first, so
    // that removing the child does not call back into this object.
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        editor->removeChildComponent (this);
    }
}

void MissingFileBanner::update()
{
    if (editor == nullptr)
        return;

    const auto next = provider ? provider() : juce::String();
    const bool changed = next != text;
    text = next;

    if (text.isEmpty())
    {
        setVisible (false);
        return;
    }

    // Placed and raised while still hidden on a first showing, so the banner never appears at its
    // old bounds.
    placeInFreeRoom();
    if (changed)
        repaint();
    bringToFrontIfNeeded();
    setVisible (true);
}

void MissingFileBanner::bringToFrontIfNeeded()
{
    const int count = editor->getNumChildComponents();
    // A banner that is already last is left alone. Raising it changes the editor's child order and
    // so calls componentChildrenChanged, which comes back here and then finds nothing to move.
    if (count > 0 && editor->getChildComponent (count - 1) != this)
        toFront (false);
}

namespace
{
bool isRoom (const juce::Component& c)
{
    return (bool) c.getProperties()[MissingFileBanner::roomProperty];
}

// Every visible descendant marked as a room, a component before its children.
void collectRooms (const juce::Component& editor, const juce::Component& parent, std::vector<juce::Rectangle<int>>& rooms)
{
    for (auto* child : parent.getChildren())
    {
        // A hidden component drops out with everything inside it, even a child that is itself
        // marked.
        if (! child->isVisible())
            continue;
        if (isRoom (*child))
            rooms.push_back (editor.getLocalArea (child->getParentComponent(), child->getBounds()));
        collectRooms (editor, *child, rooms);
    }
}
} // namespace

MissingFileBanner::Surroundings MissingFileBanner::surroundings() const
{
    Surroundings around;
    if (editor == nullptr)
        return around;

    // The walk starts at the window, not the editor, so that controls lying beside or over the
    // editor count too. Sizes are compared in window coordinates, but obstacles are stored in the
    // editor's. In a 1200 x 800 window the limit is 80000: a 200 x 100 control is an obstacle, a
    // 600 x 400 panel is looked into.
    auto* top = editor->getTopLevelComponent();
    const double largest = std::max (1.0, (double) top->getWidth() * (double) top->getHeight() / 12.0);

    // Small controls that take clicks are obstacles; a large one is looked into instead, as
    // what it holds may take clicks. The editor and whatever holds it are always looked into.
    std::function<void (const juce::Component&)> walk = [&] (const juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            // Skipping a room skips its contents as well, so controls inside a room never block
            // the banner.
            if (child == this || ! child->isVisible() || child->getWidth() == 0 || child->getHeight() == 0 || isRoom (*child))
                continue;

            if (child == editor || child->isParentOf (editor))
            {
                walk (*child);
                continue;
            }

            bool onItself = false, onChildren = false;
            child->getInterceptsMouseClicks (onItself, onChildren);
            const auto inTop = top->getLocalArea (child->getParentComponent(), child->getBounds());

            // A component that takes clicks neither itself nor through its children matches
            // neither branch and may be covered.
            if (onItself && (double) inTop.getWidth() * (double) inTop.getHeight() <= largest)
                around.obstacles.push_back (editor->getLocalArea (child->getParentComponent(), child->getBounds()));
            else if (child->getNumChildComponents() > 0 && (onItself || onChildren))
                walk (*child);
        }
    };
    walk (*top);

    collectRooms (*editor, *editor, around.rooms);
    return around;
}

// Tries each pairing of left, right and top edges taken from the area and the grown obstacles, and
// lets each box fall to the next obstacle below. With a 600 x 300 area and an obstacle at (200,
// 100) of 100 x 50, the grown obstacle spans x 198 to 302 and y 98 to 152. The full-width box
// below it is 148 high and scores highest, 148 x 420, so the result is (90, 152), 420 x 148.
juce::Rectangle<int> MissingFileBanner::searchFreeRectangle (juce::Rectangle<int> area,
                                                            const std::vector<juce::Rectangle<int>>& obstacles)
{
    std::vector<juce::Rectangle<int>> grown;
    grown.reserve (obstacles.size());
    for (const auto& o : obstacles)
    {
        const auto g = o.expanded (2).getIntersection (area);
        if (! g.isEmpty())
            grown.push_back (g);
    }

    std::vector<int> lefts { area.getX() }, rights { area.getRight() }, tops { area.getY() };
    for (const auto& o : grown)
    {
        lefts.push_back (o.getRight());
        rights.push_back (o.getX());
        tops.push_back (o.getBottom());
    }

    // The largest clipped area is 420 x 150 = 63000, far below this bonus, so a roomy box outranks
    // any other. The bonus does not fit in 32 bits.
    constexpr std::int64_t roomy = std::int64_t { 1 } << 40;
    std::int64_t bestScore = -1;
    juce::Rectangle<int> best;

    for (const int l : lefts)
        for (const int r : rights)
        {
            // Also drops pairs whose right edge lies left of their left edge.
            if (r - l < 40)
                continue;

            for (const int y : tops)
            {
                int bottom = area.getBottom();
                bool blocked = false;
                for (const auto& o : grown)
                {
                    // Touching edges do not overlap, which lets a box sit right against a grown
                    // obstacle.
                    if (o.getRight() <= l || o.getX() >= r)
                        continue;
                    if (o.getY() <= y && y < o.getBottom())
                    {
                        blocked = true;
                        break;
                    }
                    if (o.getY() > y)
                        bottom = std::min (bottom, o.getY());
                }

                const int w = r - l, h = bottom - y;
                if (blocked || h < 24)
                    continue;

                const std::int64_t score = (w >= 150 && h >= 64 ? roomy : 0)
                                           + (std::int64_t) std::min (h, 150) * (std::int64_t) std::min (w, 420);
                // Strictly greater, so the first of equal boxes stays and the banner does not
                // depend on later ties.
                if (score > bestScore)
                {
                    bestScore = score;
                    best = { l, y, w, h };
                }
            }
        }

    if (bestScore < 0)
        return {};

    const int w = std::min (best.getWidth(), 420), h = std::min (best.getHeight(), 150);
    return { best.getX() + (best.getWidth() - w) / 2, best.getY() + (best.getHeight() - h) / 2, w, h };
}

void MissingFileBanner::placeInFreeRoom()
{
    if (editor == nullptr)
        return;

    auto around = surroundings();
    const auto area = editor->getLocalBounds();

    // Only the search is saved: surroundings is gathered anew on each call to make this
    // comparison. The bounds are still set, in case the banner was moved meanwhile.
    if (last.valid && last.around == around && last.text == text && last.editorBounds == area)
    {
        setBounds (last.result);
        return;
    }

    juce::Rectangle<int> place;
    // The first room with enough space wins, even if a later one has more, so the tree order of
    // rooms is their priority.
    for (const auto& room : around.rooms)
    {
        const auto found = searchFreeRectangle (room.getIntersection (area), around.obstacles);
        if (found.getWidth() >= 150 && found.getHeight() >= 64)
        {
            place = found;
            break;
        }
    }

    if (place.isEmpty())
        place = searchFreeRectangle (area.reduced (6), around.obstacles);

    // Along the bottom of the editor, clear of its edges.
    if (place.isEmpty())
        place = area.getHeight() < 77 ? area.reduced (6)
                                      : juce::Rectangle<int> (area.getX() + 6, area.getBottom() - 6 - 64, area.getWidth() - 12, 64);

    // Stored last, since around is moved from here and must not be read afterwards.
    last = { std::move (around), text, area, place, true };
    setBounds (place);
}

void MissingFileBanner::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().withTrimmedRight (1.0f).withTrimmedBottom (1.0f).translated (0.5f, 0.5f);
    g.setColour (juce::Colour (0xff15151f).withAlpha (0.94f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xffe06a6a));
    g.drawRoundedRectangle (bounds, 6.0f, 2.0f);

    const auto textBox = getLocalBounds().reduced (10, 6);
    g.setColour (juce::Colour (0xffece9f6));
    g.setFont (14.0f);
    // One line per 16 px of text height: a 64 px banner leaves 52 px, so three lines. The scale of
    // 1 keeps the letters from being squeezed.
    g.drawFittedText (text, textBox, juce::Justification::centred, juce::jmax (1, textBox.getHeight() / 16), 1.0f);
}

void MissingFileBanner::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // A move alone changes nothing, as all places are in the editor's own coordinates.
    if (wasResized && isVisible())
        placeInFreeRoom();
}

void MissingFileBanner::componentChildrenChanged (juce::Component&)
{
    // A hidden banner needs no place yet, since update finds one before showing it. Changes deeper
    // in the tree do not arrive here and wait for the next timer tick.
    if (! isVisible())
        return;

    bringToFrontIfNeeded();
    placeInFreeRoom();
}

void MissingFileBanner::componentBeingDeleted (juce::Component&)
{
    // The editor is cleared before the deletion so that the destructor leaves it alone. Nothing
    // may touch a member after the delete.
    editor->removeComponentListener (this);
    editor = nullptr;
    delete this;
}
} // namespace vantrellamp::ui
