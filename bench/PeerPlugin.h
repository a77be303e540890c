#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The peer the benchmark compares against: Calf's Vintage Delay, an LV2 plug-in, loaded by
    its URI through JUCE's LV2 hosting with its default settings, prepared for stereo in and out.
    Message thread. */
struct PeerPlugin
{
    static constexpr const char* uri = "http://calf.sourceforge.net/plugins/VintageDelay";

    std::shared_ptr<juce::AudioPluginFormat> format;      // kept for as long as the instance
    std::unique_ptr<juce::AudioPluginInstance> instance; // null when it could not be loaded
    juce::String problem;                                // why not, when it could not

    static PeerPlugin load (double sampleRate, int blockSize);
};
