#include "host-editor/HostedEditor.h"
#include "host/Vst3Host.h"
#include "support/MessageThread.h"
#include "support/PageGeometry.h"
#include "support/Processes.h"
#include "support/WindowManager.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

// The built VST3's editor as a host sees it: loaded with JUCE's VST3 hosting, its editor in a
// real window on the test's display, the page inside it reached only with real pointer and key
// input. The host cannot look into the page; it observes parameter values and gestures, the
// editor's size, its saved state and the keys that reach its own window.

namespace
{
using hosted::ParameterEvent;
namespace geometry = pagegeometry;

/** One instance kept for the binary's whole run, as with the effect on another track of the
    host's project, so that the plug-in's copy of JUCE shuts down only where a test asks for
    it (TheHostGoesOnAfterTheLastInstanceWent lets it go). */
class OneMoreInstance : public testing::Environment
{
public:
    void SetUp() override { instance = onmessage::run ([] { return host::load(); }); }
    void TearDown() override { release(); }

    static void release()
    {
        onmessage::run ([]
        {
            instance.reset();
            return 0;
        });
    }

private:
    static inline std::unique_ptr<juce::AudioPluginInstance> instance;
};

[[maybe_unused]] const auto* const oneMoreInstance = testing::AddGlobalTestEnvironment (new OneMoreInstance);

class HostedEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xinput::available()) << "no XTest on the display";
        instance = newInstance();
        ASSERT_NE (instance, nullptr);
        log = std::make_unique<hosted::ParameterLog> (*instance);
    }

    void TearDown() override
    {
        closeEditor();
        xinput::release(); // a test that failed with the button held leaves it up
        onmessage::run ([this]
        {
            log.reset();
            instance.reset();
            return 0;
        });
    }

    static std::unique_ptr<juce::AudioPluginInstance> newInstance()
    {
        return onmessage::run ([] { return host::load(); });
    }

    void openEditor (hosted::HostWindow::Frame frame = hosted::HostWindow::Frame::bare)
    {
        window = onmessage::run ([this, frame] { return hosted::openEditor (*instance, frame); });
        ASSERT_NE (window, nullptr);
    }

    /** Opens the editor and waits for the page to report its height, which the input tests
        need: the control positions hold for the page fitted into the window. */
    void openEditorWithPage()
    {
        openEditor();
        ASSERT_TRUE (hosted::waitForPageFit (*window)) << "the page never reported its height (`fit`)";
        onmessage::pause (300); // the page's own refit after the resize
    }

    void closeEditor()
    {
        onmessage::run ([this]
        {
            window.reset();
            return 0;
        });
    }

    juce::Point<int> screenPoint (geometry::Point p)
    {
        return onmessage::run ([this, p] { return window->screenPointOf (p.x, p.y); });
    }

    int indexOf (const char* name) { return host::parameter (*instance, name)->getParameterIndex(); }

    std::vector<ParameterEvent> eventsSoFar() const { return log->events(); }

    /** Waits until the log holds a gesture end, then a little more for anything that follows. */
    bool waitForGestureEnd (int timeoutMs = 5000)
    {
        const auto ended = onmessage::waitFor ([this]
        {
            for (const auto& e : log->events())
                if (e.kind == ParameterEvent::end)
                    return true;
            return false;
        }, timeoutMs);
        onmessage::pause (300);
        return ended;
    }

    std::string describe (const std::vector<ParameterEvent>& events) const { return hosted::describe (events, *instance); }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<hosted::ParameterLog> log;
    std::unique_ptr<hosted::HostWindow> window;
};

/** Checks a gesture as the host saw it: one begin first, one end last, all on `index`; returns
    the values in between. */
std::vector<float> valuesOfOneGesture (const std::vector<ParameterEvent>& events, int index, const std::string& seen)
{
    std::vector<float> values;
    int begins = 0, ends = 0;
    for (const auto& e : events)
    {
        EXPECT_EQ (e.index, index) << "a parameter outside the gesture moved: " << seen;
        begins += e.kind == ParameterEvent::begin;
        ends += e.kind == ParameterEvent::end;
        if (e.kind == ParameterEvent::value)
            values.push_back (e.normalised);
    }
    EXPECT_EQ (begins, 1) << seen;
    EXPECT_EQ (ends, 1) << seen;
    if (! events.empty())
    {
        EXPECT_EQ (events.front().kind, ParameterEvent::begin) << seen;
        EXPECT_EQ (events.back().kind, ParameterEvent::end) << seen;
    }
    return values;
}

