/*
 * Places the about panel's child components and paints the parts drawn straight onto the panel.
 * resized() works out the boxes and the title size; paint(), paintHeader() and paintPaw() only
 * read them, so a layout has to come before a useful paint. Vertical room comes from one budget
 * that the lines draw on in code order, so moving a block also changes which line is squeezed
 * first. The notice and the donation row get what is left once the fixed lines have had their
 * share.
 */
#include "appkit/AboutPanel.h"

#include "appkit/AboutConfig.h"
#include "appkit/AboutPanelLook.h"
#include "appkit/BrandChrome.h"
#include "appkit/KitTexts.h"
#include "appkit/Translations.h"

#include <cmath>

namespace tollvane::appkit
{
using namespace panelLook;

// Top to bottom within 12 px margins: each line takes at most its height from what is still
// free, so a panel smaller than its own size squeezes the lower lines rather than overlapping.
void VersionBadge::Panel::resized()
{
    const auto bounds = getLocalBounds();
    const int X = bounds.getX(), Y = bounds.getY(), W = bounds.getWidth(), H = bounds.getHeight();
    const int cw = std::max (W - 28, 0);
    const int x0 = X + 14;
    // The height still to be handed out, less 12 px at the top and bottom. The fixed lines use 232
    // px plus 18 per table row, so six rows need 232 + 108 + 24 = 364 px before the notice or the
    // donation row gets anything.
    int free = std::max (H - 24, 0);
    // Gives out no more than is left, so free never drops below zero. Below the header the result
    // must also be added to y, or the positions and the budget drift apart.
    const auto take = [&free] (int most) {
        const int h = std::min (free, most);
        free -= h;
        return h;
    };

    // The bottom status line first, so it always keeps its place.
    {
        const int h = take (18);
        // At a height of 400 the line starts at 400 - 6 - 18 = 376. Under 25 there is nothing to
        // give, h is 0 and the box rests at Y + 18, which is also where the main formula puts it
        // at a height of exactly 25.
        hoverBox = { x0, H < 25 ? Y + 18 - h : Y + H - 6 - h, cw, h };
        // Charges the budget without moving anything, which keeps the lines above clear of the
        // hover line.
        take (6);
    }

    header = { x0, Y + 12, cw, take (72) };

    {
        const int side = std::min (std::max (W - 16, 0), 26);
        // The box overlaps the header's top right corner and takes nothing from the budget. With W
        // under 17 its side is 0 and it stays at X + 8 instead of moving left of the panel.
        closeBox = { W < 17 ? X + 8 - side : X + W - 8 - side, Y + 8, side, std::min (std::max (H - 16, 0), 26) };
        closeButton.setBounds (closeBox);
    }

    // The header's halves: logo and title left, maker logo and line right; a half narrower
    // than a logo shifts the logo left so it stays centred in what there is.
    const int half = cw / 2, right = cw - half;
    // With W = 600, cw is 572 and each half 286: the logo takes 66, the gap 10 and the right
    // margin 10, which leaves a titleRoom of 200. With a half of 40, a is 40 and the logo starts
    // 13 px left of x0.
    const int a = std::min (half, 66);
    productLogoBox = { x0 + (a - 66) / 2, header.getY() + (header.getHeight() - 66) / 2, 66, 66 };
    titleX = x0 + a + std::min (half - a, 10);
    const int titleRoom = half - a - std::min (half - a, 10) - 10;
    const int b = std::min (right, 66);
    makerLogoBox = { x0 + half + (b - 66) / 2, productLogoBox.getY(), 66, 66 };
    const int makerX = x0 + half + b + std::min (right - b, 10);
    const int makerRoom = right - b - std::min (right - b, 10);

    {
        const auto font = panelBrandFont (36.0f);
        // Text width grows in step with font size, so measuring once at 36 is enough: a title 250
        // px wide at 36 in a room of 200 gives 200 * 36 / 250 = 28.8. The lower limits of 1 keep
        // an empty text from dividing by zero and a missing room from giving a negative size.
        const float byTitle = (float) std::max (titleRoom, 1) * 36.0f / std::max (textLineWidth (font, config.product), 1.0f);
        const float byMaker = (float) std::max (makerRoom - 10, 1) * 36.0f / std::max (textLineWidth (font, config.makerLine), 1.0f);
        // Title and maker line share one size, so the tighter of the two decides. The limits are
        // 0.44 and 1.24 times 36, and the lower one holds even where the text would need to be
        // smaller to fit.
        titleSize = juce::jlimit (15.84f, 44.64f, std::min (byTitle, byMaker));
    }

    {
        const int lineHeight = (int) std::floor (titleSize) + 10;
        makerLink.setFont (panelBrandFont (titleSize), false, juce::Justification::centredLeft);
        // Needs titleSize from the block above, both for the font and for the line height that is
        // centred in the header.
        makerLink.setBounds (makerX, header.getY() + (header.getHeight() - lineHeight) / 2, std::max (makerRoom, 0), lineHeight);
        // Covers the whole left half, logo included, so hovering over either one brightens the
        // title in paintHeader().
        titleHit.setBounds (x0, header.getY(), std::max (cw / 2, 0), header.getHeight());
    }

    if (brandMark != nullptr)
    {
        // The tallest mark from 77 down to 25 px that fits beside the close box.
        const int room = header.getWidth() - closeBox.getWidth();
        // Stays at 24 when even the 25 px mark is too wide.
        int height = 24;
        for (int candidate = 77; candidate >= 25; --candidate)
        {
            if (brandMark->preferredWidth (candidate) <= room)
            {
                height = candidate;
                break;
            }
        }

        const int width = brandMark->preferredWidth (height);
        const int inset = (int) std::ceil (brandMark->logoInset.value_or (47.0f));
        // Centred in the header unless that would reach under the close box, but never left of the
        // header. With a header from 14 to 586 and a close box of 26, a mark 540 wide would centre
        // at 30 and is moved to 586 - 26 - 540 = 20.
        const int x = std::max (header.getX(), std::min (header.getRight() - closeBox.getWidth() - width,
                                                         header.getX() + header.getWidth() / 2 - width / 2));
        // The bounds grow to the left by the inset while the right edge stays at x + width, so the
        // inset does not shift the mark itself.
        brandMark->setBounds (x - inset, header.getY() + header.getHeight() / 2 - height / 2, width + inset, height);
    }

    const int tableTop = header.getBottom() + take (8);
    firstRowY = tableTop + take (5);
    int y = firstRowY;

    for (auto& row : rows)
    {
        // Rows that no longer fit get a height of 0 and share the same y.
        const int h = take (18);
        for (int column = 0; column < AboutTable::columns; ++column)
            row->cell (column).setBounds (X + 24 + columnX[(std::size_t) column], y,
                                          std::max (columnWidth[(std::size_t) column], 0), h);
        y += h;
    }

    const int rowsBottom = y;
    // Kept for the notice, which needs the bottom of this area after the lines below have drawn on
    // the budget. Every take() from here down to the status line is added to y, so rowsBottom +
    // freeAfterRows stays equal to y + free.
    const int freeAfterRows = free;
    y += take (5);
    stampBox = { 8, tableTop, W - 16, y - tableTop };

    y += take (6);
    {
        // The line is charged even while the link is hidden, so the lines below keep their place
        // either way.
        const int h = take (18);
        if (pageLink.isVisible())
        {
            const int width = std::min (cw, (int) textLineWidth (monoFont(), pageLink.getButtonText()) + 10);
            // At W = 28 or less cw is 0, and the edge stays at x0 rather than crossing to its
            // left.
            const int rightEdge = W < 29 ? X + 14 : X + W - 14;
            pageLink.setBounds (rightEdge - width, y, width, h);
        }
        y += h;
    }

    {
        const int h = take (18);
        platformLabel.setBounds (x0, y, cw, h);
        y += h;
    }

    y += take (8);
    {
        const int h = take (26);
        const int buttonWidth = std::min (cw, 220);
        // The gap gives way before the button does: cw = 230 leaves a gap of 10 and no toggle,
        // while cw = 572 gives the toggle 572 - 220 - 14 = 338 px.
        const int gap = cw <= 220 ? 0 : std::min (cw - 220, 14);
        checkButton.setBounds (x0, y, buttonWidth, h);
        autoCheckToggle.setBounds (x0 + buttonWidth + gap, y, cw - buttonWidth - gap, h);
        y += h;
    }

    y += take (2);
    {
        const int h = take (18);
        privacyLabel.setBounds (x0, y, cw, h);
        y += h;
    }

    y += take (2);
    {
        // The status line holds the update link when that shows, else the status text.
        const int h = take (20);
        statusLabel.setBounds (x0, y, cw, h);
        updateLink.setBounds (x0, y, cw, h);
        y += h;
    }
    const int statusBottom = y;

    if (noticeLabel.isVisible())
    {
        // Bottom-aligned in the room that was free below the table.
        const int nh = std::min (free, noticeHeight);
        free -= nh;
        const int end = rowsBottom + freeAfterRows;
        // The first 18 px of nh are a gap above the text. With end = 505 and nh = 90 the label
        // starts at 433, is 72 high and ends at 505.
        noticeLabel.setBounds (x0, end + 18 - nh, cw, std::max (nh - 18, 0));
    }

    if (donationLink.isVisible())
    {
        const int dh = std::min (free, 72);
        // free no longer includes the notice, so the row ends where the notice's gap begins, or at
        // the bottom of the area when there is no notice.
        const int dy = statusBottom + free - dh;
        donationBox = { x0, dy, cw, dh };

        int px = x0, room = cw;
        if (promptLabel.isVisible())
        {
            const int pw = std::min (cw, (int) textLineWidth (juce::Font (18.0f), promptLabel.getText()) + 16);
            promptLabel.setBounds (x0, dy, pw, dh);
            px = x0 + pw;
            room = cw - pw;
        }

        const int bw = std::min (room, 102);
        // The paw keeps its 34 px and stays centred on the button even when the button is narrower
        // or lower than that.
        pawBox = { px + (bw - 34) / 2, dy + (dh - 34) / 2, 34, 34 };
        pawButton.setBounds (px, dy, bw, dh);
        // Measured in bold 18 px, so the link's own font has to match for the width to fit.
        const int linkWidth = (int) textLineWidth (juce::Font (18.0f, juce::Font::bold), donationLink.getButtonText()) + 10;
        donationLink.setBounds (px + bw + 16, dy, std::min (std::max (room - bw - 16, 0), linkWidth), dh);
    }
}

//==============================================================================
void VersionBadge::Panel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    if (overlayMode)
    {
        // Pulled in by 1 px so the outline, which reaches half a pixel outside the card, is not
        // clipped at the panel's edge.
        const juce::Rectangle<float> card ((float) bounds.getX() + 1.0f, (float) bounds.getY() + 1.0f,
                                           (float) std::max (bounds.getWidth() - 2, 0),
                                           (float) std::max (bounds.getHeight() - 2, 0));
        g.setColour (config.background);
        g.fillRoundedRectangle (card, 8.0f);
        g.setColour (config.accent.withAlpha (0.35f));
        g.drawRoundedRectangle (card, 8.0f, 1.0f);
    }

