// The program the LV2 build runs after linking to write the bundle's TTL files: JUCE's own
// manifest helper, started with SIGPIPE ignored and without a display.
//
// To describe the UI, JUCE's helper creates the plug-in's editor once. The editor's web view
// starts WebKit in a child process; without a display that child ends at once, and the
// editor's messages to it would then end the helper by SIGPIPE before it reports success. The
// display is taken away so that a build on a desktop never opens windows and writes the same
// files as one on a build server.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>

#define main juceLv2ManifestHelperMain
#include <juce_audio_plugin_client/LV2/juce_LV2ManifestHelper.cpp>
#undef main

int main (int argc, const char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    unsetenv ("DISPLAY");
    unsetenv ("WAYLAND_DISPLAY");
    return juceLv2ManifestHelperMain (argc, argv);
}
