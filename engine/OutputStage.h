#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

/** Width, balance, ducking, mix, make-up and limiter for one sample; writes outL and outR. */
inline void VelvikAudioProcessor::outputSample (float inL, float inR, float sL, float sR, float o,
                                                const BlockSettings& settings, float& outL, float& outR) noexcept
{
    const float direct = widthDirect.getNextValue();
    const float cross = widthCross.getNextValue();
    const float panL = panLeftGain.getNextValue();
    const float panR = panRightGain.getNextValue();

    float eL = (direct * sL + cross * sR) * panL;
    float eR = (direct * sR + cross * sL) * panR;

    const float inputPeak = juce::jmax (std::abs (inL), std::abs (inR));
    const float duckCoefficient = inputPeak > duckEnvelope ? duckAttack : duckRelease;
    duckEnvelope = (1.0f - duckCoefficient) * inputPeak + duckCoefficient * duckEnvelope;
    const float duckLevel = juce::jmin (4.0f * duckEnvelope, 1.0f);
    const float duckGain = 1.0f - duckAmount.getNextValue() * duckLevel;

    const float dry = dryGain.getNextValue();
    const float wetFactor = duckGain * wetGain.getNextValue() * settings.makeupGain;
    eL *= wetFactor;
    eR *= wetFactor;

    const float wetPeak = juce::jmax (std::abs (eL), std::abs (eR));
    const float limiterCoefficient = wetPeak > limiterEnvelope ? limiterAttack : limiterRelease;
    limiterEnvelope = (1.0f - limiterCoefficient) * wetPeak + limiterCoefficient * limiterEnvelope;
    const float threshold = settings.limiterThreshold;
    const float limiterGain = limiterEnvelope > threshold ? threshold / limiterEnvelope : 1.0f;
    eL = juce::jlimit (-1.0f, 1.0f, eL * limiterGain);
    eR = juce::jlimit (-1.0f, 1.0f, eR * limiterGain);

    outL = dry * inL + eL;
    outR = dry * inR + eR;

    if (o < 1.0f)
    {
        outL = (outL - inL) * o + inL;
        outR = (outR - inR) * o + inR;
    }
}
