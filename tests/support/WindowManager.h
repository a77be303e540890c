#pragma once

#include <string>

/** A real window manager (Debian's openbox) on the test's display for as long as this object
    lives, as on a user's desktop: it maps, frames, places and configures top-level windows and
    answers a window's own requests to move or resize it. Construction waits until openbox has
    taken over the screen; destruction ends it and waits for it. Test thread. */
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();

    /** True once openbox manages the display. */
    bool running() const noexcept { return pid > 0; }

    /** Why it did not start, when it did not. */
    const std::string& problem() const noexcept { return failure; }

    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;

private:
    int pid = -1;
    std::string failure;
};
