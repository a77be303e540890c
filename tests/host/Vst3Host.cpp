/*
 * Finds the built bundle, scans it for its description and creates instances from that, repeating
 * the scan on every load.
 */
#include "host/Vst3Host.h"

#include <gtest/gtest.h>

namespace host
{
juce::File bundle()
{
    // .../Velvik Delay.vst3/Contents/x86_64-linux
    return juce::File (VELVIK_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    EXPECT_EQ (found.size(), 1) << "no plug-in in " << bundle().getFullPathName();
    // The expectation above does not stop the test, so an empty scan yields a blank description
    // instead of dereferencing a missing first entry.
    return found.isEmpty() ? juce::PluginDescription {} : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format.
    formats.addFormat (new juce::VST3PluginFormat());

    juce::String error;
    auto instance = formats.createPluginInstance (describe(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Returns the first exact, case-sensitive match, comparing names cut to at most 100
    // characters.
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}
} // namespace host
