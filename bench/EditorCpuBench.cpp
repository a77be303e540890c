// What an open editor costs in CPU while nobody touches it: the real editor in a window on a
// private Xvfb display, its page left alone for a while, and the processor time that the web
// view's processes (JUCE's helper, the program started again, and the WebKit web and network
// processes it starts) and the host process spend over a window (ten seconds unless told).
//
// JUCE's Linux web view turns WebKit's hardware acceleration off, so the page is painted in
// software by the web process and handed to the helper, which puts it on the X display; a page
// that keeps animating keeps both busy. The cases:
//
//   late-night, cartoon-1, dark-violet   the page idle in each skin (picked through the page)
//   more                                 idle with the More panel open (Late Night)
//   audio                                a thread calling processBlock at real-time pace with a
//                                        test signal and a playing transport, so every 33 ms
//                                        tick's `meters` carries moving peaks and a live scope
//   reduced-motion                       idle, with GTK's animations off (WebKit answers
//                                        prefers-reduced-motion from that setting)
//   kept                                 the editor closed, its web view kept hidden for the
//                                        next editor while the instance lives
//   warm                                 no editor yet: the web view started ahead for the
//                                        first one
//
// The editor sends `meters` on every tick in every case; only `audio` fills them with live data.
// Each case runs in a fresh child of the driver with a throw-away home (so no skin, profile or
// GTK setting carries over) and an Xvfb display of its own, so no case leans on another's
// processes. The X server's own time is reported beside the rest: it receives every repaint.
//
// `--script JS` runs a script in the page once a case is set up, for trying out what a change
// would save without rebuilding (for instance cancelling every animation with
// `document.getAnimations().forEach((a) => a.cancel())`); its result is printed. `--after JS`
// runs one after the measuring window and prints its result (what the first one gathered).

#include "support/MessageThread.h"
#include "support/OfflineRender.h"
#include "BenchWindow.h"
#include "support/PageScript.h"
#include "support/Processes.h"
#include "support/TestEnvironment.h"

#include "editor/VelvikAudioProcessorEditor.h"
#include "engine/VelvikAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
using Clock = std::chrono::steady_clock;

const std::vector<std::string> allCases { "late-night", "cartoon-1", "dark-violet", "more", "audio", "reduced-motion", "kept", "warm" };

//==============================================================================
// Processor time from /proc, in clock ticks (utime + stime of a process or of one thread).

