// Golden renders of the whole engine: a table of settings, inputs and timed events, each rendered
// at three sample rates in blocks of four sizes, hashed bit for bit and compared with the hashes
// in fixtures/golden/renders.txt. Any change to the engine's arithmetic, the order of its steps
// or what it publishes changes a hash; a change that keeps them all is output-preserving.
//
// Per render four streams are hashed: the output samples of every block with the peaks, the gain
// reduction and the clear request published after it; the scope ring with its write index,
// whenever at most its length has been written since the last time; the saved state block at
// every checkpoint. A checkpoint falls every 8192 samples (in whole blocks) and at the end; the
// fixture holds each stream's running hash at each checkpoint, so a failure names the stretch of
// blocks where a stream first departs.
//
// The engine's sample loop has a baseline and an AVX2 build (engine/DelayCoreAvx2.cpp); this binary
// runs under CTest once with the build the processor supports and once more forced to the
// baseline, against the same fixture, and BothSampleLoopBuildsRenderAlike compares the two
// builds' renders directly in one process.
//
// Regenerating (only for a change meant to alter the sound, never to make a refactor pass):
//     velvik_engine_tests --gtest_also_run_disabled_tests --gtest_filter='GoldenRender.DISABLED_Regenerate'
// With VELVIK_GOLDEN_TRACE set to a folder, the regenerator also writes each render's per-block
// outputs there, and the test, finding them, prints the first differing block and sample.

#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using test::Setting;

//==============================================================================
/** 64-bit running hash over 32-bit words (FNV-1a's constants, a word at a time). */
struct Hash
{
    uint64_t value = 0xcbf29ce484222325ull;

    void word (uint32_t w) noexcept { value = (value ^ w) * 0x100000001b3ull; }
    void real (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        word (bits);
    }
    void bytes (const void* data, size_t size) noexcept
    {
        const auto* b = static_cast<const uint8_t*> (data);
        for (size_t i = 0; i < size; ++i)
            word (b[i]);
    }
    uint32_t folded() const noexcept { return static_cast<uint32_t> (value ^ (value >> 32)); }
};

/** A deterministic noise sample in -1..1 for index n, the same on every platform. */
float noiseAt (uint64_t n) noexcept
{
    uint64_t z = n + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<float> (static_cast<double> (z >> 40) / 8388608.0 - 1.0);
}

//==============================================================================
enum class Input
{
    phrases,          // decaying noise bursts every 350 ms over a quiet tone, without a pause
    burstsAndSilence, // two short bursts, each followed by well over a second of digital silence
    negativeZeros     // the same, with the silence made of -0 and +0
};

struct Event
{
    double second;
    std::function<void (VelvikAudioProcessor&, test::FakePlayHead&)> apply;
};

struct GoldenCase
{
    const char* name;
    std::vector<Setting> settings;
    Input input = Input::phrases;
    double seconds = 2.0;
    std::vector<Event> events {};
    bool mono = false;
    int rateDivisor = 1; // renders at 1/n of each rate (delays shorter than one chunk of the loop)
};

Event at (double second, std::vector<Setting> settings)
{
    return { second, [settings] (VelvikAudioProcessor& p, test::FakePlayHead&) { test::set (p, settings); } };
}

