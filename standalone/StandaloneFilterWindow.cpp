/*
 * Puts the processor's editor in a desktop window, keeps the sizes of the two in step, and runs
 * the Options menu against the plugin holder. Size changes travel both ways: an editor that
 * resizes itself makes the content, and so the window, follow, while a drag of the window's edge
 * is first put to the editor's constrainer and then laid out onto the editor. A flag keeps these
 * two paths from feeding each other. Teardown has a fixed order, shared by closing and resetting:
 * audio stops, the constrainer's pointer is cleared, the content with its editor goes, and the
 * processor goes last.
 */
#include "standalone/StandaloneFilterWindow.h"

namespace vantrellamp
{
//==============================================================================
// The window's content: the processor's editor and, while the input is muted against a
// feedback loop, a bar above it that says so and opens the settings.
class StandaloneFilterWindow::MainContentComponent : public juce::Component,
                                                     private juce::Value::Listener,
                                                     private juce::Button::Listener,
                                                     private juce::ComponentListener
{
public:
    // Needs a live processor, as makeEditor dereferences it. A processor without an editor of its
    // own gets a generic one.
    explicit MainContentComponent (StandaloneFilterWindow& filterWindow)
        : owner (filterWindow),
          notification (this),
          editor (makeEditor (*owner.getAudioProcessor()))
    {
        // Refers to the holder's own value instead of copying it, so a change of the mute setting
        // made elsewhere arrives in valueChanged.
        inputMutedValue.referTo (owner.pluginHolder->getMuteInputValue());

        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            // The listener hears of later changes, so the first sizing is asked for by hand.
            componentMovedOrResized (*editor, false, true);

            addAndMakeVisible (editor.get());
        }

        addChildComponent (notification);

        // Without a possible feedback loop nothing listens to the mute value, and the bar stays
        // hidden even if the input is muted.
        if (owner.pluginHolder->getProcessorHasPotentialFeedbackLoop())
        {
            inputMutedValue.addListener (this);
            shouldShowNotification = inputMutedValue.getValue();
        }

        // Runs with false too: it settles the bar's visibility and the content's first size in
        // either case.
        inputMutedChanged (shouldShowNotification);
    }

    ~MainContentComponent() override
    {
        // The processor keeps a note of its active editor and must be told before that editor is
        // deleted. It must therefore outlive this component, which is why the window clears its
        // content before it lets the processor go.
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            owner.pluginHolder->processor->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
    }

    // Lays out from the top: with the bar shown, content of 400 x 330 gives the bar the first 30
    // rows and leaves the editor 400 x 300 at (0, 30).
    void resized() override
    {
        auto r = getLocalBounds();

        if (shouldShowNotification)
            notification.setBounds (r.removeFromTop (NotificationArea::height));

        if (editor != nullptr)
        {
            // A component's position applies before its transform, so the wanted place is taken
            // back through the inverse. For an editor scaled by 2 that should appear at (0, 30),
            // the position set is (0, 15).
            const auto newPos = r.getTopLeft().toFloat().transformedBy (editor->getTransform().inverted());

            // When the change began in the editor, its size is already the wanted one and it is
            // just moved; setting its size here would start another round.
            if (preventResizingEditor)
                editor->setTopLeftPosition (newPos.roundToInt());
            else
                editor->setBoundsConstrained (editor->getLocalArea (this, r.toFloat()).withPosition (newPos).toNearestInt());
        }
    }

    // Null when there is no editor or the editor has no constrainer; DecoratorConstrainer then
    // falls back to the plain rules.
    juce::ComponentBoundsConstrainer* getEditorConstrainer() const
    {
        if (auto* e = editor.get())
            return e->getConstrainer();

        return nullptr;
    }

