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
        return (0.85f * tanh (0.55f * drive * x) + ((drive - 1.0f) * 0.02f / 14.0f) * c * c) / norm;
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

/** Filters, curve with trim and auto gain for one sample of both line outputs. */
inline void VelvikAudioProcessor::colourSample (float yL, float yR, float& sL, float& sR,
                                                const BlockSettings& settings, float& smallestAutoGain) noexcept
{
    const float fL = highCutFilter.processSample (0, lowCutFilter.processSample (0, yL));
    const float fR = highCutFilter.processSample (1, lowCutFilter.processSample (1, yR));

    const float trim = saturationTrim.getNextValue();
    sL = saturate (fL) * trim;
    sR = saturate (fR) * trim;

    if (settings.autoGain)
    {
        const float peak = juce::jmax (std::abs (sL), std::abs (sR));
        const float a = peak > agcEnvelope ? agcAttack : agcRelease;
        agcEnvelope = (1.0f - a) * peak + a * agcEnvelope;

        const float threshold = settings.autoGainThreshold;
        const float gain = agcEnvelope > threshold ? threshold / agcEnvelope : 1.0f;
        sL *= gain;
        sR *= gain;
        smallestAutoGain = juce::jmin (smallestAutoGain, gain);
    }
}
