// The program the LV2 build runs after linking to write the bundle's TTL files: JUCE's own
// manifest helper, started with SIGPIPE ignored, without a display and in a home of its own.
//
// Left to itself, JUCE's helper creates the plug-in's editor once to learn whether it is
// resizable; the LV2 build states that (JUCE_LV2_UI_RESIZABLE), so it makes none. Should an
// editor be made all the same, these keep the helper safe: the editor's web view starts WebKit
// in a child process; without a display that child ends at once, and the editor's messages to
// it would then end the helper by SIGPIPE before it reports success. The display is taken away
// so that a build on a desktop never opens windows and writes the same files as one on a build
// server. The editor also makes its per-user folders and starts its update check: the
// throw-away home keeps the build from writing into the user's.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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

    std::string home = (std::filesystem::temp_directory_path() / "velvik-lv2-helper-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }
    setenv ("HOME", home.c_str(), 1);
    for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        unsetenv (variable);

    const auto result = juceLv2ManifestHelperMain (argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
