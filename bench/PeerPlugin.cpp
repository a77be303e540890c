// JUCE's LV2 hosting, compiled into the benchmark alone: the plug-in's own library is built
// without it. This file holds the framework's LV2 format the way juce_audio_processors.cpp
// would include it with JUCE_PLUGINHOST_LV2 on; juce_audio_processors_lv2_libs.cpp (in
// PeerLv2Libs.cpp) holds the LV2 libraries it uses.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PeerPlugin.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>

PeerPlugin PeerPlugin::load (double sampleRate, int blockSize)
{
    PeerPlugin peer;
    auto format = std::make_shared<juce::LV2PluginFormat>();
    peer.format = format;
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, uri);
    if (found.isEmpty())
    {
        peer.problem = juce::String ("no LV2 plug-in ") + uri + " (Debian package calf-plugins)";
        return peer;
    }

    juce::String error;
    peer.instance = format->createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (peer.instance == nullptr)
    {
        peer.problem = "could not be loaded: " + error;
        return peer;
    }

    auto layout = peer.instance->getBusesLayout();
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    peer.instance->setBusesLayout (layout);
    peer.instance->setNonRealtime (false);
    peer.instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    peer.instance->prepareToPlay (sampleRate, blockSize);
    if (peer.instance->getTotalNumInputChannels() != 2 || peer.instance->getTotalNumOutputChannels() != 2)
    {
        peer.problem = "has no stereo input and output";
        peer.instance.reset();
    }
    return peer;
}
