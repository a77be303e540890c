/*
 * Turns an echo time and a wobble amount into one block's loop settings, recomputing the
 * exponential and the divisions only when the sample rate changes.
 */
#include "engine/stages/DelayTime.h"

#include <cmath>

namespace
{
constexpr std::array<double, 4> wobbleRatesHz { 0.61, 0.53, 3.7, 4.1 };
} // namespace

DelayTime::Settings DelayTime::setUp (float echoMs, float wobble, State& state) noexcept
{
    Settings settings;
    settings.target = static_cast<double> (echoMs) * 0.001 * sampleRate;

    if (firstBlock)
    {
        // After prepare the delays start on the target itself, so the first block does not glide
        // there from a quarter second.
        state.left = state.right = settings.target;
        firstBlock = false;
    }

    const auto rate = static_cast<float> (sampleRate);
    if (! juce::exactlyEqual (sampleRate, rateKey))
    {
        glideCoefficient = 1.0 - std::exp (-1.0 / static_cast<double> (0.08f * rate));
        for (size_t n = 0; n < wobbleRatesHz.size(); ++n)
            wobbleIncrements[n] = wobbleRatesHz[n] / sampleRate;
        rateKey = sampleRate;
    }
    settings.glide = glideCoefficient;
    // At 48000 Hz a wobble of 1 gives depths of 168 samples here and 12 below.
    settings.slowDepth = rate * (wobble * 0.0035f);
    settings.fastDepth = rate * (wobble * 0.00025f);
    settings.wobbleIncrement = wobbleIncrements;
    return settings;
}
