#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

/** A bare juce::WebBrowserComponent with native integration, serving one page from memory, in a
    window on the desktop, so that JUCE starts its helper process as it does for a plug-in. Made
    and destroyed on the message thread; the member functions are called from the test thread. */
class TestWebView
{
public:
    struct Setup
    {
        juce::String page;             // served as text/html at the resource provider's root
        juce::File profileFolder;      // given through withUserDataFolder when not empty

        /** Answers for any other path (called on the message thread, as JUCE calls the provider). */
        std::function<std::optional<juce::WebBrowserComponent::Resource> (const juce::String& path)> otherResources;
    };

    /** Text as a resource of the given type. */
    static juce::WebBrowserComponent::Resource asResource (const juce::String& text, const juce::String& mimeType);

    explicit TestWebView (Setup setup);
    ~TestWebView();

    /** Waits until the page has loaded and its script has run (window.ready set). */
    bool waitUntilReady (int timeoutMs = 20000);

    /** Runs a script in the page and returns its result, or nothing when no answer (or an error)
        arrived in time. */
    std::optional<juce::var> evaluate (const juce::String& script, int timeoutMs = 10000);

    /** Runs a script in the page without asking for its result. */
    void run (const juce::String& script);

    /** Emits an event to the page. */
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload);

    /** The browser component, for calls on the message thread. */
    juce::WebBrowserComponent& component() const;

    /** Payloads of the page's "echo" events received so far. */
    juce::Array<juce::var> echoes() const;

    /** The text of `codePoints`, an array of numbers read back from the page: a way to carry a
        string through a reply that holds ASCII only. */
    static juce::String fromCodePoints (const juce::var& codePoints);

private:
    struct State;
    std::shared_ptr<State> state;
};
