#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/FastMaths.h"
#include "engine/FeedbackFilter.h"
#include "engine/ParameterLayout.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

/**
    One instance of the effect: the parameter tree, the whole signal path and the values
    it publishes for the editor.

    Threads: the host's audio thread calls only processBlock; everything else runs on the
    message thread. The two meet only in the parameter atomics, the published atomics
    below, the view settings, `clearRequested` and the scope ring.
*/
class VelvikAudioProcessor : public juce::AudioProcessor
{
public:
    VelvikAudioProcessor();
    ~VelvikAudioProcessor() override;

    /** Builds the twenty parameters in host order. Called once, by the constructor. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Writes the parameters and view settings as the state block. Message thread; allocates. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores a state block; an unusable one changes nothing. Message thread; allocates. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Stores the view settings carried by a `ui` payload ("tint", "neg", "skin", each only
        when present). A payload that is not an object changes nothing. Message thread. */
    void applyUiPayload (const juce::var& payload);

    /** The saturation curve for the current block's type, heat and normaliser. Audio thread
        (or a test between blocks); allocates nothing. */
    float saturate (float x) const noexcept;

    /** The same curve through the C library's tanh: the reference form that saturate must match
        within float rounding. */
    float saturatePlain (float x) const noexcept;

    /** saturate on a left and a right sample at once, bit for bit the same. Audio thread (or a
        test between blocks); allocates nothing. */
    Stereo saturatePair (Stereo x) const noexcept;

    //==============================================================================
    static constexpr int scopeSize = 1024;

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> hostBpm { 120.0f };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostTimeSeconds { 0.0 };

    /** The last scopeSize samples of the feedback signal. Written by the audio thread every
        sample and read by the editor without a lock; a reader may see a mix of old and new. */
    std::array<std::atomic<float>, scopeSize> scopeLeft {}, scopeRight {};
    std::atomic<int> scopeWriteIndex { 0 };

    std::atomic<float> uiTint { 0.0f };
    std::atomic<float> uiScale { 0.0f };
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> uiNeg { false };
    std::atomic<int> uiSkin { -1 };

    /** Live instances in this process; message thread only. */
    static int liveInstanceCount;

private:
    //==============================================================================
    /** Everything the sample loop needs, fixed once per block. */
    struct BlockSettings
    {
        double targetDelay = 0.0;             // P, in samples
        double glide = 0.0;                   // one-pole glide coefficient k
        float slowDepth = 0.0f, fastDepth = 0.0f;
        std::array<double, 4> wobbleIncrement {};
        bool pingpong = false;
        bool autoGain = false;
        float autoGainThreshold = 0.0f;
        float limiterThreshold = 0.0f;
        float makeupGain = 1.0f;
        int64_t holdSamples = 0;
    };

    /** The recursive state of the sample loop. renderSamples copies it into a local at the start
        of a block and writes it back at the end, so that the compiler can keep it in registers
        (the members themselves may change under the scope ring's atomic stores, as far as the
        compiler can tell, and would be reloaded and stored at every sample). */
    struct LoopState
    {
        double delayLeft = 0.0, delayRight = 0.0;
        fastMaths::SineQuartet sines;
        FeedbackFilter::Pair lowCut, highCut;
        juce::SmoothedValue<float> trim, feedback, direct, cross, panLeft, panRight, duck, dry, wet, fade;
        Lane agcEnvelope, duckEnvelope, limiterEnvelope;
        int64_t silentSamples = 0;
        bool tailMuted = false;
        int writePosition = 0;

        /** True while any of the nine parameter gains is still ramping (the tail fade aside). */
        bool gainsRamping() const noexcept
        {
            return trim.isSmoothing() || feedback.isSmoothing() || direct.isSmoothing() || cross.isSmoothing()
                   || panLeft.isSmoothing() || panRight.isSmoothing() || duck.isSmoothing() || dry.isSmoothing()
                   || wet.isSmoothing();
        }

        /** The next value of a parameter gain. In a block that starts with no gain ramping that is
            its target, which getNextValue would return as well, without the per-sample test. */
        template <bool ramping>
        static float next (juce::SmoothedValue<float>& gain) noexcept
        {
            if constexpr (ramping)
                return gain.getNextValue();
            else
                return gain.getTargetValue();
        }
    };

