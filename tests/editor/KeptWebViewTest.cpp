#include "editor/EditorFixture.h"
#include "support/OfflineRender.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

// A closed editor's web view is kept, with a fresh copy of the page, and the next editor of any
// instance shows it at once; it goes with the last instance.

namespace
{
/** The web view helpers this process started (JUCE runs this program again for each). */
std::vector<int> helpers()
{
    std::vector<int> found;
    for (const auto& p : processes::all())
        if (p.parent == (int) getpid() && processes::commandLine (p.pid).find ("gtkwebkitfork") != std::string::npos)
            found.push_back (p.pid);
    return found;
}

/** Every process below this one (the display server the tests started, the helpers and
    WebKit's processes under them). */
size_t descendants()
{
    const auto list = processes::all();
    std::vector<int> found { (int) getpid() };
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& p : list)
            if (p.parent == found[i])
                found.push_back (p.pid);
    return found.size() - 1;
}

const char* const feedbackText = "document.querySelector('.knob[data-k=\"fb\"] .kval').textContent";

juce::MemoryBlock stateWithFeedback (float value)
{
    VelvikAudioProcessor source;
    test::setParameter (source, ParamIds::fb, value);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

TEST (KeptWebView, TheNextEditorOfAnotherInstanceShowsItsOwnValuesAndHearsNothingFromTheOldPage)
{
    const auto baseline = descendants();
    const auto later = onmessage::run ([] { return stateWithFeedback (0.6f); });
    const auto defaultMix = onmessage::run ([] { return VelvikAudioProcessor().parameters.getRawParameterValue ("mix")->load(); });
    {
        test::OpenEditor first;
        ASSERT_TRUE (first.waitUntilLive());
        onmessage::run ([&] { test::setParameter (*first.processor, ParamIds::fb, 0.3f); return 0; });
        ASSERT_TRUE (first.waitForScript (juce::String (feedbackText) + ".includes('30')", 5000));
        const auto helpersBefore = helpers();
        ASSERT_EQ (helpersBefore.size(), 1u);

        // The page keeps sending parameters until the moment it is replaced; none of them may
        // reach the instance whose editor opens next.
        first.evaluate ("setInterval(() => window.__JUCE__.backend.emitEvent('params', {fb: 1.1, mix: 0.9}), 1); true");
        onmessage::pause (50);
        onmessage::run ([&] { first.close(); return 0; });

        test::OpenEditor second (&later);
        ASSERT_TRUE (second.waitUntilLive());
        EXPECT_TRUE (second.waitForScript (juce::String (feedbackText) + ".includes('60')", 5000))
            << second.evaluate (feedbackText).toString();
        EXPECT_EQ (helpers(), helpersBefore) << "the kept web view shows the page; no helper started";

        onmessage::pause (500);
        EXPECT_FLOAT_EQ (second.processor->parameters.getRawParameterValue ("fb")->load(), 0.6f);
        EXPECT_FLOAT_EQ (second.processor->parameters.getRawParameterValue ("mix")->load(), defaultMix);
    }

    // The last instance has gone, and the kept web view with it.
    EXPECT_TRUE (onmessage::waitFor ([&] { return descendants() == baseline; }, 10000)) << descendants() - baseline << " processes left";
}

TEST (KeptWebView, EditorsOpenedAndClosedFastWithTwoInstancesWhileAudioRunsLeaveNothing)
{
    const auto baseline = descendants();
    {
        test::OpenEditor a, b;
        ASSERT_TRUE (a.waitUntilLive());
        onmessage::run ([&] { a.close(); b.close(); return 0; });

        for (auto* p : { a.processor.get(), b.processor.get() })
            test::prepare (*p, 48000.0, 256);

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            auto block = test::noise (256, 0.3f);
            juce::MidiBuffer midi;
            while (running)
            {
                for (auto* p : { a.processor.get(), b.processor.get() })
                {
                    auto copy = block;
                    p->processBlock (copy, midi);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        // What a validating host does: open, close again within 50 ms, a hundred times, one
        // instance after the other and both at once.
        for (int i = 0; i < 100; ++i)
        {
            const int mode = i % 3;
            onmessage::run ([&]
            {
                if (mode != 1) a.open();
                if (mode != 0) b.open();
                return 0;
            });
            onmessage::pause ((i * 7) % 50);
            onmessage::run ([&]
            {
                if (mode != 1) a.close();
                if (mode != 0) b.close();
                return 0;
            });
        }

        running = false;
        audio.join();

        // Both still open a working page.
        onmessage::run ([&] { a.open(); b.open(); return 0; });
        EXPECT_TRUE (a.waitUntilLive());
        EXPECT_TRUE (b.waitUntilLive());
        EXPECT_LE (helpers().size(), 2u);
    }

    EXPECT_TRUE (onmessage::waitFor ([&] { return descendants() == baseline; }, 15000)) << descendants() - baseline << " processes left";
}

TEST (KeptWebView, AWebViewIsStartedAheadForTheFirstEditorButNotForAnInstanceThatGoesAtOnce)
{
    const auto baseline = descendants();

    // A host that makes an instance only to ask it something starts no web view.
    onmessage::run ([] { VelvikAudioProcessor scanned; return 0; });
    onmessage::pause (1500);
    EXPECT_TRUE (helpers().empty());

    {
        auto processor = onmessage::run ([] { return std::make_unique<VelvikAudioProcessor>(); });
        ASSERT_TRUE (onmessage::waitFor ([] { return helpers().size() == 1; }, 10000)) << "started a moment after the instance";
        const auto started = helpers();
        onmessage::pause (1500); // its page loads out of sight

        test::OpenEditor open;
        ASSERT_TRUE (open.waitUntilLive());
        EXPECT_EQ (helpers(), started) << "the first editor shows the web view started ahead";
        onmessage::run ([&] { processor.reset(); return 0; });
    }

    EXPECT_TRUE (onmessage::waitFor ([&] { return descendants() == baseline; }, 10000)) << descendants() - baseline << " processes left";
}
