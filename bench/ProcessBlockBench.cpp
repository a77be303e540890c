#include "PeerPlugin.h"
#include "Headless.h"
#include "PinkNoise.h"
#include "support/OfflineRender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

// Cost of processBlock per stereo sample frame at three sample rates and three block sizes, in
// three cases: the default settings on noise, every stage busy on noise (the worst case), and the
// default settings on digital silence once the tail has cleared. Each run also times, on the same
// input and in the same rounds, a reference that does only the two interpolated delay reads and
// writes, so that the ratio to it is a figure that does not depend on the machine, and a peer,
// Calf's Vintage Delay (Debian package calf-plugins) with its default settings, hosted through
// JUCE's LV2 format. Without the peer the benchmark runs and says so in each label.
//
// Counters: ns_per_frame, realtime_factor (seconds of audio per second of processing on one
// core), reference_ns_per_frame, x_reference (ns_per_frame / reference_ns_per_frame), and with
// the peer peer_ns_per_frame, peer_x_reference and x_peer (ns_per_frame / peer_ns_per_frame).
//
// sampleLoopBuilds times the AVX2 build of the sample loop against the baseline build
// (engine/DelayCoreAvx2.cpp) in alternating rounds, on pink noise (see there).
//
// A second benchmark, quietPathEntry, times the block in which the quiet path takes over after a
// tail has faded out, against an ordinary block of the same size (see there).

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

enum Case { defaultSettings = 0, worst = 1, silence = 2 };

/** Each iteration times a round of blocks of the reference, then a round of the same number of
    blocks of the processor, then of the peer, so that all are measured under the same conditions
    and their ratios are steady on a machine whose speed varies. A round is at least 4096 frames,
    which keeps the clock reads out of the figures. Copying the input block costs the same in
    every measurement and is not subtracted. The rounds run with denormals flushed, as a host's
    audio thread does (the processor also flushes them itself). */
