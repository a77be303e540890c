// The host's window the editor benchmarks open the editor in.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace bench
{
/** A host's window: the editor at its top-left corner, the window following its size. */
class HostWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit HostWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
        setOpaque (true);
        editor->addComponentListener (this);
        addAndMakeVisible (*editor);
        setBounds (60, 40, editor->getWidth(), editor->getHeight());
        addToDesktop (0);
        setVisible (true);
    }

    ~HostWindow() override
    {
        editor->removeComponentListener (this);
        removeChildComponent (editor.get());
        editor.reset();
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    juce::AudioProcessorEditor& getEditor() const { return *editor; }

protected:
    /** Called after the window took the editor's new size. */
    virtual void editorResized (juce::Component&) {}

private:
    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        if (! wasResized)
            return;
        setSize (c.getWidth(), c.getHeight());
        editorResized (c);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace bench
