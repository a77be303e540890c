/*
 * Drives PresetLibrary through its static calls against real files and checks both what a call
 * reports and what is left on disk. The two name tests need no folder; the others run on the
 * StorageTest fixture, whose `root`, `documents` and `presetFolder()` locate the files. Most
 * follow one path: `payload()` builds the argument, a save, import or delete runs, then
 * `listedAsText()` shows what the library reads back and `fileNames()` what the folder really
 * holds. Files written by hand cover content the library would not write itself. FIFOs, symbolic
 * links and sparse files come from POSIX calls, so the tests need a Unix-like system.
 */
#include "StorageFixture.h"

#include "storage/PresetLibrary.h"
#include "support/UnwritableFolder.h"

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Decodes the literal as UTF-8 first, so that text such as "Ünïcode" reaches the parser
    // intact. Text that does not parse gives a void var.
    juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

    // A void argument leaves its property out altogether, so a test can tell a missing name or
    // data from one of the wrong type.
    juce::var payload (const juce::var& name, const juce::var& data)
    {
        // The raw pointer is owned once the returned var holds it, as DynamicObject is reference
        // counted.
        auto* object = new juce::DynamicObject();
        if (! name.isVoid())
            object->setProperty ("name", name);
        if (! data.isVoid())
            object->setProperty ("data", data);
        return juce::var (object);
    }

    // Keyed by name, so two presets listed under one name would count once in `size()`. The data
    // becomes JSON on one line, which lets tests compare it with a plain literal.
    std::map<juce::String, juce::String> listedAsText()
    {
        std::map<juce::String, juce::String> result;
        for (const auto& preset : PresetLibrary::listPresets())
            result[preset.name] = juce::JSON::toString (preset.data, true);
        return result;
    }

    // Takes in folders and hidden files too but does not descend, so a stray entry of either kind
    // shows up in a comparison. The sort is case-sensitive, and expected lists must be written in
    // that order.
    juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }
}

using PresetLibraryTest = StorageTest;

//==============================================================================
TEST (PresetNames, NameRuleCutsTheFinalExtensionOfTheFileNameOnly)
{
    // Only the last dot of the last path part counts: "Lead.v2.json" gives "Lead.v2", and the dot
    // in "my.presets" is ignored. ".velvik" stays whole, since cutting it would leave no name.
    const std::pair<const char*, const char*> cases[] = {
        { "/home/u/Presets/Warm.velvik", "Warm" },
        { "/home/u/Presets/Lead.v2.json", "Lead.v2" },
        { "/home/u/Presets/.velvik", ".velvik" },
        { "/home/u/my.presets/NoExtension", "NoExtension" },
        { "/home/u/Presets/C#1.velvik", "C#1" },
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ (PresetLibrary::presetNameFromPath (path), name) << path;
}

TEST (PresetNames, CleaningRemovesForbiddenCharactersAndTrims)
{
    // Trimming has to act on the ends of the cleaned text: removing ':' and '?' leaves " Lead Warm
    // ", whose outer spaces then go while the inner one stays.
    EXPECT_EQ (PresetLibrary::cleanPresetName (" Lead: Warm? "), "Lead Warm");
    EXPECT_EQ (PresetLibrary::cleanPresetName ("a\"#@,;:<>*^|?\\/b"), "ab");
    EXPECT_EQ (PresetLibrary::cleanPresetName (juce::var()), "");
    // Names are capped at 128 characters, so 200 come back as 128.
    EXPECT_EQ (PresetLibrary::cleanPresetName (juce::String::repeatedString ("x", 200)).length(), 128);
}

//==============================================================================
TEST_F (PresetLibraryTest, SaveStoresTheDataUnderTheCleanedName)
{
    const auto outcome = PresetLibrary::savePreset (payload (" Dub: Echo? ", json (R"({"time": 350, "mode": "pp"})")));
    EXPECT_TRUE (outcome.saved());
    EXPECT_FALSE (outcome.refused);
    EXPECT_EQ (outcome.name, "Dub Echo");

    EXPECT_TRUE (presetFolder().getChildFile ("Dub Echo.velvik").existsAsFile());
    const auto listed = listedAsText();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed.at ("Dub Echo"), R"({"time": 350, "mode": "pp"})");
}

