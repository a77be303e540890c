/*
 * Checks that the page, the processor and the files on disk come to agree after something a user
 * or a host does. The fixture resets the update cache and the preset folder, then a test opens an
 * editor, acts through scripted clicks and key events, and reads the outcome back from the page's
 * elements, the parameters or the folder. These follow one another with a delay, so the tests poll
 * for a state before they build on it. Parameter changes, state blocks and program changes go
 * through onmessage::run, while raw parameter values are atomics that the test's own thread can
 * load directly.
 */
#include "editor/EditorFixture.h"
#include "engine/ParameterLayout.h"
#include "storage/PresetLibrary.h"
#include "storage/UpdateCheck.h"
#include "support/OfflineRender.h"
#include "support/StandInOpener.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The page's presets window, displays and update banner in the real editor with the real web
// view, driven through the page's own controls; presets land in the real preset folder.

namespace
{
// Both the cache file and the preset folder outlive a single test, so they are put back to a known
// state before each one; otherwise a test's result would depend on which ran before it.
struct PagePresetsTest : ::testing::Test
{
    void SetUp() override
    {
        // Only three attributes are touched. The last check is dated now, in milliseconds, and any
        // cached version and dismissal are dropped, so a test that wants a banner has to write its
        // own notice before it opens an editor.
        auto cache = UpdateCheck::loadCache();
        cache->setAttribute ("lastCheck", juce::String (juce::Time::currentTimeMillis()));
        cache->removeAttribute ("latest");
        cache->removeAttribute ("dismissed");
        cache->writeTo (UpdateCheck::getCacheFile());
        // Tests compare the complete list of user entries, so a single leftover preset would fail
        // them.
        PresetLibrary::getPresetFolder().deleteRecursively();
    }
};

// Used both to build the cached download link and to check what the opener received, so the two
// cannot drift apart.
const juce::String host (VELVIK_MAKER_HOST);

/** The user entries of the page's preset drop-down, joined by "|". */
juce::String userEntries (test::OpenEditor& open)
{
    // Entries come in the page's own order and keep their "u:" prefix, for example
    // "u:After|u:Good". With no user presets the result is an empty string. It reads the list as
    // it is now, so callers first wait for the entry count or the note they expect.
    return open.evaluate ("[...document.querySelectorAll('#preset option')].map((o) => o.value)"
                          ".filter((v) => v.startsWith('u:')).join('|')").toString();
}

/** Saves the current sound from the presets window under a typed name, as a user does. */
void saveFromWindow (test::OpenEditor& open, const juce::String& name)
{
    // JSON::toString turns the name into a quoted script literal, so spaces, slashes or quotes in
    // it arrive as typed. The call does not wait for the save: callers watch for the file or for
    // the note.
    open.evaluate ("(() => { document.getElementById('psOpen').click();"
                   "const f = document.getElementById('pwName'); f.value = " + juce::JSON::toString (name) + ";"
                   "f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true; })()");
}

/** Presses a user row's delete button twice, as a user confirms it. */
void deleteFromWindow (test::OpenEditor& open, const juce::String& name)
{
    // The button is looked up anew for each click, so the second click reaches whatever button is
    // in the page by then, even if the first one redrew the row. JSON.stringify quotes the label
    // for the selector, which a name such as "Odd: one" needs because of its space and colon. The
    // row must already be listed: with no match the script fails on null.
    open.evaluate ("(() => { document.getElementById('psOpen').click();"
                   "const d = () => document.querySelector('.pwdel[aria-label=' + JSON.stringify('Delete ' + "
                   + juce::JSON::toString (name) + ") + ']'); d().click(); d().click(); return true; })()");
}

bool waitForFile (const juce::File& file, bool exists)
{
    // Polls for up to five seconds and returns false if the file never reaches the wanted state. A
    // folder of that name counts as no file.
    return onmessage::waitFor ([&] { return file.existsAsFile() == exists; }, 5000);
}
} // namespace