std::vector<std::string> entriesOf (const char* variable)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it (std::getenv (variable), error), end; ! error && it != end; it.increment (error))
        names.push_back (it->path().filename().string());
    return names;
}

std::string joined (const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}
} // namespace

//==============================================================================
TEST_F (HostedEditor, OpensAtTheFirstSizeAndFollowsThePagesHeight)
{
    openEditor();
    const auto opened = onmessage::run ([this] { return window->getEditorSizes().front(); });
    EXPECT_EQ (opened.getWidth(), 497);
    EXPECT_EQ (opened.getHeight(), 538);

    ASSERT_TRUE (hosted::waitForPageFit (*window, 20000)) << "the page never reported its height (`fit`)";
    const auto fitted = onmessage::run ([this] { return window->getEditor().getBounds(); });
    EXPECT_EQ (fitted.getWidth(), 497);
    // The page's content height at this width. A miss here means the page's layout moved and
    // support/PageGeometry.h needs measuring again.
    EXPECT_NEAR (fitted.getHeight(), 497.0 / geometry::designWidth * geometry::contentHeight, 3.0);
}

TEST_F (HostedEditor, KnobDragAndBypassClickEachGiveTheHostOneGesture)
{
    ASSERT_NO_FATAL_FAILURE (openEditorWithPage());
    log->clear();

    // Feedback dragged up: begin, the current value announced, rising values, end.
    const auto feedback = indexOf ("Feedback");
    const auto before = onmessage::run ([&] { return instance->getParameters()[feedback]->getValue(); });
    const auto knob = screenPoint (geometry::feedbackKnob);
    xinput::drag (knob.x, knob.y, knob.x, knob.y - 60, 30, 16);
    EXPECT_TRUE (waitForGestureEnd()) << describe (eventsSoFar());

    auto seen = eventsSoFar();
    const auto values = valuesOfOneGesture (seen, feedback, describe (seen));
    ASSERT_GE (values.size(), 3u) << describe (seen);
    EXPECT_FLOAT_EQ (values.front(), before) << "the gesture opens by announcing the current value: " << describe (seen);
    for (size_t i = 2; i < values.size(); ++i)
        EXPECT_GT (values[i], values[i - 1]) << "dragging up moves Feedback up: " << describe (seen);
    EXPECT_GT (values.back(), before + 0.05f) << describe (seen);

    // A click on Bypass: one gesture, inside it the switch's one new value (after the value it
    // had, announced when the press opened the gesture).
    log->clear();
    const auto bypass = indexOf ("Bypass");
    const auto button = screenPoint (geometry::bypassButton);
    xinput::click (button.x, button.y);
    EXPECT_TRUE (waitForGestureEnd()) << describe (eventsSoFar());

    seen = eventsSoFar();
    auto switched = valuesOfOneGesture (seen, bypass, describe (seen));
    if (! switched.empty() && switched.front() == 0.0f)
        switched.erase (switched.begin());
    EXPECT_EQ (switched, std::vector<float> { 1.0f }) << describe (seen);
    EXPECT_EQ (onmessage::run ([&] { return instance->getParameters()[bypass]->getValue(); }), 1.0f);
}

TEST_F (HostedEditor, ClosingWhileAKnobIsHeldEndsTheGesture)
{
    ASSERT_NO_FATAL_FAILURE (openEditorWithPage());
    log->clear();

    const auto feedback = indexOf ("Feedback");
    const auto before = onmessage::run ([&] { return instance->getParameters()[feedback]->getValue(); });
    const auto knob = screenPoint (geometry::feedbackKnob);
    xinput::drag (knob.x, knob.y, knob.x, knob.y - 30, 15, 16, false);

    // The gesture is open and has moved the knob; the button stays down.
    ASSERT_TRUE (onmessage::waitFor ([&]
    {
        const auto seen = log->events();
        return ! seen.empty() && seen.front().kind == ParameterEvent::begin && seen.back().kind == ParameterEvent::value
               && seen.back().normalised > before;
    }, 5000)) << describe (eventsSoFar());

    closeEditor();
    onmessage::pause (200);
    xinput::release();
    onmessage::pause (200);

    const auto seen = eventsSoFar();
    valuesOfOneGesture (seen, feedback, describe (seen));
}