    // Everything between the window's outer edge and the editor. With no native frame, a content
    // border of 27 at the top and the bar shown, the top comes to 57.
    juce::BorderSize<int> computeBorder() const
    {
        const auto nativeFrame = [&]() -> juce::BorderSize<int>
        {
            // There is no peer until the window is on the desktop, and a peer may not know its
            // frame size yet; both cases count as no frame.
            if (auto* peer = owner.getPeer())
                if (const auto frameSize = peer->getFrameSizeIfPresent())
                    return *frameSize;

            return {};
        }();

        return nativeFrame.addedTo (owner.getContentComponentBorder())
            .addedTo (juce::BorderSize<int> { shouldShowNotification ? NotificationArea::height : 0, 0, 0, 0 });
    }

private:
    class NotificationArea : public juce::Component
    {
    public:
        enum
        {
            // The layout, the two size calculations and computeBorder all use this height; they
            // have to agree, or the editor is cut off or constrained to the wrong size.
            height = 30
        };

        explicit NotificationArea (juce::Button::Listener* settingsButtonListener)
            : notification ("notification", "Audio input is muted to avoid feedback loop"),
              settingsButton ("Settings...")
        {
            setOpaque (true);

            notification.setColour (juce::Label::textColourId, juce::Colours::black);

            settingsButton.addListener (settingsButtonListener);

            addAndMakeVisible (notification);
            addAndMakeVisible (settingsButton);
        }

        void paint (juce::Graphics& g) override
        {
            // The bottom row is cut off first and the rest filled after it, so the whole area is
            // painted, as setOpaque (true) promises.
            auto r = getLocalBounds();

            g.setColour (juce::Colours::darkgoldenrod);
            g.fillRect (r.removeFromBottom (1));

            g.setColour (juce::Colours::lightgoldenrodyellow);
            g.fillRect (r);
        }

        void resized() override
        {
            // A bar of 400 x 30 shrinks to 390 x 20: the button takes the right 70 and the text
            // keeps 320.
            auto r = getLocalBounds().reduced (5);

            settingsButton.setBounds (r.removeFromRight (70));
            notification.setBounds (r);
        }

    private:
        juce::Label notification;
        juce::TextButton settingsButton;
    };

    static juce::AudioProcessorEditor* makeEditor (juce::AudioProcessor& processor)
    {
        return processor.hasEditor() ? processor.createEditorIfNeeded() : new juce::GenericAudioProcessorEditor (processor);
    }

    // The flag is set before setSize because resized() reads it to decide whether the bar takes
    // its strip. The content grows or shrinks by the bar's height, so the editor keeps its size.
    void inputMutedChanged (bool newInputMutedValue)
    {
        shouldShowNotification = newInputMutedValue;
        notification.setVisible (shouldShowNotification);

        if (editor != nullptr)
        {
            const int extraHeight = shouldShowNotification ? NotificationArea::height : 0;
            const auto rect = getSizeToContainEditor();
            setSize (rect.getWidth(), rect.getHeight() + extraHeight);
        }
    }

    void valueChanged (juce::Value& value) override { inputMutedChanged (value.getValue()); }

    void buttonClicked (juce::Button*) override { owner.pluginHolder->showAudioSettingsDialog(); }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // setSize calls resized() at once, and this flag makes that call leave the editor's size
        // alone. Moving the editor there can re-enter this method; the setter restores the
        // previous value, so the flag stays true until the outermost call ends.
        const juce::ScopedValueSetter<bool> scope (preventResizingEditor, true);

        if (editor != nullptr)
        {
            const auto rect = getSizeToContainEditor();
            setSize (rect.getWidth(), rect.getHeight() + (shouldShowNotification ? NotificationArea::height : 0));
        }
    }

    // Measured in this component's coordinates, so the editor's transform counts: 400 x 300 at a
    // scale of 1.5 gives 600 x 450.
    juce::Rectangle<int> getSizeToContainEditor() const
    {
        if (editor != nullptr)
            return getLocalArea (editor.get(), editor->getLocalBounds());

        return {};
    }

    StandaloneFilterWindow& owner;
    NotificationArea notification;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMutedValue;
    bool shouldShowNotification = false;
    bool preventResizingEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