//==============================================================================
TEST_F (PagePresetsTest, ASavedPresetIsAFileInEveryEditorsListAndDeletingItByItsListedNameRemovesItEverywhere)
{
    test::OpenEditor first;
    ASSERT_TRUE (first.waitUntilLive());
    onmessage::run ([&] { test::setParameter (*first.processor, ParamIds::fb, 0.5f); return 0; });
    // The save is made from the page, so the page has to show the new feedback before the window
    // is used; otherwise the file could hold the earlier value.
    ASSERT_TRUE (first.waitForScript ("document.querySelector('.knob[data-k=\"fb\"] .kval').textContent === '50%'"));

    // The typed name has outer spaces and a slash. Both are gone from the file name and from the
    // note, which leaves "NightBus".
    saveFromWindow (first, " Night/Bus ");
    const auto file = PresetLibrary::getPresetFolder().getChildFile ("NightBus.velvik");
    ASSERT_TRUE (waitForFile (file, true));
    const auto data = juce::JSON::parse (file.loadFileAsString());
    EXPECT_DOUBLE_EQ ((double) data["fb"], 0.5);
    // The mode is stored as a word, not as the parameter's number, and bypass is left out because
    // it is no part of a sound.
    EXPECT_EQ (data["mode"].toString(), "pp");
    EXPECT_FALSE (data.hasProperty ("bypass"));
    EXPECT_TRUE (first.waitForScript ("document.getElementById('pwNote').textContent === 'Saved NightBus'"));

    // A file made by hand, with a character that a save would have cleaned away.
    PresetLibrary::getPresetFolder().getChildFile ("Odd: one.velvik").replaceWithText (R"({"fb": 0.3})");

    test::OpenEditor second;
    ASSERT_TRUE (second.waitUntilLive());
    // The entry count is waited for first, since being live does not by itself mean that the list
    // has been filled. The second editor has to find both files in the folder, as neither was made
    // through it.
    ASSERT_TRUE (second.waitForScript ("document.querySelectorAll('#preset option[value^=\"u:\"]').length === 2"));
    EXPECT_EQ (userEntries (second), "u:NightBus|u:Odd: one");

    // The delete must work with the name exactly as listed. Passed through the cleaning that a
    // save applies, it would lose its colon and point at a file that does not exist.
    deleteFromWindow (second, "Odd: one");
    EXPECT_TRUE (waitForFile (PresetLibrary::getPresetFolder().getChildFile ("Odd: one.velvik"), false));
    deleteFromWindow (second, "NightBus");
    EXPECT_TRUE (waitForFile (file, false));
    EXPECT_TRUE (second.waitForScript ("document.getElementById('pwNote').textContent === 'Deleted NightBus'"));
    EXPECT_TRUE (second.waitForScript ("!document.querySelector('#preset option[value^=\"u:\"]')"));

    // The first editor's page learns the folder afresh when it opens again: only what is there now.
    EXPECT_EQ (userEntries (first), "u:NightBus") << "until then it shows what it last heard";
    PresetLibrary::getPresetFolder().getChildFile ("Kept.velvik").replaceWithText (R"({"fb": 0.2})");
    // Only the editor is closed and reopened; the processor stays the same object. The page must
    // therefore drop NightBus, which it still listed, and pick up Kept, which was written behind
    // its back.
    onmessage::run ([&] { first.close(); first.open(); return 0; });
    ASSERT_TRUE (first.waitUntilLive());
    EXPECT_TRUE (first.waitForScript ("document.querySelectorAll('#preset option[value^=\"u:\"]').length === 1"));
    EXPECT_EQ (userEntries (first), "u:Kept");
}

TEST_F (PagePresetsTest, PresetsNamedLikeMembersOfEveryObjectAreSavedListedAndDeleted)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    // In a script, a plain object already answers to both names through its prototype, and
    // assigning to "__proto__" does not add an ordinary key. A list or lookup built on such an
    // object would lose these presets or find ones that are not there.
    for (const char* name : { "__proto__", "constructor" })
    {
        saveFromWindow (open, name);
        // Each file is waited for before the next name is typed, so the two saves cannot overlap.
        ASSERT_TRUE (waitForFile (PresetLibrary::getPresetFolder().getChildFile (juce::String (name) + ".velvik"), true)) << name;
    }
    ASSERT_TRUE (open.waitForScript ("document.querySelectorAll('#preset option[value^=\"u:\"]').length === 2"));
    EXPECT_EQ (userEntries (open), "u:__proto__|u:constructor") << "the native list's items are all kept";
    deleteFromWindow (open, "__proto__");
    EXPECT_TRUE (waitForFile (PresetLibrary::getPresetFolder().getChildFile ("__proto__.velvik"), false));
    EXPECT_TRUE (open.waitForScript ("document.querySelectorAll('#preset option[value^=\"u:\"]').length === 1"));
}

