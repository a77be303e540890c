#pragma once

#include <juce_core/juce_core.h>

/** The two per-user base folders and the product's folder under the roaming data.

    Each base folder comes from one look-up function, so the platform call behind it can be
    changed in one place (on Windows the framework asks the shell for the same two folders).
    Tests replace both bases with `ScopedOverride`. Any thread may call these functions. */
namespace UserFolders
{
    /** The user's roaming application-data folder, or an empty file when it cannot be found.
        Any thread; allocates. */
    juce::File roamingAppData();

    /** The user's documents folder, or an empty file when it cannot be found. Any thread;
        allocates. */
    juce::File documents();

    /** "Velvik Delay" in the roaming application data: the settings file, the update cache and
        the browser profile. Created (with parents) on every call, result unchecked; an empty
        file when the base is unknown. Any thread; allocates. */
    juce::File getUserDataFolder();

    /** A file named `fileName` directly inside `folder`, or an empty file when `folder` is
        empty. The name is joined as text, so a leading "~" or ".." cannot lead elsewhere;
        it must not contain a path separator. Any thread; allocates. */
    juce::File childOf (const juce::File& folder, const juce::String& fileName);

    /** Points both bases at other folders for as long as it lives (tests). Not nestable. */
    class ScopedOverride
    {
    public:
        ScopedOverride (const juce::File& roamingAppDataBase, const juce::File& documentsBase);
        ~ScopedOverride();

        ScopedOverride (const ScopedOverride&) = delete;
        ScopedOverride& operator= (const ScopedOverride&) = delete;
    };
}
