#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/FastMaths.h"
#include "engine/FeedbackFilter.h"
#include "engine/ParameterLayout.h"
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
        DelayTime::Settings time;
        bool pingpong = false;
        bool autoGain = false;
        float makeupGain = 1.0f;
        int64_t holdSamples = 0;
    };

    /** The recursive state of the sample loop. renderSamples copies it into a local at the start
        of a block and writes it back at the end, so that the compiler can keep it in registers
        (the members themselves may change under the scope ring's atomic stores, as far as the
        compiler can tell, and would be reloaded and stored at every sample). */
    struct LoopState
    {
        DelayTime::State time;
        ResonantFilters::State filters;
        SmoothedGains gains;
        TailGuard::State tail;
        AutoGain::State autoGain;
        OutputStage::State output;
        DelayLines::State lines;
    };

    struct BlockResult
    {
        float peakLeft = 0.0f, peakRight = 0.0f;
        float smallestAutoGain = 1.0f;
    };

    // Block steps, each in the file of its stage.
    /** The block's samples: the quiet path for a leading run of digital silence while the loop
        is at rest, the sample loop for the rest. */
    BlockResult render (juce::AudioBuffer<float>& buffer, int numSamples, const BlockSettings& settings) noexcept; // quiet path
    void renderQuiet (int count, const BlockSettings& settings) noexcept;                            // quiet path
    /** The sample loop over samples start .. start + numSamples of the block. */
    BlockResult renderSamples (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                               const BlockSettings& settings) noexcept;
    void clearLines() noexcept;

    // Per-sample steps of the stages, defined inline in their headers for the sample loop.
    LoopState loadLoopState() const noexcept;                                        // delay core
    void storeLoopState (const LoopState& state) noexcept;                           // delay core

    template <bool ramping, int curveType>
    static Stereo curveSample (Stereo y, const SaturationCurve::Paired& curve, FeedbackFilter::Pair& lowCut,
                               FeedbackFilter::Pair& highCut, juce::SmoothedValue<float>& trim) noexcept; // FeedbackColouring.h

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

    DelayLines delayLines;
    DelayLines::State lineState;
    double currentSampleRate = 44100.0;
    DelayTime delayTime;
    DelayTime::State timeState;
    TailGuard tailGuard;
    TailGuard::State tail;
    ResonantFilters filters;
    ResonantFilters::State filterState;
    AutoGain autoGain;
    AutoGain::State autoGainState;
    SmoothedGains gains;
    OutputStage outputStage;
    OutputStage::State outputState;
    SaturationCurve saturation;

    // Values derived once per block from settings that rarely change, kept with the settings they
    // were derived from so that an unchanged setting costs nothing to re-derive.
    std::array<float, 3> loopGainKey { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f };
    float trimTarget = 1.0f, makeupGain = 1.0f;
    FeedbackLimit feedbackLimit;

    // The quiet path. `loopAtRest` holds while both lines, both filters' states and the auto-gain
    // and limiter envelopes are exactly zero: set where a clear or a prepare makes them so, kept
    // only while nothing but digital silence enters the loop. `scopeZeroRun` counts the latest
    // scope entries the quiet path has written as zero.
    bool loopAtRest = false;
    int64_t scopeZeroRun = 0;
    bool quietPathOn = true;        // tests turn it off to compare against the sample loop alone
    int64_t quietSamplesTaken = 0;  // samples the quiet path has rendered, for the tests

    friend struct EngineTestAccess; // tests only: reads the recursive states and block settings

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelvikAudioProcessor)
};
