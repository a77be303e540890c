#pragma once

#include <cstdlib>

namespace bench
{
/** The audio benchmarks need no display, but JUCE (in the benchmark and in every hosted plug-in
    built with it) opens display :0 when DISPLAY is unset, which on a shared machine may be some
    other program's X server that can go away in the middle of a run and take the benchmark with
    it. Without DISPLAY, this sets one that names no display, so JUCE finds no server and runs
    without one. Call before JUCE starts. */
inline void runWithoutDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        setenv ("DISPLAY", "none", 1);
}
} // namespace bench
