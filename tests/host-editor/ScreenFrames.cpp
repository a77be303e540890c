/*
 * Samples a rectangle of the X screen on a background thread and reduces each capture to
 * brightness and colour counts. Construction starts the sampling and stop() ends it and hands the
 * frames over. Until then only the atomic colour maximum is read from outside, through
 * waitForColours(), so the frame list needs no lock.
 */
#include "host-editor/ScreenFrames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <unordered_set>

namespace screenframes
{
std::string Rgb::text() const
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "(%d,%d,%d)", r, g, b);
    return buffer;
}

std::string describe (const Frame& f)
{
    char buffer[200];
    std::snprintf (buffer, sizeof (buffer), "%.0f ms: %d of %d pixels lighter than the background, %d light, lightest %s, %d colours",
                   f.ms, f.lighter, f.pixels, f.light, f.lightest.text().c_str(), f.colours);
    return buffer;
}

// The thread may run before the constructor returns, so whatever run() reads must be declared
// ahead of `thread` in the class.
Recorder::Recorder (int x, int y, int width, int height, Rgb ref, int periodMs)
    : reference (ref), thread ([=] { run (x, y, width, height, periodMs); })
{
}

Recorder::~Recorder()
{
    if (thread.joinable())
        stop();
}

// Compares with the highest count of any single frame so far, so colours that have since vanished
// still satisfy it.
bool Recorder::waitForColours (int colours, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (mostColours.load() < colours)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// Joining first makes the move safe from a concurrent push_back. Call it once: a second join would
// throw, which is why the destructor checks joinable().
std::vector<Frame> Recorder::stop()
{
    running.store (false);
    thread.join();
    return std::move (frames);
}

void Recorder::run (int x, int y, int width, int height, int periodMs)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto root = DefaultRootWindow (display);
    const auto start = std::chrono::steady_clock::now();
    // The comparison is strict: with a reference luma of 20, 28 is not lighter but 29 is.
    const auto limit = reference.luma() + 8;

    std::unordered_set<unsigned long> colours;
    while (running.load())
    {
        // A failed capture adds no frame; the next period tries again.
        if (auto* image = XGetImage (display, root, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            Frame f;
            f.ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            f.pixels = width * height;
            colours.clear();
            int lightestLuma = -1;
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px)
                {
                    // Rows may be padded, so each starts at a multiple of bytes_per_line, not of
                    // width.
                    const auto pixel = image->bits_per_pixel == 32
                                           ? (unsigned long) reinterpret_cast<const std::uint32_t*> (image->data + py * image->bytes_per_line)[px]
                                           : XGetPixel (image, px, py);
                    const Rgb c { (int) ((pixel >> 16) & 0xff), (int) ((pixel >> 8) & 0xff), (int) (pixel & 0xff) };
                    const auto luma = c.luma();
                    f.lighter += luma > limit;
                    f.light += luma > 128;
                    if (luma > lightestLuma)
                    {
                        lightestLuma = luma;
                        f.lightest = c;
                    }
                    // The mask keeps the unused top byte from splitting one colour into several.
                    colours.insert (pixel & 0xffffff);
                }
            f.colours = (int) colours.size();
            frames.push_back (f);
            if (f.colours > mostColours.load())
                mostColours.store (f.colours);
            XDestroyImage (image);
        }
        // The pause follows the capture work, so frames lie further apart than periodMs; `ms`
        // holds the real time.
        std::this_thread::sleep_for (std::chrono::milliseconds (periodMs));
    }
    XCloseDisplay (display);
}
} // namespace screenframes
