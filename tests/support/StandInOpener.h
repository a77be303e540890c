#pragma once

#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test
{
/** Puts a stand-in "xdg-open" first on the PATH that writes each argument it gets, one per
    line, to a file of its own for each call. */
struct StandInOpener
{
    StandInOpener()
    {
        folder.createDirectory();
        auto script = folder.getChildFile ("xdg-open");
        // Each call writes a file of its own: calls made at once would interleave their lines
        // in a shared one.
        script.replaceWithText ("#!/bin/sh\nf=$(mktemp '" + folder.getFullPathName() + "/call.XXXXXX') || exit 1\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$f\"; done\nprintf -- '--\\n' >> \"$f\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~StandInOpener()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The calls so far, each as its arguments joined by "|", after waiting for a while. */
    juce::StringArray calls (int waitMs)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
        juce::StringArray result;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "call.*"))
        {
            juce::StringArray current;
            for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            {
                if (line == "--")
                {
                    result.add (current.joinIntoString ("|"));
                    current.clear();
                }
                else if (line.isNotEmpty())
                    current.add (line);
            }
        }
        return result;
    }

    // Inside this process's private home, so that suites running side by side never share one.
    juce::File folder { juce::File (testenv::privateHome()).getNonexistentChildFile ("opener", "") };
    juce::String oldPath;
};
} // namespace test
