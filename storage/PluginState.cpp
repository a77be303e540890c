#include "engine/VelvikAudioProcessor.h"

// The plug-in state block: the parameter tree as XML in the framework's binary wrapper.

void VelvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName (parameters.state.getType()))
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

void VelvikAudioProcessor::applyUiPayload (const juce::var&) {}