    // A brand mark component takes the header's place, so painting both would put two headers on
    // top of each other.
    if (brandMark == nullptr)
        paintHeader (g);

    if (closeButton.isVisible())
    {
        // A box of 26 gives an inset of 7.8 and a cross 10.4 px wide.
        const float inset = 0.3f * (float) closeBox.getWidth();
        const juce::Rectangle<float> cross ((float) closeBox.getX() + inset, (float) closeBox.getY() + inset,
                                            std::max ((float) closeBox.getWidth() - 2.0f * inset, 0.0f),
                                            std::max ((float) closeBox.getHeight() - 2.0f * inset, 0.0f));
        g.setColour (config.text.withAlpha (closeButton.isMouseOver() ? 1.0f : 0.55f));
        g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.6f);
        g.drawLine (cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), 1.6f);
    }

    const auto table = stampBox.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (table, 5.0f);
    g.setColour (config.accent.withAlpha (0.16f));
    // Lines go between rows, so a single row has none. The step of 18 must match the row height in
    // resized().
    for (int i = 1; i < (int) rows.size(); ++i)
        g.drawHorizontalLine (firstRowY + 18 * i, table.getX() + 6.0f, table.getRight() - 6.0f);
    g.setColour (config.accent.withAlpha (0.28f));
    g.drawRoundedRectangle (table, 5.0f, 1.0f);

    // resized() fills this box only while the donation link is visible.
    if (! pawBox.isEmpty())
        paintPaw (g);

    if (copiedShown)
    {
        g.setColour (config.action);
        g.setFont (juce::Font (13.0f));
        g.drawText (translate (texts::copied),
                    juce::Rectangle<int> (stampBox.getX() + 10, stampBox.getY() + 4, std::max (stampBox.getWidth() - 20, 0),
                                          std::max (stampBox.getHeight() - 8, 0)),
                    juce::Justification::bottomRight, false);
    }

    if (hoverText.isNotEmpty())
    {
        g.setFont (monoFont());
        g.setColour (config.text.withAlpha (0.62f));
        g.drawText (hoverText, hoverBox, juce::Justification::centredLeft, true);
    }
}