    /** The envelope followers' coefficients as lanes, read once for the block. */
    struct Followers
    {
        Lane agcAttack, agcRelease, duckAttack, duckRelease, limiterAttack, limiterRelease;
    };

    struct BlockResult
    {
        float peakLeft = 0.0f, peakRight = 0.0f;
        float smallestAutoGain = 1.0f;
    };

    template <typename Tanh>
    float saturationCurve (float x, Tanh tanh) const noexcept;                    // FeedbackColouring.h

    // Block steps, each in the file of its stage.
    void detectGapAndClear (int numSamples);                                     // tail guard
    float echoTimeMs (bool syncOn, float timeMs, int divIndex) const noexcept;   // delay core
    void setUpSaturation (float driveValue) noexcept;                            // feedback colouring
    float saturationSlope() const noexcept;                                      // feedback colouring
    float limitFeedback (float feedback, bool autoGain, float lowCut, float highCut,
                         float resonanceDb) noexcept;                                 // feedback colouring
    float applyStopGuard (float feedback, float crazyValue, const juce::AudioBuffer<float>& buffer) noexcept;
    int64_t tailHoldSamples (float echoMs, float feedback, bool pingpong) noexcept;
    void setFilters (float lowCut, float highCut, float resonanceDb);            // feedback colouring
    void setUpDelay (BlockSettings& settings, float echoMs, float wobble) noexcept;
    /** The block's samples: the quiet path for a leading run of digital silence while the loop
        is at rest, the sample loop for the rest. */
    BlockResult render (juce::AudioBuffer<float>& buffer, int numSamples, const BlockSettings& settings) noexcept; // quiet path
    void renderQuiet (int count, const BlockSettings& settings) noexcept;                            // quiet path
    /** The sample loop over samples start .. start + numSamples of the block. */
    BlockResult renderSamples (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                               const BlockSettings& settings) noexcept;
    void latchTailFade() noexcept;                                               // tail guard
    /** Clears the loop: the filters and the envelopes at once, the lines by continueLineClear. */
    void clearLines() noexcept;
    /** Zeroes up to `count` more samples of each line of a clear in progress. */
    void continueLineClear (size_t count) noexcept;

    // Per-sample steps of the stages, defined inline in their headers for the sample loop.
    LoopState loadLoopState() const noexcept;                                        // delay core
    void storeLoopState (const LoopState& state) noexcept;                           // delay core
    /** The block's saturation curve, with its values in lanes, for the sample loop. */
    struct PairedCurve
    {
        enum Type { off = -1, tape = 0, tube = 1, fuzz = 2 };

        bool on;
        int type;
        Stereo drive, softDrive, bend, norm;
        const VelvikAudioProcessor* owner;

        /** The curve of a type known where it is used (off when saturation is off). */
        template <int curveType>
        Stereo apply (Stereo x) const noexcept;                                      // FeedbackColouring.h
        Stereo apply (Stereo x) const noexcept;                                      // FeedbackColouring.h
    };
    PairedCurve pairedCurve() const noexcept;                                        // FeedbackColouring.h

    template <bool ramping, int curveType>
    static Stereo curveSample (Stereo y, const PairedCurve& curve, FeedbackFilter::Pair& lowCut,
                               FeedbackFilter::Pair& highCut, juce::SmoothedValue<float>& trim) noexcept; // FeedbackColouring.h
    static Stereo autoGainSample (Stereo s, const BlockSettings& settings, const Followers& followers,
                                  LoopState& state, Lane& smallestAutoGain) noexcept; // FeedbackColouring.h
    static constexpr float silenceLevel = 0.0001f; // -80 dBFS: input below it counts as silence
    static float tailFadeSample (float inL, float inR, int64_t holdSamples, LoopState& state) noexcept; // TailGuard.h
    static void tailFadeRun (const float* inL, const float* inR, int count, int64_t holdSamples, LoopState& state,
                             float* fades) noexcept;                                 // TailGuard.h
    template <bool ramping>
    static Stereo outputSample (Stereo in, Stereo s, float o, const BlockSettings& settings,
                                const Followers& followers, LoopState& state) noexcept; // OutputStage.h