TEST_F (PresetLibraryTest, RefusedSavesWriteNothingAndAskForNoList)
{
    // Each row breaks a single condition while the other value stays usable, so a wrong outcome
    // points to one rule. " :?* " is text, yet cleaning leaves nothing of it.
    const std::pair<juce::var, juce::var> refused[] = {
        { " :?* ", json (R"({"time": 1})") },    // only removed characters and spaces
        { juce::var(), json (R"({"time": 1})") }, // no name
        { "Name", juce::var() },                  // no data
        { "Name", 5 },                            // data a number
        { "Name", json ("[1, 2]") },              // data an array
        { "Name", "text" },                       // data a text
    };
    for (const auto& [name, data] : refused)
    {
        const auto outcome = PresetLibrary::savePreset (payload (name, data));
        EXPECT_TRUE (outcome.refused) << juce::JSON::toString (payload (name, data), true);
        EXPECT_FALSE (outcome.saved());
    }

    // Checked once after all six rows: a file written by any of them would still be here.
    EXPECT_TRUE (fileNames (presetFolder()).isEmpty());
}

TEST_F (PresetLibraryTest, PresetFileIsMultiLineJsonInUtf8WithCrlfAndArrivalOrder)
{
    // The keys are deliberately not alphabetical, so sorted output would be noticed, and the
    // number has more digits than a double keeps. That is why the file is compared below with the
    // text of the parsed value, not with this literal.
    const auto data = json (R"({"zeta": 0.123456789012345678, "alpha": "Ünïcode", "mid": {"b": 1, "a": [true, null]}})");
    ASSERT_TRUE (PresetLibrary::savePreset (payload ("Order", data)).saved());

    // Works on raw bytes because reading the file as text could hide a byte order mark or the kind
    // of line end.
    const auto bytes = rawBytes (presetFolder().getChildFile ("Order.velvik"));
    EXPECT_NE (bytes.substr (0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE (hasOnlyCrlfLineEnds (bytes));
    // Requires at least one line end, so JSON written on a single line fails here.
    EXPECT_NE (bytes.find ("\r\n"), std::string::npos);
    EXPECT_EQ (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), juce::JSON::toString (data));
    EXPECT_LT (bytes.find ("zeta"), bytes.find ("alpha"));
    EXPECT_LT (bytes.find ("alpha"), bytes.find ("mid"));
    EXPECT_NE (bytes.find ("\xC3\x9C"), std::string::npos); // "Ü" in UTF-8
}

TEST_F (PresetLibraryTest, SavingTwiceUnderOneNameKeepsOneFileWithTheSecondData)
{
    ASSERT_TRUE (PresetLibrary::savePreset (payload ("Twice", json (R"({"fb": 0.1})"))).saved());
    ASSERT_TRUE (PresetLibrary::savePreset (payload ("Twice", json (R"({"fb": 0.9})"))).saved());

    // The name count shows that the second save replaced the file and added no numbered copy or
    // leftover beside it.
    EXPECT_EQ (fileNames (presetFolder()), juce::StringArray ("Twice.velvik"));
    EXPECT_EQ (listedAsText().at ("Twice"), R"({"fb": 0.9})");
}

TEST_F (PresetLibraryTest, NamesThatLookLikePathsStayInsideTheFolder)
{
    // JUCE reads a path starting with "~" as a home folder and resolves ".." upwards, so these
    // names would lead elsewhere if used as paths.
    for (const auto* name : { "~", "~root", "..", "." })
        EXPECT_TRUE (PresetLibrary::savePreset (payload (name, json (R"({"x": 1})"))).saved()) << name;

    // The extension is simply appended: ".." becomes "...velvik" and "." becomes "..velvik".
    EXPECT_EQ (fileNames (presetFolder()), juce::StringArray ("...velvik", "..velvik", "~.velvik", "~root.velvik"));
    // Looks one level up, where a name that escaped the presets folder through ".." would have
    // left its file.
    EXPECT_EQ (fileNames (documents.getChildFile ("Velvik Delay")), juce::StringArray ("Presets"));
}

//==============================================================================
TEST_F (PresetLibraryTest, ListShowsEveryPresetExtensionFileHoldingAnObject)
{
    const auto folder = PresetLibrary::getPresetFolder();
    folder.getChildFile ("Good.velvik").replaceWithText (R"({"mix": 0.5})");
    folder.getChildFile ("X.VELVIK").replaceWithText (R"({"mix": 0.25})");
    folder.getChildFile (".hidden.velvik").replaceWithText (R"({"a": 1})");
    folder.getChildFile ("Broken.velvik").replaceWithText ("not json {");
    folder.getChildFile ("List.velvik").replaceWithText ("[1, 2, 3]");
    folder.getChildFile ("Empty.velvik").replaceWithText ("");
    folder.getChildFile ("Other.json").replaceWithText (R"({"mix": 1})");
    folder.getChildFile ("Wrapped.velvik").replaceWithText (R"({"name": "W", "data": {"mix": 1}})");
    // A folder can carry the preset extension too. Neither it nor the file inside it may be
    // listed, which the count of four below confirms.
    folder.getChildFile ("Folder.velvik").createDirectory();
    folder.getChildFile ("Folder.velvik/Inner.velvik").replaceWithText (R"({"mix": 1})");

    // The four are Good, X, .hidden and Wrapped: the extension matches in either case, and a
    // leading dot does not hide a file. Broken text, an array, an empty file and another extension
    // are passed over without spoiling the rest.
    const auto listed = listedAsText();
    EXPECT_EQ (listed.size(), 4u);
    EXPECT_EQ (listed.at ("Good"), R"({"mix": 0.5})");
    EXPECT_EQ (listed.at ("X"), R"({"mix": 0.25})");
    EXPECT_EQ (listed.at (".hidden"), R"({"a": 1})");
    EXPECT_EQ (listed.at ("Wrapped"), R"({"name": "W", "data": {"mix": 1}})"); // listed as it is

    // Unusable files are left alone.
    EXPECT_TRUE (folder.getChildFile ("Broken.velvik").existsAsFile());
}

TEST_F (PresetLibraryTest, AFailedSaveSaysWhyKeepsThePreviousFileAndTheListShowsTheTruth)
{
    // Saved while the folder can still be written, to give the failing saves something to damage.
    ASSERT_TRUE (PresetLibrary::savePreset (payload ("Kept", json (R"({"fb": 0.1})"))).saved());
    const auto before = rawBytes (presetFolder().getChildFile ("Kept.velvik"));

    {
        test::UnwritableFolder unwritable (presetFolder());
        // Some environments ignore folder permissions, for instance when running as root. The
        // saves would then succeed, so the test is skipped.
        if (! unwritable.unwritable)
            GTEST_SKIP() << "cannot make a folder unwritable here";

        // Covers both ways to fail: replacing an existing file and creating a new one. The outcome
        // carries the name and a reason but is not marked refused, which is kept for unusable
        // payloads.
        for (const auto* name : { "Kept", "New" })
        {
            const auto outcome = PresetLibrary::savePreset (payload (name, json (R"({"fb": 0.9})")));
            EXPECT_FALSE (outcome.saved()) << name;
            EXPECT_FALSE (outcome.refused) << "the list is still sent, to show what is there";
            EXPECT_EQ (outcome.name, name);
            EXPECT_EQ (outcome.error, "the presets folder is read-only");
        }

        EXPECT_EQ (rawBytes (presetFolder().getChildFile ("Kept.velvik")), before);
        const auto listed = listedAsText();
        EXPECT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed.count ("New"), 0u);
    }

    // Runs after the block has ended and counts every entry, so a temporary file left by a failed
    // save would show.
    EXPECT_EQ (fileNames (presetFolder()), juce::StringArray ("Kept.velvik"));
}