//==============================================================================
// Asks the editor's own constrainer about every size the window may take, so that the window
// is never set to a size that the editor then corrects (which would resize the window twice).
struct StandaloneFilterWindow::DecoratorConstrainer : public juce::ComponentBoundsConstrainer
{
    // Takes the border off the window's bounds, lets the editor's constrainer judge what is left,
    // and puts the border back. With a top border of 57 and a minimum editor height of 320, a
    // window height of 357 becomes 300, is raised to 320 and returns as 377.
    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override
    {
        auto* decorated = contentComponent != nullptr ? contentComponent->getEditorConstrainer() : nullptr;

        if (decorated == nullptr)
        {
            ComponentBoundsConstrainer::checkBounds (bounds,
                                                     previousBounds,
                                                     limits,
                                                     isStretchingTop,
                                                     isStretchingLeft,
                                                     isStretchingBottom,
                                                     isStretchingRight);
            return;
        }

        const auto border = contentComponent->computeBorder();
        const auto requestedBounds = bounds;

        border.subtractFrom (bounds);
        decorated->checkBounds (bounds,
                                border.subtractedFrom (previousBounds),
                                limits,
                                isStretchingTop,
                                isStretchingLeft,
                                isStretchingBottom,
                                isStretchingRight);
        border.addTo (bounds);
        // Takes just the size from the editor's constrainer; the position is the requested one
        // unless an edge is being dragged.
        bounds = bounds.withPosition (requestedBounds.getPosition());

        // The edge opposite the dragged one must stay still when the size was corrected. Dragging
        // the top with the old bottom at 500 and a corrected height of 377 puts the top at 123.
        // The three cases below do the same for the other edges.
        if (isStretchingTop && ! isStretchingBottom)
            bounds = bounds.withBottomY (previousBounds.getBottom());

        if (! isStretchingTop && isStretchingBottom)
            bounds = bounds.withY (previousBounds.getY());

        if (isStretchingLeft && ! isStretchingRight)
            bounds = bounds.withRightX (previousBounds.getRight());

        if (! isStretchingLeft && isStretchingRight)
            bounds = bounds.withX (previousBounds.getX());
    }

    // Not owned. Null while the window has no content, so it must be cleared before the content is
    // deleted.
    MainContentComponent* contentComponent = nullptr;
};

//==============================================================================
StandaloneFilterWindow::StandaloneFilterWindow (const juce::String& title,
                                                juce::Colour backgroundColour,
                                                std::unique_ptr<StandalonePluginHolder> holder)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder (std::move (holder)),
      optionsButton ("Options"),
      decoratorConstrainer (std::make_unique<DecoratorConstrainer>())
{
    setConstrainer (decoratorConstrainer.get());

    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);

    // Added to the window itself, as it sits in the title bar; the call is qualified because
    // ResizableWindow hides this method to steer children into the content component.
    Component::addAndMakeVisible (optionsButton);
    optionsButton.addListener (this);
    optionsButton.setTriggeredOnMouseDown (true);

    // Comes before the position is worked out, since the window takes its width and height from
    // the content.
    updateContent();

    const auto windowScreenBounds = [this]() -> juce::Rectangle<int>
    {
        const auto width = getWidth();
        const auto height = getHeight();

        const auto& displays = juce::Desktop::getInstance().getDisplays();

        if (auto* props = pluginHolder->settings.get())
        {
            // A value that was never stored reads as this, and the window is then centred.
            constexpr int defaultValue = -100;

            const auto x = props->getIntValue ("windowX", defaultValue);
            const auto y = props->getIntValue ("windowY", defaultValue);

            if (x != defaultValue && y != defaultValue)
                if (const auto* display = displays.getDisplayForRect ({ x, y, width, height }))
                {
                    const auto screenLimits = display->userArea;

                    // The inner jmax keeps the upper limit from falling below the lower one when
                    // the window is larger than the screen; its left or top edge then meets the
                    // screen's. On a user area from 0 to 1920, a window 400 wide stored at 1800
                    // opens at 1520.
                    return { juce::jlimit (screenLimits.getX(), juce::jmax (screenLimits.getX(), screenLimits.getRight() - width), x),
                             juce::jlimit (screenLimits.getY(), juce::jmax (screenLimits.getY(), screenLimits.getBottom() - height), y),
                             width,
                             height };
                }
        }

        if (const auto* primary = displays.getPrimaryDisplay())
        {
            const auto displayArea = primary->userArea;
            return { displayArea.getCentreX() - width / 2, displayArea.getCentreY() - height / 2, width, height };
        }

        return { 0, 0, width, height };
    }();

    setBoundsConstrained (windowScreenBounds);

    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            setResizable (editor->isResizable(), false);
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    if (auto* props = pluginHolder->settings.get())
    {
        // Changes the settings in memory; the application writes the file after the window is
        // gone.
        props->setValue ("windowX", getX());
        props->setValue ("windowY", getY());
    }

    // Audio stops before anything is taken apart, and the content goes while the processor still
    // exists, because its destructor calls the processor.
    pluginHolder->stopPlaying();
    decoratorConstrainer->contentComponent = nullptr;
    clearContentComponent();
    pluginHolder = nullptr;
}

