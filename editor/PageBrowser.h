#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <optional>

/** The web view that shows the embedded page, and the route of the page's messages to the
    editor that currently shows it.

    A page browser outlives editors: when an editor closes, its browser can be kept (hidden,
    with a fresh copy of the page loaded) and handed to the next editor, which then shows the
    page at once instead of waiting for a new web view process to start and load it. So the
    page's messages do not go to an editor directly but to the browser's current client; while
    it has none, or while the page it showed is being replaced, they are dropped.

    It paints the editor's background behind the page and never leaves the embedded page: other
    navigations and new windows are refused, and a trusted https address goes to the system
    browser instead.

    Message thread only. */
class PageBrowser : public juce::WebBrowserComponent
{
public:
    /** Receives the page's messages (names from BridgeMessages::pageToNative). */
    struct Client
    {
        virtual ~Client() = default;
        virtual void pageMessage (juce::StringRef name, const juce::var& payload) = 0;
    };

    /** A new web view, already navigating to the page. */
    static std::unique_ptr<PageBrowser> create();

    /** Messages go to `client` from now on. When the page has already announced itself (it was
        loaded while the browser was kept), the client hears that at once: the page's last `fit`,
        then `ready`. */
    void attach (Client& client);

    /** Drops the client and loads a fresh copy of the page; nothing the page sends goes anywhere
        until that copy's `ready`, so a message still on its way from the page being replaced
        never reaches the next client. */
    void detachAndReload();

    /** Whether the page showing now has said `ready`. */
    bool isPageReady() const noexcept;

    /** Whether the web view's window still holds the page's. A host may destroy its own window,
        and every window inside it, before it deletes the editor; such a web view shows nothing
        any more and cannot be kept. */
    bool viewIsIntact() const;

    /** Gives the keyboard to the page: the web view's window takes the focus. Nothing while
        the web view is not on screen. */
    void takeKeyboard();

    /** Whether an editor showed this web view before (it was kept for the next one). */
    bool wasKept() const noexcept { return kept; }

    /** The browser profile: "WebView" in the per-user data folder (it also holds the page's
        browser storage). */
    static juce::File profileFolder();

    /** What the resource provider answers for a path: the page for "/" and "/index.html",
        nothing else. */
    static std::optional<Resource> serveResource (const juce::String& path);

    void paint (juce::Graphics&) override;
    bool pageAboutToLoad (const juce::String& newURL) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

private:
    struct Route;

    PageBrowser (const Options&, std::shared_ptr<Route>);
    static Options makeOptions (const std::shared_ptr<Route>&);

    std::shared_ptr<Route> route;
    bool kept = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageBrowser)
};