const std::vector<GoldenCase>& goldenCases()
{
    namespace id = ParamIds;
    using P = VelvikAudioProcessor;
    using H = test::FakePlayHead;
    static const std::vector<GoldenCase> cases {
        { "defaults", {} },
        { "dearest",
          { { id::sat, 1 }, { id::satType, 1 }, { id::drive, 1 }, { id::agc, 1 }, { id::duck, 0.7f }, { id::wob, 1 },
            { id::res, 14 }, { id::pingpong, 1 }, { id::fb, 0.9f } } },
        { "tape", { { id::satType, 0 }, { id::drive, 0.6f }, { id::fb, 0.8f }, { id::pingpong, 0 } } },
        { "tube", { { id::satType, 1 }, { id::drive, 0.8f }, { id::fb, 0.85f } } },
        { "fuzz", { { id::satType, 2 }, { id::drive, 0.5f }, { id::fb, 0.7f }, { id::pingpong, 0 } } },
        { "saturationOff", { { id::sat, 0 }, { id::fb, 1.1f }, { id::time, 90 }, { id::sync, 0 } } },
        { "normal", { { id::pingpong, 0 }, { id::fb, 0.6f }, { id::width, 0.4f }, { id::pan, 0.3f } } },
        { "syncedTempoChange",
          { { id::sync, 1 }, { id::div, 4 }, { id::fb, 0.6f } },
          Input::phrases, 2.5,
          { { 0.9, [] (P&, H& h) { h.bpm = 97.3; } }, { 1.7, [] (P&, H& h) { h.bpm = 150.0; } } } },
        { "automationInsideBlocks",
          { { id::sync, 0 }, { id::fb, 0.5f } },
          Input::phrases, 2.2,
          { at (0.3013, { { id::mix, 0.8f }, { id::time, 180 }, { id::width, 0.3f } }),
            at (0.5071, { { id::pan, -0.4f }, { id::hp, 400 }, { id::lp, 2500 } }),
            at (0.7003, { { id::fb, 0.75f }, { id::res, 6 } }),
            at (0.9109, { { id::duck, 0.5f }, { id::wob, 0.8f } }),
            at (1.1017, { { id::drive, 0.4f }, { id::satType, 1 }, { id::crazy, 0.3f } }),
            at (1.5003, { { id::bypass, 1 } }),
            at (1.6011, { { id::bypass, 0 }, { id::pingpong, 0 } }),
            at (1.8007, { { id::dryKill, 1 }, { id::sat, 0 }, { id::agc, 1 } }) } },
        { "shortDelays", { { id::sync, 0 }, { id::time, 20 }, { id::fb, 0.8f }, { id::wob, 0.5f } },
          Input::phrases, 2.0, {}, false, 32 },
        { "quietPath", { { id::sync, 0 }, { id::time, 100 }, { id::fb, 0.2f } }, Input::burstsAndSilence, 3.4 },
        { "negativeZeroInput", { { id::sync, 0 }, { id::time, 100 }, { id::fb, 0.2f }, { id::duck, 0.6f } },
          Input::negativeZeros, 3.4 },
        { "monoInput", { { id::fb, 0.5f } }, Input::phrases, 2.0, {}, true },
        { "clearRequest",
          { { id::fb, 0.9f }, { id::sync, 0 }, { id::time, 300 } },
          Input::phrases, 2.0,
          { { 1.0, [] (P& p, H&) { p.clearRequested.store (true); } } } },
        { "transportStop",
          { { id::fb, 0.95f }, { id::sync, 0 }, { id::time, 200 }, { id::sat, 0 } },
          Input::burstsAndSilence, 2.8,
          { { 0.05, [] (P&, H& h) { h.playing = true; } }, { 0.9, [] (P&, H& h) { h.playing = false; } } } },
        { "goCrazy", { { id::crazy, 1 }, { id::fb, 0.9f }, { id::drive, 0.7f } } },
        { "autoGain", { { id::agc, 1 }, { id::fb, 1.05f }, { id::drive, 0.5f } } },
        { "resonance", { { id::res, 12 }, { id::sat, 0 }, { id::fb, 0.95f }, { id::hp, 300 }, { id::lp, 3000 } } },
    };
    return cases;
}

