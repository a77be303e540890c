#pragma once

// The saturation curve, shared by the block set-up and the sample loop.
// Included by the engine's own sources and by tests that evaluate the curve directly.

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

/** Filters, then curve with trim, for one sample of both line outputs. */
template <bool ramping, int curveType>
inline Stereo VelvikAudioProcessor::curveSample (Stereo y, const SaturationCurve::Paired& curve, FeedbackFilter::Pair& lowCut,
                                                 FeedbackFilter::Pair& highCut, juce::SmoothedValue<float>& trim) noexcept
{
    using Type = FeedbackFilter::Type;
    const Stereo f = highCut.process<Type::lowpass> (lowCut.process<Type::highpass> (y));
    return curve.apply<curveType> (f) * Stereo::both (SmoothedGains::next<ramping> (trim));
}

/** Auto gain on the curve's output when it is on; tracks the block's smallest gain. */
inline Stereo VelvikAudioProcessor::autoGainSample (Stereo s, const BlockSettings& settings, const Followers& followers,
                                                    LoopState& state, Lane& smallestAutoGain) noexcept
{
    if (! settings.autoGain)
        return s;

    state.agcEnvelope = stereo::follow (state.agcEnvelope, stereo::larger (stereo::abs (s)), followers.agcAttack,
                                        followers.agcRelease);

    const Lane threshold = Lane::of (settings.autoGainThreshold);
    const Lane gain = stereo::isGreater (state.agcEnvelope, threshold) ? threshold / state.agcEnvelope : Lane::of (1.0f);
    smallestAutoGain = stereo::smaller (smallestAutoGain, gain);
    return s * gain.onBoth();
}
