#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

/** The four view settings the state block carries beside the parameters. */
struct ViewSettings
{
    float tint = 0.0f;
    float scale = 0.0f;
    bool neg = false;
    int skin = -1;
};

/** What a state block holds: the parameter tree (type "VelvikDelay", one "PARAM" child per
    parameter, and whatever else a stored block brought along) and the view settings. */
struct StateSnapshot
{
    juce::ValueTree parameters;
    ViewSettings view;
};

/** The state block of a snapshot: the tree with the view settings as its attributes, as XML in the
    framework's binary wrapper (magic, text length, the text, one zero byte). Each parameter's
    value is written as `valueInForce (id)` unless its stored text already reads as that value.
    Allocates. */
void writeStateBlock (const StateSnapshot& snapshot, const std::function<float (const char* id)>& valueInForce,
                      juce::MemoryBlock& destData);

/** The snapshot a state block holds, or nothing when the block is unusable (not the wrapper, not
    strict UTF-8, not a plain XML document, another root tag). A parameter the block lacks, or
    holds as NaN, is given `valueInForce (id)`, so that restoring keeps its value. Allocates. */
std::optional<StateSnapshot> readStateBlock (const void* data, int sizeInBytes,
                                             const std::function<float (const char* id)>& valueInForce);
