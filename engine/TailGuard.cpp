#include "engine/VelvikAudioProcessor.h"

#include <cmath>

// The echo tail guard: clear requests, gaps in the audio stream, the stop guard and the
// hold time of the silence fade. Audio thread; no allocation.

void VelvikAudioProcessor::detectGapAndClear (int numSamples)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double blockMs = numSamples * 1000.0 / currentSampleRate;
    const bool gap = lastBlockMs > 0.0 && ! isNonRealtime() && now - lastBlockMs > blockMs + 1000.0;
    lastBlockMs = now;

    // A plain read first: the exchange, a locked instruction, only when a request is there.
    if ((clearRequested.load (std::memory_order_relaxed) && clearRequested.exchange (false)) || gap)
        clearLines();
}

void VelvikAudioProcessor::clearLines() noexcept
{
    // Zeroing both lines at once would cost as much as hundreds of ordinary blocks at high rates
    // (they hold 4.5 s each): render zeroes them before the sample loop next reads them, and
    // the quiet path a slice at a time while silence goes on (see QuietPath.cpp).
    lineClearFrom = 0;
    lineClearStarting = true;
    lowCutFilter.reset();
    highCutFilter.reset();
    agcEnvelope = 0.0f;
    limiterEnvelope = 0.0f;
    loopAtRest = true;
}

void VelvikAudioProcessor::continueLineClear (size_t count) noexcept
{
    const size_t size = delayLineLeft.size();
    if (lineClearFrom >= size)
        return;

    const auto from = static_cast<std::ptrdiff_t> (lineClearFrom);
    const auto to = static_cast<std::ptrdiff_t> (count >= size - lineClearFrom ? size : lineClearFrom + count);
    std::fill (delayLineLeft.begin() + from, delayLineLeft.begin() + to, 0.0f);
    std::fill (delayLineRight.begin() + from, delayLineRight.begin() + to, 0.0f);
    lineClearFrom = static_cast<size_t> (to);
}

float VelvikAudioProcessor::applyStopGuard (float feedback, float crazyValue,
                                            const juce::AudioBuffer<float>& buffer) noexcept
{
    const bool playing = hostPlaying.load();
    if (playing)
    {
        wasPlaying = true;
        stopGuard = false;
    }
    else if (wasPlaying)
    {
        wasPlaying = false;
        stopGuard = true;
    }

    if (stopGuard && ! playing)
    {
        float peak = 0.0f;
        if (! buffer.hasBeenCleared())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

        if (peak > silenceLevel)
            stopGuard = false;
    }

    if (stopGuard && crazyValue < 0.01f)
        return juce::jmin (feedback, 0.85f);

    return feedback;
}

int64_t VelvikAudioProcessor::tailHoldSamples (float echoMs, float feedback, bool pingpong) noexcept
{
    // Two logarithms per block, re-derived only when the echo time or feedback moved.
    if (juce::exactlyEqual (echoMs, holdKey[0]) && juce::exactlyEqual (feedback, holdKey[1]) && pingpong == holdKeyPingpong)
        return holdSamplesCached;

    holdKey = { echoMs, feedback };
    holdKeyPingpong = pingpong;
    const float f = juce::jlimit (0.01f, 0.999f, feedback);
    const float repeats = std::log (0.001f) / std::log (f);
    const float hold = juce::jlimit (1.0f, 30.0f, echoMs * 0.001f * (pingpong ? 2.0f : 1.0f) * repeats + 0.5f);
    holdSamplesCached = static_cast<int64_t> (static_cast<double> (hold) * currentSampleRate);
    return holdSamplesCached;
}

void VelvikAudioProcessor::latchTailFade() noexcept
{
    if (! tailMuted && tailFade.getTargetValue() <= 0.0f && ! tailFade.isSmoothing())
    {
        clearRequested.exchange (true);
        tailMuted = true;
    }
}
