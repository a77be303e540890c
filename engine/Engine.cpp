/*
 * Turns one block's parameter values into stage settings and smoothing targets, renders the
 * samples and reduces the result to meter values. prepare has to come first, since it sets the
 * rate and the line lengths. process works in dependency order: the curve's slope feeds the loop
 * gains, and the echo time and guarded feedback feed the hold length. What the stages carry from
 * block to block is kept in loopState, which both the set-up and the sample loop use.
 */
#include "engine/Engine.h"

#include <cmath>

// The engine's block set-up: each stage's settings for the block from the parameter values, then
// the samples (QuietPath.cpp, DelayCore.cpp). Audio thread; no allocation (prepare aside).

Engine::Engine (Options engineOptions) noexcept : options (engineOptions)
{
    const SampleLoopPath wanted = options.loopPath == SampleLoopPath::automatic ? sampleLoop::startupPath()
                                                                                : options.loopPath;
    // Settled here once, so renderSamples can branch on path without asking the processor again.
    path = sampleLoop::available (wanted) ? wanted : SampleLoopPath::baseline;
}

void Engine::prepare (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    lines.prepare (sampleRate, loopState.lines);
    delayTime.prepare (sampleRate, loopState.time);
    filters.prepare (sampleRate, maximumBlockSize, loopState.filters);
    autoGain.prepare (sampleRate, loopState.autoGain);
    outputStage.prepare (sampleRate, loopState.output);
    // The ramps last 30 ms in whole samples, rounded down: 1323 at 44.1 kHz, 661 (from 661.5) at
    // 22.05 kHz.
    loopState.gains.reset (static_cast<int> (std::floor (0.03 * sampleRate)));
    tailGuard.prepare (sampleRate, loopState.tail);
    loopAtRest = true; // empty lines, filters and envelopes
    scopeZeroRun = 0;
}

void Engine::clear() noexcept
{
    lines.startClear(); // the quiet path zeroes the lines a slice at a time (QuietPath.cpp)
    ResonantFilters::reset (loopState.filters);
    AutoGain::reset (loopState.autoGain);
    OutputStage::resetLimiter (loopState.output);
    loopAtRest = true;
}

Engine::BlockOutput Engine::process (juce::AudioBuffer<float>& buffer, const Parameters& p, const Transport& transport,
                                     ScopeRing& scope) noexcept
{
    const int numSamples = buffer.getNumSamples();

    // Both cut-offs stay below Nyquist, where the filters are stable: 18 kHz would exceed it below
    // 40 kHz, and a low cut of 2 kHz below 4.4 kHz.
    const float nyquistLimit = static_cast<float> (0.45 * rate);
    const float lowCut = juce::jmin (p.lowCut, nyquistLimit);
    const float highCut = juce::jmin (p.highCut, nyquistLimit);
    const int division = juce::jlimit (0, 7, p.division);

    const float echoMs = DelayTime::echoMs (p.sync, p.time, DelayTime::beatsPerDivision[static_cast<size_t> (division)],
                                            transport.bpm);

    saturation.set (p.saturation, p.saturationType, p.heat);
    const float slope = saturation.slope();

    // Takes the clamped cut-offs that filters.set also receives, so the limit is worked out for
    // the filters that really run.
    float feedback = feedbackLimit.limit (p.feedback, p.saturation, p.autoGain, rate, lowCut, highCut, p.resonance);
    // Has to come before render, which overwrites the input in place. The peak is passed as a
    // callable, so the buffer is scanned only if guardFeedback calls it.
    feedback = tailGuard.guardFeedback (feedback, p.crazy, transport.playing, [&buffer]() noexcept
    {
        float peak = 0.0f;
        if (! buffer.hasBeenCleared())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
        return peak;
    });

    BlockSettings settings;
    settings.pingpong = p.pingpong;
    settings.autoGain = p.autoGain;
    settings.holdSamples = tailGuard.holdSamples (echoMs, feedback, p.pingpong);

    filters.set (lowCut, highCut, p.resonance, loopState.filters);

    // New targets of the smoothed gains.
    outputStage.setTargets (loopState.gains, p.mix, p.bypass, p.killDry, p.width, p.pan, p.duck);
    loopState.gains.feedback.setTargetValue (feedback);

    const float curveGain = p.saturation ? 1.0f / (1.0f + 0.35f * p.heat) : 1.0f;
    // Two powers per block, re-derived only when one of their inputs moved.
    if (! (juce::exactlyEqual (slope, loopGainKey[0]) && juce::exactlyEqual (curveGain, loopGainKey[1])
           && juce::exactlyEqual (p.crazy, loopGainKey[2])))
    {
        // Go Crazy blends geometrically between two settings. With a slope of 2, crazy at 0 gives
        // a trim of 0.5 and a makeup gain of 1.41; crazy at 1 gives a trim equal to curveGain and
        // a makeup gain of 1. Capping the slope at 4 keeps the makeup gain at 2 or less while
        // crazy is within 0 to 1.
        trimTarget = (1.0f / slope) * std::pow (curveGain * slope, p.crazy);
        makeupGain = std::pow (std::sqrt (juce::jmin (4.0f, slope)), 1.0f - p.crazy);
        // The key's first entry starts as NaN, which equals nothing, so the first block derives
        // both gains.
        loopGainKey = { slope, curveGain, p.crazy };
    }
    loopState.gains.trim.setTargetValue (trimTarget);
    settings.makeupGain = makeupGain;

    settings.time = delayTime.setUp (echoMs, p.wobble, loopState.time);

    const auto result = render (buffer, numSamples, settings, scope);

    BlockOutput output;
    output.requestClear = TailGuard::latch (loopState.tail);
    output.peakLeft = result.peakLeft;
    output.peakRight = result.peakRight;
    // A smallest gain of 0.5 reads as about -6 dB. Zero has no finite logarithm, so it goes
    // straight to the -60 dB floor.
    if (! p.autoGain)
        output.gainReductionDb = 0.0f;
    else if (result.smallestAutoGain > 0.0f)
        output.gainReductionDb = juce::jmax (20.0f * std::log10 (result.smallestAutoGain), -60.0f);
    else
        output.gainReductionDb = -60.0f;
    return output;
}

Engine::BlockResult Engine::renderSamples (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                           const BlockSettings& settings, ScopeRing& scope) noexcept
{
#if VELVIK_SAMPLE_LOOP_AVX2
    // The AVX2 member has a definition only where it is built, so the call is compiled out along
    // with it.
    if (path == SampleLoopPath::avx2)
        return renderSamplesAvx2 (buffer, start, numSamples, settings, scope);
#endif
    return renderSamplesBaseline (buffer, start, numSamples, settings, scope);
}
