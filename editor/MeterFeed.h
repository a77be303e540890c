#pragma once

#include <juce_core/juce_core.h>

class VelvikAudioProcessor;

/** The `meters` payload: what the engine publishes for the page, read once with single atomic
    loads: output peaks, auto-gain reduction, transport and tempo, and every fourth sample of
    the last 1024 of the scope ring, oldest first. Message thread; allocates the payload and
    its two lists of 256 numbers. */
namespace MeterFeed
{
inline constexpr int pointsPerTrace = 256;
inline constexpr int decimation = 4;

juce::var makeMetersPayload (const VelvikAudioProcessor& processor);
} // namespace MeterFeed
