/*
 * Loads the plug-in bundle through one shared LV2 format and runs audio through the instance.
 * Loading first scans the bundle for a description, then creates the instance from it; the caller
 * prepares it before processing.
 */
#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

namespace lv2host
{
namespace
{
/** One LV2 world for the whole binary: instances keep pointers into the format that made them. */
juce::LV2PluginFormat& format()
{
    static juce::LV2PluginFormat instance;
    return instance;
}
} // namespace

juce::File bundle() { return juce::File (VELVIK_LV2_BUNDLE_DIR); }

juce::String uri() { return VELVIK_LV2_URI; }

juce::PluginDescription describe (const juce::File& bundleFolder)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile (found, bundleFolder.getFullPathName());
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the test
    // runs on, so an empty result is handled below.
    EXPECT_EQ (found.size(), 1) << "no plug-in in " << bundleFolder.getFullPathName();
    // Returned as a copy, since the array deletes its descriptions on return.
    return found.isEmpty() ? juce::PluginDescription {} : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize, const juce::File& bundleFolder)
{
    juce::String error;
    auto instance = format().createInstanceFromDescription (describe (bundleFolder), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    // blockSize must be positive, or start never advances.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        // Refers to the buffer's own samples, so the output replaces the input in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        instance.processBlock (block, midi);
    }
}

int firstEchoAfterImpulse (const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > 1.0e-4f)
            return i;
    return -1;
}
} // namespace lv2host
