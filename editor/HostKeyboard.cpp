/*
 * Moves keyboard input between the editor and the plug-in's host. One function takes the keyboard
 * focus for the editor; the other, on Linux and BSD, repeats a key to the host as X11 events. For
 * that it translates the key to an X symbol, climbs from the editor's window to the host's
 * top-level one, and sends a press and a release there over a display connection opened for that
 * key alone.
 */
#include "editor/HostKeyboard.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/keysym.h>

// Xlib's event type names collide with the framework's class of the same name.
constexpr int xKeyPress = KeyPress, xKeyRelease = KeyRelease;
 #undef KeyPress
 #undef KeyRelease

namespace
{
    bool hasProperty (Display* display, ::Window window, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, bytesAfter = 0;
        unsigned char* data = nullptr;
        // Asks for zero bytes of the value, because only the type matters: X reports None for a
        // property the window does not have.
        const auto status = XGetWindowProperty (display, window, property, 0, 0, False, AnyPropertyType,
                                                &type, &format, &items, &bytesAfter, &data);
        if (data != nullptr)
            XFree (data);
        return status == Success && type != None;
    }

    // The host's top-level window above the plug-in's own: the highest ancestor a window
    // manager knows as a client (it carries WM_STATE), else the one just below the root.
    ::Window hostTopLevel (Display* display, ::Window window)
    {
        // With True the atom is looked up but not created; None means no client has ever used it,
        // and the search falls back to the window below the root.
        const auto wmState = XInternAtom (display, "WM_STATE", True);
        ::Window client = None, belowRoot = None;

        for (auto current = window;;)
        {
            ::Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            // If a window cannot be queried the climb ends with what it has found so far, possibly
            // None, and sendToHost then sends nothing.
            if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
                break;
            if (children != nullptr)
                XFree (children);

            // The climb goes on after a match, so a higher client replaces a lower one. For own,
            // A, B with WM_STATE, a frame, then the root, client ends as B and belowRoot as the
            // frame; B is returned.
            if (wmState != None && hasProperty (display, current, wmState))
                client = current;
            if (parent == root || parent == None)
            {
                belowRoot = current;
                break;
            }
            current = parent;
        }

        return client != None ? client : belowRoot;
    }

    // The X key symbol of a key as the framework reports it, or NoSymbol.
    KeySym keySymbolOf (const juce::KeyPress& key)
    {
        using K = juce::KeyPress;
        // Searched before the printable range; space (0x20) lies just outside that range and is
        // found only here.
        const std::pair<int, KeySym> named[] {
            { K::spaceKey, XK_space },       { K::returnKey, XK_Return },     { K::escapeKey, XK_Escape },
            { K::tabKey, XK_Tab },           { K::backspaceKey, XK_BackSpace }, { K::deleteKey, XK_Delete },
            { K::insertKey, XK_Insert },     { K::homeKey, XK_Home },         { K::endKey, XK_End },
            { K::pageUpKey, XK_Page_Up },    { K::pageDownKey, XK_Page_Down }, { K::leftKey, XK_Left },
            { K::rightKey, XK_Right },       { K::upKey, XK_Up },             { K::downKey, XK_Down },
            { K::F1Key, XK_F1 },   { K::F2Key, XK_F2 },   { K::F3Key, XK_F3 },   { K::F4Key, XK_F4 },
            { K::F5Key, XK_F5 },   { K::F6Key, XK_F6 },   { K::F7Key, XK_F7 },   { K::F8Key, XK_F8 },
            { K::F9Key, XK_F9 },   { K::F10Key, XK_F10 }, { K::F11Key, XK_F11 }, { K::F12Key, XK_F12 },
        };
        for (const auto& [code, symbol] : named)
            if (key.getKeyCode() == code)
                return symbol;

        // Printable keys: Latin-1 symbols are their characters; letters as typed without shift.
        const auto code = key.getKeyCode();
        // 'A' (0x41) becomes 'a' (0x61), which is also its X symbol; shift travels in the event's
        // state instead.
        if (code > 0x20 && code < 0x7f)
            return (KeySym) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
        return NoSymbol;
    }

    void sendToHost (juce::ComponentPeer& peer, const juce::KeyPress& key)
    {
        const auto symbol = keySymbolOf (key);
        if (symbol == NoSymbol)
            return;

        // Window ids are valid across connections, so the peer's handle can be used on this one.
        // Each path below must reach XCloseDisplay.
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        const auto own = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
        const auto host = hostTopLevel (display, own);
        // Gives 0 when no key of the current layout produces the symbol; the key is then dropped.
        const auto keyCode = XKeysymToKeycode (display, symbol);

        // Without a window above the editor's, the host found is the editor's own, and sending
        // there would only return the key to it.
        if (host != None && host != own && keyCode != 0)
        {
            const auto mods = key.getModifiers();
            XKeyEvent event {};
            event.display = display;
            event.window = host;
            event.root = DefaultRootWindow (display);
            event.subwindow = None;
            event.time = CurrentTime;
            event.same_screen = True;
            event.keycode = keyCode;
            // Ctrl+Shift+S, for example, goes out as the key code of "s" with ShiftMask and
            // ControlMask set.
            event.state = (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u)
                          | (mods.isAltDown() ? Mod1Mask : 0u);

            // The release follows at once, so the host does not see the key as held down.
            for (const auto type : { xKeyPress, xKeyRelease })
            {
                event.type = type;
                XSendEvent (display, host, True, type == xKeyPress ? KeyPressMask : KeyReleaseMask, (XEvent*) &event);
            }
            // Waits until the server has handled both events before the connection closes.
            XSync (display, False);
        }
        XCloseDisplay (display);
    }
} // namespace
#endif

void HostKeyboard::handBack (juce::Component& editor)
{
    // JUCE expects a component to be on screen when it takes the focus, so a hidden editor is left
    // alone.
    if (editor.isShowing())
        editor.grabKeyboardFocus();
}

void HostKeyboard::passOn ([[maybe_unused]] juce::Component& editor, [[maybe_unused]] const juce::KeyPress& key)
{
#if JUCE_LINUX || JUCE_BSD
    // A standalone window has no host above it to receive the key.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return;
    if (auto* peer = editor.getPeer())
        sendToHost (*peer, key);
#endif
}
