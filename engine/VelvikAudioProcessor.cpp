#include "engine/VelvikAudioProcessor.h"
#include "engine/FeedbackColouring.h"
#include "editor/BrowserWarmUp.h"
#include "editor/VelvikAudioProcessorEditor.h"

#include <cmath>
#include <limits>

int VelvikAudioProcessor::liveInstanceCount = 0;

namespace
{
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

void countInstanceAndWarmUp()
{
    ++VelvikAudioProcessor::liveInstanceCount;
    startBrowserWarmUp();
}

void uncountInstanceAndCoolDown()
{
    if (--VelvikAudioProcessor::liveInstanceCount <= 0)
    {
        VelvikAudioProcessor::liveInstanceCount = 0;
        stopBrowserWarmUp();
    }
}

float rawValue (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

bool isOn (float raw) noexcept { return raw > 0.5f; }

const float autoGainThreshold = std::pow (10.0f, -0.7f); // -14 dBFS
const float limiterThreshold = std::pow (10.0f, -0.05f); // -1 dBFS

/** The largest input magnitude the loop takes: far beyond any signal, and far enough below the
    float range that the loop's gains (resonant filters, feedback above 1, the ping-pong sum)
    cannot carry a sample of it past that range into infinities and NaNs. */
constexpr float inputLimit = 1.0e30f;

/** Replaces each NaN and infinity among `count` samples with +0 and limits the others to
    -inputLimit .. inputLimit, leaving every sample within that range as it is, bit for bit. Four
    samples at a time, through a mask of the finite ones: no branch on the values. */
void sanitiseInput (float* samples, int count) noexcept
{
    const __m128 noSign = _mm_set1_ps (-0.0f);
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 high = _mm_set1_ps (inputLimit), low = _mm_set1_ps (-inputLimit);
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const __m128 x = _mm_loadu_ps (samples + j);
        const __m128 finite = _mm_cmple_ps (_mm_andnot_ps (noSign, x), largest); // false for NaN
        _mm_storeu_ps (samples + j, _mm_min_ps (_mm_max_ps (_mm_and_ps (x, finite), low), high));
    }
    for (; j < count; ++j)
    {
        const float x = samples[j];
        samples[j] = std::abs (x) <= std::numeric_limits<float>::max() ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
    }
}
} // namespace

//==============================================================================
VelvikAudioProcessor::VelvikAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parameterTreeType, makeParameterLayout()),
      raw (parameters)
{
    if (onMessageThread())
        countInstanceAndWarmUp();
    else
        juce::MessageManager::callAsync ([] { countInstanceAndWarmUp(); });
}

VelvikAudioProcessor::~VelvikAudioProcessor()
{
    // Counted out on the message thread, as it was counted in.
    if (onMessageThread())
        uncountInstanceAndCoolDown();
    else
        juce::MessageManager::callAsync ([] { uncountInstanceAndCoolDown(); });
}

VelvikAudioProcessor::RawParameters::RawParameters (const juce::AudioProcessorValueTreeState& state)
    : time (state.getRawParameterValue (ParamIds::time)),
      fb (state.getRawParameterValue (ParamIds::fb)),
      hp (state.getRawParameterValue (ParamIds::hp)),
      lp (state.getRawParameterValue (ParamIds::lp)),
      res (state.getRawParameterValue (ParamIds::res)),
      drive (state.getRawParameterValue (ParamIds::drive)),
      wob (state.getRawParameterValue (ParamIds::wob)),
      mix (state.getRawParameterValue (ParamIds::mix)),
      width (state.getRawParameterValue (ParamIds::width)),
      pan (state.getRawParameterValue (ParamIds::pan)),
      crazy (state.getRawParameterValue (ParamIds::crazy)),
      duck (state.getRawParameterValue (ParamIds::duck)),
      pingpong (state.getRawParameterValue (ParamIds::pingpong)),
      sat (state.getRawParameterValue (ParamIds::sat)),
      satType (state.getRawParameterValue (ParamIds::satType)),
      agc (state.getRawParameterValue (ParamIds::agc)),
      dryKill (state.getRawParameterValue (ParamIds::dryKill)),
      bypass (state.getRawParameterValue (ParamIds::bypass)),
      sync (state.getRawParameterValue (ParamIds::sync)),
      div (state.getRawParameterValue (ParamIds::div))
{
}

//==============================================================================
const juce::String VelvikAudioProcessor::getName() const { return "Velvik Delay"; }

