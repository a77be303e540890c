// The quiet path against the sample loop alone: two processors with the same settings, input,
// automation and transport, one with the quiet path and one without, must give the same output
// samples, published values and recursive states, bit for bit, while the input goes in and out
// of silence. Each script aims at one thing that keeps moving during silence.

#include "EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace
{
using test::Setting;

/** The two processors and the play head they share. */
struct Twin
{
    VelvikAudioProcessor quiet, plain;
    test::FakePlayHead head;

    Twin (double rate, int blockSize)
    {
        EngineTestAccess::setQuietPath (plain, false);
        for (auto* p : { &quiet, &plain })
        {
            p->setPlayHead (&head);
            test::prepare (*p, rate, blockSize);
        }
    }

    ~Twin()
    {
        quiet.setPlayHead (nullptr);
        plain.setPlayHead (nullptr);
    }

    void set (const std::vector<Setting>& settings)
    {
        test::set (quiet, settings);
        test::set (plain, settings);
    }
};

/** Input and timed events (parameter moves, transport, clear requests), built step by step. */
struct Script
{
    explicit Script (double sampleRate) : rate (sampleRate) {}

    double rate;
    std::vector<float> left, right;
    std::vector<std::pair<size_t, std::function<void (Twin&)>>> events;
    std::mt19937 random { 3 };

    size_t samples (double seconds) const { return static_cast<size_t> (seconds * rate); }

    void silence (double seconds) { fill (samples (seconds), [] { return 0.0f; }); }
    void negativeZeros (double seconds) { fill (samples (seconds), [] { return -0.0f; }); }
    void noise (double seconds, float level)
    {
        std::uniform_real_distribution<float> uniform (-level, level);
        fill (samples (seconds), [&] { return uniform (random); });
    }
    void impulse (float value = 1.0f)
    {
        left.push_back (value);
        right.push_back (0.0f);
    }
    void then (std::function<void (Twin&)> action) { events.emplace_back (left.size(), std::move (action)); }
    void set (std::vector<Setting> settings)
    {
        then ([settings] (Twin& twin) { twin.set (settings); });
    }

    template <typename Source>
    void fill (size_t count, Source source)
    {
        for (size_t i = 0; i < count; ++i)
        {
            left.push_back (source());
            right.push_back (source());
        }
    }
};

struct Case
{
    const char* name;
    std::vector<Setting> settings;
    std::function<void (Script&)> build;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "sparse bursts", { { ParamIds::sync, 0 }, { ParamIds::time, 120 }, { ParamIds::fb, 0.3f } },
          [] (Script& s)
          {
              for (const double length : { 0.3, 0.05, 0.01, 0.2 })
              {
                  s.noise (length, 0.5f);
                  s.silence (2.4);
              }
          } },
        { "single impulses", { { ParamIds::sync, 0 }, { ParamIds::time, 80 }, { ParamIds::fb, 0.5f }, { ParamIds::wob, 0.6f } },
          [] (Script& s)
          {
              s.impulse();
              s.silence (2.5); // cleared after about 2.1 s
              s.impulse (-0.7f);
              s.silence (1.2); // still ringing: the sample loop
              s.impulse (0.2f);
              s.negativeZeros (2.5);
              s.impulse();
              s.silence (0.5);
          } },
        { "kill dry and bypass", { { ParamIds::sync, 0 }, { ParamIds::time, 60 }, { ParamIds::fb, 0.2f }, { ParamIds::mix, 0.7f } },
          [] (Script& s)
          {
              s.noise (0.2, 0.3f);
              s.silence (1.6);
              s.set ({ { ParamIds::dryKill, 1 } });
              s.silence (0.5);
              s.noise (0.1, 0.3f);
              s.silence (1.6);
              s.set ({ { ParamIds::bypass, 1 } });
              s.silence (0.3);
              s.noise (0.2, 0.3f);
              s.silence (1.6);
              s.set ({ { ParamIds::bypass, 0 }, { ParamIds::dryKill, 0 } });
              s.silence (0.3);
              s.impulse();
              s.silence (0.3);
          } },
        { "automation during silence", { { ParamIds::sync, 0 }, { ParamIds::time, 100 }, { ParamIds::fb, 0.2f } },
          [] (Script& s)
          {
              // Random moves of every parameter while silent, the feedback then pulled back so
              // that tails clear within the script; an impulse shows where each move left the loop.
              std::uniform_real_distribution<float> unit (0.0f, 1.0f);
              s.noise (0.1, 0.5f);
              s.silence (1.5);
              for (int round = 0; round < 5; ++round)
              {
                  for (int move = 0; move < 4; ++move)
                  {
                      const char* id = ParamIds::all[s.random() % ParamIds::all.size()];
                      const float normalised = unit (s.random);
                      s.then ([id, normalised] (Twin& twin)
                              {
                                  for (auto* p : { &twin.quiet, &twin.plain })
                                  {
                                      p->parameters.getParameter (id)->setValueNotifyingHost (normalised);
                                      test::setParameter (*p, ParamIds::fb, 0.2f);
                                      test::setParameter (*p, ParamIds::bypass, 0.0f);
                                  }
                              });
                      s.silence (0.15);
                  }
                  s.impulse();
                  s.silence (2.5);
              }
          } },
        { "transport starts and stops", { { ParamIds::sync, 1 }, { ParamIds::div, 0 }, { ParamIds::pingpong, 0 }, { ParamIds::fb, 0.3f } },
          [] (Script& s)
          {
              s.then ([] (Twin& twin) { twin.head.playing = true; });
              s.noise (0.2, 0.4f);
              s.silence (3.0);
              s.then ([] (Twin& twin) { twin.head.playing = false; twin.head.bpm = 90.0; });
              s.silence (1.0); // the glide to the new tempo's time runs in silence
              s.then ([] (Twin& twin) { twin.head.playing = true; twin.head.timeSeconds = 12.5; });
              s.silence (1.0);
              s.then ([] (Twin& twin) { twin.head.hasPosition = false; });
              s.silence (1.0);
              s.then ([] (Twin& twin) { twin.head.hasPosition = true; twin.head.playing = false; twin.head.bpm = 140.0; });
              s.silence (0.4);
              s.impulse();
              s.silence (0.3);
          } },
        { "ducking and wobble after a cleared tail",
          { { ParamIds::sync, 0 }, { ParamIds::time, 40 }, { ParamIds::fb, 0.1f }, { ParamIds::duck, 1 }, { ParamIds::wob, 1 } },
          [] (Script& s)
          {
              s.noise (0.5, 0.9f);
              s.silence (1.5); // cleared, the ducking envelope still falling
              s.noise (0.3, 0.2f);
              s.silence (3.0); // several wobble resyncs
              s.noise (0.2, 0.2f);
              s.silence (0.2);
          } },
        { "silence from the start", {}, // the defaults: a hold of about 3.9 s
          [] (Script& s)
          {
              s.silence (4.5); // the fade starts within what would be a quiet run
              s.noise (0.1, 0.5f);
              s.silence (3.93); // input returns during the fade
              s.impulse (0.01f);
              s.silence (0.5);
          } },
        { "clear requests and faint input", { { ParamIds::sync, 0 }, { ParamIds::time, 30 }, { ParamIds::fb, 0.0f }, { ParamIds::agc, 1 } },
          [] (Script& s)
          {
              s.noise (0.2, 0.8f);
              s.then ([] (Twin& twin) { twin.quiet.clearRequested = true; twin.plain.clearRequested = true; });
              s.silence (1.5);
              s.then ([] (Twin& twin) { twin.quiet.clearRequested = true; twin.plain.clearRequested = true; });
              s.silence (0.2);
              s.noise (0.3, 1.0e-5f); // below the silence level, yet not zeros
              s.silence (1.2);
              s.noise (0.05, 1.0e-30f);
              s.silence (0.3);
          } },
        { "input, moves and clears while the lines are being zeroed",
          { { ParamIds::sync, 0 }, { ParamIds::time, 80 }, { ParamIds::fb, 0.5f }, { ParamIds::wob, 0.6f } },
          [] (Script& s)
          {
              // The quiet path zeroes the lines over about 0.3 s after a clear; whatever needs
              // the sample loop in that time finds them zeroed.
              s.impulse();
              s.silence (2.3); // cleared after about 2.15 s
              s.impulse (-0.5f);
              s.silence (2.25); // cleared again after about 4.45 s
              s.then ([] (Twin& twin) { twin.quiet.clearRequested = true; twin.plain.clearRequested = true; });
              s.silence (0.05);
              s.set ({ { ParamIds::mix, 0.9f } }); // a gain ramps
              s.silence (0.5);
              s.impulse (0.3f);
              s.silence (2.3); // cleared after about 7.25 s
              s.noise (0.02, 1.0e-5f); // below the silence level, yet not zeros
              s.silence (0.3);
          } },
    };
    return all;
}

