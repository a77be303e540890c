// JUCE's Linux web view with the patch from scripts/patches: a bare WebBrowserComponent with its
// helper process, under the private display and home of the test binary.

#include "support/MessageThread.h"
#include "webview/TestPage.h"
#include "webview/TestWebView.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
juce::String text (const juce::var& v) { return v.isVoid() ? juce::String ("null") : v.toString(); }

/** Names in a folder. */
std::set<std::string> entriesOf (const juce::File& folder)
{
    std::set<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.insert (entry.getFile().getFileName().toStdString());
    return names;
}

juce::File dataHome() { return juce::File (juce::String (std::getenv ("XDG_DATA_HOME"))); }
juce::File cacheHome() { return juce::File (juce::String (std::getenv ("XDG_CACHE_HOME"))); }

/** Descriptors of a process; with `pipesOnly`, only its pipe ends. */
int descriptorsOf (pid_t pid, bool pipesOnly = false)
{
    const auto folder = "/proc/" + std::to_string (pid) + "/fd";
    int count = 0;
    if (auto* dir = opendir (folder.c_str()))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            char target[256] {};
            const auto n = readlink ((folder + "/" + entry->d_name).c_str(), target, sizeof (target) - 1);
            if (! pipesOnly || (n > 0 && std::string (target, (size_t) n).rfind ("pipe:", 0) == 0))
                ++count;
        }
        closedir (dir);
    }
    return count - (pid == getpid() && ! pipesOnly ? 1 : 0); // the listing's own descriptor
}

/** Processes whose parent is this one. */
std::set<pid_t> childProcesses()
{
    std::set<pid_t> children;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        std::ifstream file (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        const juce::String stat (std::string (std::istreambuf_iterator<char> (file), {}));
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 1 && fields[1].getIntValue() == getpid())
            children.insert (pid);
    }
    return children;
}

TestWebView::Setup setupWithProfile (const juce::String& name) { return { testpage::page(), testpage::profile (name), {} }; }

/** What this process and the helpers it starts meanwhile write to standard error, kept in a file
    for as long as this lives (helpers inherit the descriptor when they start). */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush (stderr);
        saved = dup (STDERR_FILENO);
        const auto target = open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2 (target, STDERR_FILENO);
        close (target);
    }

    ~StandardErrorCapture() { restore(); }

    /** Stops capturing and returns what was written. */
    juce::String text()
    {
        restore();
        return file.getFile().loadFileAsString();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        dup2 (saved, STDERR_FILENO);
        close (saved);
        saved = -1;
    }

    juce::TemporaryFile file;
    int saved = -1;
};
} // namespace

// WebKit reads a custom-scheme response's type and charset from the response itself; without
// them the page is application/octet-stream read as windows-1252 and its symbols come out garbled.
TEST (WebView, PageIsHtmlReadAsUtf8)
{
    TestWebView view (setupWithProfile ("charset"));
    ASSERT_TRUE (view.waitUntilReady());

    const auto read = view.evaluate ("[document.characterSet, document.contentType,"
                                     " Array.from(document.getElementById('symbols').textContent).map((c) => c.codePointAt(0))]");
    ASSERT_TRUE (read.has_value() && read->isArray()) << "no answer from the page";
    EXPECT_EQ ((*read)[0].toString(), "UTF-8");
    EXPECT_EQ ((*read)[1].toString(), "text/html");
    EXPECT_EQ (TestWebView::fromCodePoints ((*read)[2]), testpage::symbols());
}