double VelvikAudioProcessor::getTailLengthSeconds() const
{
    return wrapperType == wrapperType_VST3 ? std::numeric_limits<double>::infinity() : 600.0;
}

bool VelvikAudioProcessor::acceptsMidi() const { return false; }
bool VelvikAudioProcessor::producesMidi() const { return false; }
bool VelvikAudioProcessor::isMidiEffect() const { return false; }

bool VelvikAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VelvikAudioProcessor::createEditor()
{
    return new VelvikAudioProcessorEditor (*this);
}

int VelvikAudioProcessor::getNumPrograms() { return 1; }
int VelvikAudioProcessor::getCurrentProgram() { return 0; }
void VelvikAudioProcessor::setCurrentProgram (int) {}

// VST3 hosts list program names and treat an unnamed program as an error, so the one
// program is called "Default".
const juce::String VelvikAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }
void VelvikAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VelvikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();
    return output == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

//==============================================================================
void VelvikAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate;

    delayLineLength = 8 + static_cast<int> (4.5 * sampleRate);
    delayLineLeft.assign (static_cast<size_t> (delayLineLength + lineGuardSamples), 0.0f);
    delayLineRight.assign (static_cast<size_t> (delayLineLength + lineGuardSamples), 0.0f);
    lineClearFrom = delayLineLeft.size(); // no clear in progress
    lineClearStarting = false;

    firstBlock = true;
    writePosition = 0;
    lastBlockMs = 0.0;
    smoothedDelayLeft = smoothedDelayRight = 0.25 * sampleRate;

    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (juce::jmax (1, maximumBlockSize)), 2 };
    lowCutFilter.prepare (spec);
    highCutFilter.prepare (spec);
    lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCutFilter.reset();
    highCutFilter.reset();

    const auto rate = static_cast<float> (sampleRate);
    const auto coefficient = [rate] (float seconds) { return std::exp (-1.0f / (seconds * rate)); };
    agcAttack = coefficient (0.002f);
    agcRelease = coefficient (0.180f);
    limiterAttack = coefficient (0.001f);
    limiterRelease = coefficient (0.100f);
    duckAttack = coefficient (0.005f);
    duckRelease = coefficient (0.250f);
    agcEnvelope = limiterEnvelope = duckEnvelope = 0.0f;

    const auto rampSamples = static_cast<int> (std::floor (0.03 * sampleRate));
    for (auto* gain : { &duckAmount, &dryGain, &wetGain, &feedbackGain, &widthDirect, &widthCross, &saturationTrim,
                        &panLeftGain, &panRightGain })
        gain->reset (rampSamples);

    tailFade.reset (static_cast<int> (std::floor (0.05 * sampleRate)));
    tailFade.setCurrentAndTargetValue (1.0f);
    silentSamples = 0;
    tailMuted = false;
    loopAtRest = true; // empty lines, filters and envelopes
    scopeZeroRun = 0;

    wobbleSines.reset ({});
    holdKey[0] = std::numeric_limits<float>::quiet_NaN(); // the hold in samples follows the rate
}

void VelvikAudioProcessor::releaseResources() {}

