#include "support/OfflineRender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

// Cost of processBlock per stereo sample frame, with the default settings and with every stage
// busy, at three sample rates and three block sizes. Each run also times a reference that does
// only the two interpolated delay reads and writes of the same block, so that the ratio to it is
// a figure that does not depend on the machine.
//
// Counters: ns_per_frame, realtime_factor (seconds of audio per second of processing on one
// core), reference_ns_per_frame and x_reference (ns_per_frame / reference_ns_per_frame).

namespace
{
juce::AudioBuffer<float> noiseBlock (int blockSize)
{
    juce::AudioBuffer<float> input (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, noise (random));
    return input;
}

void worstCase (VelvikAudioProcessor& processor)
{
    test::setParameter (processor, ParamIds::sat, 1.0f);
    test::setParameter (processor, ParamIds::satType, 1.0f); // Tube
    test::setParameter (processor, ParamIds::drive, 1.0f);
    test::setParameter (processor, ParamIds::agc, 1.0f);
    test::setParameter (processor, ParamIds::duck, 0.7f);
    test::setParameter (processor, ParamIds::wob, 1.0f);
    test::setParameter (processor, ParamIds::res, 14.0f);
    test::setParameter (processor, ParamIds::pingpong, 1.0f);
    test::setParameter (processor, ParamIds::fb, 0.9f);
}

//==============================================================================
/** The floor of any delay: two lines, two linearly interpolated reads at a fractional double
    position, two writes of input plus feedback. */
struct ReferenceDelay
{
    explicit ReferenceDelay (double sampleRate)
        : length (8 + static_cast<int> (4.5 * sampleRate)),
          delay (0.25 * sampleRate + 0.37),
          left (static_cast<size_t> (length), 0.0f),
          right (static_cast<size_t> (length), 0.0f)
    {
    }

    static float read (const float* line, int size, double r) noexcept
    {
        const int i = static_cast<int> (r);
        const int next = i + 1 < size ? i + 1 : 0;
        const float fraction = static_cast<float> (r - i);
        return line[i] + (line[next] - line[i]) * fraction;
    }

    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            double position = writePosition - delay;
            if (position < 0.0)
                position += length;

            const float yL = read (left.data(), length, position);
            const float yR = read (right.data(), length, position);
            left[static_cast<size_t> (writePosition)] = l[j] + 0.5f * yL;
            right[static_cast<size_t> (writePosition)] = r[j] + 0.5f * yR;
            if (++writePosition >= length)
                writePosition = 0;
            l[j] = yL;
            r[j] = yR;
        }
    }

    int length;
    double delay;
    std::vector<float> left, right;
    int writePosition = 0;
};

/** Median cost per frame of the reference over a few repeated runs. */
double referenceNsPerFrame (double sampleRate, const juce::AudioBuffer<float>& input)
{
    ReferenceDelay reference (sampleRate);
    juce::AudioBuffer<float> block (2, input.getNumSamples());
    const int blocks = std::max (64, 262144 / input.getNumSamples());

    std::vector<double> runs;
    for (int run = 0; run < 7; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            block.makeCopyOf (input, true);
            reference.process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        runs.push_back (elapsed.count() / (static_cast<double> (blocks) * input.getNumSamples()));
    }

    std::sort (runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

/** Copying the input block costs the same in both measurements and is not subtracted. */
void processBlock (benchmark::State& state)
{
    const double sampleRate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const bool worst = state.range (2) != 0;

    VelvikAudioProcessor processor;
    if (worst)
        worstCase (processor);
    test::prepare (processor, sampleRate, blockSize);
    processor.setNonRealtime (false);

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // Settle the ramps and fill the loop before timing.
    for (int b = 0; b < static_cast<int> (sampleRate) / blockSize; ++b)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
    }

    const double reference = referenceNsPerFrame (sampleRate, input);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

    const double nsPerFrame = elapsed.count() / (static_cast<double> (state.iterations()) * blockSize);
    state.counters["ns_per_frame"] = nsPerFrame;
    state.counters["realtime_factor"] = 1.0e9 / (nsPerFrame * sampleRate);
    state.counters["reference_ns_per_frame"] = reference;
    state.counters["x_reference"] = nsPerFrame / reference;
    state.SetLabel (worst ? "worst case" : "default");
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "rate", "block", "worst" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 512, 2048 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