// Every message between the plug-in and its helper is sent as UTF-8 with its length in bytes;
// a character count cut every message holding text outside ASCII short, and it was dropped.
TEST (WebView, TextOutsideAsciiCrossesBothWays)
{
    const auto sample = juce::String (juce::CharPointer_UTF8 ("\xc3\x89" "chos \xe2\x96\xa0 \xf0\x9f\x98\x80")); // Échos ■ 😀
    const auto sampleInJs = juce::String ("String.fromCodePoint(0xc9) + 'chos ' + String.fromCodePoint(0x25a0) + ' ' + String.fromCodePoint(0x1f600)");

    TestWebView view (setupWithProfile ("messages"));
    ASSERT_TRUE (view.waitUntilReady());

    // native to page and back: a script holding the text, answering with it
    const auto answer = view.evaluate ("'" + sample + "'", 5000);
    ASSERT_TRUE (answer.has_value()) << "the script or its answer was dropped";
    EXPECT_EQ (answer->toString(), sample);

    // page to native: an event the page emits (the script itself is ASCII)
    view.evaluate ("window.__JUCE__.backend.emitEvent('echo', { text: " + sampleInJs + " }); true", 5000);
    ASSERT_TRUE (onmessage::waitFor ([&] { return ! view.echoes().isEmpty(); }, 5000)) << "the page's event was dropped";
    EXPECT_EQ (view.echoes()[0]["text"].toString(), sample);

    // native to page: an event the page listens for, read back as code points (an ASCII answer)
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("text", sample);
    view.emitToPage ("toPage", juce::var (payload));

    juce::String received;
    for (int attempt = 0; attempt < 50 && received.isEmpty(); ++attempt)
    {
        const auto read = view.evaluate ("window.received ? Array.from(window.received.text).map((c) => c.codePointAt(0)) : null", 1000);
        if (read.has_value() && read->isArray())
            received = TestWebView::fromCodePoints (*read);
        else
            onmessage::pause (100);
    }
    EXPECT_EQ (received, sample) << "the event to the page was dropped";
}

// A script run without a callback (the editor's meters, thirty a second) is not answered: an
// answer costs a message back each time, and was taken as the answer of the next script that
// waits for one, so a reader of the page got the meters' result in place of its own.
TEST (WebView, ScriptsRunWithoutACallbackGetNoAnswer)
{
    TestWebView view (setupWithProfile ("unanswered"));
    ASSERT_TRUE (view.waitUntilReady());

    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 5; ++i)
            view.run ("window.runs = (window.runs || 0) + 1; 'not asked for'");
        const auto answer = view.evaluate ("'asked for ' + window.runs", 5000);
        ASSERT_TRUE (answer.has_value()) << "no answer";
        EXPECT_EQ (answer->toString(), "asked for " + juce::String (5 * (round + 1))) << "round " << round;
    }
}

// A page's load can be stopped (another navigation replaced it, or its view closed) while the
// plug-in is still answering its request; WebKit then lets go of the request. The answer that
// arrives later must go nowhere: finishing the request that was let go reached freed memory, and
// once that memory held the next page's request, the next page was given the other answer.
TEST (WebView, AnAnswerArrivingAfterItsLoadWasStoppedGoesNowhere)
{
    StandardErrorCapture standardError;

    auto page = [] (const juce::String& marker)
    {
        return TestWebView::asResource ("<!doctype html><html><body><p id=\"marker\">" + marker + "</p><script>"
                                        "window.round = Number(location.search.slice(1)); window.ready = true;"
                                        "</script></body></html>", "text/html");
    };
    auto setup = setupWithProfile ("late-answers");
    setup.otherResources = [page] (const juce::String& path) -> std::optional<juce::WebBrowserComponent::Resource>
    {
        if (path == "/slow.html")
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
            return page ("slow");
        }
        if (path == "/next.html")
            return page ("next");
        return std::nullopt;
    };

    TestWebView view (setup);
    ASSERT_TRUE (view.waitUntilReady());

    for (int round = 0; round < 5; ++round)
    {
        // A load the plug-in is slow to answer, replaced by another long before its answer comes.
        const juce::String query ("?" + juce::String (round));
        view.evaluate ("location.replace('/slow.html" + query + "'); setTimeout(() => location.replace('/next.html" + query + "'), 50); true");

        const auto script = "window.round === " + juce::String (round) + " && document.getElementById('marker').textContent";
        std::optional<juce::var> shown;
        for (int attempt = 0; attempt < 60; ++attempt)
        {
            shown = view.evaluate (script, 1000);
            if (shown.has_value() && shown->isString())
                break;
            onmessage::pause (50);
        }
        ASSERT_TRUE (shown.has_value()) << "round " << round << ": no answer from the page";
        EXPECT_EQ (shown->toString(), "next")
            << "round " << round << ": " << text (view.evaluate ("location.href + ': ' + document.documentElement.outerHTML").value_or (juce::var()));
    }

    const auto written = standardError.text();
    EXPECT_FALSE (written.contains ("uri_scheme_request")) << written;
    EXPECT_FALSE (written.contains ("Outstanding request")) << written;
}

