#include "support/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The root window's _NET_SUPPORTING_WM_CHECK, which a window manager sets once it manages the
// screen. A manager that ended may leave it behind, so it is removed before one starts.
bool managerAnnounced (bool forget = false)
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return false;
    const auto check = XInternAtom (d, "_NET_SUPPORTING_WM_CHECK", False);
    bool found = false;
    if (forget)
    {
        XDeleteProperty (d, DefaultRootWindow (d), check);
        XSync (d, False);
    }
    else
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (d, DefaultRootWindow (d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                &after, &data) == Success)
        {
            found = type == XA_WINDOW && count == 1;
            if (data != nullptr)
                XFree (data);
        }
    }
    XCloseDisplay (d);
    return found;
}
} // namespace

WindowManager::WindowManager()
{
    managerAnnounced (true);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
    {
        failure = "fork failed";
        return;
    }
    if (child == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        // No session manager, and the configuration of the throw-away home (none: openbox's own
        // defaults, with its frame, title bar and placement).
        execlp ("openbox", "openbox", "--sm-disable", static_cast<char*> (nullptr));
        _exit (127);
    }

    pid = child;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            failure = WIFEXITED (status) && WEXITSTATUS (status) == 127
                          ? "openbox is not installed (scripts/setup.sh installs it)"
                          : "openbox ended at once";
            return;
        }
        if (managerAnnounced())
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    failure = "openbox did not take over the display within 10 s";
    kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
    pid = -1;
}

namespace
{
// What a window manager announces on the root window (_NET_SUPPORTED, _NET_ACTIVE_WINDOW,
// openbox's own): left behind, it tells toolkits that a manager still runs, and GTK's popups
// then wait for one.
void forgetManagerProperties()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    int count = 0;
    if (auto* atoms = XListProperties (d, DefaultRootWindow (d), &count))
    {
        for (int i = 0; i < count; ++i)
        {
            if (auto* name = XGetAtomName (d, atoms[i]))
            {
                const std::string text (name);
                if (text.rfind ("_NET_", 0) == 0 || text.rfind ("_OB_", 0) == 0)
                    XDeleteProperty (d, DefaultRootWindow (d), atoms[i]);
                XFree (name);
            }
        }
        XFree (atoms);
    }
    XSync (d, False);
    XCloseDisplay (d);
}
} // namespace

WindowManager::~WindowManager()
{
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
    forgetManagerProperties();
}