TEST_F (PresetLibraryTest, ASaveWithNoFolderToWriteIntoFailsAndSaysSo)
{
    // The presets folder, or the documents folder above it, is a file.
    const std::pair<const char*, juce::File> blocked[] = {
        { "presets folder", presetFolder() },
        { "documents folder", documents },
    };
    // The second round puts a file where the documents folder was, so each round clears the whole
    // tree and rebuilds only the blocker's parent.
    for (const auto& [what, blocker] : blocked)
    {
        root.deleteRecursively();
        blocker.getParentDirectory().createDirectory();
        ASSERT_TRUE (blocker.replaceWithText ("in the way")) << what;

        const auto outcome = PresetLibrary::savePreset (payload ("auditsave", json (R"({"fb": 0.5})")));
        EXPECT_FALSE (outcome.saved()) << what;
        EXPECT_FALSE (outcome.refused) << what;
        EXPECT_EQ (outcome.error, "the presets folder cannot be created") << what;
        // Listing without a usable folder gives an empty list, not an error.
        EXPECT_TRUE (PresetLibrary::listPresets().empty()) << what;
        // The file in the way must survive: a save may not delete or overwrite it to make room for
        // the folder.
        EXPECT_EQ (blocker.loadFileAsString(), "in the way") << what;
    }
}

