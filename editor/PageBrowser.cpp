#include "editor/PageBrowser.h"

#include "editor/BridgeMessages.h"
#include "editor/VelvikAudioProcessorEditor.h"
#include "editor/ExternalLinks.h"
#include "editor/StaleWebHelpers.h"
#include "storage/UserFolders.h"

#include <VelvikPageData.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

namespace
{
    const juce::Colour background { VelvikAudioProcessorEditor::editorBackground };

    // The addresses the web view may show: the page served from memory, under the provider's
    // root (a reload, or a jump to an anchor of the page, stays there).
    bool isEmbeddedPage (const juce::String& url)
    {
        const auto& root = juce::WebBrowserComponent::getResourceProviderRoot();
        if (! url.startsWith (root))
            return false;
        const auto rest = url.substring (root.length());
        return rest.isEmpty() || rest == "index.html" || rest.startsWithChar ('#') || rest.startsWithChar ('?');
    }
} // namespace

//==============================================================================
/** Where the page's messages go. Shared by the browser and its listeners, which the web view
    keeps for as long as it exists. */
struct PageBrowser::Route
{
    Client* client = nullptr;

    // After a reload is asked for: the reload's navigation has not begun yet (what arrives
    // comes from the page being replaced), then the fresh copy has not said `ready` yet.
    enum class Page { current, replacing, reloading };
    Page page = Page::current;

    bool ready = false;
    juce::var lastFit;

    void take (const char* name, const juce::var& payload)
    {
        if (page != Page::current)
        {
            if (page != Page::reloading || juce::StringRef (name) != juce::StringRef (BridgeMessages::ready))
                return;
            page = Page::current;
        }

        if (juce::StringRef (name) == juce::StringRef (BridgeMessages::ready))
            ready = true;
        else if (juce::StringRef (name) == juce::StringRef (BridgeMessages::fit))
            lastFit = payload;

        if (client != nullptr)
            client->pageMessage (name, payload);
    }
};

//==============================================================================
std::unique_ptr<PageBrowser> PageBrowser::create()
{
    // Before the new web view writes its helper: those of hosts that died with an editor open.
    StaleWebHelpers::removeFromTemporaryFolder();

    auto route = std::make_shared<Route>();
    std::unique_ptr<PageBrowser> browser (new PageBrowser (makeOptions (route), route));
    browser->goToURL (getResourceProviderRoot());
    return browser;
}

PageBrowser::PageBrowser (const Options& options, std::shared_ptr<Route> r)
    : juce::WebBrowserComponent (options), route (std::move (r))
{
}

juce::WebBrowserComponent::Options PageBrowser::makeOptions (const std::shared_ptr<Route>& route)
{
    // The WebView2 settings matter on Windows only, except the profile folder, which the Linux
    // web view takes for its data and cache folders as well, and the background colour, which it
    // shows until the page paints.
    const auto webView2 = Options::WinWebView2()
                              .withUserDataFolder (profileFolder())
                              .withBackgroundColour (background)
                              .withStatusBarDisabled();

    auto options = Options()
#if JUCE_WINDOWS
                       .withBackend (Options::Backend::webview2)
#endif
                       .withWinWebView2Options (webView2)
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden();

    // The listeners hold the route weakly: it lives as long as the browser, and nothing can
    // arrive after the browser is gone.
    for (const auto* name : BridgeMessages::pageToNative)
        options = options.withEventListener (name, [weak = std::weak_ptr<Route> (route), name] (const juce::var& payload)
                                             {
                                                 if (auto r = weak.lock())
                                                     r->take (name, payload);
                                             });

    return options.withResourceProvider ([] (const juce::String& path) { return serveResource (path); });
}

//==============================================================================
void PageBrowser::attach (Client& client)
{
    route->client = &client;

    if (route->page == Route::Page::current && route->ready)
    {
        if (! route->lastFit.isVoid())
            client.pageMessage (BridgeMessages::fit, route->lastFit);
        client.pageMessage (BridgeMessages::ready, {});
    }
}

void PageBrowser::detachAndReload()
{
    kept = true;
    route->client = nullptr;
    route->page = Route::Page::replacing;
    route->ready = false;
    route->lastFit = juce::var();
    goToURL (getResourceProviderRoot());
}

bool PageBrowser::isPageReady() const noexcept
{
    return route->page == Route::Page::current && route->ready;
}

void PageBrowser::takeKeyboard()
{
    if (! isShowing())
        return;
    // On Linux the web view's window is embedded in a component of its own, which passes the
    // focus on to it; elsewhere the web view is this component's own window.
    if (auto* child = getChildComponent (0); child != nullptr && child->getWantsKeyboardFocus())
        child->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

bool PageBrowser::viewIsIntact() const
{
#if JUCE_LINUX || JUCE_BSD
    // The web view embeds the helper's window in one of its own, its only child component.
    auto* embedding = dynamic_cast<juce::XEmbedComponent*> (getChildComponent (0));
    if (embedding == nullptr)
        return false;
    const auto host = (::Window) embedding->getHostWindowID();
    if (host == 0)
        return false;

    // Asked on a connection of its own, whose errors (a window that has gone) are expected.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const auto found = XQueryTree (display, host, &root, &parent, &children, &count) != 0;
    if (children != nullptr)
        XFree (children);
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return found && count > 0;
#else
    return true;
#endif
}

juce::File PageBrowser::profileFolder()
{
    return UserFolders::childOf (UserFolders::getUserDataFolder(), "WebView");
}

std::optional<juce::WebBrowserComponent::Resource> PageBrowser::serveResource (const juce::String& path)
{
    const auto slash = path.indexOfChar ('/');
    const auto rest = slash < 0 ? juce::String() : path.substring (slash + 1);

    if (rest.isNotEmpty() && rest != "index.html")
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const std::byte*> (VelvikPage::index_html);
    return Resource { { bytes, bytes + VelvikPage::index_htmlSize }, "text/html" };
}

//==============================================================================
void PageBrowser::paint (juce::Graphics& g)
{
    juce::WebBrowserComponent::paint (g);
    g.fillAll (background);
}

bool PageBrowser::pageAboutToLoad (const juce::String& newURL)
{
    if (isEmbeddedPage (newURL))
    {
        // Everything the page being replaced sent before this has arrived now.
        if (route->page == Route::Page::replacing)
            route->page = Route::Page::reloading;
        return true;
    }

    ExternalLinks::openInSystemBrowser (newURL);
    return false;
}

void PageBrowser::newWindowAttemptingToLoad (const juce::String& newURL)
{
    ExternalLinks::openInSystemBrowser (newURL);
}