//==============================================================================
void VelvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2 || numSamples <= 0 || delayLineLength == 0)
        return;

    if (! buffer.hasBeenCleared())
    {
        if (getTotalNumInputChannels() == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

        // A NaN or an infinity from the host (a faulty plug-in before this one, a damaged file)
        // would stay in the loop and the envelopes for good, and reach the output through the
        // dry path as well: each becomes +0 here, where the input enters both paths, and a
        // block of them is digital silence to everything after this. A finite sample near the
        // float range, which the loop would carry into one, is limited.
        sanitiseInput (buffer.getWritePointer (0), numSamples);
        sanitiseInput (buffer.getWritePointer (1), numSamples);
    }

    detectGapAndClear (numSamples);

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm.store (static_cast<float> (*bpm), std::memory_order_relaxed);
            hostPlaying.store (position->getIsPlaying(), std::memory_order_relaxed);
            if (const auto seconds = position->getTimeInSeconds())
                hostTimeSeconds.store (*seconds, std::memory_order_relaxed);
        }
    }

    // Parameter snapshot, in a fixed order (two reads have side effects).
    const bool pingpongOn = isOn (rawValue (raw.pingpong));
    const bool bypassOn = isOn (rawValue (raw.bypass));
    const bool agcOn = isOn (rawValue (raw.agc));
    const bool dryKillOn = isOn (rawValue (raw.dryKill));
    const bool syncOn = isOn (rawValue (raw.sync));
    const int divIndex = juce::jlimit (0, 7, static_cast<int> (rawValue (raw.div)));
    saturationOn = isOn (rawValue (raw.sat));
    saturationType = static_cast<int> (rawValue (raw.satType));
    const float driveValue = rawValue (raw.drive);
    const float feedbackValue = rawValue (raw.fb);
    const float mixValue = rawValue (raw.mix);
    const float widthValue = rawValue (raw.width);
    const float wobbleValue = rawValue (raw.wob);
    const float crazyValue = rawValue (raw.crazy);
    const float panValue = rawValue (raw.pan);
    duckAmount.setTargetValue (rawValue (raw.duck));
    const float resonanceDb = rawValue (raw.res);
    // Both cut-offs stay below Nyquist, where the filters are stable: 18 kHz would exceed it below
    // 40 kHz, and a low cut of 2 kHz below 4.4 kHz.
    const float nyquistLimit = static_cast<float> (0.45 * currentSampleRate);
    const float lowCut = juce::jmin (rawValue (raw.hp), nyquistLimit);
    const float highCut = juce::jmin (rawValue (raw.lp), nyquistLimit);
    const float timeValue = rawValue (raw.time);

    const float echoMs = echoTimeMs (syncOn, timeValue, divIndex);

    setUpSaturation (driveValue);
    const float slope = saturationSlope();

    float feedback = limitFeedback (feedbackValue, agcOn, lowCut, highCut, resonanceDb);
    feedback = applyStopGuard (feedback, crazyValue, buffer);

    BlockSettings settings;
    settings.pingpong = pingpongOn;
    settings.autoGain = agcOn;
    settings.holdSamples = tailHoldSamples (echoMs, feedback, pingpongOn);

    setFilters (lowCut, highCut, resonanceDb);

    // New targets of the smoothed gains.
    constexpr float halfPi = 1.5707964f;
    if (! juce::exactlyEqual (mixValue, mixKey))
    {
        mixCos = std::cos (mixValue * halfPi);
        mixSin = std::sin (mixValue * halfPi);
        mixKey = mixValue;
    }
    dryGain.setTargetValue (bypassOn ? 1.0f : (dryKillOn ? 0.0f : mixCos));
    wetGain.setTargetValue (bypassOn ? 0.0f : mixSin);
    feedbackGain.setTargetValue (feedback);
    widthDirect.setTargetValue ((widthValue + 1.0f) * 0.5f);
    widthCross.setTargetValue ((1.0f - widthValue) * 0.5f);
    panLeftGain.setTargetValue (juce::jmin (1.0f - panValue, 1.0f));
    panRightGain.setTargetValue (juce::jmin (1.0f + panValue, 1.0f));

    const float curveGain = saturationOn ? 1.0f / (1.0f + 0.35f * driveValue) : 1.0f;
    // Two powers per block, re-derived only when one of their inputs moved.
    if (! (juce::exactlyEqual (slope, loopGainKey[0]) && juce::exactlyEqual (curveGain, loopGainKey[1])
           && juce::exactlyEqual (crazyValue, loopGainKey[2])))
    {
        trimTarget = (1.0f / slope) * std::pow (curveGain * slope, crazyValue);
        makeupGain = std::pow (std::sqrt (juce::jmin (4.0f, slope)), 1.0f - crazyValue);
        loopGainKey = { slope, curveGain, crazyValue };
    }
    saturationTrim.setTargetValue (trimTarget);
    settings.makeupGain = makeupGain;

    setUpDelay (settings, echoMs, wobbleValue);
    settings.autoGainThreshold = autoGainThreshold;
    settings.limiterThreshold = limiterThreshold;

    const auto result = render (buffer, numSamples, settings);

    latchTailFade();

    // The published values are independent readings for the editor: relaxed stores, which on
    // x86 are plain moves where sequentially consistent ones lock the bus.
    constexpr auto relaxed = std::memory_order_relaxed;
    outputPeakLeft.store (juce::jmax (0.8f * outputPeakLeft.load (relaxed), result.peakLeft), relaxed);
    outputPeakRight.store (juce::jmax (0.8f * outputPeakRight.load (relaxed), result.peakRight), relaxed);

    if (! agcOn)
        gainReductionDb.store (0.0f, relaxed);
    else if (result.smallestAutoGain > 0.0f)
        gainReductionDb.store (juce::jmax (20.0f * std::log10 (result.smallestAutoGain), -60.0f), relaxed);
    else
        gainReductionDb.store (-60.0f, relaxed);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelvikAudioProcessor();
}
