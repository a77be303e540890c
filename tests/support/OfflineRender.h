#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <optional>
#include <random>
#include <vector>

/** Drives a processor directly, without a host: parameters, play head and block-wise rendering. */
namespace test
{
/** Sets a parameter to a real (denormalised) value, as a host would. */
void setParameter (VelvikAudioProcessor& processor, const char* id, float value);

/** One parameter and its real value. */
struct Setting
{
    const char* id;
    float value;
};

/** Sets each parameter in turn. */
void set (VelvikAudioProcessor& processor, const std::vector<Setting>& settings);

/** A play head that reports a fixed tempo and transport state (or no position at all). */
struct FakePlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm = 120.0;
    bool playing = false;
    bool hasPosition = true;
    double timeSeconds = 0.0;

    juce::Optional<PositionInfo> getPosition() const override;
};

/** Stereo buffer of `numSamples` zeros. */
juce::AudioBuffer<float> silence (int numSamples, int channels = 2);

/** Stereo uniform noise in -level..level, channel after channel, drawn from `random`; only the
    first `burstSamples` of each channel when given, silence after them. */
juce::AudioBuffer<float> noise (std::mt19937& random, int numSamples, float level, int burstSamples = -1);

/** The same from a fresh generator seeded with `seed`. */
juce::AudioBuffer<float> noise (int numSamples, float level, unsigned seed = 1, int burstSamples = -1);

/** Free-running echoes with nothing in the loop but the filters: sync off, the given time and
    feedback, no wobble, no saturation, normal or ping-pong routing. */
void plainEchoes (VelvikAudioProcessor& processor, float timeMs, float feedback, bool pingpong = false);

/** Stereo buffer with a unit impulse at `position` on `channel`. */
juce::AudioBuffer<float> impulse (int numSamples, int channel, int position = 0);

/** Prepares for offline rendering: non-realtime, stereo in and out. */
void prepare (VelvikAudioProcessor& processor, double sampleRate, int blockSize);

/** Processes `audio` in place, in blocks of `blockSize` samples. */
void render (VelvikAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize);

/** Index of the first sample whose magnitude exceeds `threshold` at or after `from`, or -1. */
int firstAbove (const juce::AudioBuffer<float>& audio, int channel, float threshold, int from = 0);

/** Largest magnitude in [from, to) of a channel. */
float peak (const juce::AudioBuffer<float>& audio, int channel, int from, int to);
} // namespace test
