#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

/** Width, balance, ducking, mix, make-up and limiter for one sample of both sides. */
template <bool ramping>
inline Stereo VelvikAudioProcessor::outputSample (Stereo in, Stereo s, float o, const BlockSettings& settings,
                                                  LoopState& state) const noexcept
{
    const float direct = LoopState::next<ramping> (state.direct);
    const float cross = LoopState::next<ramping> (state.cross);
    const float panL = LoopState::next<ramping> (state.panLeft);
    const float panR = LoopState::next<ramping> (state.panRight);

    Stereo e = (Stereo::both (direct) * s + Stereo::both (cross) * s.swapped()) * Stereo::of (panL, panR);

    const float inputPeak = stereo::abs (in).larger();
    const float duckCoefficient = stereo::ifGreater (inputPeak, state.duckEnvelope, duckAttack, duckRelease);
    state.duckEnvelope = (1.0f - duckCoefficient) * inputPeak + duckCoefficient * state.duckEnvelope;
    const float duckLevel = juce::jmin (4.0f * state.duckEnvelope, 1.0f);
    const float duckGain = 1.0f - LoopState::next<ramping> (state.duck) * duckLevel;

    const float dry = LoopState::next<ramping> (state.dry);
    const float wetFactor = duckGain * LoopState::next<ramping> (state.wet) * settings.makeupGain;
    e = e * Stereo::both (wetFactor);

    const float wetPeak = stereo::abs (e).larger();
    const float limiterCoefficient = stereo::ifGreater (wetPeak, state.limiterEnvelope, limiterAttack, limiterRelease);
    state.limiterEnvelope = (1.0f - limiterCoefficient) * wetPeak + limiterCoefficient * state.limiterEnvelope;
    const float threshold = settings.limiterThreshold;
    const float limiterGain = state.limiterEnvelope > threshold ? threshold / state.limiterEnvelope : 1.0f;
    e = stereo::limit (-1.0f, 1.0f, e * Stereo::both (limiterGain));

    Stereo out = Stereo::both (dry) * in + e;

    if (o < 1.0f)
        out = (out - in) * Stereo::both (o) + in;

    return out;
}
