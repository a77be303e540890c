// The built plug-in beside Debian's delay plug-ins, all hosted through JUCE's own hosting in one
// process as a host runs them (no plug-in code linked): the cost of one stereo frame at 48 kHz in
// blocks of 512 on pink noise, for this plug-in at its defaults (VST3 and LV2), at the dearest
// setting of each saturation type (off, Tape, Tube, Fuzz) and on digital silence once its tail
// has cleared, and for Calf's Vintage Delay (calf-plugins; also on silence), ZamDelay
// (zam-plugins, a mono plug-in: a pair of instances, one per side) and LSP's artistic delay
// (lsp-plugins-lv2), each at its defaults. "host alone" is the copying of the input that every
// contender's figure includes. A peer that is not installed is left out, and the output says so.
//
// Each repetition of the benchmark is a round: many sub-rounds in which every contender
// processes the same 4096 frames in turn, the order rotating from one sub-round to the next. A
// round's figure for a contender is the median over its sub-rounds, of the time and of the ratio
// to Calf's time in the same sub-round; a table at the end gives the median and the range of
// those over the rounds. Pin it to one core:
//
//     taskset -c 13 build/bench/velvik_peer_bench
//
// Counters (per contender key): <key>_ns (ns per stereo frame), <key>_x_calf.

#include "Headless.h"
#include "PinkNoise.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerTurn = 4096 / blockSize;
constexpr int subRounds = 150;
constexpr int rounds = 15;

/** A parameter's normalised value, found by its name. */
struct Setting
{
    const char* name;
    float normalised;
};

/** The dearest settings of one saturation type: every stage busy. Normalised values of the
    plug-in's parameters (Resonance 14 dB, Feedback 0.9 of 0 .. 1.1, Saturation Type Tape / Tube /
    Fuzz at 0 / 0.5 / 1). */
std::vector<Setting> dearest (bool saturation, float type)
{
    return { { "Saturation On", saturation ? 1.0f : 0.0f }, { "Saturation Type", type }, { "Heat", 1.0f },
             { "Auto Gain", 1.0f }, { "Ducking", 0.7f }, { "Wobble", 1.0f }, { "Resonance", 1.0f },
             { "Ping-Pong", 1.0f }, { "Feedback", 0.9f / 1.1f } };
}

struct Contender
{
    std::string key, name;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances; // one stereo, or a mono pair
    bool silence = false;
    bool hostAlone = false;
    std::string problem; // why it is left out
    std::vector<double> ns, xCalf; // per round
    std::vector<double> turns;     // this round's sub-rounds: ns for the turn's frames
};

struct Formats
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
};

std::unique_ptr<juce::AudioPluginInstance> loadOne (juce::AudioPluginFormat& format, const juce::String& place,
                                                    std::string& problem)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, place);
    if (found.isEmpty())
    {
        problem = "not installed";
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        problem = ("could not be loaded: " + error).toStdString();
        return nullptr;
    }
    return instance;
}

