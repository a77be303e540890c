#pragma once

#include "engine/FeedbackColouring.h"

#include <cfloat>
#include <vector>

/** Reads engine state that no output shows directly (the processor names this struct a friend).
    Call between blocks only. */
struct EngineTestAccess
{
    static float saturationNorm (const VelvikAudioProcessor& p) { return p.saturationNorm; }
    static float saturationSlope (const VelvikAudioProcessor& p) { return p.saturationSlope(); }
    static float trimTarget (const VelvikAudioProcessor& p) { return p.saturationTrim.getTargetValue(); }
    static float feedbackTarget (const VelvikAudioProcessor& p) { return p.feedbackGain.getTargetValue(); }
    static float highCutHz (const VelvikAudioProcessor& p) { return p.highCutFilter.getCutoffFrequency(); }
    static float lowCutQ (const VelvikAudioProcessor& p) { return p.lowCutFilter.getResonance(); }
    static float highCutQ (const VelvikAudioProcessor& p) { return p.highCutFilter.getResonance(); }
    static double smoothedDelayLeft (const VelvikAudioProcessor& p) { return p.smoothedDelayLeft; }
    static int delayLineLength (const VelvikAudioProcessor& p) { return p.delayLineLength; }

    /** True when every delay-line sample is exactly 0. */
    static bool linesSilent (const VelvikAudioProcessor& p)
    {
        for (const auto* line : { &p.delayLineLeft, &p.delayLineRight })
            for (float v : *line)
                if (v != 0.0f)
                    return false;
        return true;
    }

    /** The envelopes, and for each filter channel its response to a zero input (which is 0 for a
        zero state and of the order of the state otherwise): every recursive state's footprint. */
    static std::vector<float> recursiveStates (const VelvikAudioProcessor& p)
    {
        std::vector<float> states { p.agcEnvelope, p.limiterEnvelope, p.duckEnvelope };
        for (const auto* filter : { &p.lowCutFilter, &p.highCutFilter })
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto probe = *filter;
                states.push_back (probe.processSample (channel, 0.0f));
            }
        }
        return states;
    }

    static bool isDenormal (float v) { return v != 0.0f && std::abs (v) < FLT_MIN; }
};