void processBlock (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const double sampleRate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const auto kind = static_cast<Case> (state.range (2));

    VelvikAudioProcessor processor;
    if (kind == worst)
        worstCase (processor);
    test::prepare (processor, sampleRate, blockSize);
    processor.setNonRealtime (false);
    ReferenceDelay reference (sampleRate);
    auto peer = PeerPlugin::load (sampleRate, blockSize);

    const auto noise = noiseBlock (blockSize);
    juce::AudioBuffer<float> quiet (2, blockSize);
    quiet.clear();
    const auto& input = kind == silence ? quiet : noise;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;

    // Settle the ramps and fill the loop before timing; for silence, then 40 s of it: the tail
    // has cleared (the longest hold is 30 s) and every envelope has fallen to zero.
    const auto settle = [&] (const juce::AudioBuffer<float>& source, double seconds)
    {
        for (int b = 0; b < static_cast<int> (seconds * sampleRate) / blockSize; ++b)
        {
            block.makeCopyOf (source, true);
            processor.processBlock (block, midi);
            if (peer.instance != nullptr)
            {
                block.makeCopyOf (source, true);
                peer.instance->processBlock (block, midi);
            }
        }
    };
    settle (noise, 1.0);
    if (kind == silence)
        settle (quiet, 40.0);

    const int blocksPerRound = std::max (1, 4096 / blockSize);
    std::chrono::duration<double, std::nano> engineTime {}, referenceTime {}, peerTime {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int b = 0; b < blocksPerRound; ++b)
        {
            block.makeCopyOf (input, true);
            reference.process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        const auto middle = Clock::now();
        for (int b = 0; b < blocksPerRound; ++b)
        {
            block.makeCopyOf (input, true);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        const auto end = Clock::now();
        if (peer.instance != nullptr)
        {
            for (int b = 0; b < blocksPerRound; ++b)
            {
                block.makeCopyOf (input, true);
                peer.instance->processBlock (block, midi);
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
        }
        const auto last = Clock::now();

        referenceTime += middle - start;
        engineTime += end - middle;
        peerTime += last - end;
        // The whole iteration, so that the run's length does not grow as the processor gets
        // cheaper than the other two (on silence it is about a hundred times cheaper).
        state.SetIterationTime (std::chrono::duration<double> (last - start).count());
    }

    const double frames = static_cast<double> (state.iterations()) * blocksPerRound * blockSize;
    const double nsPerFrame = engineTime.count() / frames;
    const double referenceNs = referenceTime.count() / frames;
    state.counters["ns_per_frame"] = nsPerFrame;
    state.counters["realtime_factor"] = 1.0e9 / (nsPerFrame * sampleRate);
    state.counters["reference_ns_per_frame"] = referenceNs;
    state.counters["x_reference"] = nsPerFrame / referenceNs;

    juce::String label = kind == worst ? "worst case" : (kind == silence ? "silence" : "default");
    if (peer.instance != nullptr)
    {
        const double peerNs = peerTime.count() / frames;
        state.counters["peer_ns_per_frame"] = peerNs;
        state.counters["peer_x_reference"] = peerNs / referenceNs;
        state.counters["x_peer"] = nsPerFrame / peerNs;
    }
    else
    {
        label << ", peer not measured: " << peer.problem;
    }
    state.SetLabel (label.toStdString());
}

/** The two builds of the sample loop, each in a processor of its own with the same settings, in
    alternating rounds of at least 4096 frames (the order swapped every round) on the same run of
    pink noise: the defaults, and the dearest setting of each saturation type (the worst case's
    settings with saturation off, Tape, Tube and Fuzz). Counters, each the median over the rounds:
    baseline_ns_per_frame, avx2_ns_per_frame, avx2_x_baseline (of each round's ratio). Skipped
    where the AVX2 build is not available. */
enum LoopCase { loopDefaults = 0, loopOff = 1, loopTape = 2, loopTube = 3, loopFuzz = 4 };

void sampleLoopBuilds (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const double sampleRate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const auto kind = static_cast<LoopCase> (state.range (2));
    if (! sampleLoop::available (SampleLoopPath::avx2))
    {
        state.SkipWithError ("no AVX2 build of the sample loop here");
        return;
    }

    EngineOptions baselineOptions, avx2Options;
    baselineOptions.loopPath = SampleLoopPath::baseline;
    avx2Options.loopPath = SampleLoopPath::avx2;
    VelvikAudioProcessor baseline (baselineOptions), avx2 (avx2Options);
    for (auto* processor : { &baseline, &avx2 })
    {
        if (kind != loopDefaults)
        {
            worstCase (*processor);
            test::setParameter (*processor, ParamIds::sat, kind == loopOff ? 0.0f : 1.0f);
            test::setParameter (*processor, ParamIds::satType, kind == loopFuzz ? 2.0f : (kind == loopTube ? 1.0f : 0.0f));
        }
        test::prepare (*processor, sampleRate, blockSize);
        processor->setNonRealtime (false);
    }

    const auto pink = bench::pinkNoise (1 << 16);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;
    int position = 0;
    const auto round = [&] (VelvikAudioProcessor& processor, int blocks, int start)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, pink, c, (start + b * blockSize) % (pink.getNumSamples() - blockSize), blockSize);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    };
    const int settleBlocks = static_cast<int> (sampleRate) / blockSize;
    round (baseline, settleBlocks, 0);
    round (avx2, settleBlocks, 0);

    const int blocksPerRound = std::max (1, 4096 / blockSize);
    std::vector<double> baselineTimes, avx2Times, ratios;
    bool avx2First = false;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        round (avx2First ? avx2 : baseline, blocksPerRound, position);
        const auto middle = Clock::now();
        round (avx2First ? baseline : avx2, blocksPerRound, position);
        const auto end = Clock::now();
        const double first = std::chrono::duration<double, std::nano> (middle - start).count();
        const double second = std::chrono::duration<double, std::nano> (end - middle).count();
        baselineTimes.push_back (avx2First ? second : first);
        avx2Times.push_back (avx2First ? first : second);
        ratios.push_back (avx2Times.back() / baselineTimes.back());
        avx2First = ! avx2First;
        position = (position + blocksPerRound * blockSize) % pink.getNumSamples();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
    }

    // Medians over the rounds: a round in which the machine took the core away moves none of them.
    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double frames = static_cast<double> (blocksPerRound * blockSize);
    state.counters["baseline_ns_per_frame"] = median (baselineTimes) / frames;
    state.counters["avx2_ns_per_frame"] = median (avx2Times) / frames;
    state.counters["avx2_x_baseline"] = median (ratios);
    static const char* const names[] = { "default", "dearest, saturation off", "dearest, Tape", "dearest, Tube",
                                         "dearest, Fuzz" };
    state.SetLabel (names[kind]);
}

