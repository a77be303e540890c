#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/Engine.h"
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
    /** A plug-in uses the default options; tests may switch the engine's quiet path off. */
    explicit VelvikAudioProcessor (Engine::Options engineOptions = {});
    ~VelvikAudioProcessor() override;

    /** Builds the twenty parameters in host order. Called once, by the constructor. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** The signal path with Bypass taken as on, whatever the parameter says: a host that
        bypasses the effect this way gets the same ramp to the dry signal as the parameter gives. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** The project's own Bypass: hosts drive it with their bypass button, and the wrappers add
        no bypass parameter of their own. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** The page's seven factory presets, in its order and with its names. Choosing one sets
        the values the page's preset sets (Kill Dry stays as it is, Bypass goes off, a synced
        time follows the host tempo) through the parameters, as the page does. Message thread;
        allocates. An index outside the list changes nothing. */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    /** Factory names stay as they are. */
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
    static constexpr int scopeSize = Engine::scopeSize;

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

    /** The signal path, for tests and comparisons between blocks. */
    const Engine& engine() const noexcept { return signalPath; }

private:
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

    /** The Bypass parameter, looked up once: wrappers ask for it in their audio callbacks. */
    juce::AudioProcessorParameter* const bypassParameter;

    /** Every parameter's current value, read once for a block. Reads only. */
    Engine::Parameters readParameters() const noexcept;

    /** One block through the signal path; with `forceBypass` Bypass counts as on. */
    void run (juce::AudioBuffer<float>& buffer, bool forceBypass);

    /** The program last chosen; 0, the defaults' own preset, until a host chooses one. */
    std::atomic<int> currentProgram { 0 };

    Engine signalPath;
    Engine::ScopeRing scopeRing { scopeLeft, scopeRight, scopeWriteIndex };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelvikAudioProcessor)
};
