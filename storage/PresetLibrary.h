#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The user's preset files: one JSON object per file, "<name>.velvik", in the documents folder
    under "Velvik Delay"/"Presets". There is no state in memory; every call reads or writes the
    folder at that moment. Every function runs on the message thread and may allocate and touch
    the disk. Only a save reports how it went. */
namespace PresetLibrary
{
    /** One preset as the page sees it: the name shown and the data object. */
    struct Preset
    {
        juce::String name;
        juce::var data;
    };

    /** The extension of preset files, with its dot. */
    inline constexpr const char* extension = ".velvik";

    /** The largest preset file read, in bytes. A preset of the page is under a kilobyte; a
        file beyond this is no preset, and refusing it unread bounds what a listing costs. */
    inline constexpr size_t maxFileBytes = 64 * 1024;

    /** The deepest nesting of objects and arrays a preset file may have. The framework's JSON
        parser recurses once per level, so a file nested deeply enough would exhaust the stack;
        a preset of the page nests one deep, an exported one two. */
    inline constexpr int maxNesting = 64;

    /** The most values a preset file may hold, counted by the commas between them. The
        framework's parser sets each property of an object by searching those set before, so
        its time grows with the square of their number; a preset of the page holds twenty. */
    inline constexpr int maxItems = 256;

    /** The file dialog for imports: title, file patterns (its starting folder is the preset folder). */
    inline constexpr const char* importDialogTitle = "Load a Velvik preset";
    inline constexpr const char* importDialogPatterns = "*.velvik;*.json";

    /** The preset folder, resolved and created (with parents) on every call, result unchecked;
        an empty file when the documents folder is unknown. */
    juce::File getPresetFolder();

    /** A preset's name from a file's full path: the text between the last path separator and
        the last dot when that dot comes later than one past the separator, else everything
        after the separator. */
    juce::String presetNameFromPath (const juce::String& fullPath);

    /** A requested name made fit for a file name: converted to text, stripped of the
        characters that file names may not hold, cut to 128 characters, trimmed. */
    juce::String cleanPresetName (const juce::var& name);

    /** Writes `data` as a preset file (the framework's multi-line JSON, properties in their
        order, UTF-8 without BOM, CRLF) through a temporary file. False when nothing changed. */
    bool writePresetFile (const juce::File& file, const juce::var& data);

    /** The presets in the folder: every file matching "*.velvik" in any letter case whose text
        is a JSON object, in the order the file system lists them, unsorted. Only regular files
        whose real path lies inside the folder are read (a link to a file elsewhere is not), none
        beyond the limits above, and none is opened in a way that waits. */
    std::vector<Preset> listPresets();

    /** What became of a save request. */
    struct SaveOutcome
    {
        /** The name the preset is listed under: the cleaned name, or the name as asked when
            it cleans to nothing. */
        juce::String name;

        /** Empty when the preset file now holds the data; otherwise why it does not, as a
            short phrase for the user ("the presets folder is read-only"). */
        juce::String error;

        /** True when nothing was tried (the name cleans to nothing or the data is not an
            object): then no list is to be sent. */
        bool refused = false;

        bool saved() const noexcept { return error.isEmpty(); }
    };

    /** Handles a save request {name, data}: writes the data object under the cleaned name,
        replacing any file of that name. Data that a listing would not read back (beyond the
        limits above) is not written. After any outcome but a refusal the
        list is to be sent; a failed write leaves the previous file, if any, as it was. */
    SaveOutcome savePreset (const juce::var& payload);

    /** Handles a delete request {name}: removes the preset file the list shows under that
        name (the file named after the cleaned name first, else the listed file whose name is
        exactly the one requested). The requested text is never used as a path. The list is to
        be sent afterwards in every case. */
    void deletePreset (const juce::var& payload);

    /** Imports a file picked in the dialog: its JSON object, or that object's "data" when it
        has one, is stored in the folder under the picked file's name (unless the picked file
        already is that preset file). Returns the preset to report as loaded, after which the
        list is to be sent, or nothing when the pick was cancelled, missing, not a regular file,
        beyond the limits above or not a usable object. */
    std::optional<Preset> importPresetFile (const juce::File& picked);
}
