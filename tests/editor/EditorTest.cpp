#include "editor/EditorFixture.h"
#include "storage/EditorSettings.h"
#include "storage/PresetLibrary.h"
#include "storage/UpdateCheck.h"
#include "storage/UserFolders.h"
#include "support/OfflineRender.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// The real editor with the real web view (WebKitGTK) in a window on a private display, with the
// processor in this process. The page is driven through the framework's bridge object inside
// the page, exactly as the page's own scripts use it.

namespace
{
juce::File settingsFile() { return UserFolders::getUserDataFolder().getChildFile ("settings.xml"); }

struct EditorTest : ::testing::Test
{
    void SetUp() override
    {
        // No update fetch from these editors: the last check is recent.
        auto cache = UpdateCheck::loadCache();
        cache->setAttribute ("lastCheck", juce::String (juce::Time::currentTimeMillis()));
        cache->writeTo (UpdateCheck::getCacheFile());
        settingsFile().deleteFile();
        PresetLibrary::getPresetFolder().deleteRecursively();
    }
};

const char* const pageTexts = "document.body.innerText.startsWith('■ STOP')"
                              " && ['◀', '▶', '✕'].every((t) => document.body.textContent.includes(t))";
} // namespace

//==============================================================================
TEST_F (EditorTest, OpensAtTheDefaultSizeAndThePageComesUpOverTheBridge)
{
    test::OpenEditor open;

    const auto [size, limits] = onmessage::run ([&open]
    {
        auto* c = open.editor->getConstrainer();
        return std::make_pair (open.editor->getBounds().getBottomRight() - open.editor->getPosition(),
                               juce::Rectangle<int> (c->getMinimumWidth(), c->getMinimumHeight(),
                                                     c->getMaximumWidth(), c->getMaximumHeight()));
    });
    EXPECT_EQ (size, juce::Point<int> (497, 538));
    EXPECT_EQ (limits, juce::Rectangle<int> (450, 487, 1350, 1460));
    EXPECT_FLOAT_EQ (open.processor->uiScale.load(), 0.663f);

    ASSERT_TRUE (open.waitUntilLive()) << "the page sent ready and the editor feeds it";

    EXPECT_EQ (open.evaluate ("location.href").toString(), juce::WebBrowserComponent::getResourceProviderRoot());
    EXPECT_EQ (open.evaluate ("document.characterSet").toString(), "UTF-8");
    EXPECT_TRUE ((bool) open.evaluate (pageTexts)) << "every text of the page reads right";
    EXPECT_EQ (open.evaluate ("(() => { const e = document.createElement('i'); e.textContent = '− ∞ ·';"
                              " document.body.append(e); const t = e.textContent; e.remove(); return t; })()").toString(),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92 \xe2\x88\x9e \xc2\xb7")));

    // The answer to ready: the preset list at once, then within a tick meters and a full state.
    open.emitFromPage ("ready", "{}");
    ASSERT_TRUE (open.waitForScript ("window.__seen.filter((m) => m[0] === 'state').length >= 1"));
    const auto after = open.evaluate ("(() => { const i = window.__seen.findIndex((m) => m[0] === 'presetList');"
                                      " return window.__seen.slice(i).map((m) => m[0]).slice(0, 3).join(); })()");
    EXPECT_EQ (after.toString(), "presetList,meters,state");

    // Each trace travels as base64 of 256 16-bit samples.
    const auto meters = open.evaluate ("window.__seen.filter((m) => m[0] === 'meters').pop()[1]");
    EXPECT_EQ (meters["wl"].toString().length(), MeterFeed::traceTextLength);
    EXPECT_EQ (meters["wr"].toString().length(), MeterFeed::traceTextLength);
    EXPECT_TRUE (meters["wl"].isString() && meters["wr"].isString());

    // A fresh instance holds no skin; the page answers with its own.
    EXPECT_TRUE (onmessage::waitFor ([&] { return open.processor->uiSkin.load() >= 0; }));
}

TEST_F (EditorTest, ContentHeightSetsTheLimitsAndTheHeight)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    onmessage::pause (500); // the page's own height reports

    struct Case { const char* payload; int content; };
    for (const auto& c : { Case { "{h: 878}", 878 }, Case { "{h: 300}", 400 }, Case { "{h: 2500}", 2000 },
                           Case { "{}", 400 }, Case { "{h: 'x'}", 400 }, Case { "{h: 878}", 878 } })
    {
        SCOPED_TRACE (c.payload);
        open.emitFromPage ("fit", c.payload);
        const auto expectedHeight = [&] (int width) { return (int) std::nearbyint (width / 750.0 * c.content); };
        EXPECT_TRUE (onmessage::waitFor ([&]
        {
            auto* e = open.editor;
            return e->getHeight() == expectedHeight (e->getWidth())
                   && e->getConstrainer()->getMinimumHeight() == (int) std::nearbyint (0.6 * c.content)
                   && e->getConstrainer()->getMaximumHeight() == (int) std::nearbyint (1.8 * c.content);
        }, 3000));
    }
    EXPECT_EQ (open.bounds().getWidth(), 497);
    EXPECT_EQ (open.bounds().getHeight(), 582);
}

