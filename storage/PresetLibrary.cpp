#include "storage/PresetLibrary.h"

#include "storage/TextFile.h"
#include "storage/UserFolders.h"

namespace
{
    juce::File presetFileNamed (const juce::String& name)
    {
        return UserFolders::childOf (PresetLibrary::getPresetFolder(), name + PresetLibrary::extension);
    }

    // Every file of the folder that matches "*.velvik" in any letter case. The framework's own
    // wildcard follows the file system's case rule, so the match is made here.
    juce::Array<juce::File> presetFiles()
    {
        const auto folder = PresetLibrary::getPresetFolder();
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

    juce::var parseFile (const juce::File& file)
    {
        return juce::JSON::parse (file.loadFileAsString());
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

    for (const auto& file : presetFiles())
    {
        auto data = parseFile (file);
        if (isJsonObject (data))
            presets.push_back ({ presetNameFromPath (file.getFullPathName()), std::move (data) });
    }

    return presets;
}

bool PresetLibrary::savePreset (const juce::var& payload)
{
    const auto name = cleanPresetName (payload["name"]);
    const auto& data = payload["data"];

    if (name.isEmpty() || ! isJsonObject (data))
        return false;

    writePresetFile (presetFileNamed (name), data);
    return true;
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

    for (const auto& file : presetFiles())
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

    if (! isJsonObject (data))
        return std::nullopt;

    const auto name = presetNameFromPath (picked.getFullPathName());
    const auto target = presetFileNamed (name);

    if (! target.getFullPathName().equalsIgnoreCase (picked.getFullPathName()))
        writePresetFile (target, data);

    return Preset { name, data };
}
