#include "support/OfflineRender.h"

namespace test
{
void setParameter (VelvikAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void set (VelvikAudioProcessor& processor, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        setParameter (processor, s.id, s.value);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FakePlayHead::getPosition() const
{
    if (! hasPosition)
        return {};

    PositionInfo info;
    if (bpm)
        info.setBpm (*bpm);
    info.setIsPlaying (playing);
    info.setTimeInSeconds (timeSeconds);
    return info;
}

juce::AudioBuffer<float> silence (int numSamples, int channels)
{
    juce::AudioBuffer<float> audio (channels, numSamples);
    audio.clear();
    return audio;
}

juce::AudioBuffer<float> impulse (int numSamples, int channel, int position)
{
    auto audio = silence (numSamples);
    audio.setSample (channel, position, 1.0f);
    return audio;
}

void prepare (VelvikAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void render (VelvikAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int count = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, count);
        processor.processBlock (block, midi);
    }
}

int firstAbove (const juce::AudioBuffer<float>& audio, int channel, float threshold, int from)
{
    for (int i = from; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

float peak (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    return audio.getMagnitude (channel, from, to - from);
}
} // namespace test
