// How long the editor takes to become usable, opened as a host opens it: from the call that
// makes the editor to the page's `ready` and to the first `state` the page shows, with the
// resident memory that each open web view adds.
//
// One source, two programs. `velvik_open_bench` links the plug-in's code and opens the editor in
// its own process (the standalone application's path: JUCE's web view helper is this program,
// started again); it also runs the same cases through `velvik_open_bench_vst3`, a host that only
// loads the built VST3 through JUCE's hosting (the plug-in's path: the helper loads the plug-in's
// module). Both start a private Xvfb display and a throw-away home, and every measured process
// is a fresh child of the driver, so no run leans on another's processes.
//
// What is observed: the host's view (the time `createEditorIfNeeded` and showing the window
// take; the resize that the page's first `fit` causes, one frame after `ready`; the pixels of
// the Feedback knob, set away from its default before the editor opens, which show the page
// first with its own defaults and then with the processor's value, once `state` is applied and
// painted), and in process what the page's own clock says about its load (navigation timing
// read with evaluateJavascript once the open has settled).

#include "BenchWindow.h"
#include "support/MessageThread.h"
#include "support/PageGeometry.h"
#include "support/Processes.h"
#include "support/TestEnvironment.h"

#if VELVIK_OPEN_BENCH_VST3
 #include <juce_audio_processors/juce_audio_processors.h>
#else
 #include "editor/VelvikAudioProcessorEditor.h"
 #include "engine/VelvikAudioProcessor.h"
 #include "support/PageScript.h"
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if ! VELVIK_OPEN_BENCH_VST3
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);
#endif

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t0) { return std::chrono::duration<double, std::milli> (Clock::now() - t0).count(); }

double epochMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::system_clock::now().time_since_epoch()).count();
}

//==============================================================================
// Processes: the web view's helper and WebKit's processes are descendants of the measured one.

std::vector<int> descendants (int root)
{
    const auto list = processes::all();
    std::vector<int> found { root };
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& p : list)
            if (p.parent == found[i])
                found.push_back (p.pid);
    found.erase (found.begin());
    return found;
}

/** VmRSS and Pss (kB) of one process; zeros when it has gone. */
std::pair<long, long> memoryOf (int pid)
{
    long rss = 0, pss = 0;
    std::ifstream rollup ("/proc/" + std::to_string (pid) + "/smaps_rollup");
    for (std::string line; std::getline (rollup, line);)
    {
        if (line.rfind ("Rss:", 0) == 0)
            rss = std::stol (line.substr (4));
        else if (line.rfind ("Pss:", 0) == 0)
            pss = std::stol (line.substr (4));
    }
    return { rss, pss };
}

//==============================================================================
// The instance and its editor, for either program.

#if VELVIK_OPEN_BENCH_VST3
using Instance = juce::AudioPluginInstance;

std::unique_ptr<Instance> makeInstance()
{
    static juce::AudioPluginFormatManager formats;
    static const bool added = [] { formats.addFormat (new juce::VST3PluginFormat()); return true; }();
    juce::ignoreUnused (added);

    // .../Velvik Delay.vst3/Contents/x86_64-linux
    const auto bundle = juce::File (VELVIK_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    return formats.createPluginInstance (*found.getFirst(), 48000.0, 512, error);
}
#else
using Instance = VelvikAudioProcessor;

std::unique_ptr<Instance> makeInstance() { return std::make_unique<VelvikAudioProcessor>(); }
#endif

/** Feedback away from its default (0.13 of 0 … 1.1), so the knob shows when `state` arrives. */
void setFeedbackAwayFromDefault (juce::AudioProcessor& instance)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == "Feedback")
            p->setValueNotifyingHost (0.85f);
}

//==============================================================================
/** The host's window, noting the editor's size and when the page's `fit` first changed it. */
class MeasuredWindow : public bench::HostWindow
{
public:
    explicit MeasuredWindow (juce::AudioProcessorEditor* e) : bench::HostWindow (e), firstHeight (e->getHeight()) {}

    ::Window xWindow() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    std::atomic<int> width { 0 }, height { 0 };
    std::atomic<double> fitAtMs { -1.0 };
    Clock::time_point opened;

private:
    void editorResized (juce::Component& c) override
    {
        width = c.getWidth();
        height = c.getHeight();
        // The page's `fit` changes the height from the 811-px guess the editor opens with.
        if (fitAtMs.load() < 0 && std::abs (c.getHeight() - firstHeight) > 3)
            fitAtMs = msSince (opened);
    }

