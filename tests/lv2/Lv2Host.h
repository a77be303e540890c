#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built "Velvik Delay.lv2" bundle through JUCE's own LV2 hosting, as a host would. */
namespace lv2host
{
/** The built bundle folder. */
juce::File bundle();

/** The plug-in's URI, its identifier in hosts. */
juce::String uri();

/** The description JUCE's LV2 format gives of the plug-in in `bundleFolder`; fails the test
    when there is none. */
juce::PluginDescription describe (const juce::File& bundleFolder = bundle());

/** A new instance, not yet prepared; nullptr (with a test failure) when loading fails. */
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512,
                                                 const juce::File& bundleFolder = bundle());

/** Runs `buffer` through the instance in blocks of `blockSize`. An LV2 plug-in takes the host's
    parameter changes with the next block it runs. */
void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize);

/** The index of the first sample after the first whose magnitude on `channel` exceeds 1e-4,
    or -1: where the echo of an impulse at sample 0 starts. */
int firstEchoAfterImpulse (const juce::AudioBuffer<float>& buffer, int channel = 0);
} // namespace lv2host
