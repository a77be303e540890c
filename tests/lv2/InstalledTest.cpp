#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

// The plug-ins where scripts/install.sh put them, loaded from there through JUCE's hosting.
// Run by tests/install/install-test.sh, which sets VELVIK_INSTALLED_HOME to the home it
// installed into (this binary runs in a private home of its own); skipped elsewhere.

namespace
{
juce::File installedHome()
{
    const auto* home = std::getenv ("VELVIK_INSTALLED_HOME");
    return home != nullptr ? juce::File (home) : juce::File();
}

/** The instance runs: a steady input comes through once the gains have ramped in. */
void expectItRuns (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 8 * 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.5f, audio.getNumSamples());
    lv2host::process (instance, audio, 512);
    instance.releaseResources();
    EXPECT_GT (std::abs (audio.getSample (0, audio.getNumSamples() - 1)), 0.1f);
}
} // namespace

TEST (Installed, Lv2LoadsFromTheUsersLv2Folder)
{
    if (installedHome() == juce::File())
        GTEST_SKIP() << "run by the install test";
    const auto bundle = installedHome().getChildFile (".lv2/Velvik Delay.lv2");
    ASSERT_TRUE (bundle.isDirectory());
    const auto description = lv2host::describe (bundle);
    EXPECT_EQ (description.fileOrIdentifier, lv2host::uri());
    auto instance = lv2host::load (48000.0, 512, bundle);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Velvik Delay");
    expectItRuns (*instance);
}

TEST (Installed, Vst3LoadsFromTheUsersVst3Folder)
{
    if (installedHome() == juce::File())
        GTEST_SKIP() << "run by the install test";
    const auto bundle = installedHome().getChildFile (".vst3/Velvik Delay.vst3");
    ASSERT_TRUE (bundle.isDirectory());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Velvik Delay");
    EXPECT_EQ (juce::File (found[0]->fileOrIdentifier), bundle);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    expectItRuns (*instance);
}