struct Run
{
    std::string mismatch;
    int64_t quietSamples = 0, totalSamples = 0;
    int soundDuringZeroing = 0; // blocks with input other than zeros that found the zeroing under way
};

/** Renders a script through both processors and reports the first difference. */
Run runScript (const Case& c, double rate, int blockSize)
{
    Twin twin (rate, blockSize);
    twin.set (c.settings);
    Script script (rate);
    c.build (script);

    Run run;
    const size_t total = script.left.size();
    run.totalSamples = static_cast<int64_t> (total);
    size_t nextEvent = 0;
    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::MidiBuffer midi;
    size_t sinceScope = 0;

    for (size_t start = 0; start < total; start += static_cast<size_t> (blockSize))
    {
        while (nextEvent < script.events.size() && script.events[nextEvent].first <= start)
            script.events[nextEvent++].second (twin);

        const int count = static_cast<int> (std::min (total - start, static_cast<size_t> (blockSize)));
        a.setSize (2, count, false, false, true);
        b.setSize (2, count, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& source = ch == 0 ? script.left : script.right;
            std::memcpy (a.getWritePointer (ch), source.data() + start, static_cast<size_t> (count) * sizeof (float));
            std::memcpy (b.getWritePointer (ch), source.data() + start, static_cast<size_t> (count) * sizeof (float));
        }

        if (EngineTestAccess::lineClearInProgress (twin.quiet)
            && (a.getMagnitude (0, 0, count) > 0.0f || a.getMagnitude (1, 0, count) > 0.0f))
            ++run.soundDuringZeroing;

        twin.quiet.processBlock (a, midi);
        twin.plain.processBlock (b, midi);

        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), static_cast<size_t> (count) * sizeof (float)) != 0)
                run.mismatch = "output samples";

        sinceScope += static_cast<size_t> (count);
        const bool withScope = sinceScope >= 256;
        if (withScope)
            sinceScope = 0;
        if (run.mismatch.empty())
            run.mismatch = EngineTestAccess::publishedDifference (twin.quiet, twin.plain, withScope);

        if (! run.mismatch.empty())
        {
            run.mismatch += " in the block at sample " + std::to_string (start);
            return run;
        }
    }

    run.mismatch = EngineTestAccess::firstDifference (twin.quiet, twin.plain);
    if (! run.mismatch.empty())
        run.mismatch += " at the end";
    run.quietSamples = EngineTestAccess::quietSamplesTaken (twin.quiet);
    EXPECT_EQ (EngineTestAccess::quietSamplesTaken (twin.plain), 0);
    return run;
}
} // namespace

