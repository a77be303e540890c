// The built VST3's editor as a screen reader meets it: in a real window on a private display,
// with a session bus and the accessibility bus, read and driven through Debian's AT-SPI client
// (atspi_probe.py beside this file) and real key presses through XTest.

#include "host-editor/HostedEditor.h"
#include "host/Vst3Host.h"
#include "support/MessageThread.h"
#include "support/PageGeometry.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using hosted::ParameterEvent;

const juce::File probeScript { juce::String (VELVIK_A11Y_PROBE) };

/** Runs the probe with these arguments; its standard output, or nothing when it failed. */
std::optional<juce::String> probe (const juce::StringArray& args, int timeoutMs = 30000)
{
    juce::ChildProcess child;
    juce::StringArray command { VELVIK_PYTHON, probeScript.getFullPathName() };
    command.addArray (args);
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    const auto out = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (timeoutMs) || child.getExitCode() != 0)
        return std::nullopt;
    return out;
}

struct Slider
{
    juce::String name, text;
    double value = 0, min = 0, max = 0, step = 0;
};

struct Walk
{
    juce::StringArray applications;
    std::vector<Slider> sliders;
    const Slider* find (const juce::String& name) const
    {
        for (const auto& s : sliders)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};

/** What a walk from the desktop finds: the applications' names, and every slider under ours. */
std::optional<Walk> walk();

/** Walks until `ready` holds for what the walk found, for at most `timeoutMs`. */
std::optional<Walk> walkUntil (const std::function<bool (const Walk&)>& ready, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    std::optional<Walk> last;
    do
    {
        last = walk();
        if (last && ready (*last))
            return last;
        juce::Thread::sleep (300);
    } while (juce::Time::getMillisecondCounter() < end);
    return last;
}

std::optional<Walk> walk()
{
    const auto out = probe ({ "walk" });
    if (! out)
        return std::nullopt;
    const auto json = juce::JSON::parse (*out);
    Walk w;
    if (auto* apps = json["applications"].getArray())
        for (const auto& a : *apps)
            w.applications.add (a.toString());
    if (auto* list = json["sliders"].getArray())
        for (const auto& s : *list)
            w.sliders.push_back ({ s["name"].toString(), s["text"].toString(), (double) s["value"], (double) s["min"],
                                   (double) s["max"], (double) s["step"] });
    return w;
}

juce::String textOf (const std::optional<Walk>& w, const char* name)
{
    const auto* s = w ? w->find (name) : nullptr;
    return s != nullptr ? s->text : juce::String ("(not found)");
}

class ScreenReader : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xinput::available()) << "no XTest on the display";
        ASSERT_TRUE (probeScript.existsAsFile());
        instance = onmessage::run ([] { return host::load(); });
        ASSERT_NE (instance, nullptr);
        log = std::make_unique<hosted::ParameterLog> (*instance);
        window = onmessage::run ([this] { return hosted::openEditor (*instance); });
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (hosted::waitForPageFit (*window)) << "the page never reported its height (`fit`)";
        onmessage::pause (500);
    }

    void TearDown() override
    {
        onmessage::run ([this]
        {
            window.reset();
            log.reset();
            instance.reset();
            return 0;
        });
    }

    juce::AudioProcessorParameter& parameter (const char* name) { return *host::parameter (*instance, name); }

    /** The values of the one gesture the log holds on `p`, once it ended; fails otherwise.
        Events of `alsoMoved` (a parameter the change moves along with it) are left out. */
    std::vector<float> oneGestureOn (juce::AudioProcessorParameter& p, const juce::AudioProcessorParameter* alsoMoved = nullptr)
    {
        const auto ended = onmessage::waitFor ([this]
        {
            for (const auto& e : log->events())
                if (e.kind == ParameterEvent::end)
                    return true;
            return false;
        }, 5000);
        onmessage::pause (300);
        const auto events = log->events();
        const auto seen = hosted::describe (events, *instance);
        EXPECT_TRUE (ended) << "no gesture ended: " << seen;
        std::vector<float> values;
        int begins = 0, ends = 0;
        for (const auto& e : events)
        {
            if (alsoMoved != nullptr && e.index == alsoMoved->getParameterIndex())
                continue;
            EXPECT_EQ (e.index, p.getParameterIndex()) << seen;
            begins += e.kind == ParameterEvent::begin;
            ends += e.kind == ParameterEvent::end;
            if (e.kind == ParameterEvent::value)
                values.push_back (e.normalised);
        }
        EXPECT_EQ (begins, 1) << seen;
        EXPECT_EQ (ends, 1) << seen;
        return values;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<hosted::ParameterLog> log;
    std::unique_ptr<hosted::HostWindow> window;
};
} // namespace

TEST_F (ScreenReader, ADesktopWalkFindsTheNamedApplicationAndEveryKnobWithItsValueAndStep)
{
    const auto w = walk();
    ASSERT_TRUE (w.has_value()) << "the probe could not walk the desktop";
    EXPECT_TRUE (w->applications.contains ("Velvik Delay")) << w->applications.joinIntoString (", ");
    for (const auto& name : w->applications)
        EXPECT_FALSE (name.contains ("juce_linux_subprocess")) << "the helper is on the bus under its file's name";

    // The knobs on show with the More panel closed, each with its real range and step.
    struct Expected { const char* name; double min, max, step; const char* text; };
    const Expected knobs[] { { "TIME", 20, 2000, 1, "250 ms" }, { "Feedback", 0, 1.1, 0.01, "13%" },
                             { "Mix", 0, 1, 0.01, "40% wet" }, { "Pan", -1, 1, 0.01, "C" },
                             { "Heat", 0, 1, 0.01, "0%" }, { "Go Crazy", 0, 1, 0.01, "OFF" } };
    for (const auto& k : knobs)
    {
        const auto* s = w->find (k.name);
        ASSERT_NE (s, nullptr) << k.name << " is not reachable from the desktop";
        EXPECT_NEAR (s->min, k.min, 1e-6) << k.name;
        EXPECT_NEAR (s->max, k.max, 1e-6) << k.name;
        EXPECT_NEAR (s->step, k.step, 1e-6) << k.name;
        EXPECT_EQ (s->text, k.text) << k.name;
    }
}