//==============================================================================
TEST_F (EditorTest, HostChangesReachThePageAndPageChangesReachTheHost)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    const auto feedbackText = "document.querySelector('.knob[data-k=\"fb\"] .kval').textContent";
    ASSERT_TRUE (open.waitForScript (juce::String ("!!") + feedbackText));

    // Host automation shows on the knob.
    onmessage::run ([&] { test::setParameter (*open.processor, ParamIds::fb, 0.77f); return 0; });
    EXPECT_TRUE (open.waitForScript (juce::String (feedbackText) + ".includes('77')", 3000))
        << open.evaluate (feedbackText).toString();

    // The page's params set the parameter, and no state comes back for it.
    open.recordNativeMessages();
    open.emitFromPage ("params", "{mix: 0.25, mode: 'normal', satType: 'FUZZ', div: '1/4'}");
    EXPECT_TRUE (onmessage::waitFor ([&] { return open.processor->parameters.getRawParameterValue ("mix")->load() == 0.25f; }));
    onmessage::pause (300);
    EXPECT_EQ (open.seenNames().indexOf ("state"), -1) << "params are not echoed";
    EXPECT_FLOAT_EQ (open.processor->parameters.getRawParameterValue ("satType")->load(), 2.0f);
    EXPECT_FLOAT_EQ (open.processor->parameters.getRawParameterValue ("div")->load(), 5.0f);

    // A tempo change alone sends a state; a view setting alone does not.
    open.processor->hostBpm = 150.0f;
    EXPECT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'state' && m[1].bpm === 150)", 3000));
    open.recordNativeMessages();
    open.emitFromPage ("ui", "{tint: 0.5}");
    EXPECT_TRUE (onmessage::waitFor ([&] { return open.processor->uiTint.load() == 0.5f; }));
    onmessage::pause (300);
    EXPECT_EQ (open.seenNames().indexOf ("state"), -1);

    // Panic asks the engine to clear its lines.
    open.emitFromPage ("panic", "{}");
    EXPECT_TRUE (onmessage::waitFor ([&] { return open.processor->clearRequested.load(); }));
}

TEST_F (EditorTest, ARestoredStateShowsInThePageWithItsLook)
{
    juce::MemoryBlock saved;
    {
        VelvikAudioProcessor source;
        test::setParameter (source, ParamIds::fb, 0.55f);
        source.uiSkin = 2;
        source.uiTint = 0.3f;
        source.getStateInformation (saved);
    }

    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    onmessage::run ([&] { open.processor->setStateInformation (saved.getData(), (int) saved.getSize()); return 0; });
    EXPECT_TRUE (open.waitForScript ("document.documentElement.getAttribute('data-tone') === 'violet'", 5000))
        << open.evaluate ("document.documentElement.getAttribute('data-tone')").toString();
    EXPECT_TRUE (open.waitForScript ("document.querySelector('.knob[data-k=\"fb\"] .kval').textContent.includes('55')", 3000));
}