TEST_F (PagePresetsTest, AnImportedFileIsAppliedToThePageAndTheEffect)
{
    // The source lies outside the preset folder and wraps its values in "data". The preset takes
    // its name from the file, "Warm Room", and not from the "name" member, which is why that one
    // says "ignored".
    auto source = juce::File (testenv::privateHome()).getChildFile ("Warm Room.json");
    source.replaceWithText (R"({"name": "ignored", "data": {"fb": 0.25, "mode": "normal", "hp": 300}})");

    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    open.evaluate ("document.getElementById('psOpen').click(); document.getElementById('pwLoad').click(); true");
    // The click only asks for the dialog, which appears later, so the test polls until there is
    // one to pick a file in.
    ASSERT_TRUE (onmessage::waitFor ([&] { return test::openFileDialog() != nullptr; }, 5000));
    EXPECT_TRUE (onmessage::run ([&] { return test::pickInFileDialog (source); }));

    EXPECT_TRUE (open.waitForScript ("document.getElementById('pwNote').textContent === 'Loaded Warm Room'"));
    EXPECT_EQ (open.evaluate ("document.getElementById('preset').value").toString(), "u:Warm Room");
    EXPECT_EQ (open.evaluate ("document.querySelector('.knob[data-k=\"fb\"] .kval').textContent").toString(), "25%");
    // The value travels from the page to the processor after the page has already drawn it, so it
    // is polled. The tolerance allows for the rounding of a float that passes through a normalised
    // range.
    EXPECT_TRUE (onmessage::waitFor ([&] { return std::abs (open.processor->parameters.getRawParameterValue (ParamIds::fb)->load() - 0.25f) < 1e-4f; }))
        << "the page's params carry the preset to the effect";
    // "normal" in the file becomes 0 here. A fresh page saves its mode as "pp", as the first test
    // shows, so 0 can only come from the import.
    EXPECT_FLOAT_EQ (open.processor->parameters.getRawParameterValue (ParamIds::pingpong)->load(), 0.0f);
    EXPECT_NEAR (open.processor->parameters.getRawParameterValue (ParamIds::hp)->load(), 300.0f, 0.01f);
}

TEST_F (PagePresetsTest, AfterARestartTheBarNamesThePresetInForceOrCustom)
{
    // As a user does in the standalone: choose Dub Room, quit (the state block is what is kept),
    // start again from that block.
    juce::MemoryBlock kept;
    {
        // The inner scope destroys this editor and its processor before the next one is made, so
        // the memory block is all that passes between them.
        test::OpenEditor before;
        ASSERT_TRUE (before.waitUntilLive());
        // Setting a drop-down's value from a script fires no event, so the change event that a
        // user's choice would cause is sent by hand.
        before.evaluate ("(() => { const s = document.getElementById('preset'); s.value = 'Dub Room';"
                         "s.dispatchEvent(new Event('change')); return true; })()");
        // The state must not be taken before the preset has arrived, or the block would hold the
        // values from before the choice. A drive of 0.6 is the sign that it has.
        ASSERT_TRUE (onmessage::waitFor ([&] { return std::abs (before.processor->parameters.getRawParameterValue (ParamIds::drive)->load() - 0.6f) < 1e-4f; }))
            << "the page's params carry the preset to the effect";
        onmessage::run ([&] { before.processor->getStateInformation (kept); return 0; });
    }

    // An expression for the text of the selected entry. It is kept as a string so that it can be
    // both compared inside a polled condition and evaluated alone for the failure message.
    const juce::String bar ("(() => { const s = document.getElementById('preset'); return s.options[s.selectedIndex].textContent; })()");
    test::OpenEditor after (&kept);
    ASSERT_TRUE (after.waitUntilLive());
    EXPECT_TRUE (after.waitForScript (bar + " === 'Dub Room'")) << after.evaluate (bar).toString();
    EXPECT_EQ (after.evaluate ("document.querySelector('.knob[data-k=\"time\"] .kval').textContent").toString(), "750 ms");

    // A host's automation moves Heat: the values are no preset's any more.
    onmessage::run ([&] { test::setParameter (*after.processor, ParamIds::drive, 0.7f); return 0; });
    // The preset has drive at 0.6, so 0.7 is enough to break the match even though every other
    // value still fits.
    EXPECT_TRUE (after.waitForScript (bar + " === 'Custom'")) << after.evaluate (bar).toString();
}

