#include "engine/stages/TailGuard.h"

#include <cmath>

// The tail guard's block steps. Audio thread; no allocation.

bool TailGuard::gapBefore (int numSamples, double nowMs, bool realtime) noexcept
{
    const double blockMs = numSamples * 1000.0 / rate;
    const bool gap = lastBlockMs > 0.0 && realtime && nowMs - lastBlockMs > blockMs + 1000.0;
    lastBlockMs = nowMs;
    return gap;
}

int64_t TailGuard::holdSamples (float echoMs, float feedback, bool pingpong) noexcept
{
    // Two logarithms per block, re-derived only when the echo time or feedback moved.
    if (juce::exactlyEqual (echoMs, holdKey[0]) && juce::exactlyEqual (feedback, holdKey[1]) && pingpong == holdKeyPingpong)
        return holdSamplesCached;

    holdKey = { echoMs, feedback };
    holdKeyPingpong = pingpong;
    const float f = juce::jlimit (0.01f, 0.999f, feedback);
    const float repeats = std::log (0.001f) / std::log (f);
    const float hold = juce::jlimit (1.0f, 30.0f, echoMs * 0.001f * (pingpong ? 2.0f : 1.0f) * repeats + 0.5f);
    holdSamplesCached = static_cast<int64_t> (static_cast<double> (hold) * rate);
    return holdSamplesCached;
}