//==============================================================================
// JUCE gives files' times in whole seconds here; the save delay needs milliseconds.
static juce::int64 modificationTimeMs (const juce::File& f)
{
    struct stat info {};
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
}

TEST_F (EditorTest, WindowScaleIsSavedOnceAfterABurstAndOpensTheNextInstance)
{
    {
        test::OpenEditor open;
        ASSERT_TRUE (open.waitUntilLive());
        // The burst is paced in the page, 100 ms apart, so a loaded machine can hold the page's
        // messages up but hardly spread them past the delay; the page notes when the last went.
        open.evaluate ("window.__burst = 0; [1.1, 1.2, 1.25].forEach((s, i) => setTimeout(() => {"
                       " window.__JUCE__.backend.emitEvent('resize', {s}); if (i === 2) window.__burst = Date.now(); }, 100 * i)); true");
        ASSERT_TRUE (open.waitForScript ("window.__burst > 0"));
        const auto lastResizeSent = (juce::int64) (double) open.evaluate ("window.__burst");
        EXPECT_TRUE (onmessage::waitFor ([&] { return open.editor->getWidth() == 938; }, 3000));
        EXPECT_NEAR (open.processor->uiScale.load(), 938.0f / 750.0f, 1e-6);
        EXPECT_TRUE (onmessage::waitFor ([] { return settingsFile().existsAsFile(); }, 3000));
        EXPECT_NEAR (loadEditorSettings(), 938.0f / 750.0f, 1e-6);
        // The last resize reached the editor no earlier than it was sent (the page's clock is the
        // file's wall clock), and the save waits a full delay after it: a file written sooner was
        // saved while the burst went on. A slow machine only makes the save later.
        const auto savedAfterMs = modificationTimeMs (settingsFile()) - lastResizeSent;
        EXPECT_GE (savedAfterMs, settingsSaveDelayTicks * VelvikAudioProcessorEditor::timerIntervalMs - 60)
            << "saved while the burst went on";

        // Closing within the delay saves at once.
        open.emitFromPage ("resize", "{}");
        EXPECT_TRUE (onmessage::waitFor ([&] { return open.editor->getWidth() == 450; }, 3000));
    }
    EXPECT_FLOAT_EQ (loadEditorSettings(), 0.6f);

    {
        test::OpenEditor next;
        EXPECT_EQ (next.bounds().getWidth(), 450) << "a new instance opens at the last scale";
    }

    VelvikAudioProcessor restoredSource;
    restoredSource.uiScale = 1.5f;
    juce::MemoryBlock saved;
    restoredSource.getStateInformation (saved);
    test::OpenEditor restored (&saved);
    EXPECT_EQ (restored.bounds().getWidth(), 1125) << "an instance with its own scale opens at it";
}

//==============================================================================
// A size the window passes through while it maps (a host's placeholder, a window manager's
// bounce, held to the limits) is neither the instance's scale nor saved, and the window is asked
// back to its scale once it has settled; a host's resize after that is the user's.
TEST_F (EditorTest, SizesWhileTheWindowMapsAreNotTheScale)
{
    const auto savedBefore = settingsFile().loadFileAsString();
    test::OpenEditor open;
    onmessage::run ([&] { open.editor->setSize (450, 487); return 0; });
    ASSERT_TRUE (open.waitUntilLive());
    EXPECT_TRUE (onmessage::waitFor ([&] { return open.editor->getWidth() == 497; }, 3000))
        << "the window stayed " << open.bounds().toString();
    onmessage::pause (800); // past the save delay
    EXPECT_FLOAT_EQ (open.processor->uiScale.load(), 0.663f);
    EXPECT_EQ (settingsFile().loadFileAsString(), savedBefore);

    onmessage::run ([&] { open.editor->setSize (900, 1000); return 0; });
    EXPECT_FLOAT_EQ (open.processor->uiScale.load(), 1.2f);
    EXPECT_TRUE (onmessage::waitFor ([] { return loadEditorSettings() == 1.2f; }, 3000)) << loadEditorSettings();
}

