#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    The feedback limit: without a saturation curve or the auto gain nothing else bounds the loop,
    so its gain is held at 0.97; with resonance that gain is the feedback times the filters'
    resonant peak in series, which would otherwise run the loop away. The peak is found again
    only when the rate, a cut-off or the resonance moved.

    A value type, on the engine's audio thread (or a test); nothing allocates.
*/
class FeedbackLimit
{
public:
    /** The feedback the loop may run at. */
    float limit (float feedback, bool saturationOn, bool autoGain, double sampleRate, float lowCut, float highCut,
                 float resonanceDb) noexcept
    {
        if (saturationOn || autoGain)
            return feedback;

        if (resonanceDb <= 0.0f)
            return juce::jmin (feedback, 0.97f);

        const std::array<double, 4> key { sampleRate, lowCut, highCut, resonanceDb };
        if (key != peakKey)
        {
            peakGain = seriesPeakGain (sampleRate, lowCut, highCut, resonanceDb);
            peakKey = key;
        }
        return juce::jmin (feedback, 0.97f / peakGain);
    }

    /** The largest gain of the low cut and the high cut in series, at the given cut-offs and
        resonance. Both are second-order sections in bilinear (topology-preserving) form, whose
        magnitudes are those of the analog sections at warped frequencies: with w the warped frequency
        over the warped cut-off, |H|^2 = 1 / ((1 - w^2)^2 + (w / q)^2) for the low-pass, and w^4 times
        that for the high-pass. The product is evaluated at both sections' resonant peaks and on a
        fine logarithmic grid (its peaks are more than a fifth of an octave wide). Audio thread;
        allocates nothing. */
    static float seriesPeakGain (double sampleRate, float lowCut, float highCut, float resonanceDb);

private:
    std::array<double, 4> peakKey {}; // rate, cut-offs and resonance of peakGain
    float peakGain = 1.0f;
};
