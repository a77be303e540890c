#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built "Velvik Delay.vst3" through JUCE's own VST3 hosting, as a host would. */
namespace host
{
/** The bundle folder next to the build's VST3 binary. */
juce::File bundle();

/** The plug-in's description as the VST3 format scans it; fails the test when none is found. */
juce::PluginDescription describe();

/** A new instance, not yet prepared; nullptr (with a test failure) when loading fails. */
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512);

/** The hosted parameter with this name (VST3 hosts see numeric ids, so names identify them). */
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name);
} // namespace host
