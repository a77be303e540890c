#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

/** Reads engine state that no output shows directly, through the processor's read-only view of its
    engine. Call between blocks only. */
struct EngineTestAccess
{
    static const Engine& engine (const VelvikAudioProcessor& p) { return p.engine(); }
    static float saturationNorm (const VelvikAudioProcessor& p) { return p.engine().curve().norm(); }
    static float saturationSlope (const VelvikAudioProcessor& p) { return p.engine().curve().slope(); }
    static float trimTarget (const VelvikAudioProcessor& p) { return p.engine().state().gains.trim.getTargetValue(); }
    static float feedbackTarget (const VelvikAudioProcessor& p) { return p.engine().state().gains.feedback.getTargetValue(); }
    static FeedbackFilter lowCut (const VelvikAudioProcessor& p) { return p.engine().resonantFilters().lowCut (p.engine().state().filters); }
    static FeedbackFilter highCut (const VelvikAudioProcessor& p) { return p.engine().resonantFilters().highCut (p.engine().state().filters); }
    static float lowCutHz (const VelvikAudioProcessor& p) { return lowCut (p).getCutoffFrequency(); }
    static float highCutHz (const VelvikAudioProcessor& p) { return highCut (p).getCutoffFrequency(); }
    static float lowCutQ (const VelvikAudioProcessor& p) { return lowCut (p).getResonance(); }
    static float highCutQ (const VelvikAudioProcessor& p) { return highCut (p).getResonance(); }
    static double smoothedDelayLeft (const VelvikAudioProcessor& p) { return p.engine().state().time.left; }
    static int delayLineLength (const VelvikAudioProcessor& p) { return p.engine().delayLines().length(); }

    /** True when every delay-line sample, as the loop will read it, is exactly 0. */
    static bool linesSilent (const VelvikAudioProcessor& p) { return p.engine().delayLines().silent(); }

    /** True while a clear of the lines is in progress. */
    static bool lineClearInProgress (const VelvikAudioProcessor& p) { return p.engine().delayLines().clearInProgress(); }

    /** Counts the recursive states that hold a denormal: the three envelopes, read exactly, and
        the filter states, seen through each channel's response to a zero input. That response is
        of the order of the state, so it is allowed to fall a little below the normal range (a
        state just above it may answer just below it); a state left to decay without flushing
        would sink through the whole denormal range. */
    static int denormalStates (const VelvikAudioProcessor& p)
    {
        const auto& state = p.engine().state();
        int count = 0;
        for (float v : { state.autoGain.envelope.value(), state.output.limiterEnvelope.value(), state.output.duckEnvelope.value() })
            count += isDenormal (v) ? 1 : 0;

        for (const auto& filter : { lowCut (p), highCut (p) })
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto probe = filter;
                const float response = probe.processSample (channel, 0.0f);
                count += response != 0.0f && std::abs (response) < FLT_MIN / 16.0f ? 1 : 0;
            }
        }
        return count;
    }

    static bool isDenormal (float v) { return v != 0.0f && std::abs (v) < FLT_MIN; }

    static float duckEnvelope (const VelvikAudioProcessor& p) { return p.engine().state().output.duckEnvelope.value(); }

    /** The first recursive or published state in which two processors differ, bit for bit
        (lines, filters, envelopes, glide, wobble, write position, tail guard, smoothed values,
        meters, scope, transport), or an empty text when they hold the same. */
    static std::string firstDifference (const VelvikAudioProcessor& a, const VelvikAudioProcessor& b)
    {
        const Engine& x = a.engine();
        const Engine& y = b.engine();
        if (! (x.delayLines() == y.delayLines()))
            return "delay lines";
        const auto& u = x.state();
        const auto& v = y.state();
        if (u.filters != v.filters)
            return "filter states";
        if (u.autoGain != v.autoGain)
            return "auto-gain envelope";
        if (u.output != v.output)
            return "ducking or limiter envelope";
        if (u.time != v.time)
            return "glide or wobble";
        if (u.lines != v.lines)
            return "write position";
        if (u.tail != v.tail)
            return "tail guard";
        if (! (x.tail() == y.tail()))
            return "stop guard";
        if (u.gains != v.gains)
            return "smoothed gains";
        if (u != v)
            return "loop state";
        if (x.loopIsAtRest() != y.loopIsAtRest())
            return "loop at rest";
        return publishedDifference (a, b);
    }

    /** The same for the values a processor publishes: meters, transport, the clear request and
        the scope ring. */
    static std::string publishedDifference (const VelvikAudioProcessor& a, const VelvikAudioProcessor& b,
                                            bool withScope = true)
    {
        const auto same = [] (const auto& x, const auto& y)
        {
            const auto u = x.load(), v = y.load();
            return std::memcmp (&u, &v, sizeof (u)) == 0;
        };
        if (! same (a.outputPeakLeft, b.outputPeakLeft) || ! same (a.outputPeakRight, b.outputPeakRight))
            return "output peaks";
        if (! same (a.gainReductionDb, b.gainReductionDb))
            return "gain reduction";
        if (! same (a.hostBpm, b.hostBpm) || ! same (a.hostPlaying, b.hostPlaying) || ! same (a.hostTimeSeconds, b.hostTimeSeconds))
            return "transport";
        if (! same (a.clearRequested, b.clearRequested))
            return "clear request";
        if (! same (a.scopeWriteIndex, b.scopeWriteIndex))
            return "scope index";
        if (withScope)
            for (size_t n = 0; n < VelvikAudioProcessor::scopeSize; ++n)
                if (! same (a.scopeLeft[n], b.scopeLeft[n]) || ! same (a.scopeRight[n], b.scopeRight[n]))
                    return "scope ring";
        return {};
    }
};