/** The first block of digital silence after the tail has faded out, when the quiet path takes
    over, against an ordinary block of the same size: default settings on noise. Each iteration
    plays noise (timing blocks of it once the loop is full), then silence until the fade has
    ended, then times the block that starts the quiet path and the blocks that follow it for
    0.2 s. The noise refills the loop, so that every entry starts from a loop in use, as after
    music. Counters: ordinary_us, entry_us and x_ordinary (entry_us / ordinary_us), and over an
    ordinary block early_x_ordinary, the costliest of the eight blocks after the entry (each
    averaged over the iterations), and after_x_ordinary, the mean of the blocks of those 0.2 s,
    in which the quiet path zeroes the lines a slice at a time. */
void quietPathEntry (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    using Micros = std::chrono::duration<double, std::micro>;
    const double sampleRate = static_cast<double> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));

    VelvikAudioProcessor processor;
    test::prepare (processor, sampleRate, blockSize);
    processor.setNonRealtime (false);

    const auto noise = noiseBlock (blockSize);
    juce::AudioBuffer<float> quiet (2, blockSize);
    quiet.clear();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;

    const auto process = [&] (const juce::AudioBuffer<float>& source)
    {
        block.makeCopyOf (source, true);
        const auto start = Clock::now();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        return Micros (Clock::now() - start).count();
    };

    const int noiseBlocks = static_cast<int> (0.5 * sampleRate) / blockSize;
    const int timedNoiseBlocks = std::max (8, 8192 / blockSize);
    const int afterBlocks = std::max (1, static_cast<int> (0.2 * sampleRate) / blockSize);
    const int longestSilence = static_cast<int> (40.0 * sampleRate) / blockSize;
    double ordinary = 0.0, entry = 0.0, after = 0.0;
    std::array<double, 8> early {}; // the first blocks after the entry, each on its own
    int64_t entries = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int b = 0; b < noiseBlocks; ++b)
            process (noise);
        for (int b = 0; b < timedNoiseBlocks; ++b)
            ordinary += process (noise) / timedNoiseBlocks;

        // Silence until the fade has ended: its last block raises the clear request.
        bool faded = false;
        for (int b = 0; b < longestSilence && ! faded; ++b)
        {
            process (quiet);
            faded = processor.clearRequested.load();
        }
        if (! faded)
        {
            state.SkipWithError ("the tail never faded");
            break;
        }

        entry += process (quiet);
        for (int b = 0; b < afterBlocks; ++b)
        {
            const double time = process (quiet);
            after += time / afterBlocks;
            if (b < static_cast<int> (early.size()))
                early[static_cast<size_t> (b)] += time;
        }
        ++entries;
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
    }

    if (entries == 0)
        return;
    ordinary /= static_cast<double> (entries);
    entry /= static_cast<double> (entries);
    after /= static_cast<double> (entries);
    const double worstEarly = *std::max_element (early.begin(), early.end()) / static_cast<double> (entries);
    state.counters["ordinary_us"] = ordinary;
    state.counters["entry_us"] = entry;
    state.counters["x_ordinary"] = entry / ordinary;
    state.counters["after_x_ordinary"] = after / ordinary;
    state.counters["early_x_ordinary"] = worstEarly / ordinary;
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "rate", "block", "case" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 512, 2048 }, { defaultSettings, worst, silence } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (sampleLoopBuilds)
    ->ArgNames ({ "rate", "block", "case" })
    ->ArgsProduct ({ { 48000 }, { 512 }, { loopDefaults, loopOff, loopTape, loopTube, loopFuzz } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (quietPathEntry)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 192000, 384000 }, { 64, 512 } })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    bench::runWithoutDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    // Whether the peer is there, said once before the figures.
    const auto peer = PeerPlugin::load (48000.0, 512);
    if (peer.instance != nullptr)
        std::printf ("peer: %s (%s)\n", peer.instance->getName().toRawUTF8(), PeerPlugin::uri);
    else
        std::printf ("peer not measured: %s\n", peer.problem.toRawUTF8());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