void VersionBadge::Panel::paintHeader (juce::Graphics& g)
{
    const float centreY = (float) header.getY() + (float) header.getHeight() / 2.0f;

    // The conditional makes a temporary in both cases, and binding it to a const reference keeps
    // it alive until the function ends.
    const auto& drawLogo = config.drawProductLogo ? config.drawProductLogo : LogoDrawer (defaultMark);
    drawLogo (g, (float) productLogoBox.getX() + 33.0f, centreY, (float) productLogoBox.getHeight());

    const auto font = panelBrandFont (titleSize);
    g.setFont (font);
    g.setColour (titleHit.isMouseOver() ? config.text.brighter (0.35f) : config.text);
    // Puts the middle of ascent and descent on centreY: with 20 and 6 around 48 the baseline is 55
    // and the text spans 35 to 61. Nothing cuts the text here, so its fit rests on titleSize.
    g.drawSingleLineText (config.product, titleX, juce::roundToInt (centreY + (font.getAscent() - font.getDescent()) * 0.5f),
                          juce::Justification::left);

    // The box is empty until a layout has placed it.
    if (makerLogoBox.isEmpty())
        return;

    const float makerX = (float) makerLogoBox.getX() + 33.0f;
    if (config.drawMakerLogo)
    {
        config.drawMakerLogo (g, makerX, centreY, 66.0f);
    }
    else if (const auto* logo = makerLogo())
    {
        // The built-in logo is drawn at 62.04 px, while a drawer from the config is given the full
        // 66.
        const float side = 0.94f * 66.0f;
        logo->drawWithin (g, juce::Rectangle<float> (side, side).withCentre ({ makerX, centreY }),
                          juce::RectanglePlacement::centred, 1.0f);
    }
}