    //==============================================================================
    /** The framework's raw value of each parameter. The atomics belong to `parameters` and live
        as long as it does; they are looked up once here, as the lookup by name is a string-keyed
        search that would otherwise cost more per block than a short block's samples. */
    struct RawParameters
    {
        explicit RawParameters (const juce::AudioProcessorValueTreeState& state);
        std::atomic<float>* const time, * const fb, * const hp, * const lp, * const res, * const drive,
            * const wob, * const mix, * const width, * const pan, * const crazy, * const duck,
            * const pingpong, * const sat, * const satType, * const agc, * const dryKill,
            * const bypass, * const sync, * const div;
    };
    const RawParameters raw;

    // Each line holds delayLineLength samples and after them copies of its first two, so that
    // an interpolated read never wraps (a read position may round onto the length itself).
    static constexpr int lineGuardSamples = 2;
    std::vector<float> delayLineLeft, delayLineRight;
    // A clear of the lines in progress: their samples from lineClearFrom to the end still hold
    // what they held before it (lineClearFrom is their size when no clear is in progress). Only
    // the sample loop reads the lines, and render completes the clear before it runs; the quiet
    // path zeroes a slice in each of its blocks, so that no block pays for the whole clear.
    size_t lineClearFrom = 0;
    bool lineClearStarting = false; // set by a clear: the block it starts in zeroes no slice
    int writePosition = 0;
    int delayLineLength = 0;
    double currentSampleRate = 44100.0;
    double smoothedDelayLeft = 0.0, smoothedDelayRight = 0.0;
    bool firstBlock = true;
    bool wasPlaying = false, stopGuard = false;
    juce::SmoothedValue<float> tailFade { 1.0f };
    int64_t silentSamples = 0;
    bool tailMuted = false;
    double lastBlockMs = 0.0;
    FeedbackFilter lowCutFilter, highCutFilter;
    float agcEnvelope = 0.0f, agcAttack = 0.0f, agcRelease = 0.0f;
    float limiterEnvelope = 0.0f, limiterAttack = 0.0f, limiterRelease = 0.0f;
    juce::SmoothedValue<float> dryGain, wetGain, feedbackGain, widthDirect, widthCross, saturationTrim,
        panLeftGain, panRightGain, duckAmount;
    float duckEnvelope = 0.0f, duckAttack = 0.0f, duckRelease = 0.0f;
    int saturationType = 0;
    bool saturationOn = true;
    float saturationDrive = 1.0f, saturationNorm = 1.0f;
    float saturationBend = 0.0f; // Tube's even-harmonic term, which follows the heat

    // Values derived once per block from settings that rarely change, kept with the settings they
    // were derived from so that an unchanged setting costs nothing to re-derive.
    struct CurveKey
    {
        bool on = false;
        int type = -1;
        float drive = -1.0f;
        bool operator== (const CurveKey& other) const noexcept
        {
            return on == other.on && type == other.type && juce::exactlyEqual (drive, other.drive);
        }
    };
    CurveKey curveKey;
    float curveSlope = 1.0f;
    float resonanceKey = std::numeric_limits<float>::quiet_NaN();
    std::array<float, 3> loopGainKey { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f };
    float trimTarget = 1.0f, makeupGain = 1.0f;
    std::array<double, 4> loopPeakKey {}; // rate, cut-offs and resonance of loopPeakGain
    float loopPeakGain = 1.0f;
    std::array<float, 2> holdKey { std::numeric_limits<float>::quiet_NaN(), 0.0f };
    bool holdKeyPingpong = false;
    int64_t holdSamplesCached = 0;
    float mixKey = std::numeric_limits<float>::quiet_NaN(), mixCos = 1.0f, mixSin = 0.0f; // the equal-power mix
    double delayRateKey = 0.0, glideCoefficient = 0.0;
    std::array<double, 4> wobbleIncrements {};
    fastMaths::SineQuartet wobbleSines;

    // The quiet path. `loopAtRest` holds while both lines (once a clear in progress completes),
    // both filters' states and the auto-gain and limiter envelopes are exactly zero: set where a
    // clear or a prepare makes them so, kept only while nothing but digital silence enters the
    // loop. `scopeZeroRun` counts the latest scope entries the quiet path has written as zero.
    bool loopAtRest = false;
    int64_t scopeZeroRun = 0;
    bool quietPathOn = true;        // tests turn it off to compare against the sample loop alone
    int64_t quietSamplesTaken = 0;  // samples the quiet path has rendered, for the tests

    friend struct EngineTestAccess; // tests only: reads the recursive states and block settings

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelvikAudioProcessor)
};
