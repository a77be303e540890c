#include "support/WindowManager.h"
#include "support/XInput.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The built standalone application in its own window under a real window manager (openbox), in
// the test binary's throw-away home and on its private display, driven with real pointer input.
// The application draws its own frame (JUCE's title bar and resizable border) and hands a drag
// on the border to the window manager, which then resizes the window.

namespace
{
void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

struct Box
{
    int x = 0, y = 0, w = 0, h = 0;
    std::string text() const
    {
        return std::to_string (w) + "x" + std::to_string (h) + "+" + std::to_string (x) + "+" + std::to_string (y);
    }
};

/** The test's own connection to the display, for reading window geometry. */
class Screen
{
public:
    Screen() : d (XOpenDisplay (nullptr))
    {
        // A window can go between listing it and reading it (the application's short-lived
        // ones while it starts); Xlib's default handler would end the test binary for that.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
    ~Screen()
    {
        if (d != nullptr)
            XCloseDisplay (d);
    }
    Display* display() const { return d; }

    /** The application's top-level window: the client window (WM_CLASS "Velvik Delay") that holds
        children, larger than JUCE's hidden 10 x 10 one. */
    Window findApplicationWindow() const
    {
        std::function<Window (Window)> search = [&] (Window w) -> Window
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (! XQueryTree (d, w, &root, &parent, &children, &count))
                return 0;
            Window found = 0;
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XClassHint hint {};
                if (XGetClassHint (d, children[i], &hint))
                {
                    const bool ours = hint.res_class != nullptr && std::string (hint.res_class) == "Velvik Delay";
                    XFree (hint.res_name);
                    XFree (hint.res_class);
                    const auto box = geometry (children[i]);
                    if (ours && box.w > 100 && largestChild (children[i]).w > 0)
                        found = children[i];
                }
                if (found == 0)
                    found = search (children[i]);
            }
            if (children != nullptr)
                XFree (children);
            return found;
        };
        XSync (d, False);
        return search (DefaultRootWindow (d));
    }

    /** A window's rectangle on the screen. */
    Box geometry (Window w) const
    {
        XWindowAttributes a {};
        if (! XGetWindowAttributes (d, w, &a))
            return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &x, &y, &child);
        return { x, y, a.width, a.height };
    }

    /** The largest child of a window, in the window's own coordinates: in the application's
        window, the web view's host window, which has the editor's size. */
    Box largestChild (Window w) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Box best;
        if (! XQueryTree (d, w, &root, &parent, &children, &count))
            return best;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (d, children[i], &a) && a.map_state == IsViewable && a.width * a.height > best.w * best.h)
                best = { a.x, a.y, a.width, a.height };
        }
        if (children != nullptr)
            XFree (children);
        return best;
    }

    void resize (Window w, int width, int height) const
    {
        XResizeWindow (d, w, (unsigned int) width, (unsigned int) height);
        XSync (d, False);
    }

private:
    Display* d;
};

