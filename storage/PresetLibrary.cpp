#include "storage/PresetLibrary.h"

#include "storage/TextFile.h"
#include "storage/UserFolders.h"

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
    juce::File presetFileNamed (const juce::String& name)
    {
        return UserFolders::childOf (PresetLibrary::getPresetFolder(), name + PresetLibrary::extension);
    }

    // Every file of the folder that matches "*.velvik" in any letter case. The framework's own
    // wildcard follows the file system's case rule, so the match is made here.
    juce::Array<juce::File> presetFiles (const juce::File& folder)
    {
        if (folder == juce::File())
            return {};

        juce::Array<juce::File> result;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (file.getFileName().matchesWildcard (juce::String ("*") + PresetLibrary::extension, true))
                result.add (file);
        return result;
    }

    // A JSON object; the framework's variant also calls an array an object.
    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }

    // Whether the framework's parser can read the text safely and quickly: no object or array
    // lies deeper than `maxNesting`, and no more than `maxItems` values are listed. Texts are
    // passed over as the parser reads them: between matching single or double quotes, a
    // backslash taking the character after it.
    bool parsesWithinLimits (const juce::String& text)
    {
        int depth = 0, items = 0;
        juce::juce_wchar quote = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\' && ! p.isEmpty())
                    ++p;
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > PresetLibrary::maxNesting)
                    return false;
            }
            else if (c == '}' || c == ']')
            {
                depth = juce::jmax (0, depth - 1);
            }
            else if (c == ',' && ++items >= PresetLibrary::maxItems)
            {
                return false;
            }
        }

        return true;
    }

    // A preset file's JSON, or void when it cannot be read within the limits (see
    // readSmallTextFile) or parsed within them. With `folder` given, only a
    // file whose real path lies inside it is read.
    juce::var parseFile (const juce::File& file, const juce::File& folder = {})
    {
        const auto text = readSmallTextFile (file, PresetLibrary::maxFileBytes, folder);
        if (! text || ! parsesWithinLimits (*text))
            return {};
        return juce::JSON::parse (*text);
    }

    // The size of a text once written as a preset file: UTF-8, every line feed after a
    // carriage return.
    size_t writtenSize (const juce::String& text)
    {
        size_t size = text.getNumBytesAsUTF8();
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() == '\n')
                ++size;
        return size;
    }

    // Whether a preset file written with this text is one a listing reads back.
    bool listable (const juce::String& text)
    {
        return writtenSize (text) <= PresetLibrary::maxFileBytes && parsesWithinLimits (text);
    }

    // Why a preset file could not be written into the folder, as the user may act on it.
    juce::String whyNotWritten (const juce::File& folder)
    {
        if (folder == juce::File())
            return "no documents folder was found";
        if (! folder.isDirectory())
            return "the presets folder cannot be created";
       #if ! JUCE_WINDOWS
        // Asked of the system: the framework takes any folder for writable to an administrator.
        if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
            return "the presets folder is read-only";
       #else
        if (! folder.hasWriteAccess())
            return "the presets folder is read-only";
       #endif
        return "the file could not be written";
    }
}

juce::File PresetLibrary::getPresetFolder()
{
    const auto folder = UserFolders::childOf (UserFolders::childOf (UserFolders::documents(), "Velvik Delay"), "Presets");
    if (folder != juce::File())
        folder.createDirectory();
    return folder;
}

juce::String PresetLibrary::presetNameFromPath (const juce::String& fullPath)
{
    const auto separator = fullPath.lastIndexOfChar (juce::File::getSeparatorChar());
    const auto dot = fullPath.lastIndexOfChar ('.');

    if (dot > separator + 1)
        return fullPath.substring (separator + 1, dot);

    return fullPath.substring (separator + 1);
}

juce::String PresetLibrary::cleanPresetName (const juce::var& name)
{
    return juce::File::createLegalFileName (name.toString()).trim();
}

bool PresetLibrary::writePresetFile (const juce::File& file, const juce::var& data)
{
    return replaceTextFile (file, juce::JSON::toString (data));
}

std::vector<PresetLibrary::Preset> PresetLibrary::listPresets()
{
    std::vector<Preset> presets;
    const auto folder = getPresetFolder();

    for (const auto& file : presetFiles (folder))
    {
        auto data = parseFile (file, folder);
        if (isJsonObject (data))
            presets.push_back ({ presetNameFromPath (file.getFullPathName()), std::move (data) });
    }

    return presets;
}

PresetLibrary::SaveOutcome PresetLibrary::savePreset (const juce::var& payload)
{
    const auto name = cleanPresetName (payload["name"]);
    const auto& data = payload["data"];

    if (name.isEmpty())
        return { payload["name"].toString(), "the name holds nothing a file name can keep", true };
    if (! isJsonObject (data))
        return { name, "there is nothing to save", true };

    // What the listing would not read back is not written: a save that reports success is
    // always a preset the list shows.
    const auto text = juce::JSON::toString (data);
    if (! listable (text))
        return { name, "the preset is too large", false };

    const auto folder = getPresetFolder();
    if (replaceTextFile (UserFolders::childOf (folder, name + extension), text))
        return { name, {}, false };

    return { name, whyNotWritten (folder), false };
}

void PresetLibrary::deletePreset (const juce::var& payload)
{
    const auto requested = payload["name"].toString();
    const auto cleaned = cleanPresetName (requested);

    // The file named after the cleaned name is what a save under this name wrote. A file
    // imported or made by hand may hold characters that cleaning removes, or a differently
    // cased extension; the list names it by its path, so it is found the same way.
    if (cleaned.isNotEmpty())
    {
        const auto byCleanedName = presetFileNamed (cleaned);
        if (byCleanedName.existsAsFile())
        {
            byCleanedName.deleteFile();
            return;
        }
    }

    if (requested.isEmpty())
        return;

    for (const auto& file : presetFiles (getPresetFolder()))
    {
        if (presetNameFromPath (file.getFullPathName()) == requested)
        {
            file.deleteFile();
            return;
        }
    }
}

std::optional<PresetLibrary::Preset> PresetLibrary::importPresetFile (const juce::File& picked)
{
    if (picked.getFullPathName().isEmpty() || ! picked.existsAsFile())
        return std::nullopt;

    auto data = parseFile (picked);
    if (isJsonObject (data) && data.hasProperty ("data"))
    {
        const auto inner = data["data"]; // a copy: the wrapper goes with the assignment
        data = inner;
    }

    // Written as a preset file, compact data takes more room: it must still be listed.
    const auto text = isJsonObject (data) ? juce::JSON::toString (data) : juce::String();
    if (! isJsonObject (data) || ! listable (text))
        return std::nullopt;

    const auto name = presetNameFromPath (picked.getFullPathName());
    const auto target = presetFileNamed (name);

    if (! target.getFullPathName().equalsIgnoreCase (picked.getFullPathName()))
        replaceTextFile (target, text);

    return Preset { name, data };
}