long ticksFromStat (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    if (! std::getline (in, line))
        return -1;
    // The fields after the command name in parentheses (which may hold spaces): state is
    // field 3, utime and stime are fields 14 and 15.
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest (line.substr (close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
    {
        if (i == 14)
            utime = std::stol (field);
        else if (i == 15)
            stime = std::stol (field);
    }
    return utime + stime;
}

long processTicks (int pid) { return ticksFromStat ("/proc/" + std::to_string (pid) + "/stat"); }

long threadTicks (int pid, int tid)
{
    return ticksFromStat ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (tid) + "/stat");
}

std::string commandName (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (in, name);
    return name;
}

/** What a process of this one's tree is, for the breakdown: the web view's helper (this program
    started again), WebKit's web and network processes, anything else the helper started, and
    the X server. */
enum class Kind { helper, web, network, otherWeb, display };

Kind webKitKind (int pid)
{
    // Names in /proc are cut to 15 characters.
    const auto name = commandName (pid);
    return name.rfind ("WebKitWebProces", 0) == 0       ? Kind::web
         : name.rfind ("WebKitNetworkPr", 0) == 0 ? Kind::network
                                                  : Kind::otherWeb;
}

/** The processes below this one that the benchmark accounts for, by kind. This process is
    their subreaper (see main), so a WebKit process whose helper has gone stays in the tree, as
    a child of this one, until it ends. */
std::map<int, Kind> measuredProcesses()
{
    const auto list = processes::all();
    const auto self = (int) getpid();
    std::map<int, Kind> found;
    std::vector<int> parents;
    for (const auto& p : list)
    {
        if (p.parent != self)
            continue;
        if (processes::commandLine (p.pid).find ("--juce-gtkwebkitfork-child") != std::string::npos)
            found[p.pid] = Kind::helper;
        else if (commandName (p.pid) == "Xvfb")
            continue;
        else
            found[p.pid] = webKitKind (p.pid);
        parents.push_back (p.pid);
    }

    // Everything below those belongs to the web view (WebKit may start its processes through
    // a sandbox launcher, so the whole subtree counts, not only the helper's children).
    for (size_t i = 0; i < parents.size(); ++i)
        for (const auto& p : list)
            if (p.parent == parents[i] && found.count (p.pid) == 0)
            {
                found[p.pid] = webKitKind (p.pid);
                parents.push_back (p.pid);
            }
    return found;
}

/** The X server this process started (its child named Xvfb); 0 when there is none. */
int displayServer()
{
    for (const auto& p : processes::all())
        if (p.parent == (int) getpid() && commandName (p.pid) == "Xvfb")
            return p.pid;
    return 0;
}

/** Processor time per process, sampled through a measuring window. A process that starts
    inside the window counts from zero; one that ends counts up to its last sample. For the web
    process its main thread is followed on its own as well: the page's script, style, layout
    and (with acceleration off) painting all run there, so once it nears a whole core the page
    is asking for more than it gets and the totals understate its appetite. */
class CpuWindow
{
public:
    void sample()
    {
        auto list = measuredProcesses();
        if (const auto x = displayServer())
            list[x] = Kind::display;
        for (const auto& [pid, kind] : list)
        {
            const auto ticks = processTicks (pid);
            if (ticks < 0)
                continue;
            auto& entry = seen[pid];
            entry.kind = kind;
            if (! entry.started)
            {
                entry.started = true;
                entry.first = samples == 0 ? ticks : 0;
            }
            entry.last = ticks;
            if (kind == Kind::web)
            {
                const auto main = threadTicks (pid, pid);
                if (entry.mainLast < 0)
                    entry.mainFirst = samples == 0 ? main : 0;
                entry.mainLast = std::max (main, entry.mainLast);
            }
        }
        ++samples;
    }

    /** Ticks of the processes of the given kinds since the first sample. */
    long ticks (std::initializer_list<Kind> kinds) const
    {
        long total = 0;
        for (const auto& [pid, e] : seen)
            if (std::find (kinds.begin(), kinds.end(), e.kind) != kinds.end())
                total += e.last - e.first;
        return total;
    }

    /** Ticks of the web processes' main threads since the first sample. */
    long webMainTicks() const
    {
        long total = 0;
        for (const auto& [pid, e] : seen)
            if (e.kind == Kind::web && e.mainLast >= 0)
                total += e.mainLast - e.mainFirst;
        return total;
    }

    int count (Kind kind) const
    {
        return (int) std::count_if (seen.begin(), seen.end(), [kind] (const auto& e) { return e.second.kind == kind; });
    }

private:
    struct Entry
    {
        Kind kind = Kind::otherWeb;
        bool started = false;
        long first = 0, last = 0;
        long mainFirst = 0, mainLast = -1;
    };
    std::map<int, Entry> seen;
    int samples = 0;
};

constexpr std::initializer_list<Kind> webViewKinds { Kind::helper, Kind::web, Kind::network, Kind::otherWeb };

//==============================================================================
using bench::HostWindow;

VelvikAudioProcessorEditor& editorOf (HostWindow& window)
{
    return dynamic_cast<VelvikAudioProcessorEditor&> (window.getEditor());
}

/** Runs a script in the page and returns its result (void on a time-out or an error); measuring
    thread. */
juce::var evaluate (HostWindow& window, const juce::String& script, int timeoutMs = 5000)
{
    return pagescript::evaluate (editorOf (window).getBrowser(), script, timeoutMs);
}

/** Waits until a script's result is truthy. */
bool waitForScript (HostWindow& window, const juce::String& script, int timeoutMs = 20000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (Clock::now() < end)
    {
        if ((bool) evaluate (window, script, 3000))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

//==============================================================================
/** A host's audio thread: processBlock every 256 frames at 48 kHz, at the pace a sound card
    asks for, under a playing transport at 120 BPM, with a steady 220 Hz tone and a plucked
    330 Hz one on every beat (so the echoes, the meters and the scope never rest). */
class AudioRunner
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    explicit AudioRunner (VelvikAudioProcessor& p) : processor (p)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setNonRealtime (false);
        thread = std::thread ([this] { run(); });
    }

    ~AudioRunner()
    {
        running = false;
        thread.join();
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    /** This thread's own processor time in ticks (part of the host's). */
    long ticks() const { return threadTicks ((int) getpid(), tid.load()); }

    long blocks() const { return blockCount.load(); }

private:
    void run()
    {
        tid = (int) syscall (SYS_gettid);
        test::FakePlayHead playHead; // written and read on this thread only
        playHead.bpm = 120.0;
        playHead.playing = true;
        processor.setPlayHead (&playHead);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        const auto beat = (int64_t) (sampleRate * 0.5);
        constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
        int64_t frame = 0;
        auto due = Clock::now();

        while (running)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sinceBeat = (double) ((frame + i) % beat) / sampleRate;
                const auto t = (double) (frame + i) / sampleRate;
                const auto v = (float) (0.2 * std::sin (twoPi * 220.0 * t)
                                        + 0.5 * std::exp (-sinceBeat * 30.0) * std::sin (twoPi * 330.0 * sinceBeat));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, 0.8f * v);
            }
            playHead.timeSeconds = (double) frame / sampleRate;
            processor.processBlock (buffer, midi);
            frame += blockSize;
            ++blockCount;

            due += period;
            const auto now = Clock::now();
            if (now - due > std::chrono::milliseconds (100))
                due = now; // fell far behind (a loaded machine): carry on from here
            std::this_thread::sleep_until (due);
        }
    }

    VelvikAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> tid { 0 };
    std::atomic<long> blockCount { 0 };
    std::thread thread;
};