// A web view closes its two channels to the helper and its thread-control pipe, and a helper
// started later inherits none of another view's descriptors.
TEST (WebView, ClosingLeavesNoDescriptorsAndHelpersInheritNone)
{
    {
        TestWebView warmUp (setupWithProfile ("descriptors"));
        ASSERT_TRUE (warmUp.waitUntilReady());
    }
    const auto before = descriptorsOf (getpid());

    constexpr int cycles = 20;
    for (int i = 0; i < cycles; ++i)
    {
        TestWebView view (setupWithProfile ("descriptors"));
        ASSERT_TRUE (view.waitUntilReady()) << "open " << i;
    }
    const auto after = descriptorsOf (getpid());
    RecordProperty ("descriptorsBefore", before);
    RecordProperty ("descriptorsAfter", after);
    EXPECT_LE (after, before + 2) << before << " descriptors before " << cycles << " open/close cycles, " << after << " after";

    // Two views open at once: the second helper has no more pipe ends than the first.
    const auto others = childProcesses();
    auto helperStartedSince = [] (const std::set<pid_t>& earlier)
    {
        for (auto pid : childProcesses())
            if (earlier.count (pid) == 0)
                return pid;
        return pid_t (-1);
    };

    TestWebView first (setupWithProfile ("descriptors"));
    ASSERT_TRUE (first.waitUntilReady());
    const auto firstHelper = helperStartedSince (others);
    ASSERT_GT (firstHelper, 0);

    TestWebView second (setupWithProfile ("descriptors-2"));
    ASSERT_TRUE (second.waitUntilReady());
    auto withFirst = others;
    withFirst.insert (firstHelper);
    const auto secondHelper = helperStartedSince (withFirst);
    ASSERT_GT (secondHelper, 0);

    RecordProperty ("firstHelperPipes", descriptorsOf (firstHelper, true));
    RecordProperty ("secondHelperPipes", descriptorsOf (secondHelper, true));
    EXPECT_EQ (descriptorsOf (secondHelper, true), descriptorsOf (firstHelper, true))
        << "pipe ends of the first helper and of the one started while its view was open";
}

// With a profile folder, WebKit keeps its data and cache in it: browser storage outlives the
// web view, and no folder named after the helper (a new temporary file each time) is left in
// the user's data or cache folder.
TEST (WebView, StorageLivesInTheProfileFolder)
{
    const auto dataBefore = entriesOf (dataHome());
    const auto cacheBefore = entriesOf (cacheHome());
    const auto profile = testpage::profile ("storage");

    std::vector<juce::String> seen;
    for (int open = 0; open < 5; ++open)
    {
        TestWebView view ({ testpage::page(), profile });
        ASSERT_TRUE (view.waitUntilReady()) << "open " << open;
        const auto previous = view.evaluate ("(() => { const n = localStorage.getItem('opens');"
                                             " localStorage.setItem('opens', String(Number(n ?? -1) + 1)); return n; })()");
        ASSERT_TRUE (previous.has_value()) << "open " << open;
        seen.push_back (text (*previous));
        onmessage::pause (250);
    }
    EXPECT_EQ (seen, (std::vector<juce::String> { "null", "0", "1", "2", "3" }));
    EXPECT_FALSE (entriesOf (profile).empty()) << "WebKit wrote nothing into the profile folder";

    for (const auto& home : { dataHome(), cacheHome() })
        for (const auto& name : entriesOf (home))
            EXPECT_FALSE (juce::String (name).startsWith ("temp_") && juce::String (name).endsWith ("_juce_linux_subprocess"))
                << home.getFullPathName() << "/" << name;

    auto appeared = [] (const std::set<std::string>& before, const std::set<std::string>& now)
    {
        std::vector<std::string> added;
        for (const auto& name : now)
            if (before.count (name) == 0)
                added.push_back (name);
        return added;
    };
    const auto dataAdded = appeared (dataBefore, entriesOf (dataHome()));
    for (const auto& name : dataAdded)
        EXPECT_EQ (name, testpage::profilesFolder().getFileName().toStdString()) << "appeared in the data folder";
    const auto cacheAdded = appeared (cacheBefore, entriesOf (cacheHome()));
    EXPECT_TRUE (cacheAdded.empty()) << "appeared in the cache folder: " << (cacheAdded.empty() ? "" : cacheAdded.front());
}