float inputAt (Input kind, int channel, int64_t n, double rate)
{
    const double t = static_cast<double> (n) / rate;
    const float noise = noiseAt (static_cast<uint64_t> (n) * 2 + static_cast<uint64_t> (channel));

    if (kind == Input::phrases)
    {
        const double sinceBurst = std::fmod (t, 0.35);
        const auto envelope = static_cast<float> (std::exp (-sinceBurst * 18.0));
        const auto tone = static_cast<float> (0.05 * std::sin (2.0 * 3.141592653589793 * 220.0 * t + channel));
        return 0.6f * envelope * noise + tone;
    }

    const bool burst = t < 0.25 || (t >= 1.7 && t < 1.85);
    if (burst)
        return 0.5f * noise;
    if (kind == Input::negativeZeros)
        return (n / 7 + channel) % 3 == 0 ? 0.0f : -0.0f;
    return 0.0f;
}

//==============================================================================
/** One render's running hashes at its checkpoints, and optionally its per-block outputs. */
struct Render
{
    std::map<std::string, std::vector<uint32_t>> streams; // "out", "scope", "state"
    std::vector<int> checkpointBlocks;                    // the block after which each was taken
    std::vector<float> trace;                             // per block: left, right, then the meters
};

Render render (const GoldenCase& c, double rate, int blockSize, bool withTrace,
               SampleLoopPath loopPath = SampleLoopPath::automatic)
{
    EngineOptions options;
    options.loopPath = loopPath;
    VelvikAudioProcessor processor (options);
    test::FakePlayHead head;
    head.bpm = 120.0;
    head.playing = false;
    processor.setPlayHead (&head);
    test::set (processor, c.settings);
    test::prepare (processor, rate, blockSize);
    if (c.mono)
    {
        processor.setPlayConfigDetails (1, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    const auto total = static_cast<int> (c.seconds * rate);
    juce::AudioBuffer<float> audio (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < total; ++n)
            audio.setSample (ch, n, c.mono && ch == 1 ? 0.25f : inputAt (c.input, ch, n, rate));

    const int checkpointEvery = juce::jmax (1, 8192 / blockSize);
    const int scopeEvery = juce::jmax (1, VelvikAudioProcessor::scopeSize / blockSize);
    Hash out, scope, state;
    Render result;
    size_t nextEvent = 0;
    juce::MidiBuffer midi;

    const auto checkpoint = [&] (int block)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        state.bytes (saved.getData(), saved.getSize());
        result.streams["out"].push_back (out.folded());
        result.streams["scope"].push_back (scope.folded());
        result.streams["state"].push_back (state.folded());
        result.checkpointBlocks.push_back (block);
    };

    int block = 0;
    for (int start = 0; start < total; start += blockSize, ++block)
    {
        const int count = juce::jmin (blockSize, total - start);
        while (nextEvent < c.events.size() && c.events[nextEvent].second * rate < start + count)
            c.events[nextEvent++].apply (processor, head);
        head.timeSeconds = start / rate;

        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, count);
        processor.processBlock (view, midi);

        const float meters[] = { processor.outputPeakLeft.load(), processor.outputPeakRight.load(),
                                 processor.gainReductionDb.load(), processor.clearRequested.load() ? 1.0f : 0.0f };
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < count; ++n)
                out.real (view.getSample (ch, n));
        for (float m : meters)
            out.real (m);
        if (withTrace)
        {
            for (int ch = 0; ch < 2; ++ch)
                result.trace.insert (result.trace.end(), view.getReadPointer (ch), view.getReadPointer (ch) + count);
            result.trace.insert (result.trace.end(), std::begin (meters), std::end (meters));
        }

        const bool last = start + count >= total;
        if ((block + 1) % scopeEvery == 0 || last)
        {
            for (size_t n = 0; n < VelvikAudioProcessor::scopeSize; ++n)
            {
                scope.real (processor.scopeLeft[n].load());
                scope.real (processor.scopeRight[n].load());
            }
            scope.word (static_cast<uint32_t> (processor.scopeWriteIndex.load()));
        }
        if ((block + 1) % checkpointEvery == 0 || last)
            checkpoint (block);
    }

    processor.setPlayHead (nullptr);
    return result;
}

constexpr double goldenRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int goldenBlockSizes[] = { 1, 37, 512, 2048 };

