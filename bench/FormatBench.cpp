// The built LV2 plug-in against the built VST3, both hosted through JUCE's own hosting as a
// host runs them: the cost of one stereo frame in each format at 48 kHz and three block sizes,
// default settings on noise. The two are timed in alternating rounds of at least 4096 frames on
// the same input, so their ratio holds steady on a machine whose speed varies.
//
// Counters: vst3_ns_per_frame, lv2_ns_per_frame, lv2_x_vst3 (lv2 / vst3).

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& place,
                                                 double sampleRate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, place);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance != nullptr)
    {
        instance->setNonRealtime (false);
        instance->prepareToPlay (sampleRate, blockSize);
    }
    return instance;
}

void formats (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr double sampleRate = 48000.0;
    const int blockSize = static_cast<int> (state.range (0));

    juce::VST3PluginFormat vst3Format;
    juce::LV2PluginFormat lv2Format;
    const auto vst3Bundle = juce::File (VELVIK_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    auto vst3 = load (vst3Format, vst3Bundle.getFullPathName(), sampleRate, blockSize);
    auto lv2 = load (lv2Format, VELVIK_LV2_BUNDLE_DIR, sampleRate, blockSize);
    if (vst3 == nullptr || lv2 == nullptr)
    {
        state.SkipWithError ("the built VST3 or LV2 could not be loaded");
        return;
    }

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, noise (random));
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;

    const auto round = [&] (juce::AudioPluginInstance& instance, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.makeCopyOf (input, true);
            instance.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    };
    // Settle the ramps and fill the loops before timing.
    const int settleBlocks = static_cast<int> (sampleRate) / blockSize;
    round (*vst3, settleBlocks);
    round (*lv2, settleBlocks);

    const int blocksPerRound = std::max (1, 4096 / blockSize);
    std::chrono::duration<double, std::nano> vst3Time {}, lv2Time {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        round (*vst3, blocksPerRound);
        const auto middle = Clock::now();
        round (*lv2, blocksPerRound);
        const auto end = Clock::now();
        vst3Time += middle - start;
        lv2Time += end - middle;
        state.SetIterationTime (std::chrono::duration<double> (end - middle).count());
    }

    const double frames = static_cast<double> (state.iterations()) * blocksPerRound * blockSize;
    state.counters["vst3_ns_per_frame"] = vst3Time.count() / frames;
    state.counters["lv2_ns_per_frame"] = lv2Time.count() / frames;
    state.counters["lv2_x_vst3"] = lv2Time.count() / vst3Time.count();
    vst3->releaseResources();
    lv2->releaseResources();
}
} // namespace

BENCHMARK (formats)->ArgNames ({ "block" })->Arg (32)->Arg (512)->Arg (2048)->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
