#include "host-editor/HostedEditor.h"
#include "host-editor/ScreenFrames.h"
#include "host/Vst3Host.h"
#include "support/MessageThread.h"
#include "support/PageGeometry.h"
#include "support/Processes.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <utime.h>

// How the editor's web view looks to a user of the built VST3, hosted through JUCE's VST3
// hosting: what a new web view shows before its page paints, what a right-click brings up,
// and what a host that dies with an editor open leaves in the temporary folder.

namespace
{
namespace geometry = pagegeometry;

// Two more design points (see support/PageGeometry.h), read off a screenshot of the editor: the
// preset bar's "Save / Load", and the name field of the presets window it opens.
constexpr geometry::Point presetsButton { 498.0, 46.8 };
constexpr geometry::Point presetNameField { 332.0, 602.0 };

// The editor's background colour (its paint and the web view's before the page).
constexpr screenframes::Rgb background { 0x0e, 0x06, 0x1c };

struct Editor
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<hosted::HostWindow> window;
};

class WebViewLooks : public testing::Test
{
protected:
    void TearDown() override
    {
        xinput::release (3);
        onmessage::run ([this]
        {
            for (auto& e : editors)
                e.window.reset();
            editors.clear();
            return 0;
        });
    }

    /** A new instance and its editor in a window at the host window's place; waits for the
        page's `fit` and a little more. */
    Editor& openEditor()
    {
        auto& e = editors.emplace_back();
        e.instance = onmessage::run ([] { return host::load(); });
        EXPECT_NE (e.instance, nullptr);
        if (e.instance != nullptr)
            e.window = onmessage::run ([&e] { return hosted::openEditor (*e.instance); });
        EXPECT_NE (e.window, nullptr);
        if (e.window != nullptr)
            EXPECT_TRUE (hosted::waitForPageFit (*e.window)) << "the page never reported its height (`fit`)";
        onmessage::pause (300);
        return e;
    }

    /** Moves an open editor's window out of the way of the next one. */
    void moveAside (Editor& e)
    {
        onmessage::run ([&e]
        {
            if (e.window != nullptr)
                e.window->setTopLeftPosition (hosted::HostWindow::screenX + 700, hosted::HostWindow::screenY);
            return 0;
        });
        onmessage::pause (200);
    }

    std::vector<Editor> editors;
};

/** Whether a frame shows the page: a picture of many colours, where anything before it (the
    display's empty root, the background, a flash) is one or two flat fills. */
constexpr int showsPageColours = 64;
bool showsPage (const screenframes::Frame& f) { return f.colours > showsPageColours; }

/** What a recording of a new editor shows from before its window maps until the page is up:
    an empty string when no pixel was lighter than the background until the page painted and
    no frame afterwards had a fifth of its area light (the dark page has about 2 %, its
    text and highlights); otherwise the frames at fault. */
std::string flashesIn (const std::vector<screenframes::Frame>& frames)
{
    std::ostringstream faults;
    bool pageShown = false;
    for (const auto& f : frames)
    {
        pageShown = pageShown || showsPage (f);
        if ((! pageShown && f.lighter > 0) || f.light * 5 > f.pixels)
            faults << "\n  " << screenframes::describe (f);
    }
    return faults.str();
}

/** The top-level windows on the display that are shown now. */
std::set<::Window> shownTopLevelWindows()
{
    std::set<::Window> shown;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return shown;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                shown.insert (children[i]);
        }
        XFree (children);
    }
    XCloseDisplay (display);
    return shown;
}

juce::File temporaryFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }

/** A file in the temporary folder last written `ageSeconds` ago. */
juce::File plantFile (const juce::String& name, int ageSeconds)
{
    const auto file = temporaryFolder().getChildFile (name);
    file.replaceWithText ("#!/bin/sh\n");
    const auto when = ::time (nullptr) - ageSeconds;
    const utimbuf times { when, when };
    ::utime (file.getFullPathName().toRawUTF8(), &times);
    return file;
}

juce::String randomHex() { return juce::String::toHexString (juce::Random::getSystemRandom().nextInt() | 0x10000000); }
} // namespace

