#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

/** What the test display shows in one area of the screen, read back from the X server on a
    thread and connection of their own every few milliseconds, as a camera on the screen would
    see it. Each frame is kept as a summary, not as pixels. */
namespace screenframes
{
struct Rgb
{
    int r = 0, g = 0, b = 0;
    int luma() const noexcept { return (299 * r + 587 * g + 114 * b) / 1000; }
    std::string text() const;
};

struct Frame
{
    double ms = 0;          // since the recording began
    int pixels = 0;
    int lighter = 0; // pixels lighter than the reference colour (luma more than 8 above it)
    int light = 0;   // pixels in the light half (luma above 128)
    Rgb lightest;    // the lightest pixel
    int colours = 0; // distinct colours
};

class Recorder
{
public:
    /** Starts reading the area (screen pixels) every `periodMs`, comparing with `reference`. */
    Recorder (int x, int y, int width, int height, Rgb reference, int periodMs = 3);
    ~Recorder();

    /** Waits (up to `timeoutMs`) until a frame with at least `colours` distinct colours has been
        read; a slow machine can paint a page well after it said it was up. */
    bool waitForColours (int colours, int timeoutMs);

    /** Stops, and returns every frame read. */
    std::vector<Frame> stop();

private:
    void run (int x, int y, int width, int height, int periodMs);

    const Rgb reference;
    std::atomic<bool> running { true };
    std::atomic<int> mostColours { 0 };
    std::vector<Frame> frames;
    std::thread thread;
};

std::string describe (const Frame&);
} // namespace screenframes
