#include "storage/PresetLibrary.h"
#include "storage/UserFolders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Cost of one preset listing (what the editor does on the message thread when the page is
// ready and after every save, delete and import) for folders that hostile or broken files fill,
// each against a reference in the same run: a folder of 200 presets as the page saves them.
//
// Cases: "hostile" holds one preset beside 100 000 "[", 200 000 nested objects, a FIFO, a link
// to /dev/zero, a 100 MB file and two links out of the folder; "limits" holds 100 files each
// just within the size, nesting and value limits (the costliest files still read), so its
// figure per file bounds what any folder costs per file.
//
// Counters: ms (one listing), reference_ms (the 200 presets), x_reference (ms / reference_ms),
// and for "limits" x_reference_per_file (the cost of one file at the limits against one preset).

namespace
{
enum Case { hostile, limits };

const juce::String pagePreset = R"({
  "agc": false, "mode": "pp", "time": 250, "fb": 0.13, "hp": 120, "lp": 6000, "res": 0,
  "sat": true, "satType": "tape", "drive": 0, "wob": 0.2, "mix": 0.4, "width": 1, "pan": 0,
  "duck": 0, "crazy": 0, "sync": true, "bpm": 120, "div": "1/8", "dryKill": false
})";

/** A folder under the temporary folder with its own documents base, removed afterwards. */
struct Library
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("velvik-preset-bench", "");
    std::optional<UserFolders::ScopedOverride> folders;

    Library()
    {
        root.getChildFile ("Documents").createDirectory();
        folders.emplace (root.getChildFile ("AppData"), root.getChildFile ("Documents"));
    }

    ~Library()
    {
        folders.reset();
        root.deleteRecursively();
    }

    juce::File folder() const { return PresetLibrary::getPresetFolder(); }
};

void fillReference (const juce::File& folder)
{
    for (int i = 0; i < 200; ++i)
        folder.getChildFile ("Preset " + juce::String (i) + ".velvik").replaceWithText (pagePreset);
}

void fillHostile (const juce::File& folder, const juce::File& root)
{
    folder.getChildFile ("Good.velvik").replaceWithText (pagePreset);
    folder.getChildFile ("arrays.velvik").replaceWithText (juce::String::repeatedString ("[", 100000));
    folder.getChildFile ("objects.velvik").replaceWithText (juce::String::repeatedString (R"({"a": )", 200000));
    ::mkfifo (folder.getChildFile ("fifo.velvik").getFullPathName().toRawUTF8(), 0644);
    juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.velvik"), true);
    const auto huge = folder.getChildFile ("huge.velvik");
    huge.create();
    ::truncate (huge.getFullPathName().toRawUTF8(), 100 * 1024 * 1024);
    const auto outside = root.getChildFile ("outside.velvik");
    outside.replaceWithText (pagePreset);
    outside.createSymbolicLink (folder.getChildFile ("x.velvik"), true);
    juce::File ("/etc/hostname").createSymbolicLink (folder.getChildFile ("y.velvik"), true);
}

// A file just within every limit: as many properties as allowed, with long names (each new
// name also goes into the framework's name pool), padded to the size limit.
juce::String fileAtTheLimits (int index)
{
    juce::String text ("{");
    for (int i = 0; i < PresetLibrary::maxItems - 1; ++i)
        text << "\"" << index << "k" << i << juce::String::repeatedString ("x", 48) << "\":0,";
    text << "\"end\":0}";
    return text + juce::String::repeatedString (" ", (int) PresetLibrary::maxFileBytes - text.length());
}

double listingMs (int rounds)
{
    double total = 0;
    for (int i = 0; i < rounds; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (PresetLibrary::listPresets());
        total += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    return total / rounds;
}

void presetListing (benchmark::State& state)
{
    const auto which = static_cast<Case> (state.range (0));
    Library reference;
    fillReference (reference.folder());
    const auto referenceFolders = reference.root;
    reference.folders.reset();

    Library measured;
    const auto files = which == limits ? 100 : 1;
    if (which == hostile)
        fillHostile (measured.folder(), measured.root);
    else
        for (int i = 0; i < files; ++i)
            measured.folder().getChildFile ("Limits " + juce::String (i) + ".velvik").replaceWithText (fileAtTheLimits (i));
    measured.folders.reset();

    double ms = 0, referenceMs = 0;
    for (auto _ : state)
    {
        // Measured and reference in the same rounds, each with its own documents base.
        {
            UserFolders::ScopedOverride o (measured.root.getChildFile ("AppData"), measured.root.getChildFile ("Documents"));
            const auto t = listingMs (3);
            ms += t;
            state.SetIterationTime (t / 1000.0);
        }
        {
            UserFolders::ScopedOverride o (referenceFolders.getChildFile ("AppData"), referenceFolders.getChildFile ("Documents"));
            referenceMs += listingMs (3);
        }
    }

    const auto n = (double) state.iterations();
    state.counters["ms"] = ms / n;
    state.counters["reference_ms"] = referenceMs / n;
    state.counters["x_reference"] = ms / referenceMs;
    if (which == limits)
        state.counters["x_reference_per_file"] = (ms / files) / (referenceMs / 200.0);
    state.SetLabel (which == hostile ? "hostile folder" : "100 files at the limits");
}
} // namespace

BENCHMARK (presetListing)
    ->ArgName ("case")
    ->Arg (hostile)
    ->Arg (limits)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