// Keeps saving and listing in agreement: whatever a save accepts, the next list must show. Each
// limit is tried on both sides.
TEST_F (PresetLibraryTest, DataTheListWouldNotReadBackIsNotSaved)
{
    // As deep, as wide and as large as a list reads, and one step beyond each.
    const auto nested = [] (int depth)
    {
        // The innermost "{}" is level one and the loop adds depth - 1 around it, so `nested (3)`
        // is {"n": {"n": {}}}.
        juce::var inner = json ("{}");
        for (int i = 1; i < depth; ++i)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("n", inner);
            inner = juce::var (o);
        }
        return inner;
    };
    const auto wide = [] (int count)
    {
        juce::Array<juce::var> values;
        // Resizing fills the array with void values, so the item count grows while the text stays
        // small.
        values.resize (count);
        auto* o = new juce::DynamicObject();
        o->setProperty ("a", values);
        return juce::var (o);
    };
    // The count covers the x's alone. "Big" leaves 32 bytes for braces, key, quotes and line ends,
    // while "TooBig" spends the whole limit on text, so anything around it goes over.
    const auto sized = [] (size_t textBytes) { return json (("{\"t\": \"" + std::string (textBytes, 'x') + "\"}").c_str()); };

    const std::tuple<const char*, juce::var, bool> cases[] = {
        { "AtDepth", nested (PresetLibrary::maxNesting), true },
        { "TooDeep", nested (PresetLibrary::maxNesting + 1), false },
        { "Wide", wide (PresetLibrary::maxItems), true },
        { "TooWide", wide (PresetLibrary::maxItems + 1), false },
        { "Big", sized (PresetLibrary::maxFileBytes - 32), true },
        { "TooBig", sized (PresetLibrary::maxFileBytes), false },
    };
    for (const auto& [name, data, fits] : cases)
    {
        const auto outcome = PresetLibrary::savePreset (payload (name, data));
        EXPECT_EQ (outcome.saved(), fits) << name;
        EXPECT_EQ (outcome.error, fits ? "" : "the preset is too large") << name;
        // File, list and outcome must agree, so a preset that is too large may not leave a file
        // behind either.
        EXPECT_EQ (presetFolder().getChildFile (juce::String (name) + ".velvik").existsAsFile(), fits) << name;
        EXPECT_EQ (listedAsText().count (name), fits ? 1u : 0u) << name;
    }
}

//==============================================================================
namespace
{
    /** Lists the folder on another thread; a listing that does not end within ten seconds
        (one waiting for a FIFO's writer) fails the test and is released by opening `fifo`. */
    std::optional<std::map<juce::String, juce::String>> listWithin10s (const juce::File& fifo)
    {
        // `launch::async` forces a real thread. A deferred task would not start until waited on,
        // and `wait_for` could not time it.
        auto listing = std::async (std::launch::async, [] { return listedAsText(); });
        if (listing.wait_for (std::chrono::seconds (10)) == std::future_status::ready)
            return listing.get();

        // Opening the write end wakes a reader stuck in opening the FIFO, and closing it gives
        // that reader end of file. With O_NONBLOCK this call fails at once if nobody is reading,
        // where it would otherwise block as well.
        const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
        // The thread must finish before the test goes on, because it is still reading the
        // fixture's folder.
        listing.wait();
        return std::nullopt;
    }

    /** A file of `size` bytes whose blocks are not written (a hole). */
    void makeSparseFile (const juce::File& file, juce::int64 size)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A fatal assertion needs a function returning void, and it leaves only this helper, not
        // the calling test.
        ASSERT_GE (fd, 0);
        // Extending a file this way sets its length without writing data; the gap reads as zeros.
        // A 100 MB file is thus made at once.
        EXPECT_EQ (::ftruncate (fd, (off_t) size), 0);
        ::close (fd);
    }

    bool makeLink (const juce::File& link, const juce::String& target)
    {
        // The target is stored as given and need not exist. A relative one is resolved from the
        // link's own folder, which the loop, the dangling link and "../secret.velvik" rely on.
        return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }
}

