#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

/** The silence fade: returns the gain o for this sample's line writes and wet output. */
inline float VelvikAudioProcessor::tailFadeSample (float inL, float inR, int64_t holdSamples) noexcept
{
    constexpr float silence = 0.0001f; // -80 dBFS

    if (std::abs (inL) > silence || std::abs (inR) > silence)
    {
        silentSamples = 0;
        if (tailFade.getTargetValue() < 1.0f)
            tailFade.setCurrentAndTargetValue (1.0f);
        tailMuted = false;
    }
    else if (++silentSamples >= holdSamples && tailFade.getTargetValue() > 0.0f)
    {
        tailFade.setTargetValue (0.0f);
    }

    return tailFade.getNextValue();
}
