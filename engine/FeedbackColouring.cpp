#include "engine/FeedbackColouring.h"

#include <cmath>

// Per-block set-up of the feedback path: saturation curve, feedback limit and filters.
// Audio thread; no allocation.

namespace
{
/** The largest gain of the low cut and the high cut in series, at the given cut-offs and
    resonance. Both are second-order sections in bilinear (topology-preserving) form, whose
    magnitudes are those of the analog sections at warped frequencies: with w the warped frequency
    over the warped cut-off, |H|^2 = 1 / ((1 - w^2)^2 + (w / q)^2) for the low-pass, and w^4 times
    that for the high-pass. The product is evaluated at both sections' resonant peaks and on a
    fine logarithmic grid (its peaks are more than a fifth of an octave wide). Audio thread;
    allocates nothing. */
float seriesPeakGain (double sampleRate, float lowCut, float highCut, float resonanceDb)
{
    const double pi = juce::MathConstants<double>::pi;
    const double lowWarped = std::tan (pi * lowCut / sampleRate), highWarped = std::tan (pi * highCut / sampleRate);
    const double lowQ = ResonantFilters::lowCutQ (resonanceDb), highQ = ResonantFilters::highCutQ (resonanceDb);

    const auto gainAt = [&] (double warped)
    {
        const double wl = warped / lowWarped, wh = warped / highWarped;
        const double highPass = wl * wl * wl * wl / ((1.0 - wl * wl) * (1.0 - wl * wl) + wl * wl / (lowQ * lowQ));
        const double lowPass = 1.0 / ((1.0 - wh * wh) * (1.0 - wh * wh) + wh * wh / (highQ * highQ));
        return std::sqrt (highPass * lowPass);
    };

    double largest = 0.0;
    if (lowQ * lowQ > 0.5)
        largest = gainAt (lowWarped / std::sqrt (1.0 - 1.0 / (2.0 * lowQ * lowQ)));
    if (highQ * highQ > 0.5)
        largest = juce::jmax (largest, gainAt (highWarped * std::sqrt (1.0 - 1.0 / (2.0 * highQ * highQ))));

    // Three octaves below the low cut the high-pass has fallen below 1/64, three above the high
    // cut the low-pass; in between, 40 points an octave of warped frequency.
    const double step = std::pow (2.0, 1.0 / 40.0);
    for (double warped = lowWarped / 8.0; warped < 8.0 * highWarped; warped *= step)
        largest = juce::jmax (largest, gainAt (warped));
    return static_cast<float> (juce::jmax (1.0, largest));
}
} // namespace

float VelvikAudioProcessor::limitFeedback (float feedback, bool saturationOn, bool autoGain, float lowCut, float highCut,
                                           float resonanceDb) noexcept
{
    if (saturationOn || autoGain)
        return feedback;

    // Without a curve or a gain control nothing else bounds the loop: its gain is held at 0.97.
    // With resonance that gain is the feedback times the filters' resonant peak, which would
    // otherwise run the loop away and overflow; the peak is found again when a setting moves.
    if (resonanceDb <= 0.0f)
        return juce::jmin (feedback, 0.97f);

    const std::array<double, 4> key { currentSampleRate, lowCut, highCut, resonanceDb };
    if (key != loopPeakKey)
    {
        loopPeakGain = seriesPeakGain (currentSampleRate, lowCut, highCut, resonanceDb);
        loopPeakKey = key;
    }
    return juce::jmin (feedback, 0.97f / loopPeakGain);
}
