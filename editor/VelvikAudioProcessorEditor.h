#pragma once

#include "editor/MeterFeed.h"
#include "editor/PageBrowser.h"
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
                                   private PageBrowser::Client,
                                   private juce::Timer
{
public:
    explicit VelvikAudioProcessorEditor (VelvikAudioProcessor&);
    ~VelvikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    static constexpr juce::uint32 editorBackground = 0xff0e061c;
    static constexpr int timerIntervalMs = 33;

    /** The web view (tests read the page through it). */
    juce::WebBrowserComponent& getBrowser() noexcept { return *browser; }

    /** Whether the page shown has said `ready`. */
    bool isPageReady() const noexcept { return pageReady; }

private:
    void timerCallback() override;
    void pageMessage (juce::StringRef name, const juce::var& payload) override;
    void replaceUnresponsiveBrowser();
    void recoverFromEndedBrowser();
    void sendMeters();

    // Page messages.
    void handleReady();
    void fitContent (const juce::var& payload);
    void resizeToScale (const juce::var& payload);
    void unfocusPage();
    void savePreset (const juce::var& payload);
    void openPresetFile();
    void importPresetFile (const juce::File& picked);
    void sendPresetList();
    void showUpdate (const UpdateCheck::Info& info);

    void applySizeLimits();
    void fitHeightToWidth();
    void restoreScaleAfterMapping();
    void sendState();
    void emit (const char* name, const juce::var& payload);

    VelvikAudioProcessor& audioProcessor;
    ParameterSync sync;
    WindowSizing sizing;
    std::unique_ptr<juce::FileChooser> presetChooser;
    bool pageReady = false;
    juce::var pendingUpdate;
    std::unique_ptr<PageBrowser> browser;
    int ticksWithoutPage = 0;
    int newBrowsersReplaced = 0;
    int endedBrowsersReplaced = 0;
    int ticksWithPage = 0;
    bool browserGivenUp = false;
    MeterFeed::Reading meterReading, lastMeters;
    bool metersSent = false;
    int ticksSinceMeters = 0;
    std::array<char, MeterFeed::maxScriptLength> metersScript {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelvikAudioProcessorEditor)
};
