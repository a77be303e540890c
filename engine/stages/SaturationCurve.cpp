#include "engine/stages/SaturationCurve.h"

void SaturationCurve::set (bool isOn, int newType, float heat) noexcept
{
    on = isOn;
    curveType = newType;
    drive = 1.0f + 14.0f * heat;
    bend = (drive - 1.0f) * 0.02f / 14.0f;

    // The normaliser and slope depend on nothing but the curve's switch, type and heat.
    if (on == keyOn && curveType == keyType && juce::exactlyEqual (drive, keyDrive))
        return;

    // The curve is normalised so that its largest magnitude over -1..1 is exactly 1.
    normaliser = 1.0f;
    float largest = 0.0f;
    for (int i = 0; i <= 64; ++i)
        largest = juce::jmax (largest, std::abs (apply (-1.0f + static_cast<float> (i) / 32.0f)));

    normaliser = largest > 0.0f ? largest : 1.0f;

    smallSignalSlope = on ? juce::jmax (1.0f, apply (0.001f) / 0.001f) : 1.0f;
    keyOn = on;
    keyType = curveType;
    keyDrive = drive;
}
