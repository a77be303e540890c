#include "editor/StaleWebHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

extern char** environ;

// The clean-up of web view helpers that dead hosts left in the temporary folder, on a folder of
// its own: what it removes, and everything that looks like a helper but must stay.

namespace
{
namespace fs = std::filesystem;

class StaleWebHelpersFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velvik-helpers-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        if (child > 0)
        {
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    /** A file in the folder, last written `ageSeconds` ago. */
    fs::path file (const std::string& name, int ageSeconds, const std::string& copyOf = {})
    {
        const auto path = folder / name;
        if (copyOf.empty())
            std::ofstream (path) << "#!/bin/sh\n";
        else
            fs::copy_file (copyOf, path);
        age (path, ageSeconds);
        return path;
    }

    static void age (const fs::path& path, int ageSeconds)
    {
        const auto when = ::time (nullptr) - ageSeconds;
        const utimbuf times { when, when };
        ::utime (path.c_str(), &times);
    }

    int clean() { return StaleWebHelpers::removeFrom (juce::File (folder.string()), std::chrono::seconds (60)); }

    fs::path folder;
    pid_t child = 0;
};
} // namespace

TEST_F (StaleWebHelpersFolder, RemovesOnlyOldHelpersOfThisUserThatNothingRuns)
{
    const int hour = 3600;
    const auto stale = file ("temp_1a2b3c4d_juce_linux_subprocess", hour);
    const auto staleNumbered = file ("temp_7f0012" "2" "_juce_linux_subprocess", hour); // a second file of one name

    const std::vector<fs::path> kept {
        file ("temp_5e6f7a8b_juce_linux_subprocess", 0),   // just written: another host may be about to start it
        file ("temp_zz_juce_linux_subprocess", hour),      // not hex
        file ("temp_ABCD_juce_linux_subprocess", hour),    // JUCE writes lowercase
        file ("temp__juce_linux_subprocess", hour),        // no digits
        file ("temp_1a2b_juce_linux_subprocess2", hour),   // other ending
        file ("xtemp_1a2b_juce_linux_subprocess", hour),   // other beginning
        file ("temp_1a2b_juce_linux_subprocess.keep", hour),
    };

    // A folder and a link of a helper's name: never followed or removed.
    const auto folderOfThatName = folder / "temp_99_juce_linux_subprocess";
    fs::create_directory (folderOfThatName);
    age (folderOfThatName, hour);
    const auto target = file ("kept-target", hour);
    const auto link = folder / "temp_98_juce_linux_subprocess";
    fs::create_symlink (target, link);

    // Another user's.
    fs::path othersHelper;
    if (::geteuid() == 0)
    {
        othersHelper = file ("temp_97_juce_linux_subprocess", hour);
        ASSERT_EQ (::chown (othersHelper.c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ (clean(), 2);
    EXPECT_FALSE (fs::exists (stale));
    EXPECT_FALSE (fs::exists (staleNumbered));
    for (const auto& k : kept)
        EXPECT_TRUE (fs::exists (k)) << k;
    EXPECT_TRUE (fs::is_directory (folderOfThatName));
    EXPECT_TRUE (fs::is_symlink (link));
    EXPECT_TRUE (fs::exists (target));
    if (! othersHelper.empty())
        EXPECT_TRUE (fs::exists (othersHelper));

    EXPECT_EQ (clean(), 0) << "a second pass finds nothing more";
}

TEST_F (StaleWebHelpersFolder, AHelperThatIsRunningStaysUntilItEnds)
{
    // A running program started from an old file of a helper's name, as a helper of a host
    // that has had its editor open for an hour.
    const auto running = file ("temp_c0ffee_juce_linux_subprocess", 0, "/bin/sleep");
    fs::permissions (running, fs::perms::owner_all);
    const std::string path = running.string();
    char* argv[] { const_cast<char*> (path.c_str()), const_cast<char*> ("30"), nullptr };
    ASSERT_EQ (posix_spawn (&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
    age (running, 3600);

    // Until the new process runs the file, only its age protects it; wait for the exec.
    const auto exe = "/proc/" + std::to_string (child) + "/exe";
    for (int i = 0; i < 200; ++i)
    {
        std::error_code error;
        if (fs::read_symlink (exe, error) == running)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    EXPECT_EQ (clean(), 0);
    EXPECT_TRUE (fs::exists (running));

    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    child = 0;
    EXPECT_EQ (clean(), 1);
    EXPECT_FALSE (fs::exists (running));
}

TEST (StaleWebHelpers, AMissingFolderIsNoFault)
{
    EXPECT_EQ (StaleWebHelpers::removeFrom (juce::File ("/nonexistent-velvik-folder"), std::chrono::seconds (0)), 0);
}