std::string renderKey (const GoldenCase& c, double rate, int blockSize, const std::string& stream)
{
    return std::string (c.name) + " " + std::to_string (static_cast<int> (rate)) + " " + std::to_string (blockSize)
           + " " + stream;
}

std::string hex (uint32_t v)
{
    char text[9];
    std::snprintf (text, sizeof (text), "%08x", v);
    return text;
}

/** The fixture: one line per render and stream, its key then its checkpoint hashes. */
std::map<std::string, std::vector<std::string>> readFixture()
{
    std::map<std::string, std::vector<std::string>> fixture;
    std::ifstream file (VELVIK_GOLDEN_FIXTURE);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words (line);
        std::string name, rate, block, stream, h;
        words >> name >> rate >> block >> stream;
        auto& hashes = fixture[name + " " + rate + " " + block + " " + stream];
        while (words >> h)
            hashes.push_back (h);
    }
    return fixture;
}

std::string tracePath (const GoldenCase& c, double rate, int blockSize)
{
    const char* folder = std::getenv ("VELVIK_GOLDEN_TRACE");
    if (folder == nullptr || *folder == 0)
        return {};
    return std::string (folder) + "/" + c.name + "-" + std::to_string (static_cast<int> (rate)) + "-"
           + std::to_string (blockSize) + ".f32";
}

/** The first block and value where a render's outputs depart from a stored trace, when there is one. */
std::string traceDifference (const GoldenCase& c, double rate, int blockSize, const Render& now)
{
    std::ifstream file (tracePath (c, rate, blockSize), std::ios::binary);
    if (! file)
        return " (set VELVIK_GOLDEN_TRACE to a folder the regenerator has filled to see the first differing sample)";

    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::vector<float> stored;
    stored.resize (bytes.size() / sizeof (float));
    std::memcpy (stored.data(), bytes.data(), stored.size() * sizeof (float));

    const auto total = static_cast<int> (c.seconds * rate);
    static const char* const meterNames[] = { "peak left", "peak right", "gain reduction", "clear request" };
    size_t offset = 0;
    for (int start = 0, block = 0; start < total; start += blockSize, ++block)
    {
        const int count = juce::jmin (blockSize, total - start);
        for (int k = 0; k < 2 * count + 4; ++k, ++offset)
        {
            if (offset >= stored.size() || offset >= now.trace.size())
                return " (the stored trace is shorter)";
            if (std::memcmp (&stored[offset], &now.trace[offset], sizeof (float)) != 0)
            {
                std::ostringstream text;
                text.precision (9);
                text << "; first at block " << block << ", ";
                if (k < 2 * count)
                    text << (k < count ? "left" : "right") << " sample " << start + k % count;
                else
                    text << meterNames[k - 2 * count];
                text << ": " << now.trace[offset] << " where the trace has " << stored[offset];
                return text.str();
            }
        }
    }
    return " (outputs equal to the stored trace)";
}

class GoldenRender : public testing::TestWithParam<size_t>
{
};