void VersionBadge::Panel::paintPaw (juce::Graphics& g)
{
    const auto box = pawBox.toFloat();
    const float hoverLift = pawButton.isMouseOver() ? 0.45f : 0.0f;
    // The sine swings between 0 and 1. Hovering lifts the low end to 0.45 and the cap holds the
    // top at 1, which keeps the alphas below at or under 0.16 and 0.24.
    const float glow = std::min (0.5f + 0.5f * std::sin (phase) + hoverLift, 1.0f);

    g.setColour (config.action.withAlpha (0.06f + 0.1f * glow));
    // For a 34 px box the outer disc is 71.4 px wide and the inner one 48.96, so the glow is
    // strongest where they overlap.
    g.fillEllipse (box.expanded (0.55f * box.getHeight()));
    g.setColour (config.action.withAlpha (0.1f + 0.14f * glow));
    g.fillEllipse (box.expanded (0.22f * box.getHeight()));

    // A pad and four toes in a 40-unit design, each rotated, scaled and moved into place.
    struct Part
    {
        juce::Rectangle<float> shape;
        float angle, dx, dy;
    };
    // Centred on the origin, so a toe turns about its own middle.
    const juce::Rectangle<float> toe (-3.3f, -4.7f, 6.6f, 9.4f);
    const Part parts[] = {
        { { -9.5f, -7.0f, 19.0f, 14.0f }, 0.0f, 0.0f, 6.0f },
        { toe, -0.55f, -11.0f, -5.0f },
        { toe, 0.55f, 11.0f, -5.0f },
        { toe, -0.18f, -4.4f, -10.4f },
        { toe, 0.18f, 4.4f, -10.4f },
    };

    const float m = box.getHeight() / 40.0f;
    const auto centre = box.getCentre();
    g.setColour (config.action.withMultipliedBrightness (0.86f + 0.14f * glow));

    for (const auto& part : parts)
    {
        juce::Path shape;
        shape.addEllipse (part.shape);
        // Rotation has to come before the move, or the toes would swing around the panel's origin.
        // At m = 34 / 40 = 0.85 the right outer toe lands 9.35 px right of the centre and 4.25 px
        // above it.
        shape.applyTransform (juce::AffineTransform::rotation (part.angle)
                                  .scaled (m)
                                  .translated (centre.x + part.dx * m, centre.y + part.dy * m));
        g.fillPath (shape);
    }
}
} // namespace tollvane::appkit