//==============================================================================
// One case in this process.

struct Options
{
    double seconds = 10.0;
    int settleMs = 2000;
    float scale = 0; // the window scale; 0: the one the editor chooses for a first open
    std::string script; // run in the page once the case is set up, before it settles
    std::string after; // run in the page after the measuring window (what a script gathered)
};

/** The page's skin cards carry the skin's key; a click on one applies and stores it and tells
    the editor, as the user's click in the skins window does. */
int skinIndexOf (const std::string& name)
{
    return name == "cartoon-1" ? 1 : name == "dark-violet" ? 2 : 0;
}

const char* skinKeyOf (int index)
{
    return index == 1 ? "bontaro" : index == 2 ? "bontaro2" : "vhs";
}

/** Puts the page into the case's state and checks that it took; false with a message when not. */
bool applyCase (const std::string& name, HostWindow& window, VelvikAudioProcessor& processor)
{
    const auto skin = skinIndexOf (name);
    const auto click = juce::String ("(() => { const c = document.querySelector('#swin .scard[data-key=\"")
                       + skinKeyOf (skin) + "\"]'); if (!c) return false; c.click(); return true; })()";
    if (! (bool) evaluate (window, click))
    {
        std::fprintf (stderr, "%s: no skin card %s in the page\n", name.c_str(), skinKeyOf (skin));
        return false;
    }
    // The page tells the editor (`ui`), which stores the skin in the processor.
    if (! onmessage::waitFor ([&] { return processor.uiSkin.load() == skin; }, 5000))
    {
        std::fprintf (stderr, "%s: the editor did not learn skin %d (has %d)\n", name.c_str(), skin, processor.uiSkin.load());
        return false;
    }

    if (name == "more")
    {
        evaluate (window, "document.getElementById('moreBox').open = true; true");
        if (! waitForScript (window, "document.getElementById('unit').classList.contains('more-open')", 5000))
        {
            std::fprintf (stderr, "more: the More panel did not open\n");
            return false;
        }
    }

    const bool reduced = (bool) evaluate (window, "matchMedia('(prefers-reduced-motion: reduce)').matches");
    if (reduced != (name == "reduced-motion"))
    {
        std::fprintf (stderr, "%s: prefers-reduced-motion is %s\n", name.c_str(), reduced ? "on" : "off");
        return false;
    }
    return true;
}

