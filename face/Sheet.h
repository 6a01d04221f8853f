#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vantrellamp::face
{
// A modal card over the console that hosts another component: the console dims, the content
// keeps its size and sits centred on a card 12 px larger on every side. A press outside the
// card or a plain Escape asks the owner to close it (onClose); the owner deletes the sheet.
// Message thread only.
class Sheet : public juce::Component
{
public:
    explicit Sheet (std::unique_ptr<juce::Component> content);
    ~Sheet() override;

    // The content's box grown by 12 on every side.
    juce::Rectangle<float> card() const;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onClose;
    std::unique_ptr<juce::Component> content;

private:
    void layout();
};
} // namespace vantrellamp::face
