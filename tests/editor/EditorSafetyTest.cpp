#include "editor/BridgeMessages.h"
#include "editor/EditorFixture.h"
#include "storage/PresetLibrary.h"
#include "storage/UpdateCheck.h"
#include "support/Processes.h"
#include "support/StandInOpener.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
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
