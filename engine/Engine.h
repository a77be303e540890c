#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/stages/AutoGain.h"
#include "engine/stages/DelayLines.h"
#include "engine/stages/DelayTime.h"
#include "engine/stages/FeedbackLimit.h"
#include "engine/stages/OutputStage.h"
#include "engine/stages/ResonantFilters.h"
#include "engine/stages/SaturationCurve.h"
#include "engine/stages/SmoothedGains.h"
#include "engine/stages/TailGuard.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

/** The builds of the sample loop (DelayCore.cpp): one for any x86-64 processor and, where the
    compiler can make it, one for processors with AVX2 (the three-operand encoding; no fused
    multiply-add, so both give the same output bit for bit). */
enum class SampleLoopPath
{
    automatic, ///< the one chosen at start-up (sampleLoop::startupPath)
    baseline,
    avx2
};

namespace sampleLoop
{
/** Whether a path was built into this binary and the processor runs it. */
bool available (SampleLoopPath path) noexcept;

/** The path chosen once, at the first call: AVX2 where available, unless the environment variable
    VELVIK_SAMPLE_LOOP is "baseline" at that moment (how the tests run the baseline on a machine
    with AVX2). Any thread; the first call may wait on another thread's first call. */
SampleLoopPath startupPath() noexcept;

/** What a path is called in the tests' and the benchmarks' output. */
const char* name (SampleLoopPath path) noexcept;
} // namespace sampleLoop

/** Switches of the engine for tests; a plug-in uses the defaults. */
struct EngineOptions
{
    /** Off, every sample runs through the sample loop (the quiet path's reference). */
    bool quietPath = true;
    /** When set, counts the samples the quiet path has rendered. */
    int64_t* quietSamplesTaken = nullptr;
    /** The sample loop's build; one that is not available falls back to the baseline. */
    SampleLoopPath loopPath = SampleLoopPath::automatic;
};

/**
    The signal path: owns every stage and the sample loop's recursive state, and renders one block
    at a time from a plain set of parameter values and the transport.

    Threads: prepare allocates (message thread, with the audio thread stopped); everything else
    is for the audio thread (or a test between blocks) and allocates, locks and waits for
    nothing. The only shared memory it touches is the scope ring it is handed.
*/
class Engine
{
public:
    static constexpr int scopeSize = 1024;

    /** Every parameter's value for one block, as the parameter tree holds it (real units,
        switches as 0 / 1 and choices as their index). */
    struct Parameters
    {
        float time = 250.0f, feedback = 0.13f, lowCut = 120.0f, highCut = 6000.0f, resonance = 0.0f;
        float heat = 0.0f, wobble = 0.2f, mix = 0.4f, width = 1.0f, pan = 0.0f, crazy = 0.0f, duck = 0.0f;
        bool pingpong = true, saturation = true;
        int saturationType = 0;
        bool autoGain = false, killDry = false, bypass = false, sync = true;
        int division = 2;
    };

    struct Transport
    {
        float bpm = 120.0f;
        bool playing = false;
    };

    /** The last scopeSize samples of the feedback signal, which the editor reads without a lock
        (a reader may see a mix of old and new). */
    struct ScopeRing
    {
        std::array<std::atomic<float>, scopeSize>& left;
        std::array<std::atomic<float>, scopeSize>& right;
        std::atomic<int>& writeIndex;
    };

    /** What a block leaves for the editor and the host. */
    struct BlockOutput
    {
        float peakLeft = 0.0f, peakRight = 0.0f;
        float gainReductionDb = 0.0f;
        /** The silence fade has just reached silence: the lines are to be cleared before the next
            block (the processor posts this as its clear request). */
        bool requestClear = false;
    };

    using Options = EngineOptions;

    /** The sample loop's recursive state, the composition of the stages' states. The loop copies
        it into a local at the start of a block and writes it back at the end, so that the compiler
        can keep it in registers. */
    struct LoopState
    {
        DelayTime::State time;
        ResonantFilters::State filters;
        SmoothedGains gains;
        TailGuard::State tail;
        AutoGain::State autoGain;
        OutputStage::State output;
        DelayLines::State lines;

