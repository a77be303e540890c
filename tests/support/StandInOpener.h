#pragma once

#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test
{
/** Puts a stand-in "xdg-open" first on the PATH that appends each argument it gets, one per
    line, to a marker file. */
struct StandInOpener
{
    StandInOpener()
    {
        folder.createDirectory();
        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + marker.getFullPathName()
                                + "'; done\nprintf -- '--\\n' >> '" + marker.getFullPathName() + "'\n",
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
        juce::StringArray result, current;
        for (const auto& line : juce::StringArray::fromLines (marker.loadFileAsString()))
        {
            if (line == "--")
            {
                result.add (current.joinIntoString ("|"));
                current.clear();
            }
            else if (line.isNotEmpty())
                current.add (line);
        }
        return result;
    }

    // Inside this process's private home, so that suites running side by side never share one.
    juce::File folder { juce::File (testenv::privateHome()).getNonexistentChildFile ("opener", "") };
    juce::File marker { folder.getChildFile ("calls.txt") };
    juce::String oldPath;
};
} // namespace test