TEST_F (PagePresetsTest, AHostilePresetFolderLeavesTheEditorRunningShowsOnlyItsPresetsAndTakesASave)
{
    const auto folder = PresetLibrary::getPresetFolder();
    const auto home = juce::File (testenv::privateHome());
    folder.getChildFile ("Good.velvik").replaceWithText (R"({"fb": 0.4})");

    // Nested deep enough to exhaust the parser's stack, a FIFO no one writes to, an endless
    // device, a file of 100 MB (a hole: its size is what counts) and links out of the folder.
    folder.getChildFile ("arrays.velvik").replaceWithText (juce::String::repeatedString ("[", 100000));
    folder.getChildFile ("objects.velvik").replaceWithText (juce::String::repeatedString (R"({"a": )", 200000));
    // Opening a FIFO for reading normally blocks until a writer appears, so merely trying to read
    // this entry could hang the editor.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo.velvik").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.velvik"), true));
    const auto huge = folder.getChildFile ("huge.velvik");
    ASSERT_TRUE (huge.create().wasOk());
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 100 * 1024 * 1024), 0);
    // One link target lies inside the home folder and the other in /tmp, so refusing only what is
    // outside the home would not be enough. Both files hold a key that starts with "secret", which
    // the last check searches for.
    const auto secret = home.getChildFile ("outside/secret.velvik");
    secret.getParentDirectory().createDirectory();
    secret.replaceWithText (R"({"secretInTheHome": 1})");
    ASSERT_TRUE (secret.createSymbolicLink (folder.getChildFile ("x.velvik"), true));
    const auto beyondTheHome = juce::File ("/tmp").getNonexistentChildFile ("velvik-outside", ".velvik");
    beyondTheHome.replaceWithText (R"({"secretBeyondTheHome": 1})");
    ASSERT_TRUE (beyondTheHome.createSymbolicLink (folder.getChildFile ("y.velvik"), true));

    test::OpenEditor open;
    const auto live = open.waitUntilLive();
    // Deleted before the result is asserted, because a failed assertion leaves the test at once
    // and would leave the file behind in /tmp.
    beyondTheHome.deleteFile();
    ASSERT_TRUE (live);
    EXPECT_TRUE (open.waitForScript ("document.querySelectorAll('#preset option[value^=\"u:\"]').length === 1"));
    EXPECT_EQ (userEntries (open), "u:Good");

    // A save made with the editor open happens, and its list still holds nothing from outside.
    saveFromWindow (open, "After");
    EXPECT_TRUE (waitForFile (folder.getChildFile ("After.velvik"), true));
    EXPECT_TRUE (open.waitForScript ("document.getElementById('pwNote').textContent === 'Saved After'"));
    EXPECT_EQ (userEntries (open), "u:After|u:Good");
    // The list shows only names, so this looks wider: everything in window.__seen is turned into
    // one text and searched for the word that both outside files contain.
    EXPECT_FALSE ((bool) open.evaluate ("JSON.stringify(window.__seen).includes('secret')"));
}

