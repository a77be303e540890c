#pragma once

#include "editor/ParameterSync.h"
#include "editor/WindowSizing.h"
#include "storage/UpdateCheck.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <optional>

class VelvikAudioProcessor;

/** The effect's window: one web view that fills it and shows the embedded page, and the
    wiring between the page's messages, the processor and the storage units. The page draws
    everything; this class only paints a dark background behind it.

    Message thread only: construction, destruction, painting, the 33 ms timer and every page
    message. */
class VelvikAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer
{
public:
    explicit VelvikAudioProcessorEditor (VelvikAudioProcessor&);
    ~VelvikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    static constexpr juce::uint32 editorBackground = 0xff0e061c;
    static constexpr int timerIntervalMs = 33;

    /** The browser profile: "WebView" in the per-user data folder (it also holds the page's
        browser storage). */
    static juce::File browserProfileFolder();

    /** What the resource provider answers for a path: the page for "/" and "/index.html",
        nothing else. */
    static std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path);

    /** The web view component (tests read the page through it). */
    juce::WebBrowserComponent& getBrowser() noexcept { return browser; }

    //==============================================================================
    /** The web view. It paints the editor's background behind the page and never leaves the
        embedded page: other navigations and new windows are refused, and a trusted https
        address goes to the system browser instead. */
    class DarkWebBrowser : public juce::WebBrowserComponent
    {
    public:
        using juce::WebBrowserComponent::WebBrowserComponent;

        void paint (juce::Graphics&) override;
        bool pageAboutToLoad (const juce::String& newURL) override;
        void newWindowAttemptingToLoad (const juce::String& newURL) override;
    };

private:
    void timerCallback() override;

    juce::WebBrowserComponent::Options makeBrowserOptions();

    // Page messages.
    void handleReady();
    void fitContent (const juce::var& payload);
    void resizeToScale (const juce::var& payload);
    void unfocusPage();
    void openPresetFile();
    void importPresetFile (const juce::File& picked);
    void sendPresetList();
    void showUpdate (const UpdateCheck::Info& info);

    void applySizeLimits();
    void fitHeightToWidth();
    void sendState();
    void emit (const char* name, const juce::var& payload);

    VelvikAudioProcessor& audioProcessor;
    ParameterSync sync;
    WindowSizing sizing;
    std::unique_ptr<juce::FileChooser> presetChooser;
    bool pageReady = false;
    juce::var pendingUpdate;
    DarkWebBrowser browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelvikAudioProcessorEditor)
};
