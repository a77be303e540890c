#include "editor/BrowserWarmUp.h"

#include "engine/VelvikAudioProcessor.h"

namespace
{
    // Deleted when JUCE shuts down (the plug-in's module unloads), should an instance outlive
    // the message thread's view of it: a web view must not outlive the framework.
    struct KeptBrowser : private juce::DeletedAtShutdown,
                         private juce::Timer
    {
        std::unique_ptr<PageBrowser> browser;

        void keep (std::unique_ptr<PageBrowser> b)
        {
            browser = std::move (b);
            browser->detachAndReload();
            startTimer (pageLoadLimitMs);
        }

        std::unique_ptr<PageBrowser> take()
        {
            stopTimer();
            return std::move (browser);
        }

        // A fresh copy of the page is ready within a few hundred milliseconds; a web view
        // whose page is not after this long has lost its helper, and is not worth keeping.
        void timerCallback() override
        {
            stopTimer();
            if (browser != nullptr && ! browser->isPageReady())
                browser.reset();
        }

        ~KeptBrowser() override;

        static constexpr int pageLoadLimitMs = 3000;
    };

    KeptBrowser* kept = nullptr;

    KeptBrowser::~KeptBrowser()
    {
        if (kept == this)
            kept = nullptr;
    }
} // namespace

void startBrowserWarmUp()
{
    // Nothing is started ahead: a web view begun before any editor asks for one would keep a
    // helper and WebKit's processes running in every session, also in those that never open an
    // editor, to save only the first open's wait.
}

void stopBrowserWarmUp()
{
    delete kept;
}

std::unique_ptr<PageBrowser> takePageBrowser()
{
    if (kept != nullptr && kept->browser != nullptr)
        return kept->take();

    return PageBrowser::create();
}

void returnPageBrowser (std::unique_ptr<PageBrowser> browser)
{
    if (browser == nullptr || VelvikAudioProcessor::liveInstanceCount <= 0)
        return;

    if (kept == nullptr)
        kept = new KeptBrowser();
    if (kept->browser != nullptr)
        return;

    kept->keep (std::move (browser));
}