TEST_P (GoldenRender, MatchesTheStoredHashesAtEveryRateAndBlockSize)
{
    const auto& c = goldenCases()[GetParam()];
    static const auto fixture = readFixture();
    ASSERT_FALSE (fixture.empty()) << "no golden fixture at " << VELVIK_GOLDEN_FIXTURE;

    for (const double baseRate : goldenRates)
    {
        const double rate = baseRate / c.rateDivisor;
        for (const int blockSize : goldenBlockSizes)
        {
            const auto now = render (c, rate, blockSize, ! tracePath (c, rate, blockSize).empty());
            for (const auto& [stream, hashes] : now.streams)
            {
                const auto key = renderKey (c, rate, blockSize, stream);
                const auto found = fixture.find (key);
                if (found == fixture.end())
                {
                    ADD_FAILURE() << key << ": not in the fixture";
                    continue;
                }
                const auto& stored = found->second;
                for (size_t k = 0; k < hashes.size() || k < stored.size(); ++k)
                {
                    if (k < hashes.size() && k < stored.size() && hex (hashes[k]) == stored[k])
                        continue;
                    const int firstBlock = k == 0 ? 0 : now.checkpointBlocks[juce::jmin (k, hashes.size()) - 1] + 1;
                    const int lastBlock = now.checkpointBlocks[juce::jmin (k, hashes.size() - 1)];
                    ADD_FAILURE() << "case " << c.name << " at " << rate << " Hz in blocks of " << blockSize << ": "
                                  << stream << " first differ in blocks " << firstBlock << ".." << lastBlock
                                  << " (samples " << firstBlock * blockSize << ".." << (lastBlock + 1) * blockSize - 1
                                  << ")" << (stream == "out" ? traceDifference (c, rate, blockSize, now) : "");
                    break;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, GoldenRender, testing::Range<size_t> (0, goldenCases().size()),
                          [] (const testing::TestParamInfo<size_t>& info)
                          { return std::string (goldenCases()[info.param].name); });

/** The AVX2 build of the sample loop against the baseline build: every stream and every block's
    output of every case at every rate and block size, bit for bit. */
TEST_P (GoldenRender, BothSampleLoopBuildsRenderAlike)
{
    if (! sampleLoop::available (SampleLoopPath::avx2))
        GTEST_SKIP() << "this binary or this processor has no AVX2 sample loop";

    const auto& c = goldenCases()[GetParam()];
    for (const double baseRate : goldenRates)
    {
        const double rate = baseRate / c.rateDivisor;
        for (const int blockSize : goldenBlockSizes)
        {
            const auto baseline = render (c, rate, blockSize, true, SampleLoopPath::baseline);
            const auto avx2 = render (c, rate, blockSize, true, SampleLoopPath::avx2);
            EXPECT_EQ (baseline.streams, avx2.streams) << c.name << " at " << rate << " Hz in blocks of " << blockSize;
            ASSERT_EQ (baseline.trace.size(), avx2.trace.size());
            const auto differs = std::mismatch (baseline.trace.begin(), baseline.trace.end(), avx2.trace.begin(),
                                                [] (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0; });
            EXPECT_TRUE (differs.first == baseline.trace.end())
                << c.name << " at " << rate << " Hz in blocks of " << blockSize << ": trace value "
                << (differs.first - baseline.trace.begin()) << " is " << *differs.first << " in the baseline build and "
                << *differs.second << " in the AVX2 build";
        }
    }
}

/** Writes the fixture (and, with VELVIK_GOLDEN_TRACE, the traces). Disabled: run it by name. */
TEST (GoldenRender, DISABLED_Regenerate)
{
    std::ofstream file (VELVIK_GOLDEN_FIXTURE);
    ASSERT_TRUE (file.good());
    file << "# Golden render hashes: case, rate, block size, stream, the running hash at each checkpoint.\n"
            "# Written by GoldenRender.DISABLED_Regenerate (see GoldenRenderTest.cpp); never edited by hand.\n";
    for (const auto& c : goldenCases())
    {
        for (const double baseRate : goldenRates)
        {
            const double rate = baseRate / c.rateDivisor;
            for (const int blockSize : goldenBlockSizes)
            {
                const auto path = tracePath (c, rate, blockSize);
                const auto now = render (c, rate, blockSize, ! path.empty());
                for (const auto& [stream, hashes] : now.streams)
                {
                    file << renderKey (c, rate, blockSize, stream);
                    for (const auto h : hashes)
                        file << ' ' << hex (h);
                    file << '\n';
                }
                if (! path.empty())
                {
                    std::ofstream trace (path, std::ios::binary);
                    trace.write (reinterpret_cast<const char*> (now.trace.data()),
                                 static_cast<std::streamsize> (now.trace.size() * sizeof (float)));
                }
            }
        }
    }
    ASSERT_TRUE (file.good());
}
} // namespace
