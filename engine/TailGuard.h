#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <algorithm>
#include <cmath>

/** The silence fade: returns the gain o for this sample's line writes and wet output. */
inline float VelvikAudioProcessor::tailFadeSample (float inL, float inR, int64_t holdSamples, LoopState& state) noexcept
{
    if (std::abs (inL) > silenceLevel || std::abs (inR) > silenceLevel)
    {
        state.silentSamples = 0;
        if (state.fade.getTargetValue() < 1.0f)
            state.fade.setCurrentAndTargetValue (1.0f);
        state.tailMuted = false;
    }
    else if (++state.silentSamples >= holdSamples && state.fade.getTargetValue() > 0.0f)
    {
        state.fade.setTargetValue (0.0f);
    }

    return state.fade.getNextValue();
}

/** tailFadeSample for `count` samples in a row, the gains into `fades`. */
inline void VelvikAudioProcessor::tailFadeRun (const float* inL, const float* inR, int count, int64_t holdSamples,
                                               LoopState& state, float* fades) noexcept
{
    // While music plays every sample is above the silence level: each then restarts the count,
    // and the fade, once at full level, holds there. The run's samples are checked four at a time.
    const auto everySampleSounds = [inL, inR, count]() noexcept
    {
        const __m128 level = _mm_set1_ps (silenceLevel);
        const __m128 noSign = _mm_set1_ps (-0.0f);
        int j = 0;
        for (; j + 4 <= count; j += 4)
        {
            const __m128 left = _mm_andnot_ps (noSign, _mm_loadu_ps (inL + j));
            const __m128 right = _mm_andnot_ps (noSign, _mm_loadu_ps (inR + j));
            if (_mm_movemask_ps (_mm_or_ps (_mm_cmpgt_ps (left, level), _mm_cmpgt_ps (right, level))) != 15)
                return false;
        }
        for (; j < count; ++j)
            if (! (std::abs (inL[j]) > silenceLevel || std::abs (inR[j]) > silenceLevel))
                return false;
        return true;
    };

    const bool fadeAtRest = state.fade.getTargetValue() < 1.0f || ! state.fade.isSmoothing();
    if (count > 0 && fadeAtRest && everySampleSounds())
    {
        state.silentSamples = 0;
        if (state.fade.getTargetValue() < 1.0f)
            state.fade.setCurrentAndTargetValue (1.0f);
        state.tailMuted = false;
        std::fill (fades, fades + count, state.fade.getNextValue()); // not smoothing: its target
        return;
    }

    for (int j = 0; j < count; ++j)
        fades[j] = tailFadeSample (inL[j], inR[j], holdSamples, state);
}