// The same teardown as in the destructor, but the holder stays and builds a new processor. The
// stored state is removed in between, so the old one is not there to start from.
void StandaloneFilterWindow::resetToDefaultState()
{
    pluginHolder->stopPlaying();
    decoratorConstrainer->contentComponent = nullptr;
    clearContentComponent();
    pluginHolder->deletePlugin();

    if (auto* props = pluginHolder->settings.get())
        props->removeValue ("filterState");

    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void StandaloneFilterWindow::closeButtonPressed()
{
    // A close request from the desktop reaches the window even while one of the program's
    // dialogs is open (on Linux; Windows holds it back itself): the dialog is answered first.
    if (isCurrentlyBlockedByAnotherModalComponent())
    {
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront();
        return;
    }

    // quit() ends the message loop without passing through systemRequestedQuit, so the state has
    // to be stored here.
    pluginHolder->savePluginState();

    juce::JUCEApplicationBase::quit();
}

juce::PopupMenu StandaloneFilterWindow::createOptionsMenu()
{
    juce::PopupMenu m;
    m.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem (saveStateItem, TRANS ("Save current state..."));
    m.addItem (loadStateItem, TRANS ("Load a saved state..."));
    m.addSeparator();
    m.addItem (resetStateItem, TRANS ("Reset to default state"));
    return m;
}

void StandaloneFilterWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case audioSettingsItem: pluginHolder->showAudioSettingsDialog(); break;
        case saveStateItem: pluginHolder->askUserToSaveState(); break;
        case loadStateItem: pluginHolder->askUserToLoadState(); break;
        case resetStateItem: resetToDefaultState(); break;
        default: break;
    }
}

void StandaloneFilterWindow::menuCallback (int result, StandaloneFilterWindow* window)
{
    // A result of 0 means the menu was dismissed, which is why the item ids start at 1. The window
    // is null if it was deleted while the menu was open.
    if (window != nullptr && result != 0)
        window->handleMenuResult (result);
}

void StandaloneFilterWindow::resized()
{
    // The base class lays out the title bar and content first; the button is then placed over the
    // bar's left end, 18 high for a bar of 26.
    DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

// Needs a processor to exist. The window owns the content, and the true makes it follow the
// content's size from then on.
void StandaloneFilterWindow::updateContent()
{
    auto* content = new MainContentComponent (*this);
    decoratorConstrainer->contentComponent = content;
    setContentOwned (content, true);
}

void StandaloneFilterWindow::buttonClicked (juce::Button*)
{
    // Returns at once; the choice arrives later in menuCallback, through a callback that notices
    // if the window has been deleted.
    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuCallback, this));
}
} // namespace vantrellamp
