/*
 * Finds the peak gain of the two filters in series by evaluating their product at each section's
 * own resonance, then along a sweep, and keeping the largest value.
 */
#include "engine/stages/FeedbackLimit.h"
#include "engine/stages/ResonantFilters.h"

#include <cmath>

float FeedbackLimit::seriesPeakGain (double sampleRate, float lowCut, float highCut, float resonanceDb)
{
    const double pi = juce::MathConstants<double>::pi;
    const double lowWarped = std::tan (pi * lowCut / sampleRate), highWarped = std::tan (pi * highCut / sampleRate);
    const double lowQ = ResonantFilters::lowCutQ (resonanceDb), highQ = ResonantFilters::highCutQ (resonanceDb);

    const auto gainAt = [&] (double warped)
    {
        const double wl = warped / lowWarped, wh = warped / highWarped;
        // Both factors are squared magnitudes, so one square root of their product gives the gain.
        const double highPass = wl * wl * wl * wl / ((1.0 - wl * wl) * (1.0 - wl * wl) + wl * wl / (lowQ * lowQ));
        const double lowPass = 1.0 / ((1.0 - wh * wh) * (1.0 - wh * wh) + wh * wh / (highQ * highQ));
        return std::sqrt (highPass * lowPass);
    };

    double largest = 0.0;
    // At a squared q of 0.5 or less a section has no resonant peak, and the root below would be
    // zero or not a number.
    if (lowQ * lowQ > 0.5)
        largest = gainAt (lowWarped / std::sqrt (1.0 - 1.0 / (2.0 * lowQ * lowQ)));
    if (highQ * highQ > 0.5)
        largest = juce::jmax (largest, gainAt (highWarped * std::sqrt (1.0 - 1.0 / (2.0 * highQ * highQ))));

    // Three octaves below the low cut the high-pass has fallen below 1/64, three above the high
    // cut the low-pass; in between, 40 points an octave of warped frequency.
    const double step = std::pow (2.0, 1.0 / 40.0);
    for (double warped = lowWarped / 8.0; warped < 8.0 * highWarped; warped *= step)
        largest = juce::jmax (largest, gainAt (warped));
    // The floor of 1 keeps limit, which divides 0.97 by this, from allowing more than 0.97.
    return static_cast<float> (juce::jmax (1.0, largest));
}
