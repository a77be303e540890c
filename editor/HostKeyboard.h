#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The keyboard between the page and the host: the page hands it back when it has no use for
    it, and keys the editor leaves reach the host's own window (the space bar above all, which
    starts and stops the host's transport). */
namespace HostKeyboard
{
/** Takes the keyboard away from the web view: the editor takes it, so that its keys go the
    way of keys the editor leaves. Message thread; nothing while the editor is not on screen. */
void handBack (juce::Component& editor);

/** A key the editor leaves. Inside a plug-in host on Linux, where the framework passes no key
    on from a plug-in's window, it is sent on to the host's top-level window; elsewhere the
    framework passes it on itself. Message thread. */
void passOn (juce::Component& editor, const juce::KeyPress& key);
} // namespace HostKeyboard