        friend bool operator== (const LoopState& a, const LoopState& b) noexcept
        {
            return a.time == b.time && a.filters == b.filters && a.gains == b.gains && a.tail == b.tail
                   && a.autoGain == b.autoGain && a.output == b.output && a.lines == b.lines;
        }
        friend bool operator!= (const LoopState& a, const LoopState& b) noexcept { return ! (a == b); }
    };

    explicit Engine (Options engineOptions = {}) noexcept;

    /** Empty lines, filters and envelopes at a sample rate. Allocates. */
    void prepare (double sampleRate, int maximumBlockSize);
    bool isPrepared() const noexcept { return lines.length() > 0; }
    double sampleRate() const noexcept { return rate; }

    /** Empties the lines and the states that hold echoes (the filters, the auto gain and the
        limiter); the ducking envelope follows the input and stays. */
    void clear() noexcept;

    /** True when a real-time stream paused for more than a second before this block. */
    bool gapBefore (int numSamples, double nowMs, bool realtime) noexcept
    {
        return tailGuard.gapBefore (numSamples, nowMs, realtime);
    }

    /** Renders a stereo block in place (channels 0 and 1 of `buffer`). */
    BlockOutput process (juce::AudioBuffer<float>& buffer, const Parameters& parameters, const Transport& transport,
                         ScopeRing& scope) noexcept;

    //==============================================================================
    // Read access for tests and comparisons, between blocks.
    const LoopState& state() const noexcept { return loopState; }
    const DelayLines& delayLines() const noexcept { return lines; }
    const SaturationCurve& curve() const noexcept { return saturation; }
    const ResonantFilters& resonantFilters() const noexcept { return filters; }
    const TailGuard& tail() const noexcept { return tailGuard; }
    bool loopIsAtRest() const noexcept { return loopAtRest; }
    /** The sample loop's build this engine runs (never `automatic`). */
    SampleLoopPath loopPath() const noexcept { return path; }

private:
    /** Everything the sample loop needs, fixed once per block. */
    struct BlockSettings
    {
        DelayTime::Settings time;
        bool pingpong = false;
        bool autoGain = false;
        float makeupGain = 1.0f;
        int64_t holdSamples = 0;
    };

    struct BlockResult
    {
        float peakLeft = 0.0f, peakRight = 0.0f;
        float smallestAutoGain = 1.0f;
    };

    /** The block's samples: the quiet path for a leading run of digital silence while the loop
        is at rest, the sample loop for the rest. */
    BlockResult render (juce::AudioBuffer<float>& buffer, int numSamples, const BlockSettings& settings,
                        ScopeRing& scope) noexcept;                                        // QuietPath.cpp
    void renderQuiet (int count, const BlockSettings& settings, ScopeRing& scope) noexcept; // QuietPath.cpp
    /** The sample loop over samples start .. start + numSamples of the block, in the build that
        `path` names. */
    BlockResult renderSamples (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                               const BlockSettings& settings, ScopeRing& scope) noexcept;  // Engine.cpp
    // The two builds of DelayCore.cpp; the AVX2 one is defined only where it is built.
    BlockResult renderSamplesBaseline (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                       const BlockSettings& settings, ScopeRing& scope) noexcept;
    BlockResult renderSamplesAvx2 (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                   const BlockSettings& settings, ScopeRing& scope) noexcept;

    Options options;
    SampleLoopPath path = SampleLoopPath::baseline;
    double rate = 44100.0;

    // The stages, with what each derives once per block.
    DelayLines lines;
    DelayTime delayTime;
    TailGuard tailGuard;
    ResonantFilters filters;
    AutoGain autoGain;
    OutputStage outputStage;
    SaturationCurve saturation;
    FeedbackLimit feedbackLimit;

    LoopState loopState;

    // The loop gains of Go Crazy, derived again only when one of their inputs moved.
    std::array<float, 3> loopGainKey { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f };
    float trimTarget = 1.0f, makeupGain = 1.0f;

    // The quiet path. `loopAtRest` holds while both lines, both filters' states and the auto-gain
    // and limiter envelopes are exactly zero: set where a clear or a prepare makes them so, kept
    // only while nothing but digital silence enters the loop. `scopeZeroRun` counts the latest
    // scope entries the quiet path has written as zero.
    bool loopAtRest = false;
    int64_t scopeZeroRun = 0;
};