/** The standalone application as a child process; ended when this goes. */
class Application
{
public:
    Application()
    {
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit (1);
            const int devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, 1);
            dup2 (devNull, 2);
            execl (VELVIK_STANDALONE_BINARY, VELVIK_STANDALONE_BINARY, static_cast<char*> (nullptr));
            _exit (127);
        }
    }

    ~Application()
    {
        if (! hasEnded (0))
        {
            kill (pid, SIGTERM);
            if (! hasEnded (5000))
                kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    /** True once the process has ended (waiting up to timeoutMs). */
    bool hasEnded (int timeoutMs)
    {
        if (ended)
            return true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        do
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
                return ended = true;
            sleepMs (20);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    pid_t pid = -1;
    bool ended = false;
};

juce::File settingsFile()
{
    return juce::File (juce::String (std::getenv ("XDG_CONFIG_HOME"))).getChildFile ("Velvik Delay/settings.xml");
}

double savedScale()
{
    const auto xml = juce::XmlDocument::parse (settingsFile());
    return xml != nullptr ? xml->getDoubleAttribute ("windowScale2", -1.0) : -1.0;
}

class StandaloneWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xinput::available()) << "no XTest on the display";
        ASSERT_TRUE (manager.running()) << manager.problem();
        settingsFile().deleteFile();
        app = std::make_unique<Application>();
        ASSERT_TRUE (waitForSettledWindow (30000)) << "the application's window never showed its page";
    }

    void TearDown() override
    {
        xinput::release();
        app.reset();
    }

    /** Waits until the application's window exists and its size has held for a second (the page
        has reported its height and the window has followed). */
    bool waitForSettledWindow (int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        std::string last;
        int steady = 0;
        while (std::chrono::steady_clock::now() < end)
        {
            sleepMs (100);
            window = screen.findApplicationWindow();
            if (window == 0)
                continue;
            const auto now = frame().text() + " " + page().text();
            steady = now == last ? steady + 1 : 0;
            last = now;
            if (steady >= 10 && frame().h > page().h + 40)
                return true;
        }
        return false;
    }

    /** Waits for the window's size to hold for half a second after input. */
    void settle()
    {
        std::string last;
        for (int steady = 0, i = 0; steady < 5 && i < 100; ++i)
        {
            sleepMs (100);
            const auto now = frame().text() + " " + page().text();
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
    }

    Box frame() const { return screen.geometry (window); }
    Box page() const { return screen.largestChild (window); }

    /** The page's area lies inside the window (JUCE's border of 4 px around it). */
    void expectThePageFits (const std::string& when) const
    {
        const auto f = frame();
        const auto p = page();
        EXPECT_GE (p.x, 0) << when;
        EXPECT_LE (p.x + p.w, f.w) << when << ": page " << p.text() << " in a window of " << f.text();
        EXPECT_LE (p.y + p.h, f.h) << when << ": page " << p.text() << " in a window of " << f.text();
    }

    /** Drags the window's bottom-right corner (JUCE's resizable border) by dx, dy. */
    void dragCorner (int dx, int dy)
    {
        const auto f = frame();
        xinput::drag (f.x + f.w - 2, f.y + f.h - 2, f.x + f.w - 2 + dx, f.y + f.h - 2 + dy, 10, 30);
        settle();
    }

    WindowManager manager;
    Screen screen;
    std::unique_ptr<Application> app;
    Window window = 0;
};
} // namespace

//==============================================================================
// The window manager takes the pointer for a resize of the window's border and the button's
// release goes to it. The application once went on taking the button for held: the next click on
// its title bar continued the resize from the corner to the pointer, which held the window at its
// smallest size and stored that scale; a click on the close button resized instead of closing.
TEST_F (StandaloneWindow, AClickOnTheTitleBarAfterACornerDragLeavesTheSizeAndTheCloseButtonCloses)
{
    const auto before = frame();
    dragCorner (30, 30);
    const auto dragged = frame();
    ASSERT_GT (dragged.w, before.w + 10) << "the corner drag resized nothing: " << before.text() << " -> " << dragged.text();
    // The save comes half a second after the window's last change: waited for, as a loaded
    // machine stretches it past the settling.
    for (int i = 0; i < 50 && std::abs (savedScale() - page().w / 750.0) > 0.002; ++i)
        sleepMs (100);
    const auto scale = savedScale();
    EXPECT_NEAR (scale, page().w / 750.0, 0.002) << "the dragged size is saved";

    // JUCE's title bar: 26 px under the 4-px border, the close button at its right end.
    xinput::click (dragged.x + dragged.w / 2, dragged.y + 12);
    settle();
    const auto clicked = frame();
    EXPECT_EQ (clicked.w, dragged.w) << dragged.text() << " -> " << clicked.text();
    EXPECT_NEAR (clicked.h, dragged.h, 2) << dragged.text() << " -> " << clicked.text();
    EXPECT_DOUBLE_EQ (savedScale(), scale);

    dragCorner (-20, -20);
    const auto shrunk = frame();
    xinput::click (shrunk.x + shrunk.w - 4 - 13, shrunk.y + 4 + 13);
    EXPECT_TRUE (app->hasEnded (10000)) << "the close button did not close the application; window " << frame().text();
}

// The window manager resizes the window freely; the editor holds its page to its proportions and
// the window follows the editor, so the page always fits the window.
TEST_F (StandaloneWindow, ThePageFitsTheWindowAfterCornerDragsAndAWindowManagersResize)
{
    expectThePageFits ("opened");
    struct Drag { int dx, dy; };
    for (const auto d : { Drag { 12, 40 }, Drag { 100, 20 }, Drag { -30, -25 }, Drag { 40, 7 }, Drag { -60, 10 } })
    {
        dragCorner (d.dx, d.dy);
        expectThePageFits ("after a corner drag by " + std::to_string (d.dx) + ", " + std::to_string (d.dy));
    }

    // Another client's request, which the window manager carries out, as a tiling manager or a
    // user's keyboard shortcut would.
    screen.resize (window, 900, 1100);
    settle();
    expectThePageFits ("after the window manager made it 900 x 1100");
}
