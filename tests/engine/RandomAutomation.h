#pragma once

#include "support/OfflineRender.h"

#include <random>

namespace test
{
/** Random parameter moves between blocks, a third of them to the very ends of the ranges
    (feedback 1.1, "Go Crazy" 1, resonance +14 dB, every saturation type, every switch). */
class RandomAutomation
{
public:
    explicit RandomAutomation (unsigned seed) : random (seed) {}

    /** Moves `count` random parameters. With `notifyHost` false the raw values are stored directly
        (no listeners run, so nothing but the engine's own reads is involved). */
    void move (VelvikAudioProcessor& processor, int count, bool notifyHost = true)
    {
        std::uniform_int_distribution<size_t> which (0, ParamIds::all.size() - 1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (int n = 0; n < count; ++n)
        {
            const char* id = ParamIds::all[which (random)];
            const float position = unit (random);
            const float normalised = position < 0.17f ? 0.0f : (position > 0.83f ? 1.0f : unit (random));

            auto* parameter = processor.parameters.getParameter (id);
            if (notifyHost)
                parameter->setValueNotifyingHost (normalised);
            else
                processor.parameters.getRawParameterValue (id)->store (parameter->convertFrom0to1 (normalised));
        }
    }

    std::mt19937& engine() { return random; }

private:
    std::mt19937 random;
};
} // namespace test