//==============================================================================
TEST_F (EditorTest, PresetsTravelWithTextOutsideAsciiBothWays)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    open.emitFromPage ("presetSave", "{name: ' Échos ■ 😀 ', data: {fb: 0.5, note: 'été'}}");
    ASSERT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'presetList' && m[1].items.some("
                                     "(i) => i.name === 'Échos ■ 😀' && i.data.note === 'été'))", 5000));
    EXPECT_TRUE (PresetLibrary::getPresetFolder().getChildFile (juce::String (juce::CharPointer_UTF8 ("\xc3\x89" "chos \xe2\x96\xa0 \xf0\x9f\x98\x80.velvik"))).existsAsFile());

    open.recordNativeMessages();
    open.emitFromPage ("presetDelete", "{name: 'Échos ■ 😀'}");
    ASSERT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'presetList' && m[1].items.length === 0)", 5000));

    // A save answers with its outcome, after the list; a refused one with the outcome alone.
    // (Each recording adds its listeners, so every message is seen as often as it was started.)
    open.recordNativeMessages();
    open.emitFromPage ("presetSave", "{name: ' Échos ■ 😀 ', data: {fb: 0.5}}");
    ASSERT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'presetSaved')", 5000));
    onmessage::pause (300);
    auto names = open.seenNames();
    EXPECT_TRUE (names.joinIntoString (",").matchesWildcard ("presetList*,presetSaved*", false)
                 && ! names.joinIntoString (",").fromFirstOccurrenceOf ("presetSaved", false, false).contains ("presetList"))
        << names.joinIntoString (",");
    const auto saved = open.evaluate ("window.__seen.find((m) => m[0] === 'presetSaved')[1]");
    EXPECT_EQ (saved["name"].toString(), juce::String::fromUTF8 ("Échos ■ 😀"));
    EXPECT_TRUE ((bool) saved["ok"]);
    EXPECT_EQ (saved["error"].toString(), "");

    open.recordNativeMessages();
    open.emitFromPage ("presetSave", "{name: ':?', data: {fb: 1}}");
    ASSERT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'presetSaved')", 5000));
    onmessage::pause (300);
    names = open.seenNames();
    names.removeString ("presetSaved");
    EXPECT_TRUE (names.isEmpty()) << names.joinIntoString (",");
    const auto refused = open.evaluate ("window.__seen.find((m) => m[0] === 'presetSaved')[1]");
    EXPECT_EQ (refused["name"].toString(), ":?");
    EXPECT_FALSE ((bool) refused["ok"]);
    EXPECT_TRUE (refused["error"].toString().isNotEmpty());
}

TEST_F (EditorTest, PresetImportGoesThroughTheFileDialogWithoutBlocking)
{
    auto source = juce::File (testenv::privateHome()).getChildFile ("Lead.json");
    source.replaceWithText (R"({"name": "Other", "data": {"fb": 0.25}})");

    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    open.emitFromPage ("presetLoad", "{}");
    ASSERT_TRUE (onmessage::waitFor ([&] { return test::openFileDialog() != nullptr; }, 5000)) << "the dialog opens";
    EXPECT_TRUE ((bool) open.evaluate ("true")) << "the page keeps running while it is open";

    // Pick the file and press the dialog's open button, as a user would.
    EXPECT_TRUE (onmessage::run ([&] { return test::pickInFileDialog (source); }));

    ASSERT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'presetLoaded')", 5000));
    EXPECT_TRUE ((bool) open.evaluate ("(() => { const n = window.__seen.map((m) => m[0]).filter((x) => x !== 'meters');"
                                       " const i = n.lastIndexOf('presetLoaded'); return i > 0 && n[i - 1] === 'presetList'; })()"));
    const auto loaded = open.evaluate ("window.__seen.find((m) => m[0] === 'presetLoaded')[1]");
    EXPECT_EQ (loaded["name"].toString(), "Lead");
    EXPECT_EQ (juce::JSON::toString (loaded["data"], true), R"({"fb": 0.25})");
    EXPECT_TRUE (PresetLibrary::getPresetFolder().getChildFile ("Lead.velvik").existsAsFile());

    // A dialog still open when the editor closes answers nothing.
    open.emitFromPage ("presetLoad", "{}");
    ASSERT_TRUE (onmessage::waitFor ([&] { return test::openFileDialog() != nullptr; }, 5000));
    onmessage::run ([&] { open.close(); return 0; });
    onmessage::pause (300);
    EXPECT_TRUE (onmessage::run ([&] { return test::openFileDialog() == nullptr; }));
    onmessage::run ([&] { open.open(); return 0; });
}