namespace
{
/** Runs `fn` on the message thread; nothing when it has not run within `timeoutMs` (the message
    thread is held). Never waits longer. */
template <typename Fn>
auto runWithin (int timeoutMs, Fn fn) -> std::optional<std::invoke_result_t<Fn>>
{
    auto result = std::make_shared<std::promise<std::invoke_result_t<Fn>>>();
    auto future = result->get_future();
    juce::MessageManager::callAsync ([result, fn] { result->set_value (fn()); });
    if (future.wait_for (std::chrono::milliseconds (timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

bool processExists (pid_t pid) { return juce::File ("/proc/" + juce::String (pid)).exists(); }
} // namespace

// Nothing written to the helper waits for it. While it is stopped, a script larger than its pipe
// holds is sent: the message thread goes on, the bytes wait, and once the helper is continued they
// reach it. A helper that stays stopped is taken for dead after a few seconds, and one that dies
// is seen to end; either is reaped at once.
TEST (WebView, AHelperThatStopsOrDiesNeverHoldsTheMessageThreadAndIsReaped)
{
    for (const auto stopForGood : { false, true })
    {
        SCOPED_TRACE (stopForGood ? "stopped for good" : "killed");
        const auto others = childProcesses();
        TestWebView view (setupWithProfile ("helper-faults"));
        ASSERT_TRUE (view.waitUntilReady());
        pid_t helper = -1;
        for (auto pid : childProcesses())
            if (others.count (pid) == 0)
                helper = pid;
        ASSERT_GT (helper, 0);

        kill (helper, SIGSTOP);
        const juce::ScopeGuard continued { [helper] { if (processExists (helper)) kill (helper, SIGCONT); } };
        const auto script = "window.big = '" + juce::String::repeatedString ("x", 300000) + "'.length";
        juce::MessageManager::callAsync ([&view, script] { view.component().evaluateJavascript (script); });
        const auto waiting = runWithin (2000, [&view] { return view.component().getNumBytesNotYetTaken(); });
        ASSERT_TRUE (waiting.has_value()) << "a write to the stopped helper held the message thread";
        EXPECT_GT (*waiting, (size_t) 300000) << "bytes waiting for the helper";

        if (! stopForGood)
        {
            kill (helper, SIGCONT);
            EXPECT_TRUE (onmessage::waitFor ([&view] { return view.component().getNumBytesNotYetTaken() == 0; }, 5000));
            const auto big = view.evaluate ("window.big");
            EXPECT_TRUE (big.has_value() && (int) *big == 300000) << "what waited reached the page";
            kill (helper, SIGKILL);
        }

        const auto since = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (onmessage::waitFor ([&view] { return view.component().hasBrowserProcessEnded(); }, 10000))
            << "the helper's end was never seen";
        RecordProperty (stopForGood ? "endSeenAfterStopMs" : "endSeenAfterKillMs", (int) (juce::Time::getMillisecondCounter() - since));
        EXPECT_FALSE (processExists (helper)) << "the helper is left (a zombie, or still stopped)";
        EXPECT_FALSE (view.evaluate ("1", 2000).has_value()) << "a script for a browser whose process ended gets no result";
    }
}
