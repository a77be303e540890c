#include "support/OfflineRender.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
/** processBlock on stereo noise with the default settings; reports cost per second of audio. */
void defaultSettings (benchmark::State& state)
{
    const double sampleRate = 48000.0;
    const int blockSize = 512;

    VelvikAudioProcessor processor;
    test::prepare (processor, sampleRate, blockSize);
    processor.setNonRealtime (false);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, noise (random));

    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double blocksPerSecond = sampleRate / blockSize;
    state.counters["frames"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["blocks_per_audio_second"] = blocksPerSecond;
}
} // namespace

BENCHMARK (defaultSettings)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
