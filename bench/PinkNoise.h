#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

namespace bench
{
/** Pink noise (Paul Kellet's economy filter over white noise), about -12 dBFS RMS, a different
    stream on each side. */
inline juce::AudioBuffer<float> pinkNoise (int frames)
{
    juce::AudioBuffer<float> buffer (2, frames);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        for (int n = 0; n < frames; ++n)
        {
            const float w = white (random);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            buffer.setSample (c, n, 0.1f * (b0 + b1 + b2 + w * 0.1848f));
        }
    }
    return buffer;
}
} // namespace bench
