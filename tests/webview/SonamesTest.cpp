// JUCE's web view opens GTK, GLib and WebKit by their sonames: a machine with the runtime
// libraries alone (no -dev packages, so no unversioned symlinks) still shows the page.
//
// The test runs this binary again, in a private mount namespace whose library folder is an
// overlay hiding the five unversioned names, so the system itself stays as it is.

#include "webview/TestPage.h"
#include "webview/TestWebView.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* libraryFolder = "/usr/lib/x86_64-linux-gnu";
// Set only for the second run of this binary; its presence selects the inner half of the test and
// keeps that run from starting a third.
constexpr const char* insideVariable = "VELVIK_WEBVIEW_WITHOUT_DEV_SYMLINKS";
// The script's exit status when the overlay cannot be mounted, which the outer run reports as a
// skip, not a failure.
constexpr int overlayUnavailable = 77;

const std::array<const char*, 5> unversionedNames { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so",
                                                    "libsoup-3.0.so", "libgtk-3.so", "libglib-2.0.so" };

// access() follows symlinks, so a link whose target is missing counts as absent.
bool exists (const std::string& path) { return access (path.c_str(), F_OK) == 0; }

// Gives the full path, which posix_spawn needs because it does not search PATH; empty when no
// folder has an executable of that name.
std::string findProgram (const char* name)
{
    for (const auto* dir : { "/usr/bin", "/bin", "/usr/sbin", "/sbin" })
        if (const auto path = std::string (dir) + "/" + name; access (path.c_str(), X_OK) == 0)
            return path;
    return {};
}

/** Runs `argv` with `extraEnv` added, its output into `logFile`; returns its exit status or -1. */
int runAndWait (const std::vector<std::string>& argv, const std::string& extraEnv, const std::string& logFile)
{
    // The pointers borrow from `argv` and `extraEnv`, which outlive the spawn; both arrays must
    // end in a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    std::vector<char*> env;
    for (auto** e = environ; *e != nullptr; ++e)
        env.push_back (*e);
    if (! extraEnv.empty())
        env.push_back (const_cast<char*> (extraEnv.c_str()));
    env.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1: standard error then shares its file offset, so the two
    // streams do not overwrite each other.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return -1;

    int status = 0;
    pid_t waited = -1;
    while ((waited = waitpid (pid, &status, 0)) < 0 && errno == EINTR) {}
    if (waited != pid)
        return -2;
    // An exit status of 77 comes back as 77 and death by signal 9 as -1009, so a crash cannot be
    // mistaken for an exit status, which is 0 to 255.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1000 - (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
}
} // namespace

// Runs in two halves. The outer one checks the preconditions, builds the overlay's layers and
// starts this binary again behind the overlay; the inner one loads the page there, and its exit
// status decides the outer result.
TEST (VersionedSonames, PageLoadsWithoutTheDevelopmentSymlinks)
{
    if (std::getenv (insideVariable) != nullptr)
    {
        // In the namespace: the unversioned names are gone, the sonames are there.
        for (const auto* name : unversionedNames)
            ASSERT_FALSE (exists (std::string (libraryFolder) + "/" + name)) << name << " is still visible";
        // Shows that the overlay hides the development links alone and the rest of the folder is
        // still visible.
        ASSERT_TRUE (exists (std::string (libraryFolder) + "/libgtk-3.so.0"));

        TestWebView view ({ testpage::page(), testpage::profile ("sonames") });
        ASSERT_TRUE (view.waitUntilReady (15000)) << "the web view showed no page";
        const auto title = view.evaluate ("document.title");
        ASSERT_TRUE (title.has_value());
        EXPECT_EQ (title->toString(), "web view test");
        return;
    }

    if (geteuid() != 0)
        GTEST_SKIP() << "a private mount namespace needs root";
    const auto unshare = findProgram ("unshare");
    if (unshare.empty())
        GTEST_SKIP() << "unshare is not installed";
    // A trial run of `true` in a new mount namespace tells a machine that forbids this from a real
    // failure later on.
    if (const auto log = juce::File::createTempFile ("log"); runAndWait ({ unshare, "--mount", "true" }, {}, log.getFullPathName().toStdString()) != 0)
    {
        log.deleteFile();
        GTEST_SKIP() << "no private mount namespace here";
    }
    for (const auto* name : unversionedNames)
        if (! exists (std::string (libraryFolder) + "/" + name))
            GTEST_SKIP() << name << " is not installed, nothing to hide";

    // The overlay's upper layer: a whiteout (a character device 0/0) for each unversioned name.
    const auto layers = juce::File::createTempFile ("velvik-sonames");
    ASSERT_TRUE (layers.createDirectory());
    // Overlayfs needs its upper and work folders on the same filesystem, hence one parent for
    // both.
    const auto upper = layers.getChildFile ("upper"), work = layers.getChildFile ("work");
    ASSERT_TRUE (upper.createDirectory() && work.createDirectory());
    for (const auto* name : unversionedNames)
        ASSERT_EQ (mknod (upper.getChildFile (name).getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (0, 0)), 0) << name;

    // The folder is both lower layer and mount point, so the merged view covers it in place.
    // `exec` replaces the shell with the test binary, whose exit status then reaches the outer run
    // directly.
    const auto script = "mount -t overlay overlay -o lowerdir=\"$1\",upperdir=\"$2\",workdir=\"$3\" \"$1\" || exit "
                        + std::to_string (overlayUnavailable) + "\n"
                        "exec \"$4\" --gtest_filter=VersionedSonames.PageLoadsWithoutTheDevelopmentSymlinks";
    // Resolved here, because in the script /proc/self/exe would name the program running there.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName().toStdString();
    const auto log = layers.getChildFile ("output.txt");

    // Private propagation keeps the mount out of the system's own namespace. The "sh" after the
    // script becomes $0, so the library folder is $1, the upper layer $2, the work folder $3 and
    // this binary $4.
    const auto status = runAndWait ({ unshare, "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                      libraryFolder, upper.getFullPathName().toStdString(),
                                      work.getFullPathName().toStdString(), self },
                                    std::string (insideVariable) + "=1", log.getFullPathName().toStdString());
    // Read before the folder is deleted, since the log lies inside it.
    const auto output = log.loadFileAsString();
    layers.deleteRecursively();

    if (status == overlayUnavailable)
        GTEST_SKIP() << "no private mount namespace with an overlay here:\n" << output;
    EXPECT_EQ (status, 0) << output;
}