namespace
{
std::vector<int> webViewHelpers()
{
    std::vector<int> found;
    for (const auto& p : processes::all())
        if (p.parent == (int) getpid() && processes::commandLine (p.pid).find ("juce_linux_subprocess") != std::string::npos)
            found.push_back (p.pid);
    return found;
}
} // namespace

// The web view's helper is killed while audio runs and a knob is held down (before the skin is
// changed below: the control positions are those of the first skin). The host hears the
// gesture end; within a few seconds a new helper shows the page, which then shows the host's
// automation on the knob (its pixels follow the value) and gives a drag a gesture again.
TEST_F (HostedEditor, AKilledWebViewHelperIsReplacedAndThePageShowsAutomationAgain)
{
    hosted::AudioRunner audio (*instance);
    ASSERT_NO_FATAL_FAILURE (openEditorWithPage());
    const auto feedback = indexOf ("Feedback");
    const auto knob = screenPoint (geometry::feedbackKnob);

    // The knob's pixels once the page shows there (not the plain background) and they have
    // not changed for a moment.
    const auto settledKnob = [&]
    {
        auto last = xinput::screenPixels (knob.x - 40, knob.y - 40, 80, 80);
        for (int i = 0, still = 0; i < 60 && still < 3; ++i)
        {
            onmessage::pause (150);
            auto now = xinput::screenPixels (knob.x - 40, knob.y - 40, 80, 80);
            const std::set<std::uint32_t> colours (now.begin(), now.end());
            still = now == last && colours.size() > 8 ? still + 1 : 0;
            last = std::move (now);
        }
        return last;
    };
    // Automation from the host: the knob shows a new value.
    const auto automationShows = [&] (float value)
    {
        const auto before = settledKnob();
        onmessage::run ([&] { instance->getParameters()[feedback]->setValueNotifyingHost (value); return 0; });
        return onmessage::waitFor ([&] { return xinput::screenPixels (knob.x - 40, knob.y - 40, 80, 80) != before; }, 3000);
    };
    ASSERT_TRUE (automationShows (0.1f)) << "automation does not show even before the kill";

    log->clear();
    xinput::drag (knob.x, knob.y, knob.x, knob.y - 30, 15, 16, false);
    ASSERT_TRUE (onmessage::waitFor ([&]
    {
        const auto seen = log->events();
        return ! seen.empty() && seen.front().kind == ParameterEvent::begin && seen.back().kind == ParameterEvent::value;
    }, 5000)) << describe (eventsSoFar());

    const auto helpers = webViewHelpers();
    ASSERT_EQ (helpers.size(), 1u);
    const auto killed = juce::Time::getMillisecondCounter();
    kill (helpers[0], SIGKILL);

    EXPECT_TRUE (waitForGestureEnd()) << "the held gesture never ended: " << describe (eventsSoFar());
    xinput::release();
    const auto seen = eventsSoFar();
    valuesOfOneGesture (seen, feedback, describe (seen));

    ASSERT_TRUE (onmessage::waitFor ([&] { const auto now = webViewHelpers(); return now.size() == 1 && now[0] != helpers[0]; }, 5000))
        << "no new helper";
    EXPECT_TRUE (onmessage::waitFor ([&] { return ! processes::exists (helpers[0]); }, 3000)) << "the killed helper is left (a zombie)";
    EXPECT_TRUE (automationShows (0.9f)) << "the new page does not show automation";
    std::printf ("[ figures  ] automation showing again %u ms after the kill\n", juce::Time::getMillisecondCounter() - killed);

    log->clear();
    xinput::drag (knob.x, knob.y, knob.x, knob.y + 40, 20, 16);
    EXPECT_TRUE (waitForGestureEnd()) << "a drag on the new page gives the host nothing";
    const auto again = eventsSoFar();
    valuesOfOneGesture (again, feedback, describe (again));
}

TEST_F (HostedEditor, SpaceAfterAClickOnThePageReachesTheHost)
{
    ASSERT_NO_FATAL_FAILURE (openEditorWithPage());

    // A click on Bypass, a control that would take Space as a press of its own if the page
    // kept the keyboard; the click hands the keyboard back to the host.
    const auto button = screenPoint (geometry::bypassButton);
    xinput::click (button.x, button.y);
    EXPECT_TRUE (waitForGestureEnd());
    onmessage::pause (300);
    log->clear();

    xinput::tapKey ("space");
    EXPECT_TRUE (hosted::waitForHostKey (*window, juce::KeyPress::spaceKey)) << "Space never reached the host's window";
    onmessage::pause (300);
    EXPECT_TRUE (eventsSoFar().empty()) << "the page took Space: " << describe (eventsSoFar());
}

