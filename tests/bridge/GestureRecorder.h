#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <vector>

namespace test
{
/** Records what a host learns of parameter changes: gesture begins and ends and new values,
    in order, as "begin mix", "value mix 0.5", "end mix" (values in real units). */
struct GestureRecorder : juce::AudioProcessorListener
{
    explicit GestureRecorder (VelvikAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        events.push_back ("value " + parameter->getParameterID() + " "
                          + juce::String (parameter->convertFrom0to1 (normalised), 4));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + idOf (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + idOf (index));
    }

    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
    }

    VelvikAudioProcessor& processor;
    std::vector<juce::String> events;
};
} // namespace test