TEST (QuietPath, MatchesTheSampleLoopBitForBitInAndOutOfSilence)
{
    struct Size { double rate; int blockSize; };
    const Size sizes[] = { { 44100.0, 17 }, { 48000.0, 512 }, { 96000.0, 4096 }, { 22050.0, 1 }, { 48000.0, 64 } };

    int64_t quiet = 0, total = 0;
    for (const auto& c : cases())
        for (const auto& size : sizes)
        {
            const auto run = runScript (c, size.rate, size.blockSize);
            EXPECT_EQ (run.mismatch, "") << c.name << ", " << size.rate << " Hz, blocks of " << size.blockSize;
            // Each script has silence after a cleared tail, where the quiet path runs.
            EXPECT_GT (run.quietSamples, run.totalSamples / 10) << c.name << ", " << size.rate << " Hz, blocks of " << size.blockSize;
            if (std::string (c.name).find ("being zeroed") != std::string::npos)
                EXPECT_GE (run.soundDuringZeroing, 2) << c.name << ", " << size.rate << " Hz, blocks of " << size.blockSize;
            quiet += run.quietSamples;
            total += run.totalSamples;
        }
    EXPECT_GT (quiet, total / 3);
}

TEST (QuietPath, TakesNoSampleWhileTheLoopRingsOrAGainRamps)
{
    // Silence while echoes ring, and silence while a gain ramps after a move: the sample loop.
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 100.0f, 0.5f);
    test::prepare (processor, 48000.0, 512);

    auto burst = test::noise (48000, 0.5f, 1, 4800);
    test::render (processor, burst, 512);
    EXPECT_EQ (EngineTestAccess::quietSamplesTaken (processor), 0) << "the tail still rings";

    auto rest = test::silence (48000 * 2);
    test::render (processor, rest, 512);
    const auto quietBefore = EngineTestAccess::quietSamplesTaken (processor);
    EXPECT_GT (quietBefore, 0) << "the tail has cleared";

    test::setParameter (processor, ParamIds::mix, 0.9f);
    auto block = test::silence (512);
    test::render (processor, block, 512);
    EXPECT_EQ (EngineTestAccess::quietSamplesTaken (processor), quietBefore) << "the mix ramps";
    auto later = test::silence (48000);
    test::render (processor, later, 512);
    EXPECT_GT (EngineTestAccess::quietSamplesTaken (processor), quietBefore) << "the ramp is over";
}
