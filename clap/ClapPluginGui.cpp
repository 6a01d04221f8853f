// The editor in the host's window: created, sized and embedded as the host asks, and its own
// size changes told to the host.
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInternals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp::clap
{
using namespace detail;

bool ClapPlugin::guiCreate (const char* api, bool isFloating)
{
    // Only embedded windows of the platform's own kind are accepted, and only one editor may exist
    // at a time; floating windows are refused.
    if (processor == nullptr || editor != nullptr || isFloating || api == nullptr
        || std::strcmp (api, nativeWindowApi) != 0)
        return false;

    editor.reset (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;

    // From here on componentMovedOrResized hears the editor's size changes.
    editor->addComponentListener (this);
    return true;
}

void ClapPlugin::guiDestroy()
{
    if (editor == nullptr)
        return;

    editor->removeComponentListener (this);
    // The processor remembers its active editor, so it must be told before the deletion or it
    // would keep a dangling pointer.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}

bool ClapPlugin::guiGetSize (std::uint32_t& width, std::uint32_t& height) const noexcept
{
    if (editor == nullptr)
        return false;

    width = (std::uint32_t) std::max (0, editor->getWidth());
    height = (std::uint32_t) std::max (0, editor->getHeight());
    return true;
}

bool ClapPlugin::guiResizeHints (clap_gui_resize_hints_t& hints) const noexcept
{
    if (editor == nullptr)
        return false;

    const bool resizable = editor->isResizable();
    const auto* constrainer = editor->getConstrainer();
    const double aspect = constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;

    hints.can_resize_horizontally = resizable;
    hints.can_resize_vertically = resizable;
    hints.preserve_aspect_ratio = aspect > 0.0;
    // The host wants whole numbers, so the ratio is scaled by 1000: 1.5 becomes 1500 to 1000.
    // Without a fixed ratio both parts are 0.
    hints.aspect_ratio_width = aspect > 0.0 ? (std::uint32_t) std::lround (aspect * 1000.0) : 0;
    hints.aspect_ratio_height = aspect > 0.0 ? 1000 : 0;
    return true;
}

bool ClapPlugin::guiAdjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    // A fixed-size editor answers with its current size, whatever was asked.
    if (! editor->isResizable())
    {
        width = (std::uint32_t) editor->getWidth();
        height = (std::uint32_t) editor->getHeight();
        return true;
    }

    // Capping at 32768 before the cast keeps a huge unsigned size from turning into a negative
    // int.
    auto bounds = juce::Rectangle<int> ((int) std::min<std::uint32_t> (width, 1 << 15),
                                        (int) std::min<std::uint32_t> (height, 1 << 15));
    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds (bounds, editor->getLocalBounds(), { 0, 0, 1 << 15, 1 << 15 },
                                  false, false, true, true);

    width = (std::uint32_t) std::max (1, bounds.getWidth());
    height = (std::uint32_t) std::max (1, bounds.getHeight());
    return true;
}

bool ClapPlugin::guiSetSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;

    auto w = width, h = height;
    guiAdjustSize (w, h);

    // Marks the resize as the host's own, so componentMovedOrResized does not ask the host for it
    // again.
    const juce::ScopedValueSetter<bool> setting (settingEditorSize, true);
    editor->setSize ((int) w, (int) h);
    // True only if the exact size was taken. A fixed 600 by 400 editor asked for 800 by 600 stays
    // as it is and returns false.
    return w == width && h == height;
}

bool ClapPlugin::guiSetParent (const clap_window_t& window)
{
    void* const parent = parentHandle (window);
    if (editor == nullptr || parent == nullptr)
        return false;

    // Set before the window is made, because addToDesktop looks at it to decide whether the window
    // needs transparency.
    editor->setOpaque (true);
    editor->addToDesktop (0, parent);
    return editor->isOnDesktop();
}

bool ClapPlugin::guiShow (bool visible)
{
    if (editor == nullptr)
        return false;

    editor->setVisible (visible);
    return true;
}

void ClapPlugin::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The editor asked for a new size itself (a corner drag, a zoom setting): tell the host.
    if (! wasResized || settingEditorSize || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;

    // The editor already has this size when the host is asked, and the host's answer is not used.
    hostGui->request_resize (&host, (std::uint32_t) component.getWidth(), (std::uint32_t) component.getHeight());
}

} // namespace vantrellamp::clap
