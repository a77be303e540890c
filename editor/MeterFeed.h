#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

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

//==============================================================================
/** A trace travels as base64 of little-endian 16-bit samples in steps of 1 / scopeSteps: a
    256-point line 74 pixels high shows nothing finer, the page's ±4 limit fits, and the text is
    a third of the size of the numbers written out, and far cheaper to write and to read. */
inline constexpr int scopeSteps = 8192;
inline constexpr int traceTextLength = (pointsPerTrace * 2 + 2) / 3 * 4;

/** The longest script `writeScript` writes. */
inline constexpr size_t maxScriptLength = 2048;

/** A sample as it travels: rounded to the nearest step and held to the 16-bit range; anything
    that is no number travels as silence. */
int16_t quantise (float sample) noexcept;

/** The `meters` message as the script that hands it to the page's bridge: the payload object's
    JSON text, its fields in the wire's order and the traces in the compact form, delivered as
    the bridge delivers any native event. Written into `out` without allocating; returns the
    length written (never more than maxScriptLength). */
size_t writeScript (const Reading& reading, std::array<char, maxScriptLength>& out) noexcept;
} // namespace MeterFeed
