#include "editor/BrowserWarmUp.h"

#include "engine/VelvikAudioProcessor.h"

namespace
{
    int editorsShowing = 0;

    // Deleted when JUCE shuts down (the plug-in's module unloads), should an instance outlive
    // the message thread's view of it: a web view must not outlive the framework.
    struct KeptBrowser : private juce::DeletedAtShutdown,
                         private juce::Timer
    {
        ~KeptBrowser() override;

        /** Starts a web view a moment from now, unless one is kept or an editor shows one by
            then: a host that makes an instance only to ask it something and deletes it again
            (a plug-in scan) starts nothing. */
        void scheduleStart()
        {
            if (browser != nullptr || startAhead)
                return;
            startAhead = true;
            startTimer (startDelayMs);
        }

        void keep (std::unique_ptr<PageBrowser> b)
        {
            browser = std::move (b);
            browser->detachAndReload();
            startAhead = false;
            startTimer (pageLoadLimitMs);
        }

        std::unique_ptr<PageBrowser> take()
        {
            stopTimer();
            startAhead = false;
            return std::move (browser);
        }

        void timerCallback() override
        {
            stopTimer();
            if (startAhead)
            {
                startAhead = false;
                // An editor open now leaves its own web view here when it closes.
                if (browser == nullptr && editorsShowing == 0 && VelvikAudioProcessor::liveInstanceCount > 0)
                    browser = PageBrowser::create();
                return;
            }

            // A fresh copy of the page is ready within a few hundred milliseconds; a web view
            // whose page is not after this long has lost its helper, and is not worth keeping.
            if (browser != nullptr && (! browser->isPageReady() || browser->hasBrowserProcessEnded()))
                browser.reset();
        }

        std::unique_ptr<PageBrowser> browser;
        bool startAhead = false;

        static constexpr int startDelayMs = 1000;
        static constexpr int pageLoadLimitMs = 3000;
    };

    KeptBrowser* kept = nullptr;

    KeptBrowser::~KeptBrowser()
    {
        if (kept == this)
            kept = nullptr;
    }

    KeptBrowser& keeper()
    {
        if (kept == nullptr)
            kept = new KeptBrowser();
        return *kept;
    }
} // namespace

void startBrowserWarmUp()
{
    if (VelvikAudioProcessor::liveInstanceCount > 0)
        keeper().scheduleStart();
}

void stopBrowserWarmUp()
{
    delete kept;
}

std::unique_ptr<PageBrowser> takePageBrowser()
{
    ++editorsShowing;
    if (kept != nullptr && kept->browser != nullptr)
    {
        auto browser = kept->take();
        if (! browser->hasBrowserProcessEnded())
            return browser;
    }

    return PageBrowser::create();
}

void returnPageBrowser (std::unique_ptr<PageBrowser> browser)
{
    editorsShowing = std::max (0, editorsShowing - 1);

    if (browser == nullptr || VelvikAudioProcessor::liveInstanceCount <= 0 || browser->hasBrowserProcessEnded()
        || ! browser->viewIsIntact())
        return;

    if (keeper().browser == nullptr)
        kept->keep (std::move (browser));
}
