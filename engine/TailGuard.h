#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

/** The silence fade: returns the gain o for this sample's line writes and wet output. */
inline float VelvikAudioProcessor::tailFadeSample (float inL, float inR, int64_t holdSamples, LoopState& state) noexcept
{
    constexpr float silence = 0.0001f; // -80 dBFS

    if (std::abs (inL) > silence || std::abs (inR) > silence)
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