/** Loads a contender: a stereo plug-in as one instance, a mono one as a pair. */
void load (Contender& c, juce::AudioPluginFormat& format, const juce::String& place, const std::vector<Setting>& settings)
{
    for (int side = 0; side < 2; ++side)
    {
        auto instance = loadOne (format, place, c.problem);
        if (instance == nullptr)
            return;

        auto layout = instance->getBusesLayout();
        const bool mono = ! layout.inputBuses.isEmpty() && layout.inputBuses[0].size() == 1;
        const int channels = mono ? 1 : 2;
        instance->setNonRealtime (false);
        instance->setPlayConfigDetails (channels, channels, sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        if (instance->getTotalNumInputChannels() != channels || instance->getTotalNumOutputChannels() != channels)
        {
            c.problem = "has no stereo or mono input and output";
            return;
        }
        for (const auto& s : settings)
        {
            bool set = false;
            for (auto* p : instance->getParameters())
                if (p->getName (100) == s.name)
                {
                    p->setValue (s.normalised);
                    set = true;
                }
            if (! set)
            {
                c.problem = std::string ("has no parameter ") + s.name;
                return;
            }
        }
        c.instances.push_back (std::move (instance));
        if (! mono)
            return;
    }
}

/** Everything the rounds need, loaded and settled once for all repetitions. */
struct Bench
{
    Formats formats;
    juce::AudioBuffer<float> pink = bench::pinkNoise (1 << 16);
    juce::AudioBuffer<float> quiet { 2, blockSize };
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    int pinkPosition = 0;
    std::vector<std::unique_ptr<Contender>> contenders;
    Contender* calf = nullptr;

    Bench()
    {
        quiet.clear();
        const auto vst3Bundle = juce::File (VELVIK_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
        const juce::String lv2Bundle = VELVIK_LV2_BUNDLE_DIR;

        const auto add = [this] (std::string key, std::string name) -> Contender&
        {
            contenders.push_back (std::make_unique<Contender>());
            contenders.back()->key = std::move (key);
            contenders.back()->name = std::move (name);
            return *contenders.back();
        };
        load (add ("velvik_defaults", "Velvik defaults (VST3)"), formats.vst3, vst3Bundle, {});
        load (add ("velvik_lv2_defaults", "Velvik defaults (LV2)"), formats.lv2, lv2Bundle, {});
        load (add ("velvik_off", "Velvik dearest, saturation off"), formats.vst3, vst3Bundle, dearest (false, 0.0f));
        load (add ("velvik_tape", "Velvik dearest, Tape"), formats.vst3, vst3Bundle, dearest (true, 0.0f));
        load (add ("velvik_tube", "Velvik dearest, Tube"), formats.vst3, vst3Bundle, dearest (true, 0.5f));
        load (add ("velvik_fuzz", "Velvik dearest, Fuzz"), formats.vst3, vst3Bundle, dearest (true, 1.0f));
        auto& velvikSilence = add ("velvik_silence", "Velvik defaults on silence");
        load (velvikSilence, formats.vst3, vst3Bundle, {});
        velvikSilence.silence = true;
        auto& calfContender = add ("calf", "Calf Vintage Delay");
        load (calfContender, formats.lv2, "http://calf.sourceforge.net/plugins/VintageDelay", {});
        calf = &calfContender;
        auto& calfSilence = add ("calf_silence", "Calf Vintage Delay on silence");
        load (calfSilence, formats.lv2, "http://calf.sourceforge.net/plugins/VintageDelay", {});
        calfSilence.silence = true;
        load (add ("zam", "ZamDelay (a mono pair)"), formats.lv2, "urn:zamaudio:ZamDelay", {});
        load (add ("lsp", "LSP Artistic Delay stereo"), formats.lv2, "http://lsp-plug.in/plugins/lv2/art_delay_stereo", {});
        add ("host", "host alone (the input's copy)").hostAlone = true;

        for (auto& c : contenders)
            if (c->instances.empty() && ! c->hostAlone)
                std::printf ("left out: %s: %s\n", c->name.c_str(), c->problem.c_str());

        // Settle the ramps and fill the lines: 1 s of noise; for silence, then 40 s of it, after
        // which a tail has cleared (the longest hold is 30 s) and every envelope is at zero.
        const int second = static_cast<int> (sampleRate) / blockSize;
        for (auto& c : contenders)
        {
            turn (*c, second);
            if (c->silence)
                turn (*c, 40 * second);
        }
    }

    std::vector<Contender*> present()
    {
        std::vector<Contender*> list;
        for (auto& c : contenders)
            if (! c->instances.empty() || c->hostAlone)
                list.push_back (c.get());
        return list;
    }

    /** `blocks` blocks of a contender's input through it; every contender reads the same run of
        the pink noise in a sub-round. */
    void turn (Contender& c, int blocks, int startPosition = 0)
    {
        int position = startPosition;
        for (int b = 0; b < blocks; ++b)
        {
            if (c.silence)
                block.makeCopyOf (quiet, true);
            else
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, pink, ch, position, blockSize);
            position = (position + blockSize) % pink.getNumSamples();

            if (c.instances.size() == 1)
            {
                c.instances[0]->processBlock (block, midi);
            }
            else if (c.instances.size() == 2)
            {
                for (int side = 0; side < 2; ++side)
                {
                    juce::AudioBuffer<float> one (block.getArrayOfWritePointers() + side, 1, blockSize);
                    c.instances[static_cast<size_t> (side)]->processBlock (one, midi);
                }
            }
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }

    static Bench& get()
    {
        static Bench bench;
        return bench;
    }
};

double minimum (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }
double maximum (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); }

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
void peers (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& bench = Bench::get();
    const auto list = bench.present();
    const juce::ScopedNoDenormals noDenormals;
    for (auto* c : list)
        c->turns.clear();

    size_t rotation = 0;
    for (auto _ : state)
    {
        const auto roundStart = Clock::now();
        for (size_t k = 0; k < list.size(); ++k)
        {
            auto& c = *list[(k + rotation) % list.size()];
            const auto start = Clock::now();
            bench.turn (c, blocksPerTurn, bench.pinkPosition);
            c.turns.push_back (std::chrono::duration<double, std::nano> (Clock::now() - start).count());
        }
        ++rotation;
        bench.pinkPosition = (bench.pinkPosition + blocksPerTurn * blockSize) % bench.pink.getNumSamples();
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - roundStart).count());
    }

    // A round's figures are the medians over its sub-rounds, of each contender's time and of its
    // ratio to Calf's time in the same sub-round: a sub-round in which the machine took the core
    // away (a virtual machine's steal, an interrupt) moves neither.
    constexpr double frames = blocksPerTurn * blockSize;
    const bool withCalf = ! bench.calf->instances.empty();
    for (auto* c : list)
    {
        const double ns = median (c->turns) / frames;
        c->ns.push_back (ns);
        state.counters[c->key + "_ns"] = ns;
        if (withCalf)
        {
            std::vector<double> ratios;
            for (size_t k = 0; k < c->turns.size(); ++k)
                ratios.push_back (c->turns[k] / bench.calf->turns[k]);
            const double x = median (ratios);
            c->xCalf.push_back (x);
            state.counters[c->key + "_x_calf"] = x;
        }
    }
    if (! withCalf)
        state.SetLabel ("Calf Vintage Delay not installed: no ratios");
}

} // namespace

