#pragma once

#include <juce_core/juce_core.h>

#include <array>

class VelvikAudioProcessor;

/** The `meters` payload: what the engine publishes for the page, read once with single atomic
    loads: output peaks, auto-gain reduction, transport and tempo, and every fourth sample of
    the last 1024 of the scope ring, oldest first. Message thread. */
namespace MeterFeed
{
inline constexpr int pointsPerTrace = 256;
inline constexpr int decimation = 4;

/** One reading of the published values, as plain numbers: reading and comparing it allocates
    nothing, so a tick whose reading is unchanged costs next to nothing. */
struct Reading
{
    float l = 0.0f, r = 0.0f, gr = 0.0f;
    bool playing = false;
    double time = 0.0;
    float bpm = 0.0f;
    std::array<float, pointsPerTrace> wl {}, wr {};

    /** The same numbers bit for bit (so a NaN equals itself and a reading can repeat). */
    bool sameAs (const Reading& other) const noexcept;

    /** Both traces hold nothing but zeros (the engine is silent or has not run). */
    bool scopeSilent() const noexcept;
};

void read (const VelvikAudioProcessor& processor, Reading& into) noexcept;

/** The payload object, its fields in the wire's order (allocates it and its two lists). */
juce::var toPayload (const Reading& reading);

juce::var makeMetersPayload (const VelvikAudioProcessor& processor);
} // namespace MeterFeed
