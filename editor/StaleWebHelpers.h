#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

/** Clears away the web view helper programs that hosts which ended without closing their
    editors (a crash, a kill) left in the temporary folder.

    For a plug-in's editor, JUCE's Linux web view writes its small helper program to a new
    temporary file, "temp_<hex>_juce_linux_subprocess", and deletes it when the editor's web
    view goes; a host that dies first leaves it behind, one for every web view it had. */
namespace StaleWebHelpers
{
    /** Whether a file name has the form JUCE gives the helper: "temp_", lowercase hex digits,
        "_juce_linux_subprocess". */
    bool isHelperName (const juce::String& fileName);

    /** Deletes the helpers directly inside `folder` that are regular files (not links) owned by
        this user, last written at least `minimumAge` ago (one just written may be about to be
        started by another host), and not the program of any process running now. Returns how
        many went. Any thread; touches only such files; a file that cannot be checked stays. */
    int removeFrom (const juce::File& folder, std::chrono::seconds minimumAge);

    /** removeFrom the temporary folder JUCE writes the helpers to, with a minute's margin. Cheap
        when there is nothing to remove (one listing of the folder). Any thread. */
    void removeFromTemporaryFolder();
} // namespace StaleWebHelpers