BENCHMARK (peers)
    ->Iterations (subRounds)
    ->Repetitions (rounds)
    ->ReportAggregatesOnly (true)
    ->ComputeStatistics ("min", [] (const std::vector<double>& v) { return minimum (v); })
    ->ComputeStatistics ("max", [] (const std::vector<double>& v) { return maximum (v); })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    bench::runWithoutDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    Bench::get();
    benchmark::RunSpecifiedBenchmarks();

    // The table: median and range over the rounds.
    auto& bench = Bench::get();
    std::printf ("\n%-34s %26s %26s\n", "48 kHz, blocks of 512, pink noise", "ns per stereo frame", "x Calf");
    for (auto* c : bench.present())
    {
        if (c->ns.empty())
            continue;
        std::printf ("%-34s %8.1f [%6.1f .. %6.1f]", c->name.c_str(), median (c->ns), minimum (c->ns), maximum (c->ns));
        if (! c->xCalf.empty())
            std::printf ("   %6.3f [%5.3f .. %5.3f]", median (c->xCalf), minimum (c->xCalf), maximum (c->xCalf));
        std::printf ("\n");
    }
    std::printf ("(%zu rounds of %d sub-rounds of %d frames per contender)\n", bench.present().back()->ns.size(),
                 subRounds, blocksPerTurn * blockSize);
    for (auto& c : bench.contenders)
        if (c->instances.empty() && ! c->hostAlone)
            std::printf ("left out: %s: %s\n", c->name.c_str(), c->problem.c_str());

    for (auto& c : bench.contenders)
        for (auto& instance : c->instances)
            instance->releaseResources();
    benchmark::Shutdown();
    return 0;
}