//==============================================================================
// The first editor of the process (its web view new or the one started ahead, still loading)
// and a second one opened while the first is open (always a new web view): each recorded from
// before its window appears until its page is up.
TEST_F (WebViewLooks, ANewWebViewShowsNothingLighterThanTheBackgroundBeforeThePage)
{
    const auto width = 497, height = 538;
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE (n == 0 ? "the first editor" : "a second editor beside the first");
        screenframes::Recorder recorder (hosted::HostWindow::screenX, hosted::HostWindow::screenY, width, height, background);
        auto& e = openEditor();
        recorder.waitForColours (showsPageColours + 1, 10000);
        const auto frames = recorder.stop();
        ASSERT_NE (e.window, nullptr);
        ASSERT_GT (frames.size(), 20u) << "too few frames read to see a flash";
        EXPECT_EQ (frames.front().lighter, 0) << "the area was not dark before the editor opened";
        EXPECT_TRUE (std::any_of (frames.begin(), frames.end(), showsPage)) << "the page never showed";
        EXPECT_EQ (flashesIn (frames), "") << frames.size() << " frames";

        const auto page = std::find_if (frames.begin(), frames.end(), showsPage);
        screenframes::Rgb lightestBefore;
        for (auto f = frames.begin(); f != page; ++f)
            if (f->lightest.luma() > lightestBefore.luma())
                lightestBefore = f->lightest;
        if (page != frames.end())
            std::printf ("%zu frames in %.0f ms, the page from %.0f ms, the lightest pixel before it %s\n", frames.size(),
                         frames.back().ms, page->ms, lightestBefore.text().c_str());
        moveAside (e);
    }
}

/** The top-level windows a right-click at a design point of the editor's page brings up. */
static std::vector<::Window> windowsARightClickOpens (hosted::HostWindow& window, geometry::Point spot)
{
    const auto before = shownTopLevelWindows();
    const auto p = onmessage::run ([&window, spot] { return window.screenPointOf (spot.x, spot.y); });
    xinput::moveTo (p.x, p.y);
    xinput::press (3);
    onmessage::pause (60);
    xinput::release (3);
    onmessage::pause (800);

    std::vector<::Window> added;
    for (const auto w : shownTopLevelWindows())
        if (before.count (w) == 0)
            added.push_back (w);
    if (! added.empty())
        xinput::tapKey ("Escape");
    onmessage::pause (200);
    return added;
}

// A right-click on the page's background and on a knob: no menu window appears. In a text
// field the editing menu stays.
TEST_F (WebViewLooks, ARightClickShowsNoMenuExceptInATextField)
{
    auto& e = openEditor();
    ASSERT_NE (e.window, nullptr);

    for (const auto spot : { geometry::quietSpot, geometry::feedbackKnob })
        EXPECT_EQ (windowsARightClickOpens (*e.window, spot).size(), 0u)
            << "a menu after a right-click at design point (" << spot.x << ", " << spot.y << ")";

    const auto button = onmessage::run ([&e] { return e.window->screenPointOf (presetsButton.x, presetsButton.y); });
    xinput::click (button.x, button.y);
    onmessage::pause (800);
    EXPECT_GE (windowsARightClickOpens (*e.window, presetNameField).size(), 1u) << "no editing menu in the preset name field";
}

// Helpers that a host which died with editors open left behind go when a new web view starts;
// one just written (another host may be about to start it), a name of another form and the
// helpers of the web views open now stay.
TEST_F (WebViewLooks, ANewWebViewClearsAwayHelpersThatADeadHostLeft)
{
    const auto stale = plantFile ("temp_" + randomHex() + "_juce_linux_subprocess", 7200);
    const auto recent = plantFile ("temp_" + randomHex() + "_juce_linux_subprocess", 0);
    const auto other = plantFile ("temp_" + randomHex() + "_juce_linux_subprocess.old", 7200);

    // The first editor may show the web view started ahead; the second always starts its own.
    moveAside (openEditor());
    openEditor();

    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_TRUE (other.exists());

    // Every web view helper of this process still has its program.
    int helpers = 0;
    for (const auto& p : processes::all())
    {
        if (p.parent != (int) ::getpid() || processes::commandLine (p.pid).find ("juce_linux_subprocess") == std::string::npos)
            continue;
        ++helpers;
        std::error_code error;
        const auto program = std::filesystem::read_symlink ("/proc/" + std::to_string (p.pid) + "/exe", error);
        EXPECT_FALSE (error) << error.message();
        EXPECT_TRUE (std::filesystem::exists (program)) << program;
    }
    EXPECT_GE (helpers, 2);

    recent.deleteFile();
    other.deleteFile();
}
