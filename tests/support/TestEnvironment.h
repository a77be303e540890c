#pragma once

#include <string>

/** What a test binary sets up around itself before JUCE starts: a throw-away home with its own
    XDG folders (so nothing a test does lands in the user's folders), and for suites that open
    windows, a private Xvfb display. Both are undone when the binary ends. */
namespace testenv
{
/** Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at fresh
    folders under one temporary folder, removed when the process exits normally. Call first in
    main, before any thread starts. Returns that folder. */
std::string usePrivateHome();

/** Starts Xvfb on a free display number and sets DISPLAY to it; the server is ended when the
    process exits normally. Returns false (and leaves DISPLAY alone) when Xvfb cannot start.
    Call in main, before JUCE opens a window. */
bool usePrivateDisplay();

/** Starts a D-Bus session bus and the accessibility bus on it (Debian's at-spi2-core), sets
    DBUS_SESSION_BUS_ADDRESS and clears NO_AT_BRIDGE, so that GTK programs started from now on
    are on the bus as a screen reader sees them; both end with this process. Call in main after
    usePrivateDisplay. Returns false when either cannot start. */
bool useAccessibilityBus();

/** The private home, or an empty text before usePrivateHome. */
const std::string& privateHome();
} // namespace testenv
