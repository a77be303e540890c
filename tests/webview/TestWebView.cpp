/*
 * Hosts a browser component in a desktop window and lets a test on another thread drive it. Nearly
 * every access to the browser is passed to the message thread through onmessage::run, while the
 * waiting is done on the calling thread. The state is shared so that callbacks can check whether
 * it still exists. Scripts and events can be sent from construction on, but the page handles them
 * reliably only after waitUntilReady has succeeded.
 */
#include "webview/TestWebView.h"

#include "support/MessageThread.h"

#include <chrono>
#include <thread>

namespace
{
struct Browser final : juce::WebBrowserComponent
{
    using WebBrowserComponent::WebBrowserComponent;
};
} // namespace

juce::WebBrowserComponent::Resource TestWebView::asResource (const juce::String& text, const juce::String& mimeType)
{
    // Copies the UTF-8 bytes without the terminating null, so the resource does not depend on
    // `text` staying alive.
    const auto* bytes = reinterpret_cast<const std::byte*> (text.toRawUTF8());
    return { std::vector<std::byte> (bytes, bytes + text.getNumBytesAsUTF8()), mimeType };
}

// The window owns the browser; `browser` is a plain pointer into it, valid only while the window
// exists.
struct TestWebView::State
{
    std::unique_ptr<juce::DocumentWindow> window;
    juce::WebBrowserComponent* browser = nullptr;
    juce::Array<juce::var> echoes;
};

TestWebView::TestWebView (Setup setup)
    : state (std::make_shared<State>())
{
    onmessage::run ([this, setup]
    {
        // Shown as a plug-in shows it: the helper is JUCE's small launcher, written to a temporary
        // file, which loads this suite's shared library (not this binary started again, as for an
        // application; support/TestMain.cpp presents window suites as one).
        juce::JUCEApplicationBase::createInstance = nullptr;

        using Options = juce::WebBrowserComponent::Options;
        // The listener is stored in the browser, which this state owns through its window; a
        // shared pointer there would form a cycle and keep the state alive for good.
        std::weak_ptr<State> weak = state;

        auto options = Options{}
                           .withNativeIntegrationEnabled()
                           .withEventListener ("echo", [weak] (const juce::var& payload)
                           {
                               if (auto s = weak.lock())
                                   s->echoes.add (payload);
                           })
                           .withResourceProvider ([page = setup.page, others = setup.otherResources] (const juce::String& path)
                                                      -> std::optional<juce::WebBrowserComponent::Resource>
                           {
                               // The page and the fallback are captured by value, as requests
                               // arrive after the constructor has returned. The built-in page wins
                               // over `otherResources` for these two paths.
                               if (path == "/" || path == "/index.html")
                                   return asResource (page, "text/html");
                               if (others)
                                   return others (path);
                               return std::nullopt;
                           });

        if (setup.profileFolder != juce::File())
            options = options.withWinWebView2Options (Options::WinWebView2{}.withUserDataFolder (setup.profileFolder));

        auto browser = std::make_unique<Browser> (options);
        // Taken before release() hands ownership to the window below.
        state->browser = browser.get();

        state->window = std::make_unique<juce::DocumentWindow> ("web view test", juce::Colours::black, 0, true);
        state->window->setUsingNativeTitleBar (true);
        // False keeps the window from resizing to its content; setBounds decides the size.
        state->window->setContentOwned (browser.release(), false);
        state->window->setBounds (100, 100, 480, 360);
        state->window->setVisible (true);

        state->browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
        return 0;
    });
}

TestWebView::~TestWebView()
{
    onmessage::run ([this]
    {
        // Cleared first, so the pointer never refers to the browser that goes with the window on
        // the next line.
        state->browser = nullptr;
        state->window = nullptr;
        return 0;
    });
}

bool TestWebView::waitUntilReady (int timeoutMs)
{
    // The deadline is checked only between attempts, and each may take a second: with 15000 ms, an
    // attempt begun at 14900 can end near 15900.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        // The strict comparison gives false, not undefined, while the page's script has not run
        // yet.
        if (const auto ready = evaluate ("window.ready === true", 1000); ready.has_value() && (bool) *ready)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

std::optional<juce::var> TestWebView::evaluate (const juce::String& script, int timeoutMs)
{
    struct Answer
    {
        bool arrived = false;
        std::optional<juce::var> value;
    };
    // Shared with the callback, so an answer that comes after the timeout still writes to live
    // memory.
    auto answer = std::make_shared<Answer>();

    onmessage::run ([&]
    {
        state->browser->evaluateJavascript (script, [answer] (juce::WebBrowserComponent::EvaluationResult result)
        {
            // Set for an error as well, which leaves `value` empty and ends the wait at once
            // instead of at the timeout.
            answer->arrived = true;
            if (const auto* value = result.getResult())
                answer->value = *value;
        });
        return 0;
    });

    if (! onmessage::waitFor ([answer] { return answer->arrived; }, timeoutMs))
        return std::nullopt;
    return onmessage::run ([answer] { return answer->value; });
}

void TestWebView::run (const juce::String& script)
{
    onmessage::run ([&]
    {
        // Without a callback, a script error goes unnoticed here.
        state->browser->evaluateJavascript (script);
        return 0;
    });
}

void TestWebView::emitToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    onmessage::run ([&]
    {
        state->browser->emitEventIfBrowserIsVisible (eventId, payload);
        return 0;
    });
}

// Does not switch threads itself, and the reference is valid only until this object is destroyed.
juce::WebBrowserComponent& TestWebView::component() const { return *state->browser; }

juce::Array<juce::var> TestWebView::echoes() const
{
    // Returns a copy made on the message thread, so later events do not change what the caller
    // holds.
    return onmessage::run ([this] { return state->echoes; });
}

juce::String TestWebView::fromCodePoints (const juce::var& codePoints)
{
    juce::String text;
    // Anything but an array gives an empty string; [201, 99] gives "Éc".
    if (const auto* points = codePoints.getArray())
        for (const auto& point : *points)
            text += juce::String::charToString (static_cast<juce::juce_wchar> ((int) point));
    return text;
}
