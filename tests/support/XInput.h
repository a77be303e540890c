#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** Real pointer and key input on the test's X display through the XTest extension, as a user's
    mouse and keyboard would give it: the X server routes each event to whatever window is under
    the pointer or holds the keyboard focus.

    Call from the test thread, never from the message thread: every call waits until the server
    has taken the event, and the application sees it only when its message loop runs. Positions
    are in screen pixels (the root window's coordinates). */
namespace xinput
{
/** True when the display named by DISPLAY can be opened and has the XTest extension. */
bool available();

/** Moves the pointer to (x, y). */
void moveTo (int x, int y);

/** Presses or releases a pointer button (1 left, 2 middle, 3 right) where the pointer is. */
void press (int button = 1);
void release (int button = 1);

/** Moves to (x, y), then presses and releases the left button there. */
void click (int x, int y);

/** Presses the left button at (fromX, fromY), moves to (toX, toY) in `steps` equal moves with
    `stepMs` between them, and releases there unless `releaseAtEnd` is false. */
void drag (int fromX, int fromY, int toX, int toY, int steps = 20, int stepMs = 16, bool releaseAtEnd = true);

/** Presses and releases the key of this X key symbol name ("space", "Return", "a"). */
void tapKey (const std::string& keysymName);

/** What the screen shows in a rectangle, as 0xRRGGBB pixels row after row; empty when it
    cannot be read. */
std::vector<std::uint32_t> screenPixels (int x, int y, int width, int height);
} // namespace xinput
