#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's own icon on the standalone's window, so that a desktop's dock and window
    switcher show the installed launcher's picture instead of a generic one. */
namespace AppIcon
{
/** In the standalone application, gives the native window that holds `component` the
    application's icon (nothing while it has no window, nothing inside a plug-in host, whose
    windows are the host's). Message thread. */
void showOnWindowOf (juce::Component& component);
} // namespace AppIcon