/** The per-second figures' median and extremes. */
struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread spreadOf (std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return { v.front(), n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]), v.back() };
}

int runCase (const std::string& name, const Options& options)
{
    const double tick = (double) sysconf (_SC_CLK_TCK);

    auto processor = onmessage::run ([] { return std::make_unique<VelvikAudioProcessor>(); });
    if (options.scale > 0)
        processor->uiScale = options.scale; // as an instance whose state holds that scale
    std::unique_ptr<AudioRunner> audio;
    if (name == "audio")
        audio = std::make_unique<AudioRunner> (*processor);

    // `warm`: no editor at all; the web view started ahead for the first one is all there is.
    auto window = onmessage::run ([&]() -> std::unique_ptr<HostWindow>
    {
        if (name == "warm")
            return nullptr;
        auto* editor = processor->createEditorIfNeeded();
        return editor != nullptr ? std::make_unique<HostWindow> (editor) : nullptr;
    });
    if (window == nullptr && name != "warm")
    {
        std::fprintf (stderr, "%s: no editor\n", name.c_str());
        audio.reset();
        onmessage::run ([&] { processor.reset(); return 0; });
        return 1;
    }

    // The view starts on an empty document; the page is there once its panel is built, and
    // live once the editor's `meters` arrive (it sends them only after the page's `ready`, and
    // a silent reading once only: the play position moves on by a microsecond, which nothing
    // shows, so that a reading it has not sent follows). The counter and the last payload let
    // the window's figures say what the page received.
    bool ok = window == nullptr
              || waitForScript (*window, "location.href.startsWith('juce:') && document.readyState === 'complete'"
                                         " && !!document.getElementById('unit') && !!window.__JUCE__");
    if (ok && window != nullptr)
    {
        // The payload text of each `meters` is counted where the bridge takes it in, before
        // it is parsed (the script around it adds some forty bytes).
        evaluate (*window, "window.__bench = { meters: 0, last: null, bytes: 0, texts: 0 };"
                          " (() => { const b = window.__JUCE__.backend; const take = b.emitByBackend.bind (b);"
                          " b.emitByBackend = (id, text) => { if (id === 'meters') { window.__bench.bytes += String (text).length;"
                          " window.__bench.texts++; } return take (id, text); }; })();"
                          " window.__JUCE__.backend.addEventListener('meters', (p) => { window.__bench.meters++; window.__bench.last = p; }); true");
        processor->hostTimeSeconds = processor->hostTimeSeconds.load() + 1.0e-6;
        ok = waitForScript (*window, "window.__bench.meters > 0");
    }
    if (! ok)
        std::fprintf (stderr, "%s: the page did not start\n", name.c_str());

    ok = ok && (window == nullptr || applyCase (name, *window, *processor));
    if (ok && window == nullptr)
        onmessage::pause (2000); // the web view started a second after the instance, and its page
    if (ok && window != nullptr && ! options.script.empty())
        std::printf ("script %s: %s\n", name.c_str(),
                     juce::JSON::toString (evaluate (*window, juce::String::fromUTF8 (options.script.c_str())), true).toRawUTF8());

    int result = 1;
    if (ok && name == "kept")
    {
        // The editor closes; its web view stays, hidden, with a fresh copy of the page, for the
        // next editor. Nothing of the page can be asked while it is not shown.
        onmessage::run ([&] { window.reset(); return 0; });
        onmessage::pause (options.settleMs);
    }
    if (ok)
    {
        if (name != "kept")
            onmessage::pause (options.settleMs);

        const bool shown = window != nullptr;
        const auto visible = shown ? evaluate (*window, "document.visibilityState").toString() : juce::String ("closed");
        const auto size = shown ? onmessage::run ([&] { return window->getBounds(); }) : juce::Rectangle<int>();
        const int metersBefore = shown ? (int) evaluate (*window, "window.__bench.meters") : 0;
        if (shown)
            evaluate (*window, "window.__bench.bytes = 0; window.__bench.texts = 0; true");

        // The window: a sample at its start and one each second, so each second's figure can
        // be told apart from the total.
        CpuWindow cpu;
        std::vector<double> perSecond;
        const long hostStart = processTicks ((int) getpid());
        const long messageStart = threadTicks ((int) getpid(), (int) getpid());
        const long audioStart = audio != nullptr ? audio->ticks() : 0;
        const long blocksStart = audio != nullptr ? audio->blocks() : 0;
        const auto start = Clock::now();
        cpu.sample();
        long previous = 0;
        for (int s = 1; s <= (int) std::ceil (options.seconds); ++s)
        {
            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (std::min ((double) s, options.seconds))));
            cpu.sample();
            const auto now = cpu.ticks (webViewKinds);
            perSecond.push_back (100.0 * (double) (now - previous) / tick);
            previous = now;
        }
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        const long hostTicks = processTicks ((int) getpid()) - hostStart;
        const long messageTicks = threadTicks ((int) getpid(), (int) getpid()) - messageStart;
        const long audioTicks = audio != nullptr ? audio->ticks() - audioStart : 0;
        const double blockRate = audio != nullptr ? (double) (audio->blocks() - blocksStart) / elapsed : 0.0;

        const auto pc = [&] (long ticks) { return 100.0 * (double) ticks / tick / elapsed; };
        const int metersAfter = shown ? (int) evaluate (*window, "window.__bench.meters") : 0;
        const double bytesPerMessage = shown ? (double) evaluate (*window, "window.__bench.texts ? window.__bench.bytes / window.__bench.texts : 0") : 0.0;

        // What the last `meters` held: live scope data and a playing transport in `audio` only.
        // The trace is a list of numbers, or base64 of 16-bit samples in 1/8192ths.
        const auto scopePeak = shown ? (double) evaluate (*window, "(() => { const p = window.__bench.last; if (!p || !p.wl) return -1;"
                                                                   " if (Array.isArray (p.wl)) return Math.max(...p.wl.map(Math.abs));"
                                                                   " const b = atob (p.wl); const v = new Int16Array (b.length >> 1);"
                                                                   " for (let i = 0; i < v.length; i++) v[i] = b.charCodeAt (2 * i) | (b.charCodeAt (2 * i + 1) << 8);"
                                                                   " return Math.max(...Array.from (v, (s) => Math.abs (s) / 8192)); })()") : -1.0;
        const bool playing = shown && (bool) evaluate (*window, "!!(window.__bench.last && window.__bench.last.playing)");
        if (shown && ! options.after.empty())
            std::printf ("after %s: %s\n", name.c_str(),
                         juce::JSON::toString (evaluate (*window, juce::String::fromUTF8 (options.after.c_str())), true).toRawUTF8());

        const auto spread = spreadOf (perSecond);
        std::printf ("cpu %s seconds %.1f web %.1f helper %.1f webproc %.1f webmain %.1f network %.1f other %.1f xvfb %.1f "
                     "host %.1f message %.1f total %.1f audio %.1f secmin %.1f secmedian %.1f secmax %.1f meters %.1f "
                     "bytes %.0f scope %.3f playing %d blocks %.0f procs %d visible %s size %dx%d\n",
                     name.c_str(), elapsed, pc (cpu.ticks (webViewKinds)), pc (cpu.ticks ({ Kind::helper })),
                     pc (cpu.ticks ({ Kind::web })), pc (cpu.webMainTicks()), pc (cpu.ticks ({ Kind::network })), pc (cpu.ticks ({ Kind::otherWeb })),
                     pc (cpu.ticks ({ Kind::display })), pc (hostTicks), pc (messageTicks),
                     pc (messageTicks + cpu.ticks (webViewKinds)), pc (audioTicks), spread.min, spread.median,
                     spread.max, (double) (metersAfter - metersBefore) / elapsed, bytesPerMessage, scopePeak, playing ? 1 : 0,
                     blockRate, cpu.count (Kind::helper) + cpu.count (Kind::web) + cpu.count (Kind::network) + cpu.count (Kind::otherWeb),
                     visible.toRawUTF8(), size.getWidth(), size.getHeight());
        std::fflush (stdout);
        result = 0;
    }

    // Close as a host does, the instance too (the web view is kept for a next editor while an
    // instance lives), and wait until the web view's processes have gone, so that the next
    // case starts on a quiet machine. JUCE waits for its helper; the WebKit processes that
    // outlive it have come to this process, which reaps them.
    onmessage::run ([&] { window.reset(); return 0; });
    audio.reset();
    onmessage::run ([&] { processor.reset(); return 0; });
    const auto closing = Clock::now();
    while (Clock::now() - closing < std::chrono::seconds (20))
    {
        const auto left = measuredProcesses();
        for (const auto& [pid, kind] : left)
            if (kind != Kind::helper)
                waitpid (pid, nullptr, WNOHANG);
        if (left.empty())
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    if (! measuredProcesses().empty())
        std::fprintf (stderr, "%s: web view processes still there 20 s after closing\n", name.c_str());
    return result;
}

