/*
 * Sends fake pointer and key events to the X server over one private connection, and reads pixels
 * back from the root window. The basic input calls take the lock, fetch the connection, queue an
 * event and sync. Click and drag are built from those calls with pauses between, and take no lock
 * themselves because the mutex is not recursive.
 */
#include "support/XInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
std::mutex lock;

// One connection of our own, kept for the process's life: the application's connection and its
// event handling stay untouched.
Display* display()
{
    // The initialiser runs once, so a failure is remembered too: a null connection stays null for
    // the rest of the process.
    static Display* connection = []
    {
        auto* d = XOpenDisplay (nullptr);
        if (d == nullptr)
            return d;
        int event = 0, error = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (d, &event, &error, &major, &minor))
        {
            XCloseDisplay (d);
            return static_cast<Display*> (nullptr);
        }
        return d;
    }();
    return connection;
}

Display* require()
{
    auto* d = display();
    if (d == nullptr)
        throw std::runtime_error ("no X display with the XTest extension");
    return d;
}

// XSync: the server has handled the fake event (and routed it) before the call returns.
void flush (Display* d) { XSync (d, False); }

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }
} // namespace

namespace xinput
{
bool available()
{
    std::scoped_lock guard (lock);
    return display() != nullptr;
}

void moveTo (int x, int y)
{
    std::scoped_lock guard (lock);
    auto* d = require();
    XTestFakeMotionEvent (d, DefaultScreen (d), x, y, CurrentTime);
    flush (d);
}

void press (int button)
{
    std::scoped_lock guard (lock);
    auto* d = require();
    XTestFakeButtonEvent (d, (unsigned int) button, True, CurrentTime);
    flush (d);
}

void release (int button)
{
    std::scoped_lock guard (lock);
    auto* d = require();
    XTestFakeButtonEvent (d, (unsigned int) button, False, CurrentTime);
    flush (d);
}

void click (int x, int y)
{
    moveTo (x, y);
    sleepMs (30); // the pointer's arrival is seen before the press, as with a hand on a mouse
    press();
    sleepMs (60);
    release();
}

void drag (int fromX, int fromY, int toX, int toY, int steps, int stepMs, bool releaseAtEnd)
{
    moveTo (fromX, fromY);
    sleepMs (30);
    press();
    sleepMs (stepMs);
    for (int i = 1; i <= steps; ++i)
    {
        // Each point is computed from the start and multiplied before dividing, so rounding never
        // adds up: 0 to 7 in 2 steps gives 3, then exactly 7. With `steps` at 0 the loop, and with
        // it the division, is skipped.
        moveTo (fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
        sleepMs (stepMs);
    }
    if (releaseAtEnd)
        release();
}

void tapKey (const std::string& keysymName)
{
    std::scoped_lock guard (lock);
    auto* d = require();
    const auto sym = XStringToKeysym (keysymName.c_str());
    // Zero covers both an unknown name and a symbol that no key of the current mapping carries.
    const auto code = sym == NoSymbol ? 0 : XKeysymToKeycode (d, sym);
    if (code == 0)
        throw std::runtime_error ("no key for " + keysymName);
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    flush (d);
    // The lock is held through the pause, so no other call here can put an event between press and
    // release.
    sleepMs (40);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    flush (d);
}
std::vector<std::uint32_t> screenPixels (int x, int y, int width, int height)
{
    std::scoped_lock guard (lock);
    std::vector<std::uint32_t> pixels;
    // A missing display gives an empty result here, where the input calls throw.
    auto* d = display();
    if (d == nullptr)
        return pixels;
    flush (d);
    auto* image = XGetImage (d, DefaultRootWindow (d), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve ((size_t) (width * height));
    // Pixel (column, row) lands at index row * width + column; the mask turns 0xff102030 into
    // 0x102030.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);
    XDestroyImage (image);
    return pixels;
}
} // namespace xinput
