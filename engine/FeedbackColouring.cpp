#include "engine/FeedbackColouring.h"

#include <cmath>

// Per-block set-up of the feedback path: saturation curve, feedback limit and filters.
// Audio thread; no allocation.

void VelvikAudioProcessor::setUpSaturation (float driveValue) noexcept
{
    saturationDrive = 1.0f + 14.0f * driveValue;
    saturationBend = (saturationDrive - 1.0f) * 0.02f / 14.0f;

    // The normaliser and slope depend on nothing but the curve's switch, type and heat.
    const CurveKey key { saturationOn, saturationType, saturationDrive };
    if (key == curveKey)
        return;

    // The curve is normalised so that its largest magnitude over -1..1 is exactly 1.
    saturationNorm = 1.0f;
    float largest = 0.0f;
    for (int i = 0; i <= 64; ++i)
        largest = juce::jmax (largest, std::abs (saturate (-1.0f + static_cast<float> (i) / 32.0f)));

    saturationNorm = largest > 0.0f ? largest : 1.0f;

    curveSlope = saturationOn ? juce::jmax (1.0f, saturate (0.001f) / 0.001f) : 1.0f;
    curveKey = key;
}

float VelvikAudioProcessor::saturationSlope() const noexcept
{
    return curveSlope;
}

float VelvikAudioProcessor::limitFeedback (float feedback, bool autoGain) const noexcept
{
    // Without a curve or a gain control nothing else bounds the loop.
    return (saturationOn || autoGain) ? feedback : juce::jmin (feedback, 0.97f);
}

void VelvikAudioProcessor::setFilters (float lowCut, float highCut, float resonanceDb)
{
    // Each setter recomputes the filter's coefficients (a tan), so unchanged values are skipped.
    if (! juce::exactlyEqual (lowCutFilter.getCutoffFrequency(), lowCut))
        lowCutFilter.setCutoffFrequency (lowCut);
    if (! juce::exactlyEqual (highCutFilter.getCutoffFrequency(), highCut))
        highCutFilter.setCutoffFrequency (highCut);

    if (! juce::exactlyEqual (resonanceDb, resonanceKey))
    {
        constexpr float flatQ = 0.70710677f;
        lowCutFilter.setResonance (juce::jmax (0.1f, std::pow (10.0f, 0.6f * resonanceDb / 20.0f) * flatQ));
        highCutFilter.setResonance (juce::jmax (0.1f, std::pow (10.0f, resonanceDb / 20.0f) * flatQ));
        resonanceKey = resonanceDb;
    }
}