TEST_F (PagePresetsTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheName)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    const auto folder = PresetLibrary::getPresetFolder();
    // Two levels above the preset folder, so a save has to create the level between them as well
    // when only this folder exists.
    const auto documents = folder.getParentDirectory().getParentDirectory();
    const auto target = folder.getChildFile ("auditsave.velvik");

    // Checks one refused save: the note gives the reason, the typed name is still in the field for
    // another try, and neither a file nor a list entry appears. It may only be called while there
    // are no user presets, since it expects an empty list.
    const auto saveFails = [&] (const juce::String& because)
    {
        saveFromWindow (open, "auditsave");
        EXPECT_TRUE (open.waitForScript ("document.getElementById('pwNote').textContent === "
                                         + juce::JSON::toString ("Could not save auditsave: " + because)))
            << open.evaluate ("document.getElementById('pwNote').textContent").toString();
        EXPECT_EQ (open.evaluate ("document.getElementById('pwName').value").toString(), "auditsave");
        EXPECT_FALSE (target.existsAsFile());
        EXPECT_EQ (userEntries (open), "");
    };

    // The presets folder, or the documents folder above it, is a file.
    for (const auto& blocker : { folder, documents })
    {
        // Whatever stands at the path is replaced by an ordinary file, and no folder can be
        // created at or below a file. The second round also removes the presets folder, as it lies
        // under the documents folder.
        blocker.deleteRecursively();
        ASSERT_TRUE (blocker.replaceWithText ("in the way"));
        saveFails ("the presets folder cannot be created");
        blocker.deleteFile();
    }

    // Only the documents folder is put back, so this save has to create the folders below it. It
    // runs in the same open editor, which shows that the earlier refusals do not stick.
    documents.createDirectory();
    saveFromWindow (open, "auditsave");
    EXPECT_TRUE (waitForFile (target, true));
    EXPECT_TRUE (open.waitForScript ("document.getElementById('pwNote').textContent === 'Saved auditsave'"));
    EXPECT_EQ (userEntries (open), "u:auditsave");

    // The presets folder is read-only.
    open.evaluate ("document.getElementById('pwList').querySelector('.pwdel').click();"
                   "document.getElementById('pwList').querySelector('.pwdel').click(); true");
    // Removing a file needs write permission on its folder, so the delete must be finished before
    // the folder is made read-only.
    ASSERT_TRUE (waitForFile (target, false));
    test::UnwritableFolder unwritable (folder);
    // Permission bits do not hold back a privileged user such as root, so the save would succeed
    // there and the case cannot be tested.
    if (! unwritable.unwritable)
        GTEST_SKIP() << "cannot make a folder unwritable here";
    saveFails ("the presets folder is read-only");
}

