/*
 * Builds the surroundings of a test process by redirecting environment variables to a temporary
 * home and to helper servers it starts as children. Each server reports its display number or
 * address through a pipe, which is read up to the newline before the matching variable is set. The
 * process ids and the home path are kept in file-wide variables, which the exit handlers use to
 * stop the servers and delete the folder.
 */
#include "support/TestEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string home;
pid_t xvfb = -1;
pid_t sessionBus = -1, accessibilityBus = -1;

void removeHome()
{
    if (home.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
}

void stopDisplay()
{
    if (xvfb <= 0)
        return;
    kill (xvfb, SIGTERM);
    int status = 0;
    waitpid (xvfb, &status, 0);
    // Marks the server as gone, so the exit handler does nothing after a failed start has already
    // called this.
    xvfb = -1;
}

void stopBuses()
{
    // The accessibility bus goes first because it depends on the session bus. Waiting for each
    // child leaves no zombie behind.
    for (auto* pid : { &accessibilityBus, &sessionBus })
    {
        if (*pid <= 0)
            continue;
        kill (*pid, SIGTERM);
        int status = 0;
        waitpid (*pid, &status, 0);
        *pid = -1;
    }
}

// Starts a program that goes with this process even when it dies without running atexit,
// its output on `out` (or nowhere when -1). Returns its id, or -1.
pid_t startChild (const char* const* argv, int out)
{
    // Taken before the fork so that the child can compare it with its actual parent.
    const pid_t parent = getpid();
    const pid_t child = fork();
    // This covers both the parent, which gets the child's id, and a failed fork, which gives -1.
    if (child != 0)
        return child;
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the death signal was armed, and then that signal would never
    // come; a changed parent id reveals this.
    if (getppid() != parent)
        _exit (1);
    const int devNull = open ("/dev/null", O_RDWR);
    dup2 (devNull, 0);
    dup2 (out >= 0 ? out : devNull, 1);
    dup2 (devNull, 2);
    execvp (argv[0], const_cast<char* const*> (argv));
    _exit (127);
}

std::string makeFolder (const std::string& path, std::filesystem::perms perms = std::filesystem::perms::owner_all)
{
    std::filesystem::create_directories (path);
    std::filesystem::permissions (path, perms);
    return path;
}
} // namespace

namespace testenv
{
std::string usePrivateHome()
{
    if (! home.empty())
        return home;

    std::string pattern = (std::filesystem::temp_directory_path() / "velvik-home-XXXXXX").string();
    // `mkdtemp` replaces the X characters inside `pattern` itself, so afterwards it holds the real
    // path.
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (2);
    }
    home = pattern;
    // Exit handlers run in reverse order of registration, so with the home set up first, the
    // servers started later are stopped before their folders are removed.
    std::atexit (removeHome);

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", makeFolder (home + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", makeFolder (home + "/.local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", makeFolder (home + "/.cache").c_str(), 1);
    setenv ("XDG_RUNTIME_DIR", makeFolder (home + "/run").c_str(), 1);
    makeFolder (home + "/Documents");
    return home;
}

const std::string& privateHome() { return home; }

bool usePrivateDisplay()
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        // The server goes with this process even when it dies without running atexit.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        dup2 (fds[1], 3); // dup2 clears close-on-exec on the copy
        execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
                "-noreset", static_cast<char*> (nullptr));
        _exit (127);
    }

    // With the parent's write end closed, a server that exits early ends the pipe, and the read
    // below returns 0 instead of waiting for the time-out.
    close (fds[1]);
    xvfb = child;
    std::atexit (stopDisplay);

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p { fds[0], POLLIN, 0 };
    // The 20 s limit applies to each wait for a byte, not to the whole loop. Reading "99" and a
    // newline gives `DISPLAY` the value ":99".
    while (poll (&p, 1, 20000) > 0)
    {
        char c = 0;
        const auto n = read (fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close (fds[0]);

    if (number.empty())
    {
        stopDisplay();
        return false;
    }

    setenv ("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
bool useAccessibilityBus()
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return false;
    const char* const daemon[] { "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr };
    sessionBus = startChild (daemon, fds[1]);
    close (fds[1]);
    std::atexit (stopBuses);

    // The daemon prints its address once it listens.
    std::string address;
    pollfd p { fds[0], POLLIN, 0 };
    // When the fork failed, `sessionBus` is -1, the loop is skipped and the empty address leads to
    // the false return.
    while (sessionBus > 0 && poll (&p, 1, 10000) > 0)
    {
        char c = 0;
        if (read (fds[0], &c, 1) <= 0 || c == '\n')
            break;
        address += c;
    }
    close (fds[0]);
    if (address.empty())
        return false;
    setenv ("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    unsetenv ("NO_AT_BRIDGE");

    // The launcher's location varies, so the first executable path is used; if neither exists,
    // `accessibilityBus` stays at -1 and the function returns false.
    for (const auto* launcher : { "/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher" })
    {
        if (access (launcher, X_OK) != 0)
            continue;
        const char* const argv[] { launcher, "--launch-immediately", nullptr };
        accessibilityBus = startChild (argv, -1);
        break;
    }
    if (accessibilityBus <= 0)
        return false;
    // The launcher registers its bus on the session bus within a moment.
    usleep (500 * 1000);
    return true;
}
} // namespace testenv
