#pragma once

// The saturation curve, shared by the block set-up and the sample loop.
// Included by the engine's own sources and by tests that evaluate the curve directly.

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

template <typename Tanh>
inline float VelvikAudioProcessor::saturationCurve (float x, Tanh tanh) const noexcept
{
    if (! saturationOn)
        return x;

    const float drive = saturationDrive;
    const float norm = saturationNorm;

    if (saturationType == 0) // Tape
        return tanh (drive * x) / norm;

    if (saturationType == 1) // Tube: a softer, lower negative half with an even-harmonic bend
    {
        if (x >= 0.0f)
            return tanh (drive * x) / norm;

        const float c = juce::jmax (x, -1.0f);
        return (0.85f * tanh (0.55f * drive * x) + saturationBend * c * c) / norm;
    }

    // Fuzz: exponential knee with a hard ceiling
    float y = 1.0f - std::exp (-std::abs (1.6f * drive * x));
    if (x < 0.0f)
        y = -y;
    y = juce::jlimit (-0.8f, 0.8f, y);
    return y / 0.8f / norm;
}

inline float VelvikAudioProcessor::saturate (float x) const noexcept
{
    return saturationCurve (x, [] (float v) noexcept { return fastMaths::fastTanh (v); });
}

inline float VelvikAudioProcessor::saturatePlain (float x) const noexcept
{
    return saturationCurve (x, [] (float v) noexcept { return fastMaths::plainTanh (v); });
}

/** The curve on both sides at once, bit for bit saturate on each. Tape and Tube run in lanes
    (Tube's two halves both evaluated, the sign picking one); Fuzz, rarely heard in a loop that
    needs speed, side by side through saturate. */
template <int curveType>
inline Stereo VelvikAudioProcessor::PairedCurve::apply (Stereo x) const noexcept
{
    if constexpr (curveType == tape)
    {
        return fastMaths::fastTanh (drive * x) / norm;
    }
    else if constexpr (curveType == tube)
    {
        const StereoMask positive = x >= Stereo::constant (0.0f);
        const Stereo t = fastMaths::fastTanh (stereo::select (positive, drive * x, softDrive * x));
        const Stereo c = stereo::atLeast (x, -1.0f);
        const Stereo negative = Stereo::constant (0.85f) * t + bend * c * c;
        return stereo::select (positive, t, negative) / norm;
    }
    else if constexpr (curveType == fuzz)
    {
        return Stereo::of (owner->saturate (x.left()), owner->saturate (x.right()));
    }
    else
    {
        return x;
    }
}

inline Stereo VelvikAudioProcessor::PairedCurve::apply (Stereo x) const noexcept
{
    if (! on)
        return apply<off> (x);

    switch (type)
    {
        case tape: return apply<tape> (x);
        case tube: return apply<tube> (x);
        default:   return apply<fuzz> (x);
    }
}

inline VelvikAudioProcessor::PairedCurve VelvikAudioProcessor::pairedCurve() const noexcept
{
    return { saturationOn, saturationType, Stereo::both (saturationDrive), Stereo::both (0.55f * saturationDrive),
             Stereo::both (saturationBend), Stereo::both (saturationNorm), this };
}

inline Stereo VelvikAudioProcessor::saturatePair (Stereo x) const noexcept
{
    return pairedCurve().apply (x);
}

/** Filters, then curve with trim, for one sample of both line outputs. */
template <bool ramping, int curveType>
inline Stereo VelvikAudioProcessor::curveSample (Stereo y, const PairedCurve& curve, FeedbackFilter::Pair& lowCut,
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