    const int firstHeight;
};

//==============================================================================
/** Watches the Feedback knob's pixels on the display from a connection of its own. */
class KnobWatcher
{
public:
    struct Sample
    {
        double ms;
        size_t hash;
        bool blank; // a plain fill (the host's, the editor's or the web view's background)
    };

    KnobWatcher (::Window w, MeasuredWindow& hw, Clock::time_point t0) : window (w), host (hw), start (t0)
    {
        thread = std::thread ([this] { run(); });
    }

    ~KnobWatcher() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::vector<Sample> samples() const
    {
        std::scoped_lock guard (lock);
        return list;
    }

private:
    void run()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        while (running)
        {
            const int w = host.width.load(), h = host.height.load();
            if (w > 0 && h > 0)
            {
                // Fitted: the page's `fit` resized the window, or it opened at the fitted
                // proportions (a web view taken over from a closed editor fits it at once).
                const bool fitted = host.fitAtMs.load() >= 0
                                    || std::abs ((double) h / w - pagegeometry::contentHeight / pagegeometry::designWidth) < 0.01;
                const auto height = fitted ? pagegeometry::contentHeight : 811.0;
                const auto c = pagegeometry::toWindow (pagegeometry::feedbackKnob, w, h, height);
                const auto s = std::max (0.3, std::min (w / pagegeometry::designWidth, h / height));
                const int half = std::max (6, (int) std::lround (22.0 * s));
                const int x = std::clamp ((int) std::lround (c.x) - half, 0, std::max (0, w - 2 * half));
                const int y = std::clamp ((int) std::lround (c.y) - half, 0, std::max (0, h - 2 * half));
                const double t = msSince (start);
                if (auto* image = XGetImage (display, window, x, y, (unsigned) (2 * half), (unsigned) (2 * half), AllPlanes, ZPixmap))
                {
                    size_t hash = 1469598103934665603ull;
                    unsigned long colours[3] {};
                    int distinct = 0;
                    for (int j = 0; j < image->height; ++j)
                        for (int i = 0; i < image->width; ++i)
                        {
                            const auto px = XGetPixel (image, i, j) & 0xffffff;
                            if (distinct < 3 && std::find (colours, colours + distinct, px) == colours + distinct)
                                colours[distinct++] = px;
                            hash = (hash ^ px) * 1099511628211ull;
                        }
                    XDestroyImage (image);
                    std::scoped_lock guard (lock);
                    list.push_back ({ t, hash, distinct < 3 });
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        XCloseDisplay (display);
    }

    ::Window window;
    MeasuredWindow& host;
    Clock::time_point start;
    std::atomic<bool> running { true };
    mutable std::mutex lock;
    std::vector<Sample> list;
    std::thread thread;
};

//==============================================================================
struct OpenFigures
{
    double create = -1, fit = -1, shown = -1, state = -1, close = -1, gone = -1;
    // In process only, from the page's clock: the navigation's start in the web process, the
    // parser's start (the page's bytes have come through the resource provider), its script
    // done (the page sends `ready` as the script's last step), first contentful paint, the load
    // event's end.
    double navigation = -1, parse = -1, ready = -1, paint = -1, loaded = -1;
    long rssKb = 0, pssKb = 0, hostRssKb = 0;
    long idlePssKb = 0; // the processes that were there before the editor opened
    int processes = 0;
};

std::string figuresLine (const char* mode, const char* name, int index, const OpenFigures& f)
{
    char text[600];
    std::snprintf (text, sizeof (text),
                   "open %s %s %d create %.1f navigation %.1f parse %.1f ready %.1f paint %.1f "
                   "loaded %.1f fit %.1f shown %.1f state %.1f close %.1f gone %.1f rss %ld pss %ld hostrss %ld idlepss %ld procs %d",
                   mode, name, index, f.create, f.navigation, f.parse, f.ready, f.paint, f.loaded,
                   f.fit, f.shown, f.state, f.close,
                   f.gone, f.rssKb, f.pssKb, f.hostRssKb, f.idlePssKb, f.processes);
    return text;
}

long ownRssKb() { return memoryOf (getpid()).first; }

#if ! VELVIK_OPEN_BENCH_VST3
/** Runs a script in the page and returns its result (void on a time-out); test thread. */
juce::var evaluate (VelvikAudioProcessorEditor& editor, const juce::String& script)
{
    return pagescript::evaluate (editor.getBrowser(), script, 5000);
}
#endif

/** Opens the instance's editor, waits until the page shows the processor's state and has settled,
    measures, closes it and waits until its processes are gone. Test thread. */
OpenFigures openAndClose (Instance& instance, int idleMs)
{
    OpenFigures f;
    std::this_thread::sleep_for (std::chrono::milliseconds (idleMs));

    const auto hostBefore = onmessage::run ([] { return ownRssKb(); });
    const auto earlier = descendants (getpid());
    const auto before = earlier.size();
    for (auto pid : earlier)
        f.idlePssKb += memoryOf (pid).second;

    std::unique_ptr<MeasuredWindow> window;
    Clock::time_point t0;
    double t0Epoch = 0;
    onmessage::run ([&]
    {
        t0Epoch = epochMs();
        t0 = Clock::now();
        auto* editor = instance.createEditorIfNeeded();
        if (editor == nullptr)
            return 0;
        window = std::make_unique<MeasuredWindow> (editor);
        window->opened = t0;
        window->width = editor->getWidth();
        window->height = editor->getHeight();
        f.create = msSince (t0);
        return 0;
    });
    if (window == nullptr)
        return f;

    KnobWatcher watcher (onmessage::run ([&] { return window->xWindow(); }), *window, t0);

    // Settled: the page has fitted itself and the knob has looked the same for 600 ms.
    const auto deadline = Clock::now() + std::chrono::seconds (20);
    while (Clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto s = watcher.samples();
        // A web view taken over from a closed editor has fitted its page before: its window
        // may not resize at all.
        if ((window->fitAtMs.load() < 0 && msSince (t0) < 3000) || s.empty() || s.back().blank)
            continue;
        auto firstOfLast = s.size() - 1;
        while (firstOfLast > 0 && s[firstOfLast - 1].hash == s.back().hash)
            --firstOfLast;
        if (s.back().ms - s[firstOfLast].ms >= 600.0)
            break;

    }
    watcher.stop();

    const auto s = watcher.samples();
    f.fit = window->fitAtMs.load();
    for (const auto& sample : s)
        if (! sample.blank)
        {
            f.shown = sample.ms;
            break;
        }
    if (! s.empty() && ! s.back().blank)
    {
        auto i = s.size() - 1;
        while (i > 0 && s[i - 1].hash == s.back().hash)
            --i;
        f.state = s[i].ms;
    }

#if ! VELVIK_OPEN_BENCH_VST3
    if (auto* editor = dynamic_cast<VelvikAudioProcessorEditor*> (instance.getActiveEditor()))
    {
        const auto timing = evaluate (*editor,
            "(() => { const n = performance.getEntriesByType('navigation')[0] || {};"
            " const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');"
            " const t = performance.timing;"
            " return { origin: performance.timeOrigin, navigation: 0.001, parse: t.domLoading - t.navigationStart,"
            " ready: n.domInteractive || -1, paint: p ? p.startTime : -1,"
            " loaded: n.loadEventEnd || -1 }; })()");
        const auto origin = (double) timing["origin"];
        const auto at = [&] (const char* key)
        {
            const auto v = (double) timing[key];
            return v > 0 && origin > 0 ? origin + v - t0Epoch : -1.0;
        };
        f.navigation = at ("navigation");
        f.parse = at ("parse");
        f.loaded = at ("loaded");
        f.ready = at ("ready");
        f.paint = at ("paint");
    }
#endif

    const auto web = descendants (getpid());
    f.processes = (int) (web.size() - before);
    for (auto pid : web)
    {
        if (std::find (earlier.begin(), earlier.end(), pid) != earlier.end())
            continue;
        const auto [rss, pss] = memoryOf (pid);
        f.rssKb += rss;
        f.pssKb += pss;
    }
    f.hostRssKb = onmessage::run ([] { return ownRssKb(); }) - hostBefore;

    const auto closing = Clock::now();
    onmessage::run ([&] { window.reset(); return 0; });
    f.close = msSince (closing);
    // A closed editor's web view is kept for the next one while the instance lives: then the
    // processes stay, and `gone` is left unknown.
    while (descendants (getpid()).size() > before && msSince (closing) < 2000)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    f.gone = descendants (getpid()).size() > before ? -1.0 : msSince (closing);
    return f;
}

std::unique_ptr<Instance> makeOnMessageThread()
{
    return onmessage::run ([]
    {
        auto instance = makeInstance();
        if (instance != nullptr)
            setFeedbackAwayFromDefault (*instance);
        return instance;
    });
}

void destroyOnMessageThread (std::unique_ptr<Instance>& instance)
{
    onmessage::run ([&] { instance.reset(); return 0; });
}

#if VELVIK_OPEN_BENCH_VST3
const char* const modeName = "vst3";
#else
const char* const modeName = "inproc";
#endif

/** One measuring process: runs `name` `runs` times and prints a line per measured open. */
int runCase (const std::string& name, int runs, int idleMs)
{
    auto report = [&] (int i, const OpenFigures& f)
    {
        std::printf ("%s\n", figuresLine (modeName, name.c_str(), i, f).c_str());
        std::fflush (stdout);
    };

    auto first = makeOnMessageThread();
    if (first == nullptr)
    {
        std::fprintf (stderr, "no instance\n");
        return 1;
    }

    if (name == "first")
    {
        report (0, openAndClose (*first, idleMs));
    }
    else if (name == "again")
    {
        openAndClose (*first, idleMs);
        for (int i = 0; i < runs; ++i)
            report (i, openAndClose (*first, idleMs));
    }
    else if (name == "second")
    {
        openAndClose (*first, idleMs);
        for (int i = 0; i < runs; ++i)
        {
            auto other = makeOnMessageThread();
            report (i, openAndClose (*other, idleMs));
            destroyOnMessageThread (other);
        }
    }
    else if (name == "renew")
    {
        openAndClose (*first, idleMs);
        destroyOnMessageThread (first);
        for (int i = 0; i < runs; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (idleMs));
            auto fresh = makeOnMessageThread();
            report (i, openAndClose (*fresh, idleMs));
            destroyOnMessageThread (fresh);
        }
    }
    else
    {
        std::fprintf (stderr, "unknown case %s\n", name.c_str());
        return 1;
    }

    destroyOnMessageThread (first);
    return 0;
}

//==============================================================================
// The driver: starts the measuring processes and sums up what they print.


struct Series
{
    std::map<std::string, std::vector<double>> values;
};

double quantile (std::vector<double> v, double q)
{
    v.erase (std::remove_if (v.begin(), v.end(), [] (double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort (v.begin(), v.end());
    const auto pos = q * (double) (v.size() - 1);
    const auto i = (size_t) pos;
    const auto frac = pos - (double) i;
    return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

void collect (const std::string& text, std::map<std::string, Series>& into)
{
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream words (line);
        std::string tag, mode, name, index;
        words >> tag >> mode >> name >> index;
        if (tag != "open")
            continue;
        auto& series = into[mode + " " + name];
        for (std::string key, value; words >> key >> value;)
            series.values[key].push_back (std::stod (value));
    }
}

void printSummary (const std::map<std::string, Series>& all, const std::vector<std::string>& order)
{
    std::printf ("\nmilliseconds from createEditorIfNeeded: median [p10 … p90] (min … max); memory in MB, median\n");
    std::printf ("%-14s %3s %-24s %-24s %-24s %-24s %-24s %-24s %-24s %-24s %6s %6s %6s %6s %5s\n", "case", "n", "create",
                 "navigation(page)", "parse(page)", "ready(page)", "fit(host)", "shown", "state", "closed", "rss", "pss",
                 "host", "idle", "procs");
    for (const auto& key : order)
    {
        const auto found = all.find (key);
        if (found == all.end())
            continue;
        const auto& v = found->second.values;
        const auto cell = [&] (const char* k)
        {
            const auto it = v.find (k);
            if (it == v.end() || quantile (it->second, 0.5) < 0)
                return std::string ("-");
            char text[64];
            std::snprintf (text, sizeof (text), "%.0f [%.0f…%.0f] (%.0f…%.0f)", quantile (it->second, 0.5),
                           quantile (it->second, 0.1), quantile (it->second, 0.9), quantile (it->second, 0.0),
                           quantile (it->second, 1.0));
            return std::string (text);
        };
        const auto median = [&] (const char* k, double scale)
        {
            const auto it = v.find (k);
            return it == v.end() ? -1.0 : quantile (it->second, 0.5) * scale;
        };
        const auto n = v.count ("create") ? v.at ("create").size() : 0;
        std::printf ("%-14s %3zu %-24s %-24s %-24s %-24s %-24s %-24s %-24s %-24s %6.0f %6.0f %6.0f %6.0f %5.0f\n", key.c_str(), n,
                     cell ("create").c_str(), cell ("navigation").c_str(), cell ("parse").c_str(), cell ("ready").c_str(),
                     cell ("fit").c_str(), cell ("shown").c_str(),
                     cell ("state").c_str(), cell ("gone").c_str(), median ("rss", 1.0 / 1024),
                     median ("pss", 1.0 / 1024), median ("hostrss", 1.0 / 1024), median ("idlepss", 1.0 / 1024),
                     median ("procs", 1.0));
    }
    std::printf ("\nBy the page's own clock (in process only): navigation, the page's navigation starts; parse, its bytes\n"
                 "have come and the parser starts; ready, its script is done (`ready` is its last step). fit(host): the\n"
                 "resize its first `fit` causes; shown: the knob first drawn; state: the knob showing the processor's\n"
                 "value for good;\n"
                 "closed: until the web view's processes are gone; rss/pss: the web view's processes; host: the\n"
                 "host process's own growth with the editor open; idle: the PSS of processes the measured one\n"
                 "already had before the editor opened (a warm-up's).\n");
}

int drive (const char* self, int argc, char** argv)
{
    int runs = 20, idleMs = 500;
    std::vector<std::string> cases { "first", "again", "second", "renew" };
    std::vector<std::string> modes { modeName };
#if defined(VELVIK_OPEN_BENCH_VST3_PROGRAM)
    modes.push_back ("vst3");
#endif
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };
        if (a == "--runs")
            runs = std::max (1, std::stoi (next()));
        else if (a == "--idle-ms")
            idleMs = std::max (0, std::stoi (next()));
        else if (a == "--cases")
        {
            cases.clear();
            std::istringstream list (next());
            for (std::string c; std::getline (list, c, ',');)
                cases.push_back (c);
        }
        else if (a == "--modes")
        {
            modes.clear();
            std::istringstream list (next());
            for (std::string c; std::getline (list, c, ',');)
                modes.push_back (c);
        }
        else
        {
            std::fprintf (stderr, "usage: %s [--runs N] [--idle-ms MS] [--cases first,again,second,renew] [--modes inproc,vst3]\n", self);
            return 2;
        }
    }

    testenv::usePrivateHome();
    if (! testenv::usePrivateDisplay())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }

    std::map<std::string, Series> all;
    std::vector<std::string> order;
    for (const auto& mode : modes)
    {
        std::string program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
#if defined(VELVIK_OPEN_BENCH_VST3_PROGRAM)
        if (mode == "vst3")
            program = VELVIK_OPEN_BENCH_VST3_PROGRAM;
#endif
        for (const auto& name : cases)
        {
            order.push_back (mode + " " + name);
            // The first editor of a process: a new process for each open.
            const int processes = name == "first" ? runs : 1;
            for (int p = 0; p < processes; ++p)
            {
                const auto text = processes::runAndRead (program, { "--measure", name, std::to_string (runs), std::to_string (idleMs) });
                std::fputs (text.c_str(), stdout);
                std::fflush (stdout);
                collect (text, all);
            }
        }
    }
    printSummary (all, order);
    return 0;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
#if ! VELVIK_OPEN_BENCH_VST3
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);
    // JUCE starts its web view helper by running this program again (as it does for a
    // standalone application) only when it takes the program for an application.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
#endif
    // Xlib safe for the knob watcher's own connection, and X errors (a region read while the
    // window changes size) ignored instead of ending the process.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    if (argc < 5 || std::strcmp (argv[1], "--measure") != 0)
        return drive (argv[0], argc, argv);

    const std::string name = argv[2];
    const int runs = std::atoi (argv[3]), idleMs = std::atoi (argv[4]);

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::thread measuring ([&]
        {
            result = runCase (name, runs, idleMs);
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        measuring.join();
    }
    return result;
}