TEST_F (ScreenReader, AfterAClickTabArrowsEscapeAndASetValueEachDoWhatTheySay)
{
    // A click on Bypass hands the keyboard to the host (twice: Bypass ends as it began).
    for (int i = 0; i < 2; ++i)
    {
        const auto p = onmessage::run ([this] { return window->screenPointOf (pagegeometry::bypassButton.x, pagegeometry::bypassButton.y); });
        xinput::click (p.x, p.y);
        onmessage::pause (400);
    }
    log->clear();

    // Tab brings the keyboard back to the page and moves through the controls after Bypass in
    // page order; each focus is an AT-SPI event.
    juce::ChildProcess listener;
    ASSERT_TRUE (listener.start (juce::StringArray { VELVIK_PYTHON, probeScript.getFullPathName(), "focus", "3" },
                                 juce::ChildProcess::wantStdOut));
    char ready[6] {};
    ASSERT_EQ (listener.readProcessOutput (ready, 6), 6) << "the focus listener did not start";
    for (int i = 0; i < 3; ++i)
    {
        xinput::tapKey ("Tab");
        onmessage::pause (300);
    }
    const auto lines = juce::StringArray::fromLines (listener.readAllProcessOutput().trim());
    listener.waitForProcessToFinish (5000);
    juce::StringArray focused;
    for (const auto& line : lines)
        if (const auto v = juce::JSON::parse (line); v.isObject())
            focused.add (v["name"].toString());
    // GTK's own widgets may report focus as the web view takes it; the page's controls follow.
    focused.removeString ("Velvik Delay");
    focused.removeEmptyStrings();
    EXPECT_EQ (focused.joinIntoString (", "), "Negative, Skin, TIME");
    EXPECT_TRUE (log->events().empty()) << "Tab changed something: " << hosted::describe (log->events(), *instance);

    // An arrow press on the focused TIME knob is one gesture with the new value (a change of
    // Time turns Sync off, as a drag does).
    auto& time = parameter ("Time");
    const auto before = time.getValue();
    xinput::tapKey ("Up");
    const auto values = oneGestureOn (time, &parameter ("Sync"));
    ASSERT_EQ (values.size(), 1u) << "one arrow press, one value";
    EXPECT_GT (values.front(), before + 0.001f);
    EXPECT_NEAR (time.getValue(), values.front(), 1e-6);

    // Escape hands the keyboard back: Space then reaches the host and changes nothing.
    xinput::tapKey ("Escape");
    onmessage::pause (300);
    log->clear();
    xinput::tapKey ("space");
    EXPECT_TRUE (hosted::waitForHostKey (*window, juce::KeyPress::spaceKey)) << "Space never reached the host's window";
    onmessage::pause (300);
    EXPECT_TRUE (log->events().empty()) << "the page took Space: " << hosted::describe (log->events(), *instance);

    // A value set through AT-SPI changes the parameter, as one gesture, and crashes nothing:
    // the page answers a walk afterwards with the new value.
    log->clear();
    auto& feedback = parameter ("Feedback");
    ASSERT_TRUE (probe ({ "set", "Feedback", "0.5" }).has_value()) << "the probe could not set Feedback";
    EXPECT_FALSE (oneGestureOn (feedback).empty());
    EXPECT_NEAR (feedback.getValue(), 0.5f / 1.1f, 1e-3) << "Feedback runs from 0 to 1.1";
    const auto after = walk();
    ASSERT_TRUE (after.has_value());
    ASSERT_NE (after->find ("Feedback"), nullptr) << "the page is gone after a value was set";
    EXPECT_EQ (after->find ("Feedback")->text, "50%");
}

TEST (ScreenReaderStandalone, TheApplicationIsReachableAndTakesAValueSetFromOutside)
{
    // The application is killed at the end, which leaves its web view's helper program in its
    // temporary folder: one inside the test's throw-away home.
    const auto temporary = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("standalone-tmp");
    ASSERT_TRUE (temporary.createDirectory());
    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray { "env", "TMPDIR=" + temporary.getFullPathName(), VELVIK_STANDALONE }, 0));

    const auto found = walkUntil ([] (const Walk& w) { return w.find ("Feedback") != nullptr; }, 40000);
    ASSERT_NE (found ? found->find ("Feedback") : nullptr, nullptr) << "no Feedback knob under Velvik Delay";
    EXPECT_TRUE (found->applications.contains ("Velvik Delay"));
    EXPECT_EQ (textOf (found, "Feedback"), "13%");

    ASSERT_TRUE (probe ({ "set", "Mix", "0.7" }).has_value()) << "the probe could not set Mix";
    EXPECT_EQ (textOf (walkUntil ([] (const Walk& w) { return textOf (w, "Mix") == "70% wet"; }, 5000), "Mix"), "70% wet");
    EXPECT_TRUE (app.isRunning()) << "the application died";
    app.kill();
    app.waitForProcessToFinish (5000);
}