/** GTK's animations off in the private home's GTK settings; WebKitGTK then answers
    prefers-reduced-motion with "reduce". Before GTK starts in the web view's helper. */
void turnGtkAnimationsOff()
{
    const auto folder = std::filesystem::path (std::getenv ("XDG_CONFIG_HOME")) / "gtk-3.0";
    std::filesystem::create_directories (folder);
    std::ofstream (folder / "settings.ini") << "[Settings]\ngtk-enable-animations=0\n";
}

//==============================================================================
// The driver: one child per case, and the table of what they print.


/** The figures of one `cpu` line, by key. */
std::map<std::string, std::string> parseLine (const std::string& line)
{
    std::istringstream words (line);
    std::string tag, name;
    words >> tag >> name;
    std::map<std::string, std::string> values { { "case", name } };
    for (std::string key, value; words >> key >> value;)
        values[key] = value;
    return values;
}

void printTable (const std::vector<std::map<std::string, std::string>>& rows)
{
    std::printf ("\n%% of one core over the window; web view = the helper and every process below it\n");
    std::printf ("%-15s %6s %7s %7s %7s %7s %7s %-19s %6s %6s %7s %6s %6s %7s %6s %7s %-8s %s\n", "case", "secs", "webview", "helper",
                 "webproc", "webmain", "network", "per second", "xvfb", "host", "message", "total", "audio", "meters", "bytes", "scope", "visible", "size");
    for (const auto& r : rows)
    {
        const auto at = [&] (const char* key) { const auto it = r.find (key); return it == r.end() ? std::string ("-") : it->second; };
        const auto spread = at ("secmin") + "/" + at ("secmedian") + "/" + at ("secmax");
        std::printf ("%-15s %6s %7s %7s %7s %7s %7s %-19s %6s %6s %7s %6s %6s %7s %6s %7s %-8s %s\n", at ("case").c_str(),
                     at ("seconds").c_str(), at ("web").c_str(), at ("helper").c_str(), at ("webproc").c_str(),
                     at ("webmain").c_str(),
                     at ("network").c_str(), spread.c_str(), at ("xvfb").c_str(), at ("host").c_str(),
                     at ("message").c_str(), at ("total").c_str(),
                     at ("audio").c_str(), at ("meters").c_str(), at ("bytes").c_str(), at ("scope").c_str(),
                     at ("visible").c_str(), at ("size").c_str());
    }
    std::printf ("\nwebmain: the web process's main thread (script, style, layout, painting); near 100 the page\n"
                 "wants more than one core gives it. per second: min/median/max of the web view's one-second\n"
                 "figures. xvfb: the case's own X server.\n"
                 "host: the benchmark's process (message thread, the editor, the audio thread); audio: its audio\n"
                 "thread alone; message: its message thread alone; total: the message thread and the web view.\n"
                 "meters: `meters` messages the page received per second; bytes: the payload text of each;\n"
                 "scope: the largest magnitude in the last one's scope trace; visible: the page's\n"
                 "visibilityState; size: the window's.\n");
}