TEST_F (PresetLibraryTest, TheListReadsOnlySmallShallowRegularFilesInsideTheFolder)
{
    const auto folder = PresetLibrary::getPresetFolder();
    const auto good = R"({"fb": 0.5})";
    // `deep (3)` is "[[[]]]"; a caller that puts it inside an object adds one more level.
    const auto deep = [] (int levels) { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    const auto deepObjects = [] (int levels)
    {
        return juce::String::repeatedString (R"({"a": )", levels) + "1" + juce::String::repeatedString ("}", levels);
    };

    // Listed: plain files, however they are reached from inside the folder, up to both limits.
    folder.getChildFile ("Good.velvik").replaceWithText (good);
    folder.getChildFile ("Sub").createDirectory();
    folder.getChildFile ("Sub/Deeper.velvik").replaceWithText (good);
    // One link is relative and one absolute, and both end inside the presets folder. They are
    // listed under the link's name, so Sub/Deeper.velvik appears as "Down".
    ASSERT_TRUE (makeLink (folder.getChildFile ("Same.velvik"), "Good.velvik"));
    ASSERT_TRUE (makeLink (folder.getChildFile ("Down.velvik"), folder.getChildFile ("Sub/Deeper.velvik").getFullPathName()));
    // The enclosing object counts as a level, so maxNesting - 1 arrays reach the limit exactly.
    // "OneTooDeep" below has one array more.
    folder.getChildFile ("AtDepth.velvik").replaceWithText ("{\"a\": " + deep (PresetLibrary::maxNesting - 1) + "}");
    // Brackets inside strings are not nesting. The escaped quote must not end the first string,
    // and the second uses the single quotes that JUCE's parser accepts.
    folder.getChildFile ("Quoted.velvik").replaceWithText ("{\"a\": \"" + deep (1000) + "\\\"{{\", \"b\": '[[[['}");
    // `values (3)` is {"a": [0,0,0]}: count - 1 times "0," and a last "0".
    const auto values = [] (int count) { return "{\"a\": [" + juce::String::repeatedString ("0,", count - 1) + "0]}"; };
    folder.getChildFile ("AtItems.velvik").replaceWithText (values (PresetLibrary::maxItems));
    auto atCap = juce::String (good);
    // Pads with spaces after the closing brace to exactly maxFileBytes. The text is ASCII, so
    // characters equal bytes, and the one extra space in "OverCap" is what crosses the limit.
    atCap << juce::String::repeatedString (" ", (int) PresetLibrary::maxFileBytes - atCap.length());
    folder.getChildFile ("AtCap.velvik").replaceWithText (atCap);

    // Left out, unread or unparsed.
    folder.getChildFile ("Arrays.velvik").replaceWithText (deep (100000));
    // Nesting this deep could exhaust the stack of a recursive parser, so the depth has to be
    // judged before parsing.
    folder.getChildFile ("Objects.velvik").replaceWithText (deepObjects (200000));
    folder.getChildFile ("OneTooDeep.velvik").replaceWithText ("{\"a\": " + deep (PresetLibrary::maxNesting) + "}");
    folder.getChildFile ("OverCap.velvik").replaceWithText (atCap + " ");
    folder.getChildFile ("OverItems.velvik").replaceWithText (values (PresetLibrary::maxItems + 1));
    makeSparseFile (folder.getChildFile ("Huge.velvik"), 100 * 1024 * 1024);
    const auto fifo = folder.getChildFile ("fifo.velvik");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    // The device reports a size of zero yet never stops giving data, so a check of the reported
    // size alone would let it through.
    ASSERT_TRUE (makeLink (folder.getChildFile ("zero.velvik"), "/dev/zero"));
    // Holds a valid preset, so only its place outside the folder can keep the links to it off the
    // list.
    const auto besideTheFolder = documents.getChildFile ("Velvik Delay/secret.velvik");
    besideTheFolder.replaceWithText (good);
    ASSERT_TRUE (makeLink (folder.getChildFile ("x.velvik"), besideTheFolder.getFullPathName()));
    const auto outsideTheHome = root.getSiblingFile (root.getFileName() + "-outside.velvik");
    outsideTheHome.replaceWithText (good);
    ASSERT_TRUE (makeLink (folder.getChildFile ("y.velvik"), outsideTheHome.getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("z.velvik"), "../secret.velvik"));
    ASSERT_TRUE (makeLink (folder.getChildFile ("loop.velvik"), "loop.velvik"));
    ASSERT_TRUE (makeLink (folder.getChildFile ("gone.velvik"), "nothing-here.velvik"));

    const auto listed = listWithin10s (fifo);
    // Lies beside `root`, not in it, so it is deleted by hand, and before the assertion that may
    // end the test early.
    outsideTheHome.deleteFile();
    ASSERT_TRUE (listed.has_value()) << "the listing waited for the FIFO";

    std::vector<juce::String> names;
    for (const auto& [name, data] : *listed)
        names.push_back (name);
    // The map hands out its keys in sorted order, so the whole list can be compared at once.
    EXPECT_EQ (names, (std::vector<juce::String> { "AtCap", "AtDepth", "AtItems", "Down", "Good", "Quoted", "Same" }));
    EXPECT_EQ (listed->at ("AtCap"), R"({"fb": 0.5})");
    EXPECT_EQ (listed->at ("Same"), R"({"fb": 0.5})");

    // Nothing that was refused is touched.
    EXPECT_EQ (besideTheFolder.loadFileAsString(), good);
    EXPECT_TRUE (folder.getChildFile ("Huge.velvik").existsAsFile());
}

//==============================================================================
TEST_F (PresetLibraryTest, ImportUnwrapsDataAndStoresItUnderThePickedFileName)
{
    // A "data" object is unwrapped and the "name" beside it ignored; without "data" the whole
    // object is the preset.
    const std::pair<const char*, const char*> files[] = {
        { "Lead.json", R"({"name": "Something else", "data": {"time": 500, "fb": 0.4}})" },
        { "Bare.json", R"({"time": 500, "fb": 0.4})" },
        { "C#1.velvik", R"({"time": 500, "fb": 0.4})" },
    };
    const auto elsewhere = root.getChildFile ("Downloads");
    elsewhere.createDirectory();

    for (const auto& [fileName, text] : files)
    {
        const auto picked = elsewhere.getChildFile (fileName);
        picked.replaceWithText (text);

        const auto loaded = PresetLibrary::importPresetFile (picked);
        ASSERT_TRUE (loaded.has_value()) << fileName;
        // The name is taken from the file uncleaned: "C#1" keeps the '#' that `cleanPresetName`
        // would remove.
        const auto name = picked.getFileNameWithoutExtension();
        EXPECT_EQ (loaded->name, name);
        EXPECT_EQ (juce::JSON::toString (loaded->data, true), R"({"time": 500, "fb": 0.4})");
        EXPECT_EQ (juce::JSON::parse (presetFolder().getChildFile (name + ".velvik").loadFileAsString())["time"], juce::var (500));
        EXPECT_EQ (listedAsText().at (name), R"({"time": 500, "fb": 0.4})") << fileName;
    }
}

TEST_F (PresetLibraryTest, ImportIgnoresUnusablePicks)
{
    // The last two rows are objects, but their "data" is not. They are turned down, not stored
    // whole as bare presets.
    const std::pair<const char*, const char*> files[] = {
        { "Text.json", "hello" },
        { "Array.json", "[1, 2]" },
        { "NumberData.json", R"({"data": 5})" },
        { "ArrayData.json", R"({"data": [1]})" },
    };
    for (const auto& [fileName, text] : files)
    {
        const auto picked = root.getChildFile (fileName);
        picked.replaceWithText (text);
        EXPECT_FALSE (PresetLibrary::importPresetFile (picked).has_value()) << fileName;
    }

    // Files no preset can be: nested too deep to parse, too large (also once written out as a
    // preset file, which takes more room than compact text), a FIFO, a device.
    const auto compact = root.getChildFile ("Compact.json");
    // Comes to maxFileBytes - 7 bytes with maxItems - 1 empty arrays, so it passes both limits as
    // read. Written out, each array gets its own indented line, and that growth is what takes it
    // over.
    compact.replaceWithText ("{\"a\":[" + juce::String::repeatedString ("[],", PresetLibrary::maxItems - 2) + "[]], \"b\": \""
                             + juce::String::repeatedString ("x", (int) PresetLibrary::maxFileBytes - 3 * PresetLibrary::maxItems - 20) + "\"}");
    ASSERT_LE (compact.getSize(), (juce::int64) PresetLibrary::maxFileBytes);
    const auto nested = root.getChildFile ("Nested.json");
    nested.replaceWithText (juce::String::repeatedString ("[", 100000));
    const auto huge = root.getChildFile ("Huge.json");
    makeSparseFile (huge, 100 * 1024 * 1024);
    const auto fifo = root.getChildFile ("Fifo.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    for (const auto& picked : { compact, nested, huge, fifo, juce::File ("/dev/zero") })
    {
        // Runs on its own thread so that an import stuck on the FIFO or the endless device shows
        // as a timeout.
        auto import = std::async (std::launch::async, [&] { return PresetLibrary::importPresetFile (picked); });
        ASSERT_EQ (import.wait_for (std::chrono::seconds (10)), std::future_status::ready) << picked.getFullPathName();
        EXPECT_FALSE (import.get().has_value()) << picked.getFullPathName();
    }
    EXPECT_FALSE (PresetLibrary::importPresetFile (root.getChildFile ("Missing.json")).has_value());
    EXPECT_FALSE (PresetLibrary::importPresetFile (juce::File()).has_value());
    EXPECT_FALSE (PresetLibrary::importPresetFile (root).has_value());

    EXPECT_TRUE (fileNames (presetFolder()).isEmpty());
}

TEST_F (PresetLibraryTest, ImportOfAFileAlreadyInTheFolderWritesNothingButReportsIt)
{
    const auto picked = PresetLibrary::getPresetFolder().getChildFile ("Mine.VELVIK");
    // Uses plain line feeds, where a saved preset has CRLF, so rewriting even the same data would
    // change the bytes.
    picked.replaceWithText ("{\n  \"mix\": 0.3\n}");
    const auto before = rawBytes (picked);

    const auto loaded = PresetLibrary::importPresetFile (picked);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->name, "Mine");
    EXPECT_EQ (juce::JSON::toString (loaded->data, true), R"({"mix": 0.3})");

    // A second "Mine.velvik" beside the upper-case one would mean the import had stored a copy.
    EXPECT_EQ (fileNames (presetFolder()), juce::StringArray ("Mine.VELVIK"));
    EXPECT_EQ (rawBytes (picked), before);
}

//==============================================================================
TEST_F (PresetLibraryTest, DeleteRemovesThePresetTheListShows)
{
    const auto folder = PresetLibrary::getPresetFolder();
    folder.getChildFile ("A: B.velvik").replaceWithText (R"({"a": 1})");   // made by hand
    folder.getChildFile ("Shout.VELVIK").replaceWithText (R"({"a": 1})");
    const auto picked = root.getChildFile ("C#1.json");
    picked.replaceWithText (R"({"data": {"a": 1}})");
    ASSERT_TRUE (PresetLibrary::importPresetFile (picked).has_value());
    ASSERT_TRUE (PresetLibrary::savePreset (payload ("Saved", json (R"({"a": 1})"))).saved());
    ASSERT_EQ (listedAsText().size(), 4u);

    // The first three are names as listed, two with characters that cleaning removes, so cleaning
    // alone would miss their files. " Saved " is listed without its spaces and must still be
    // found.
    for (const auto* shown : { "A: B", "C#1", "Shout", " Saved " })
        PresetLibrary::deletePreset (payload (shown, {}));

    EXPECT_TRUE (listedAsText().empty());
    EXPECT_TRUE (fileNames (folder).isEmpty());
}

TEST_F (PresetLibraryTest, DeleteTouchesNothingButTheNamedPreset)
{
    const auto folder = PresetLibrary::getPresetFolder();
    folder.getChildFile ("Keep.velvik").replaceWithText (R"({"a": 1})");
    folder.getChildFile ("Keep.json").replaceWithText (R"({"a": 1})");
    const auto outside = documents.getChildFile ("Velvik Delay/Outside.velvik");
    outside.replaceWithText (R"({"a": 1})");

    // "../Outside" would hit the file above the folder if treated as a path, "Keep.json" is a file
    // name and not a preset name, "keep" differs in case, and "*" must not act as a wildcard.
    for (const auto* name : { "", "Missing", "../Outside", "..", "Keep.json", "keep", "*" })
        PresetLibrary::deletePreset (payload (name, {}));
    // An argument that is no object at all must also be ignored.
    PresetLibrary::deletePreset (juce::var());

    EXPECT_EQ (fileNames (folder), juce::StringArray ("Keep.json", "Keep.velvik"));
    EXPECT_TRUE (outside.existsAsFile());
}