//==============================================================================
TEST_F (EditorTest, AHeldUpdateNoticeReachesThePageOnEveryReady)
{
    auto cache = UpdateCheck::loadCache();
    cache->setAttribute ("latest", "9.9.9");
    cache->setAttribute ("url", "https://" VELVIK_MAKER_HOST "/download");
    cache->setAttribute ("notes", juce::String (juce::CharPointer_UTF8 ("Neu: \xe2\x96\xa0 \xc3\xa9" "chos")));
    cache->writeTo (UpdateCheck::getCacheFile());

    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    for (int round = 0; round < 2; ++round)
    {
        open.recordNativeMessages();
        open.emitFromPage ("ready", "{}");
        ASSERT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'update')", 3000)) << round;
        const auto update = open.evaluate ("window.__seen.find((m) => m[0] === 'update')[1]");
        EXPECT_EQ (update["name"].toString(), "Velvik Delay");
        EXPECT_EQ (update["version"].toString(), "9.9.9");
        EXPECT_EQ (update["url"].toString(), "https://" VELVIK_MAKER_HOST "/download");
        EXPECT_EQ (update["notes"].toString(), juce::String (juce::CharPointer_UTF8 ("Neu: \xe2\x96\xa0 \xc3\xa9" "chos")));
    }

    open.emitFromPage ("updateDismiss", "{version: '9.9.9'}");
    EXPECT_TRUE (onmessage::waitFor ([] { return UpdateCheck::loadCache()->getStringAttribute ("dismissed") == "9.9.9"; }));
}

//==============================================================================
TEST_F (EditorTest, KeyboardGoesBackToTheHostOnUnfocus)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    onmessage::run ([&] { open.editor->getBrowser().grabKeyboardFocus(); return 0; });
    open.emitFromPage ("unfocus", "{}");
    EXPECT_TRUE (onmessage::waitFor ([&] { return open.editor->hasKeyboardFocus (false); }));
    EXPECT_FALSE (onmessage::run ([&] { return open.editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); }))
        << "every key is left to the host";
}

TEST_F (EditorTest, AnUnchangedReadingIsRepeatedNowAndThenWhileItsScopeShowsSoundSilenceOnceAndAChangeAtOnce)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    const auto metersIn2s = [&]
    {
        open.evaluate ("window.__seen = []; true");
        onmessage::pause (2000);
        return (int) open.evaluate ("window.__seen.filter((m) => m[0] === 'meters').length");
    };

    // No audio runs: every tick's reading is the same, and silent. (First the reading that
    // the fixture's check of the page asked for lands.)
    onmessage::pause (300);
    EXPECT_EQ (metersIn2s(), 0) << "silence went out once";

    // A scope frozen on sound (a host that stopped calling the engine mid-note).
    open.processor->scopeLeft[100] = 0.25f;
    const int repeated = metersIn2s();
    EXPECT_GE (repeated, 3) << "the page never takes the reading for stale";
    EXPECT_LE (repeated, 8) << "not one on each of the 60 ticks";

    open.processor->outputPeakLeft = 0.5f;
    EXPECT_TRUE (open.waitForScript ("window.__seen.some((m) => m[0] === 'meters' && m[1].l === 0.5)", 3000));
}