int drive (const char* self, int argc, char** argv)
{
    Options options;
    std::vector<std::string> cases = allCases;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };
        if (a == "--scale")
            options.scale = std::max (0.0f, std::stof (next()));
        else if (a == "--seconds")
            options.seconds = std::max (1.0, std::stod (next()));
        else if (a == "--script")
            options.script = next();
        else if (a == "--after")
            options.after = next();
        else if (a == "--settle-ms")
            options.settleMs = std::max (0, std::stoi (next()));
        else if (a == "--cases")
        {
            cases.clear();
            std::istringstream list (next());
            for (std::string c; std::getline (list, c, ',');)
                cases.push_back (c);
        }
        else
        {
            std::string names;
            for (const auto& c : allCases)
                names += (names.empty() ? "" : ",") + c;
            std::fprintf (stderr, "usage: %s [--seconds S (10)] [--settle-ms MS (2000)] [--scale S] [--script JS] [--after JS] [--cases %s]\n", self, names.c_str());
            return 2;
        }
    }
    for (const auto& c : cases)
        if (std::find (allCases.begin(), allCases.end(), c) == allCases.end())
        {
            std::fprintf (stderr, "unknown case %s\n", c.c_str());
            return 2;
        }

    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::map<std::string, std::string>> rows;
    for (const auto& name : cases)
    {
        const auto text = processes::runAndRead (program, { "--measure", name, std::to_string (options.seconds),
                                                std::to_string (options.settleMs), std::to_string (options.scale),
                                                options.script, options.after });
        std::fputs (text.c_str(), stdout);
        std::fflush (stdout);
        std::istringstream lines (text);
        for (std::string line; std::getline (lines, line);)
            if (line.rfind ("cpu ", 0) == 0)
                rows.push_back (parseLine (line));
    }
    printTable (rows);
    return 0;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);
    // JUCE starts its web view helper by running this program again (as it does for a
    // standalone application) only when it takes the program for an application.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    if (argc < 6 || std::strcmp (argv[1], "--measure") != 0)
        return drive (argv[0], argc, argv);

    const std::string name = argv[2];
    Options options;
    options.seconds = std::atof (argv[3]);
    options.settleMs = std::atoi (argv[4]);
    options.scale = (float) std::atof (argv[5]);
    options.script = argc > 6 ? argv[6] : "";
    options.after = argc > 7 ? argv[7] : "";

    // WebKit's processes that outlive the web view's helper come to this process rather than
    // to init, so they stay measurable and this process can wait for their end.
    prctl (PR_SET_CHILD_SUBREAPER, 1);

    // A home and a display of this case's own, set up before any thread starts.
    testenv::usePrivateHome();
    if (name == "reduced-motion")
        turnGtkAnimationsOff();
    if (! testenv::usePrivateDisplay())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::thread measuring ([&]
        {
            result = runCase (name, options);
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        measuring.join();
    }
    return result;
}
