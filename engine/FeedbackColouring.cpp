#include "engine/FeedbackColouring.h"

#include <cmath>

// Per-block set-up of the feedback path: saturation curve, feedback limit and filters.
// Audio thread; no allocation.

void VelvikAudioProcessor::setUpSaturation (float driveValue) noexcept
{
    saturationDrive = 1.0f + 14.0f * driveValue;

    // The curve is normalised so that its largest magnitude over -1..1 is exactly 1.
    saturationNorm = 1.0f;
    float largest = 0.0f;
    for (int i = 0; i <= 64; ++i)
        largest = juce::jmax (largest, std::abs (saturate (-1.0f + static_cast<float> (i) / 32.0f)));

    saturationNorm = largest > 0.0f ? largest : 1.0f;
}

float VelvikAudioProcessor::saturationSlope() const noexcept
{
    return saturationOn ? juce::jmax (1.0f, saturate (0.001f) / 0.001f) : 1.0f;
}

float VelvikAudioProcessor::limitFeedback (float feedback, bool autoGain) const noexcept
{
    // Without a curve or a gain control nothing else bounds the loop.
    return (saturationOn || autoGain) ? feedback : juce::jmin (feedback, 0.97f);
}

void VelvikAudioProcessor::setFilters (float lowCut, float highCut, float resonanceDb)
{
    constexpr float flatQ = 0.70710677f;
    lowCutFilter.setCutoffFrequency (lowCut);
    highCutFilter.setCutoffFrequency (highCut);
    lowCutFilter.setResonance (juce::jmax (0.1f, std::pow (10.0f, 0.6f * resonanceDb / 20.0f) * flatQ));
    highCutFilter.setResonance (juce::jmax (0.1f, std::pow (10.0f, resonanceDb / 20.0f) * flatQ));
}