TEST_F (PagePresetsTest, MetersFromTheEngineMoveTheScopeMetersAndCounter)
{
    test::OpenEditor open;
    test::FakePlayHead playHead;
    playHead.playing = true;
    // 3723.4 seconds are 1 hour, 2 minutes and 3.4 seconds, which the counter has to show as
    // 1:02:03 with the fraction cut off.
    playHead.timeSeconds = 3723.4;
    onmessage::run ([&]
    {
        // Feedback is 0.6 and the mode is normal. The long echo time of 1500 ms puts the first bar
        // far enough to the right to leave a strip of bare scope trace for the probe to measure.
        test::prepare (*open.processor, 48000.0, 512);
        open.processor->setPlayHead (&playHead);
        test::plainEchoes (*open.processor, 1500.0f, 0.6f, false);
        return 0;
    });
    ASSERT_TRUE (open.waitUntilLive());

    // Pixels of the echo map: the left meter's fill near its foot, and how far the left scope
    // trace (translucent pixels above the centre line) spreads over the rows, left of the first
    // echo bar and its glow (normal mode: no links between the bars).
    const char* const probe = R"((() => {
        const c = document.getElementById('map');
        const W = c.clientWidth, H = c.clientHeight, k = c.width / W;
        const g = c.getContext('2d');
        const at = (x, y) => g.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data;
        const top = 6, bottom = H - 14, mid = (top + bottom) / 2;
        const foot = at(W - 14, bottom - 2);
        let end = 24;
        while (end < W - 32) { const p = at(end, mid - 3); if (p[3] > 200 && p[0] > 200) break; end++; }
        let lo = 1e9, hi = -1;
        const bw = Math.floor((end - 14 - 24) * k);
        const band = g.getImageData(Math.floor(24 * k), Math.floor(top * k), bw, Math.floor((mid - top - 2) * k)).data;
        for (let i = 0; i < band.length; i += 4) {
          const a = band[i + 3];
          if (a > 20 && a < 200) { const row = Math.floor(i / 4 / bw); lo = Math.min(lo, row); hi = Math.max(hi, row); }
        }
        return JSON.stringify({ meter: foot[0] > 150 && foot[3] === 255, spread: hi - lo, width: bw,
          osd: document.getElementById('osdL').textContent, counter: document.getElementById('osdR').textContent });
    })())";

    // Silence first: the engine's scope is flat and the meters are empty.
    onmessage::pause (300);
    // The probe walks right from x = 24 to the first bright opaque pixel, the echo bar, and stops
    // its strip 14 pixels short of it. The spread is the distance between the highest and lowest
    // rows with translucent pixels. If there are none it is -1 - 1e9, which still fits an int and
    // passes as flat.
    const auto quiet = juce::JSON::parse (open.evaluate (probe).toString());
    EXPECT_FALSE ((bool) quiet["meter"]);
    EXPECT_LE ((int) quiet["spread"], 2) << juce::JSON::toString (quiet);
    // A strip of almost no width would look flat whatever the scope drew, so the quiet reading
    // counts only if there was something to measure.
    EXPECT_GT ((int) quiet["width"], 40);

    // An audio thread of its own, as a host runs it, while the page draws.
    std::atomic<bool> running { true };
    // The flag is atomic because this thread reads it while the test's thread clears it. The
    // thread uses the processor and the play head by reference, so it must be joined before either
    // goes away.
    std::thread audio ([&]
    {
        std::mt19937 random (7);
        juce::MidiBuffer midi;
        while (running)
        {
            // A block of 512 samples at 48 kHz lasts about 10.7 ms, so a pause of 10 ms between
            // blocks runs the engine at roughly the pace of a real host. The fixed seed gives the
            // same noise on every run.
            auto block = test::noise (random, 512, 0.5f);
            open.processor->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    // EXPECT and not ASSERT while the audio thread runs: an early return would destroy a thread
    // that has not been joined, which ends the whole program.
    EXPECT_TRUE (open.waitForScript (juce::String ("(() => { const p = JSON.parse(") + probe + "); return p.meter && p.spread > 4; })()", 8000))
        << open.evaluate (probe).toString();
    EXPECT_TRUE (open.waitForScript ("document.getElementById('osdL').textContent === '\u25b6 PLAY'"
                                     " && document.getElementById('osdR').textContent === 'SP  1:02:03'", 3000))
        << open.evaluate (probe).toString();

    // The order matters. The thread is stopped and joined first, as its current block may still be
    // using the play head, and only then is the pointer cleared. The play head was declared after
    // the editor and so is destroyed before it, which would leave the processor with a dangling
    // pointer.
    running = false;
    audio.join();
    onmessage::run ([&] { open.processor->setPlayHead (nullptr); return 0; });
}

TEST_F (PagePresetsTest, ACachedNoticeShowsTheBannerAndDownloadReachesTheOpener)
{
    // The notice is written before the editor is made, so that it is already in the cache when the
    // page starts.
    auto cache = UpdateCheck::loadCache();
    cache->setAttribute ("latest", "9.9.9");
    cache->setAttribute ("url", "https://" + host + "/download");
    cache->setAttribute ("notes", "Faster echoes");
    cache->writeTo (UpdateCheck::getCacheFile());

    test::StandInOpener opener;
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    ASSERT_TRUE (open.waitForScript ("!document.getElementById('updBar').hidden"
                                     " && document.getElementById('updText').textContent === 'Update 9.9.9 is out'"));
    EXPECT_EQ (open.evaluate ("document.getElementById('updBar').title").toString(), "Faster echoes");

    open.evaluate ("document.getElementById('updGet').click(); true");
    // Compares the whole list of calls, so one click must lead to exactly one opening, with the
    // address unchanged.
    EXPECT_EQ (opener.calls (1500), juce::StringArray ("https://" + host + "/download"));

    open.evaluate ("document.getElementById('updX').click(); true");
    EXPECT_TRUE (open.waitForScript ("document.getElementById('updBar').hidden"));
    // The dismissal is stored as the version it applies to, not as a plain yes or no.
    EXPECT_TRUE (onmessage::waitFor ([] { return UpdateCheck::loadCache()->getStringAttribute ("dismissed") == "9.9.9"; }));
}

TEST_F (PagePresetsTest, AProgramTheHostChoosesShowsInThePageAsThePagesOwnPresetDoes)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    // What the page shows of every control: each knob's and the slider's text, every pressed
    // state. The division chips count only while Sync is on: with it off, the page keeps its own
    // preset's chip lit in the greyed row but shows none from the host's state (the Division
    // parameter is the same either way, as the values below check).
    const juce::String shown = "JSON.stringify([...document.querySelectorAll('.kval, #duckVal')].map((e) => e.textContent)"
                               ".concat([...document.querySelectorAll('[aria-pressed]')].filter((e) => !e.closest('#divs.off'))"
                               ".map((e) => (e.id || e.textContent) + '=' + e.getAttribute('aria-pressed'))))";
    // Loads the plain value in the parameter's own units, not the normalised one that a host sees.
    const auto raw = [&] (const char* id) { return open.processor->parameters.getRawParameterValue (id)->load(); };

    const auto names = onmessage::run ([&]
    {
        juce::StringArray list;
        for (int i = 0; i < open.processor->getNumPrograms(); ++i)
            list.add (open.processor->getProgramName (i));
        return list;
    });
    ASSERT_EQ (names.size(), 7);

    for (int i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        // The page's own preset, chosen in its drop-down, and what that shows once the effect has it.
        onmessage::run ([&] { test::setParameter (*open.processor, ParamIds::fb, 0.9f); return 0; });
        // Moves feedback to 90 % first, so that choosing the preset is a visible change in every
        // round, even where the previous round left the same values.
        ASSERT_TRUE (open.waitForScript ("document.querySelector('.knob[data-k=\"fb\"] .kval').textContent === '90%'"));
        open.evaluate ("(() => { const s = document.getElementById('preset'); s.value = " + juce::JSON::toString (names[i])
                       + "; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()");
        ASSERT_TRUE (onmessage::waitFor ([&] { return std::abs (raw (ParamIds::fb) - 0.13f) < 1e-4f; }))
            << "the page's preset reaches the effect";
        // The remaining values and displays get time to settle, because both snapshots taken next
        // are the reference for the host's program.
        onmessage::pause (300);
        const auto byPage = open.evaluate (shown).toString();
        std::vector<float> values;
        for (const auto* id : ParamIds::all)
            values.push_back (raw (id));

        // Away from it, then the host's program of the same name.
        onmessage::run ([&] { test::setParameter (*open.processor, ParamIds::fb, 0.9f); return 0; });
        ASSERT_TRUE (open.waitForScript ("document.querySelector('.knob[data-k=\"fb\"] .kval').textContent === '90%'"));
        const juce::String bar ("(() => { const s = document.getElementById('preset'); return s.options[s.selectedIndex].textContent; })()");
        // The bar must have left the preset's name before the host acts. Otherwise the name found
        // afterwards could be a leftover from the page's own choice.
        EXPECT_EQ (open.evaluate (bar).toString(), "Custom") << "Feedback at 90 % is no preset";
        onmessage::run ([&] { open.processor->setCurrentProgram (i); return 0; });
        // The reference text goes into the script as a quoted literal, and the wait ends only when
        // every control shows the same as before, not just one of them.
        EXPECT_TRUE (open.waitForScript (shown + " === " + juce::JSON::toString (byPage), 5000))
            << open.evaluate (shown).toString() << "\n vs \n" << byPage;
        EXPECT_EQ (open.evaluate (bar).toString(), names[i]) << "the bar names the host's program";
        // The tolerance grows with the value, since the parameters range from fractions to
        // frequencies: about 0.00015 at 0.5, but about 0.03 at 300.
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR (raw (ParamIds::all[k]), values[k], 1.0e-4f * (1.0f + std::abs (values[k]))) << ParamIds::all[k];
    }
}
