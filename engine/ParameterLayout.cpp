/*
 * Builds the parameter set that the processor passes to its value tree when it is constructed.
 * Small helpers turn an identifier, a display name, a range and a default into JUCE parameter
 * objects, and the layout takes ownership of them. The choice texts are lists shared by reference
 * with other callers. The processor reads a choice as its index, so the position of a text in its
 * list carries the meaning, not the text itself.
 */
#include "engine/ParameterLayout.h"
#include "engine/VelvikAudioProcessor.h"

#include <cmath>

const juce::StringArray& saturationTypeNames()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const juce::StringArray names { "Tape", "Tube", "Fuzz" };
    return names;
}

const juce::StringArray& divisionNames()
{
    // Entry i must name the length in DelayTime::beatsPerDivision[i], so reordering or inserting
    // here needs the same change there.
    static const juce::StringArray names { "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" };
    return names;
}

namespace
{
juce::NormalisableRange<float> linearRange (float minimum, float maximum)
{
    // An interval of 0 means no snapping: values stay continuous.
    return { minimum, maximum, 0.0f };
}

/** A range whose normalised midpoint lands on `centre` (skew ln 0.5 / ln ((centre - min) / (max - min))). */
juce::NormalisableRange<float> centredRange (float minimum, float maximum, float centre)
{
    juce::NormalisableRange<float> range { minimum, maximum, 0.0f };
    // For 20 to 2000 with centre 250 the skew is ln 0.5 / ln (230 / 1980), about 0.32, which gives
    // the low end more of the travel. The centre must lie strictly between the ends.
    range.setSkewForCentre (centre);
    return range;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      const char* label = nullptr)
{
    auto attributes = juce::AudioParameterFloatAttributes {};
    // withLabel returns a changed copy, so the result has to be assigned back.
    if (label != nullptr)
        attributes = attributes.withLabel (label);

    // The 1 is JUCE's version hint for the parameter, separate from the identifier text.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                        attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VelvikAudioProcessor::makeParameterLayout()
{
    namespace id = ParamIds;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Feedback reaches 1.1, above unity, so repeats can grow instead of dying away. The division
    // default 2 is an index, selecting "1/8".
    layout.add (makeFloat (id::time, "Time", centredRange (20.0f, 2000.0f, 250.0f), 250.0f, "ms"),
                makeFloat (id::fb, "Feedback", linearRange (0.0f, 1.1f), 0.13f),
                makeFloat (id::hp, "Low Cut", centredRange (20.0f, 2000.0f, 200.0f), 120.0f, "Hz"),
                makeFloat (id::lp, "High Cut", centredRange (400.0f, 18000.0f, 2700.0f), 6000.0f, "Hz"),
                makeFloat (id::res, "Resonance", linearRange (-6.0f, 14.0f), 0.0f, "dB"),
                makeFloat (id::drive, "Heat", linearRange (0.0f, 1.0f), 0.0f),
                makeFloat (id::wob, "Wobble", linearRange (0.0f, 1.0f), 0.2f),
                makeFloat (id::mix, "Mix", linearRange (0.0f, 1.0f), 0.4f),
                makeFloat (id::width, "Width", linearRange (0.0f, 1.0f), 1.0f),
                makeFloat (id::pan, "Pan", linearRange (-1.0f, 1.0f), 0.0f),
                makeFloat (id::crazy, "Go Crazy", linearRange (0.0f, 1.0f), 0.0f),
                makeFloat (id::duck, "Ducking", linearRange (0.0f, 1.0f), 0.0f),
                makeBool (id::pingpong, "Ping-Pong", true),
                makeBool (id::sat, "Saturation On", true),
                makeChoice (id::satType, "Saturation Type", saturationTypeNames(), 0),
                makeBool (id::agc, "Auto Gain", false),
                makeBool (id::dryKill, "Kill Dry", false),
                makeBool (id::bypass, "Bypass", false),
                makeBool (id::sync, "Sync", true),
                makeChoice (id::div, "Division", divisionNames(), 2));
    return layout;
}
