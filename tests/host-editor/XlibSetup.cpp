// What a host application does before anything touches X: Xlib made safe for several threads
// (a plug-in's copy of JUCE starts a message thread of its own while it loads), and X errors
// reported instead of ending the process, which Xlib's default handler does. JUCE sets both up
// only in its own standalone applications, and this test binary is a console program. Both run
// before main, ahead of any other Xlib call.

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int reportXError (Display*, XErrorEvent* error)
{
    static int reported = 0;
    if (reported++ < 5)
        std::fprintf (stderr, "[host] X error %d on request %d.%d, ignored\n", (int) error->error_code,
                      (int) error->request_code, (int) error->minor_code);
    return 0;
}

[[maybe_unused]] const bool xlibPrepared = []
{
    XInitThreads();
    XSetErrorHandler (reportXError);
    return true;
}();
} // namespace

// The window suites' main hands a web view helper's start to JUCE's web view. This host has no
// web view of its own (the plug-in's helper is started by the plug-in), so it never is one.
extern "C" int juce_gtkWebkitMain (int, const char* const*)
{
    return 1;
}