TEST_F (HostedEditor, SkinChosenOnThePageComesBackInTheNextInstance)
{
    // A fresh instance holds no skin; its page answers with its own, Late Night (0), nothing
    // being stored yet.
    ASSERT_EQ (onmessage::run ([this] { return hosted::savedSkin (*instance); }), -1);
    ASSERT_NO_FATAL_FAILURE (openEditorWithPage());
    EXPECT_TRUE (onmessage::waitFor ([this] { return hosted::savedSkin (*instance) == 0; }, 5000));

    // Skin opens the skins window; its third card is Dark Violet (index 2). The page tells the
    // native side, which keeps it in the instance's state.
    const auto skinButton = screenPoint (geometry::skinButton);
    xinput::click (skinButton.x, skinButton.y);
    onmessage::pause (500);
    const auto card = screenPoint (geometry::darkVioletCard);
    xinput::click (card.x, card.y);
    EXPECT_TRUE (onmessage::waitFor ([this] { return hosted::savedSkin (*instance) == 2; }, 5000))
        << "skin in the state: " << onmessage::run ([this] { return hosted::savedSkin (*instance).value_or (-99); });
    onmessage::pause (500); // browser storage written

    closeEditor();
    onmessage::run ([this]
    {
        log.reset();
        instance.reset();
        return 0;
    });

    // A new instance holds no skin; its page answers with the one it stored.
    instance = newInstance();
    ASSERT_NE (instance, nullptr);
    log = std::make_unique<hosted::ParameterLog> (*instance);
    ASSERT_EQ (onmessage::run ([this] { return hosted::savedSkin (*instance); }), -1);
    openEditor();
    EXPECT_TRUE (onmessage::waitFor ([this] { return hosted::savedSkin (*instance) == 2; }, 30000))
        << "skin in the new instance's state: "
        << onmessage::run ([this] { return hosted::savedSkin (*instance).value_or (-99); });
    closeEditor();

    // Nothing of the browser outside the plug-in's own folder.
    EXPECT_EQ (entriesOf ("XDG_CONFIG_HOME"), std::vector<std::string> { "Velvik Delay" })
        << "in the config folder: " << joined (entriesOf ("XDG_CONFIG_HOME"));
    for (const auto* variable : { "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        for (const auto& name : entriesOf (variable))
            EXPECT_FALSE (name.rfind ("temp_", 0) == 0 && name.find ("_juce_linux_subprocess") != std::string::npos)
                << variable << " holds " << name
                << ": the web view's data went to a folder named after the helper's temporary file"
                   " (JUCE's Linux web view in a plug-in, mended by the JUCE patch of scripts/setup.sh)";
}

TEST_F (HostedEditor, TwoHundredOpenCloseCyclesWhileAudioRunsLeakNothing)
{
    hosted::AudioRunner audio (*instance);

    // Most cycles close the editor soon after it opened (the web view still starting or the
    // page loading); every tenth waits for the page to report its height, so complete pages
    // are closed as well.
    int fitted = 0;
    const auto cycle = [&] (int n)
    {
        openEditor();
        if (window == nullptr)
            return;
        if (n % 10 == 0)
            fitted += hosted::waitForPageFit (*window, 20000) ? 1 : 0;
        else
            onmessage::pause (40 + 13 * (n % 7));
        closeEditor();
    };

    // Settled: no helper process of a closed editor left, nothing still closing.
    const auto settled = []
    {
        const auto start = hosted::measureProcess();
        for (int i = 0; i < 50; ++i)
        {
            onmessage::pause (100);
            const auto now = hosted::measureProcess();
            if (now.children <= start.children && now.threads <= start.threads && i >= 5)
                return now;
        }
        return hosted::measureProcess();
    };

    constexpr int warmUp = 5, cycles = 200;
    for (int n = 1; n <= warmUp; ++n)
        cycle (n);
    const auto before = settled();

    for (int n = 1; n <= cycles; ++n)
        cycle (n);
    const auto after = settled();

    EXPECT_GT (audio.blocks(), 100);
    EXPECT_GE (fitted, cycles / 10 - 1) << "pages that reported their height";

    std::printf ("[ figures  ] %d cycles: resident %ld -> %ld kB, threads %d -> %d, descriptors %d -> %d, children %d -> %d (web view helpers %d -> %d)\n",
                 cycles, before.residentKb, after.residentKb, before.threads, after.threads,
                 before.descriptors, after.descriptors, before.children, after.children,
                 before.webViewHelpers, after.webViewHelpers);

    // Measured without a leak: a few hundred kilobytes of allocator noise over the 200 cycles;
    // 8 MB is a leak of 40 kB per editor.
    EXPECT_LT (after.residentKb - before.residentKb, 8 * 1024) << "resident memory grew";
    // While the instance lives, one closed editor's web view may be kept for the next editor
    // (whether one was kept when a phase ended depends on the host's order of closing): its
    // helper is allowed for, with the four descriptors the web view holds for it, and no more.
    const int keptMore = std::max (0, after.webViewHelpers - before.webViewHelpers);
    EXPECT_LE (after.webViewHelpers, 1) << "at most one web view is kept";
    EXPECT_LE (after.threads, before.threads + 1 + keptMore) << "threads";
    EXPECT_LE (after.descriptors, before.descriptors + 2 + 4 * keptMore) << "file descriptors";
    EXPECT_LE (after.children - after.webViewHelpers, before.children - before.webViewHelpers) << "child processes";
}

// A host closes the last instance of the effect and goes on running (a project closed, another
// opened). The plug-in's copy of JUCE shuts down with its last instance; what it loaded for its
// editor must not leave anything running in the host that then fails.
// It crashed in about one run in three: the host's event loop called a file-descriptor callback
// of the run loop the host gave the plug-in's view after that run loop was gone (deleted with the
// last instance by a callback earlier in the same pass, while another descriptor was ready).
TEST (HostedEditorLifetime, TheHostGoesOnAfterTheLastInstanceWent)
{
    OneMoreInstance::release();
    for (int round = 0; round < 3; ++round)
    {
        auto instance = onmessage::run ([] { return host::load(); });
        ASSERT_NE (instance, nullptr);
        auto window = onmessage::run ([&] { return hosted::openEditor (*instance); });
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (hosted::waitForPageFit (*window));
        onmessage::run ([&]
        {
            window.reset();
            instance.reset();
            return 0;
        });
        onmessage::pause (5000); // the host's own work goes on; a crash here ends the binary
    }
}

//==============================================================================
namespace
{
juce::File settingsFile()
{
    return juce::File (juce::String (std::getenv ("XDG_CONFIG_HOME"))).getChildFile ("Velvik Delay/settings.xml");
}

void writeSavedScale (double scale)
{
    juce::XmlElement root ("VelvikDelaySettings");
    root.setAttribute ("windowScale2", scale);
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (settingsFile()));
}

double savedScale()
{
    const auto xml = juce::XmlDocument::parse (settingsFile());
    return xml != nullptr ? xml->getDoubleAttribute ("windowScale2", -1.0) : -1.0;
}

/** Puts the settings file back as it was when this was made (the tests after a test that
    resizes open at the default scale). */
class SettingsFileRestorer
{
public:
    SettingsFileRestorer() : existed (settingsFile().existsAsFile()), content (settingsFile().loadFileAsString()) {}
    ~SettingsFileRestorer()
    {
        if (existed)
            settingsFile().replaceWithText (content);
        else
            settingsFile().deleteFile();
    }

private:
    const bool existed;
    const juce::String content;
};

std::string sizesText (const std::vector<juce::Rectangle<int>>& sizes)
{
    std::string out;
    for (const auto& r : sizes)
        out += std::to_string (r.getWidth()) + "x" + std::to_string (r.getHeight()) + " ";
    return out;
}
} // namespace

// The page's grip at the bottom-right corner resizes the window through the page's `resize`
// request: the right edge follows the pointer, the page's proportions are kept, and the size is
// the one saved.
TEST_F (HostedEditor, ADragOnTheGripResizesTheWindow)
{
    const SettingsFileRestorer restorer;
    // The grip on the screen, for a window whose height follows the page's (the stage fills it).
    const auto gripPoint = [this]
    {
        return onmessage::run ([this]
        {
            const auto& editor = window->getEditor();
            const auto s = editor.getWidth() / geometry::designWidth;
            const auto local = juce::Point<double> (editor.getWidth() - geometry::resizeGripFromCorner.x * s,
                                                    editor.getHeight() - geometry::resizeGripFromCorner.y * s);
            return editor.localPointToGlobal (local.roundToInt());
        });
    };

    ASSERT_NO_FATAL_FAILURE (openEditorWithPage());
    const auto before = onmessage::run ([this] { return window->getEditor().getBounds(); });
    ASSERT_EQ (before.getWidth(), 497);

    const auto grip = gripPoint();
    xinput::drag (grip.x, grip.y, grip.x + 150, grip.y + 40, 30, 20);
    ASSERT_TRUE (onmessage::waitFor ([this, &before] { return window->getEditor().getWidth() > before.getWidth() + 100; }, 5000))
        << "the window stayed " << onmessage::run ([this] { return window->getEditor().getWidth(); }) << " px wide";
    // The drag's last requests, the height check and the save, half a second after the last
    // change: waited for, as a loaded machine stretches each of them.
    onmessage::waitFor ([this] { return std::abs (savedScale() - window->getEditor().getWidth() / 750.0) < 1e-6; }, 8000);

    const auto after = onmessage::run ([this] { return window->getEditor().getBounds(); });
    EXPECT_NEAR (after.getWidth(), before.getWidth() + 150, 4) << "the right edge follows the pointer";
    EXPECT_NEAR (after.getHeight() / (double) after.getWidth(), before.getHeight() / (double) before.getWidth(), 0.01)
        << "the page's proportions";
    EXPECT_NEAR (savedScale(), after.getWidth() / 750.0, 1e-6);

    // Far beyond the largest size: held to 1.8.
    const auto corner = gripPoint();
    xinput::drag (corner.x, corner.y, corner.x + 1200, corner.y, 20, 20);
    EXPECT_TRUE (onmessage::waitFor ([this] { return window->getEditor().getWidth() == 1350; }, 5000))
        << onmessage::run ([this] { return window->getEditor().getWidth(); });
    closeEditor(); // its pending save, before the settings file is put back
}

// Under a window manager, with a host whose plug-in window maps at a placeholder size and gives
// the view its window's size: openbox answers the host's first resize late, the view is held to
// its limits for a moment (1 to 8 opens in 30 here), and the page's fit makes that 450 x 535. No
// size the user did not choose is stored, neither with the instance nor in the settings every
// later window opens at.
TEST_F (HostedEditor, ThirtyOpensUnderAWindowManagerKeepTheSavedScale)
{
    const SettingsFileRestorer restorer;
    WindowManager manager;
    ASSERT_TRUE (manager.running()) << manager.problem();
    ASSERT_NO_FATAL_FAILURE (writeSavedScale (1.0));

    // How often the bounce happened, and how often the window was left small: the editor asks
    // once, when it has settled, for the size of its scale, and this host's window can bounce
    // that request too (the editor tests check the request itself).
    int collapsed = 0, leftSmall = 0;
    for (int n = 0; n < 30 && ! HasFailure(); ++n)
    {
        openEditor (hosted::HostWindow::Frame::framed);
        ASSERT_TRUE (hosted::waitForPageFit (*window, 20000)) << "open " << n;
        onmessage::pause (900); // past the save delay after the last resize
        const auto sizes = onmessage::run ([this] { return window->getEditorSizes(); });
        EXPECT_EQ (sizes.front().getWidth(), 750) << "open " << n << ": " << sizesText (sizes);
        collapsed += std::any_of (sizes.begin(), sizes.end(), [] (const auto& r) { return r.getWidth() == 450; }) ? 1 : 0;
        leftSmall += sizes.back().getWidth() < 750 ? 1 : 0;
        EXPECT_DOUBLE_EQ (savedScale(), 1.0) << "open " << n << ": " << sizesText (sizes);
        EXPECT_EQ (onmessage::run ([this] { return hosted::savedAttribute (*instance, "uiScale"); }), 1.0)
            << "open " << n << ": " << sizesText (sizes);
        closeEditor();
    }
    std::printf ("[ figures  ] of 30 opens, %d had the view held to its limits while the window mapped, %d were left smaller\n",
                 collapsed, leftSmall);
}
