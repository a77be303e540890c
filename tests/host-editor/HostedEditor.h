#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** A small host around the built VST3's editor, as a host's window holds it: the editor that
    JUCE's VST3 hosting makes (`createEditorIfNeeded`) in a real top-level window on the test
    display, with what a host can observe of it recorded. Everything here that touches the
    instance or a window runs on the message thread. */
namespace hosted
{
//==============================================================================
/** What the host learns of the hosted parameters, in arrival order. */
struct ParameterEvent
{
    enum Kind { begin, value, end } kind;
    int index;
    float normalised; // for begin and end the value at that moment
};

std::string describe (const std::vector<ParameterEvent>& events, const juce::AudioPluginInstance& instance);

/** Listens to every parameter of the hosted instance; thread-safe. */
class ParameterLog : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterLog (juce::AudioPluginInstance& instance);
    ~ParameterLog() override;

    std::vector<ParameterEvent> events() const;
    void clear();

private:
    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int index, bool starting) override;
    void add (ParameterEvent);

    juce::AudioPluginInstance& instance;
    mutable std::mutex lock;
    std::vector<ParameterEvent> log;
};

//==============================================================================
/** A borderless top-level window at a fixed place on the display that holds one hosted editor
    at its top-left corner and follows its size. It records the editor's sizes (the first is
    the size it opened at) and every key press that reaches the host's side of the window:
    this window or the hosting editor component, before the hosting editor swallows it. */
class HostWindow : public juce::Component,
                   private juce::ComponentListener,
                   private juce::KeyListener
{
public:
    /** bare: no frame, the window only follows the editor. framed: a title bar and a resizable
        frame from the window manager, and the host gives the editor whatever size its window is
        given, as a host's plug-in window does; the window is mapped at a placeholder size (as a
        host that opens its window before it has the view's size does), which the view gets
        first, and follows the view's size from then on. */
    enum class Frame { bare, framed };

    /** Takes the editor made by the hosted instance; shows the window. */
    explicit HostWindow (std::unique_ptr<juce::AudioProcessorEditor> editor, Frame frame = Frame::bare);

    /** Deletes the editor first (the hosted editor never outlives its window). */
    ~HostWindow() override;

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }

    /** The editor's sizes so far, the opening size first; message thread. */
    const std::vector<juce::Rectangle<int>>& getEditorSizes() const noexcept { return sizes; }

    /** Key presses that reached the host; message thread. */
    const std::vector<juce::KeyPress>& getKeys() const noexcept { return keys; }

    /** A design point of the page (support/PageGeometry.h) on the screen, for the page as it
        fits itself into the editor's current size; message thread. */
    juce::Point<int> screenPointOf (double designX, double designY) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int screenX = 60, screenY = 40;
    static constexpr int placeholderWidth = 400, placeholderHeight = 300;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using juce::Component::keyPressed;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const Frame frame;
    std::vector<juce::Rectangle<int>> sizes;
    std::vector<juce::KeyPress> keys;
};

/** Opens the instance's editor in a new host window; nullptr (with a test failure) when the
    instance makes none. Message thread. */
std::unique_ptr<HostWindow> openEditor (juce::AudioPluginInstance& instance, HostWindow::Frame frame = HostWindow::Frame::bare);

/** Waits until the editor's height moved more than 3 px from the one it opened at, which the
    page's `fit` report causes (the page is up and has measured itself; its content is taller
    than the 811 px the editor assumes until then). The host's first size negotiation can move
    the height by a pixel on its own. Test thread. */
bool waitForPageFit (HostWindow& window, int timeoutMs = 30000);

/** Waits until the host's window has received a key with `keyCode` (a key the editor passed
    on). Test thread. */
bool waitForHostKey (HostWindow& window, int keyCode, int timeoutMs = 3000);

//==============================================================================
/** An attribute of the processor's own XML inside the host's VST3 state of the instance, or
    nothing when the state cannot be read or lacks it. Message thread. */
std::optional<double> savedAttribute (juce::AudioPluginInstance& instance, const char* name);

/** The "uiSkin" of the instance's saved state. Message thread. */
std::optional<int> savedSkin (juce::AudioPluginInstance& instance);

//==============================================================================
/** Runs the instance's audio on a thread of its own at about real-time pace, as a host's audio
    callback would, with a quiet sine at the input. prepareToPlay and releaseResources run on
    the message thread around it. */
class AudioRunner
{
public:
    AudioRunner (juce::AudioPluginInstance& instance, double sampleRate = 48000.0, int blockSize = 512);
    ~AudioRunner();

    /** Blocks processed so far. */
    long long blocks() const noexcept { return processed.load(); }

private:
    juce::AudioPluginInstance& instance;
    const double sampleRate;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<long long> processed { 0 };
    std::thread thread;
};

//==============================================================================
/** Resources of this process that a leaking editor would grow. */
struct ProcessFigures
{
    long residentKb = 0;
    int threads = 0, descriptors = 0, children = 0;
    int webViewHelpers = 0; // of the children: web view helpers (JUCE's launcher)
};

ProcessFigures measureProcess();
} // namespace hosted
