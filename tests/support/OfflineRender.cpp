/*
 * Drives a processor through plain calls, so a test can push audio through it and inspect the
 * output. `prepare` has to come before `render`; parameters are set by id, an input is built, and
 * `render` overwrites it with the output that `firstAbove` and `peak` then read. The input
 * builders all start from `silence`, and the seeded `noise` forwards to the one taking a
 * generator, so equal arguments repeat the same signal.
 */
#include "support/OfflineRender.h"

namespace test
{
void setParameter (VelvikAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    // The setter expects a normalised value, so the real one goes through the parameter's own
    // range first.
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
    // An empty `bpm` reports a position without a tempo, which is a different case from
    // `hasPosition` being false.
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

juce::AudioBuffer<float> noise (std::mt19937& random, int numSamples, float level, int burstSamples)
{
    auto audio = silence (numSamples);
    std::uniform_real_distribution<float> uniform (-level, level);
    // A negative count fills the whole length, and a longer one is cut: 500 in a 300-sample buffer
    // fills 300.
    const int count = burstSamples < 0 ? numSamples : juce::jmin (burstSamples, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            audio.setSample (c, i, uniform (random));
    return audio;
}

juce::AudioBuffer<float> noise (int numSamples, float level, unsigned seed, int burstSamples)
{
    std::mt19937 random (seed);
    return noise (random, numSamples, level, burstSamples);
}

void plainEchoes (VelvikAudioProcessor& processor, float timeMs, float feedback, bool pingpong)
{
    set (processor, { { ParamIds::sync, 0 }, { ParamIds::time, timeMs }, { ParamIds::fb, feedback },
                      { ParamIds::pingpong, pingpong ? 1.0f : 0.0f }, { ParamIds::wob, 0 }, { ParamIds::sat, 0 } });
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
    // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488. A `blockSize`
    // of 0 would never advance.
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int count = juce::jmin (blockSize, audio.getNumSamples() - start);
        // This buffer refers to the samples of `audio` rather than copying them, so the
        // processor's output lands in place.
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
