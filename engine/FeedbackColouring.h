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
