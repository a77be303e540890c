#include "editor/BridgeMessages.h"
#include "editor/EditorFixture.h"
#include "storage/PresetLibrary.h"
#include "storage/UpdateCheck.h"
#include "support/OfflineRender.h"
#include "support/Processes.h"
#include "support/StandInOpener.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>
#include <unistd.h>

// What the page may ask for and what it may not: links, navigation, and hostile payloads into
// every handler, all through the real web view and its bridge.

namespace
{
struct EditorSafetyTest : ::testing::Test
{
    void SetUp() override
    {
        auto cache = UpdateCheck::loadCache();
        cache->setAttribute ("lastCheck", juce::String (juce::Time::currentTimeMillis()));
        cache->writeTo (UpdateCheck::getCacheFile());
    }
};

const juce::String host (VELVIK_MAKER_HOST);

/** The web view helper processes this process started (children that JUCE forked for a view). */
juce::Array<int> webViewHelpers()
{
    juce::Array<int> found;
    for (const auto& p : processes::all())
        if (p.parent == (int) getpid() && processes::commandLine (p.pid).find ("gtkwebkitfork") != std::string::npos)
            found.add (p.pid);
    return found;
}

/** WebKit's web processes that a helper started. */
juce::Array<int> webProcessesOf (int helper)
{
    juce::Array<int> found;
    for (const auto& p : processes::all())
        if (p.parent == helper && processes::commandLine (p.pid).find ("WebKitWebProcess") != std::string::npos)
            found.add (p.pid);
    return found;
}

/** The processor's audio at about real-time pace on a thread of its own, noise at the input,
    so that the scope changes and a meter reading goes to the page on every tick. */
struct RunningAudio
{
    explicit RunningAudio (VelvikAudioProcessor& p) : processor (p)
    {
        onmessage::run ([&] { test::prepare (processor, 48000.0, 256); return 0; });
        thread = std::thread ([this]
        {
            auto block = test::noise (256, 0.3f);
            juce::MidiBuffer midi;
            while (running)
            {
                auto copy = block;
                processor.processBlock (copy, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    ~RunningAudio()
    {
        running = false;
        thread.join();
    }

    VelvikAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** Gesture begins and ends of one parameter, as the host hears them. */
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    explicit GestureCount (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCount() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    std::atomic<int> begins { 0 }, ends { 0 };
};

/** The longest gap between two callbacks of a 10 ms timer on the message thread: how long the
    message loop was held. Made, read and destroyed beside the message loop. */
class MessageLoopWatch
{
public:
    MessageLoopWatch() { onmessage::run ([this] { timer = std::make_unique<Ticker> (*this); return 0; }); }
    ~MessageLoopWatch() { onmessage::run ([this] { timer.reset(); return 0; }); }

    double longestGapMs() const { return longest.load(); }
    void restart() { onmessage::run ([this] { timer->last = juce::Time::getMillisecondCounterHiRes(); longest = 0.0; return 0; }); }

private:
    struct Ticker : juce::Timer
    {
        explicit Ticker (MessageLoopWatch& w) : watch (w) { startTimer (10); }
        ~Ticker() override { stopTimer(); }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            watch.longest = std::max (watch.longest.load(), now - last);
            last = now;
        }

        MessageLoopWatch& watch;
        double last = juce::Time::getMillisecondCounterHiRes();
    };

    std::unique_ptr<Ticker> timer;
    std::atomic<double> longest { 0.0 };
};

/** Waits for a web view helper other than `old` whose page is ready in the editor. */
int waitForNewHelper (test::OpenEditor& open, int old, int timeoutMs)
{
    int found = 0;
    onmessage::waitFor ([&]
    {
        for (auto pid : webViewHelpers())
            if (pid != old && open.editor->isPageReady())
                found = pid;
        return found != 0;
    }, timeoutMs);
    return found;
}

const auto feedbackText = "document.querySelector('.knob[data-k=\"fb\"] .kval').textContent";
} // namespace

TEST_F (EditorSafetyTest, OpenUrlReachesTheOpenerOnlyForTheMakersHttpsPages)
{
    test::StandInOpener opener;
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    const juce::String opened[] { "https://" + host + "/velvik-delay-zestra", "https://www." + host + "/a?b=c&d=e" };
    const juce::String refused[] { "http://" + host + "/x", "https://elsewhere.example/", "https://" + host.toUpperCase() + "/x",
                                   "https://user@" + host + "/x", "https://" + host + "/$(touch marker)",
                                   "https://" + host + "/`touch marker`", "https://" + host + "/\"; touch marker; \"" };
    for (const auto& url : refused)
        open.emitFromPage ("openUrl", "{url: " + juce::JSON::toString (url) + "}");
    open.emitFromPage ("openUrl", "{}");
    open.emitFromPage ("openUrl", "{url: 42}");
    for (const auto& url : opened)
        open.emitFromPage ("openUrl", "{url: " + juce::JSON::toString (url) + "}");

    auto calls = opener.calls (1500);
    calls.sort (false);
    EXPECT_EQ (calls, juce::StringArray (opened, 2));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("marker").exists());
}

TEST_F (EditorSafetyTest, ThePageNeverLeavesTheEmbeddedDocument)
{
    test::StandInOpener opener;
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();

    open.evaluate ("location.href = 'https://elsewhere.example/'; true");
    onmessage::pause (800);
    open.evaluate ("window.open('https://elsewhere.example/popup'); true");
    open.evaluate ("location.href = 'https://" + host + "/velvik-delay-zestra'; true");
    open.evaluate ("window.open('https://www." + host + "/popup'); true");
    open.evaluate ("location.href = 'juce://juce.backend/fonts/a.woff2'; true");
    onmessage::pause (800);

    EXPECT_EQ (open.evaluate ("location.href").toString(), root);
    EXPECT_TRUE ((bool) open.evaluate ("!!document.getElementById('unit')")) << "the page is still there";
    open.recordNativeMessages();
    EXPECT_TRUE (open.waitForMeters()) << "and still fed";

    // A window opened by a script alone is blocked by the view; a trusted address that the page
    // tries to navigate to goes to the system browser instead.
    EXPECT_EQ (opener.calls (1000), juce::StringArray ("https://" + host + "/velvik-delay-zestra"))
        << "trusted links go to the system browser instead";
}

TEST_F (EditorSafetyTest, HostilePayloadsThroughTheBridgeChangeOnlyWhatTheirHandlersAllow)
{
    test::StandInOpener opener;
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    // Random payloads built inside the page, sent to every handler but the file dialog's.
    const auto script = R"(
      (() => {
        let seed = 1234567;
        const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
        const keys = ['time','fb','hp','lp','res','drive','wob','mix','width','pan','duck','crazy','mode','sat',
          'satType','agc','dryKill','bypass','sync','div','tint','neg','skin','key','on','h','s','url','name','data',
          'version','__proto__','constructor'];
        const value = (depth) => {
          switch (rnd(depth > 3 ? 9 : 12)) {
            case 0: return null;
            case 1: return rnd(2) === 1;
            case 2: return rnd(1 << 30) - (1 << 29);
            case 3: return (rnd(2000) - 1000) * Math.pow(10, rnd(40) - 10);
            case 4: return NaN;
            case 5: return rnd(2) ? Infinity : -Infinity;
            case 6: return 'é■😀'.repeat(rnd(depth ? 40 : 40000));
            case 7: return '../../../../tmp/evil';
            case 8: return 'https://)" VELVIK_MAKER_HOST R"(/$(touch marker)';
            case 9: { const a = []; for (let i = rnd(depth ? 5 : 20000); i > 0; --i) a.push(rnd(100)); return a; }
            case 10: { let o = {}; let d = o; for (let i = rnd(200); i > 0; --i) { d.x = {}; d = d.x; } return o; }
            default: { const o = {}; for (let i = rnd(5); i > 0; --i) o[keys[rnd(keys.length)]] = value(depth + 1); return o; }
          }
        };
        const names = ['ready','updateDismiss','presetSave','presetDelete','params','panic','unfocus','touch','ui',
          'openUrl','fit','resize','nonsense'];
        for (let round = 0; round < 600; ++round) {
          const payload = rnd(6) === 0 ? value(0) : Object.fromEntries(
            Array.from({ length: rnd(8) }, () => [keys[rnd(keys.length)], value(1)]));
          window.__JUCE__.backend.emitEvent(names[rnd(names.length)], payload);
        }
        return true;
      })()
    )";
    ASSERT_TRUE ((bool) open.evaluate (script, 30000));
    open.recordNativeMessages();
    ASSERT_TRUE (open.waitForMeters (30000)) << "the editor still feeds the page";

    onmessage::run ([&]
    {
        for (auto* parameter : open.processor->getParameters())
        {
            const auto v = parameter->getValue();
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << parameter->getName (30);
        }
        EXPECT_TRUE (std::isfinite (open.processor->uiTint.load()));
        const auto scale = open.processor->uiScale.load();
        EXPECT_TRUE (scale >= 0.6f && scale <= 1.8f) << scale;
        auto* e = open.editor;
        EXPECT_GE (e->getWidth(), 450);
        EXPECT_LE (e->getWidth(), 1350);
        EXPECT_GE (e->getHeight(), e->getConstrainer()->getMinimumHeight() - 2);
        EXPECT_LE (e->getHeight(), e->getConstrainer()->getMaximumHeight() + 2);
        return 0;
    });

    // Preset files land only in the preset folder, under cleaned names.
    const auto home = juce::File (testenv::privateHome());
    for (const auto& file : home.findChildFiles (juce::File::findFiles, true, "*"))
    {
        if (file.isAChildOf (PresetLibrary::getPresetFolder()))
        {
            EXPECT_TRUE (file.hasFileExtension (".velvik")) << file.getFullPathName();
            EXPECT_EQ (file.getFileName(), juce::File::createLegalFileName (file.getFileName()));
        }
    }
    EXPECT_FALSE (juce::File ("/tmp/evil.velvik").exists());
    EXPECT_TRUE (opener.calls (500).isEmpty()) << "no hostile address was opened";
}

TEST_F (EditorSafetyTest, AWebViewHelperThatDiesTakesNothingElseWithIt)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    const auto helpers = webViewHelpers();
    ASSERT_FALSE (helpers.isEmpty());

    for (auto pid : helpers)
        kill (pid, SIGKILL);

    // The editor keeps sending meters to a pipe without a reader, then closes and opens again.
    onmessage::pause (500);
    onmessage::run ([&] { open.close(); return 0; });
    onmessage::run ([&] { open.open(); return 0; });
    EXPECT_TRUE (open.waitUntilLive()) << "a new editor shows the page again";
}

TEST_F (EditorSafetyTest, ANewWebViewWhosePageNeverComesIsReplaced)
{
    // The first editor's web view loses its helper while it is still starting.
    test::OpenEditor open;
    ASSERT_TRUE (onmessage::waitFor ([] { return ! webViewHelpers().isEmpty(); }, 10000));
    for (auto pid : webViewHelpers())
        kill (pid, SIGKILL);
    ASSERT_FALSE (onmessage::run ([&] { return open.editor->isPageReady(); })) << "the page came before its helper went";

    EXPECT_TRUE (open.waitUntilLive()) << "the editor shows the page from a new web view";
}

// The web view's process dies while audio runs and the page holds a knob: the host hears the
// gesture end, and a new web view shows the page, live, with the automation that follows. The
// helper itself may die, or WebKit's web process under it (which WebKit does not restart).
TEST_F (EditorSafetyTest, AWebViewWhoseProcessDiesIsReplacedAndThePageIsLiveAgain)
{
    for (const auto killWebProcess : { false, true })
    {
        SCOPED_TRACE (killWebProcess ? "the web process killed" : "the helper killed");
        test::OpenEditor open;
        RunningAudio audio (*open.processor);
        ASSERT_TRUE (open.waitUntilLive());
        ASSERT_TRUE (open.waitForScript (juce::String ("!!") + feedbackText));

        GestureCount gestures (*open.processor->parameters.getParameter (ParamIds::fb));
        open.emitFromPage ("touch", "{key: 'fb', on: true}");
        open.emitFromPage ("params", "{fb: 0.3}");
        ASSERT_TRUE (onmessage::waitFor ([&] { return gestures.begins == 1; }, 5000));

        const auto helpers = webViewHelpers();
        ASSERT_EQ (helpers.size(), 1);
        const auto helper = helpers[0];
        const auto victims = killWebProcess ? webProcessesOf (helper) : helpers;
        ASSERT_FALSE (victims.isEmpty());
        const auto killed = juce::Time::getMillisecondCounter();
        for (auto pid : victims)
            kill (pid, SIGKILL);

        EXPECT_TRUE (onmessage::waitFor ([&] { return gestures.ends == 1; }, 5000)) << "the held gesture never ended";
        const auto next = waitForNewHelper (open, helper, 10000);
        ASSERT_NE (next, 0) << "no new web view showed the page";
        std::printf ("[ figures  ] page ready again %u ms after the kill\n", juce::Time::getMillisecondCounter() - killed);
        EXPECT_TRUE (onmessage::waitFor ([&] { return ! processes::exists (helper); }, 5000)) << "the old helper is left (a zombie?)";

        ASSERT_TRUE (open.waitUntilLive());
        onmessage::run ([&] { test::setParameter (*open.processor, ParamIds::fb, 0.77f); return 0; });
        EXPECT_TRUE (open.waitForScript (juce::String (feedbackText) + ".includes('77')", 3000))
            << "automation does not show: " << open.evaluate (feedbackText).toString();
        EXPECT_EQ (gestures.begins, 1);
    }
}

// A stopped helper takes nothing from its pipe, which soon fills: meter readings 30 times a
// second, and here a script larger than the pipe holds, sent while it is stopped. The message
// loop goes on all the same; a helper continued in time takes up where it was (the script runs),
// and one that stays stopped is taken for dead, ended, and replaced.
TEST_F (EditorSafetyTest, AStoppedWebViewHelperNeverHoldsTheMessageLoop)
{
    test::OpenEditor open;
    RunningAudio audio (*open.processor);
    ASSERT_TRUE (open.waitUntilLive());
    const auto helper = webViewHelpers()[0];
    MessageLoopWatch watch;

    watch.restart();
    kill (helper, SIGSTOP);
    onmessage::pause (300);
    const auto script = "window.__big = '" + juce::String::repeatedString ("x", 200000) + "'.length; true";
    juce::MessageManager::callAsync ([&open, script] { open.editor->getBrowser().evaluateJavascript (script); });
    // Not through the message loop, which a write to the stopped helper would hold.
    std::this_thread::sleep_for (std::chrono::milliseconds (2200));
    kill (helper, SIGCONT);
    onmessage::pause (300);
    const auto whileStopped = watch.longestGapMs();
    EXPECT_LT (whileStopped, 1000.0) << "the message loop was held";

    open.recordNativeMessages();
    EXPECT_TRUE (open.waitForMeters (5000)) << "the continued helper shows meters again";
    EXPECT_EQ (open.evaluate ("window.__big"), juce::var (200000)) << "what waited for the helper reached it";
    EXPECT_EQ (webViewHelpers(), juce::Array<int> { helper }) << "a helper continued in time is kept";

    watch.restart();
    kill (helper, SIGSTOP);
    const auto stopped = juce::Time::getMillisecondCounter();
    const auto next = waitForNewHelper (open, helper, 20000);
    if (next == 0)
        kill (helper, SIGCONT);
    ASSERT_NE (next, 0) << "a helper that stays stopped is never replaced";
    std::printf ("[ figures  ] message loop held at most %.0f ms (continued after 2.5 s), %.0f ms (stopped for good);"
                 " page ready again %u ms after the stop\n",
                 whileStopped, watch.longestGapMs(), juce::Time::getMillisecondCounter() - stopped);
    EXPECT_LT (watch.longestGapMs(), 1000.0) << "the message loop was held";
    EXPECT_TRUE (onmessage::waitFor ([&] { return ! processes::exists (helper); }, 5000)) << "the stopped helper is left";
    EXPECT_TRUE (open.waitUntilLive());
}

// A web view process that dies each time is replaced a few times, then given up on: the
// editor stays, showing its background, and starts nothing more.
TEST_F (EditorSafetyTest, AWebViewProcessThatKeepsDyingIsGivenUpAfterAFewTries)
{
    test::OpenEditor open;
    std::set<int> started;
    auto lastNew = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - lastNew < 8000 && started.size() < 10)
    {
        for (auto pid : webViewHelpers())
        {
            if (started.insert (pid).second)
                lastNew = juce::Time::getMillisecondCounter();
            kill (pid, SIGKILL);
        }
        onmessage::pause (10);
    }

    EXPECT_EQ (started.size(), 4u) << "the first web view and three more";
    EXPECT_TRUE (webViewHelpers().isEmpty());
    for (auto pid : started)
        EXPECT_FALSE (processes::exists (pid)) << "helper " << pid << " is left (a zombie?)";
    EXPECT_FALSE (onmessage::run ([&] { return open.editor->isPageReady() || open.editor->getBrowser().isVisible(); }));
}
