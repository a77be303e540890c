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

    delayLines.prepare (sampleRate, lineState);

    delayTime.prepare (sampleRate, timeState);

    filters.prepare (sampleRate, maximumBlockSize, filterState);

    autoGain.prepare (sampleRate, autoGainState);
    outputStage.prepare (sampleRate, outputState);

    const auto rampSamples = static_cast<int> (std::floor (0.03 * sampleRate));
    gains.reset (rampSamples);

    tailGuard.prepare (sampleRate, tail);
    loopAtRest = true; // empty lines, filters and envelopes
    scopeZeroRun = 0;

}

void VelvikAudioProcessor::releaseResources() {}

//==============================================================================
void VelvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2 || numSamples <= 0 || delayLines.length() == 0)
        return;

    if (getTotalNumInputChannels() == 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // A plain read first: the exchange, a locked instruction, only when a request is there.
    const bool gap = tailGuard.gapBefore (numSamples, juce::Time::getMillisecondCounterHiRes(), ! isNonRealtime());
    if ((clearRequested.load (std::memory_order_relaxed) && clearRequested.exchange (false)) || gap)
        clearLines();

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
    const bool saturationOn = isOn (rawValue (raw.sat));
    const int saturationType = static_cast<int> (rawValue (raw.satType));
    const float driveValue = rawValue (raw.drive);
    const float feedbackValue = rawValue (raw.fb);
    const float mixValue = rawValue (raw.mix);
    const float widthValue = rawValue (raw.width);
    const float wobbleValue = rawValue (raw.wob);
    const float crazyValue = rawValue (raw.crazy);
    const float panValue = rawValue (raw.pan);
    const float duckValue = rawValue (raw.duck);
    const float resonanceDb = rawValue (raw.res);
    // Both cut-offs stay below Nyquist, where the filters are stable: 18 kHz would exceed it below
    // 40 kHz, and a low cut of 2 kHz below 4.4 kHz.
    const float nyquistLimit = static_cast<float> (0.45 * currentSampleRate);
    const float lowCut = juce::jmin (rawValue (raw.hp), nyquistLimit);
    const float highCut = juce::jmin (rawValue (raw.lp), nyquistLimit);
    const float timeValue = rawValue (raw.time);

    const float echoMs = DelayTime::echoMs (syncOn, timeValue, beatsPerDivision[static_cast<size_t> (divIndex)], hostBpm.load());

    saturation.set (saturationOn, saturationType, driveValue);
    const float slope = saturation.slope();

    float feedback = feedbackLimit.limit (feedbackValue, saturationOn, agcOn, currentSampleRate, lowCut, highCut, resonanceDb);
    feedback = tailGuard.guardFeedback (feedback, crazyValue, hostPlaying.load(), [&buffer]() noexcept
    {
        float peak = 0.0f;
        if (! buffer.hasBeenCleared())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
        return peak;
    });

    BlockSettings settings;
    settings.pingpong = pingpongOn;
    settings.autoGain = agcOn;
    settings.holdSamples = tailGuard.holdSamples (echoMs, feedback, pingpongOn);

    filters.set (lowCut, highCut, resonanceDb, filterState);

    // New targets of the smoothed gains.
    outputStage.setTargets (gains, mixValue, bypassOn, dryKillOn, widthValue, panValue, duckValue);
    gains.feedback.setTargetValue (feedback);

    const float curveGain = saturationOn ? 1.0f / (1.0f + 0.35f * driveValue) : 1.0f;
    // Two powers per block, re-derived only when one of their inputs moved.
    if (! (juce::exactlyEqual (slope, loopGainKey[0]) && juce::exactlyEqual (curveGain, loopGainKey[1])
           && juce::exactlyEqual (crazyValue, loopGainKey[2])))
    {
        trimTarget = (1.0f / slope) * std::pow (curveGain * slope, crazyValue);
        makeupGain = std::pow (std::sqrt (juce::jmin (4.0f, slope)), 1.0f - crazyValue);
        loopGainKey = { slope, curveGain, crazyValue };
    }
    gains.trim.setTargetValue (trimTarget);
    settings.makeupGain = makeupGain;

    settings.time = delayTime.setUp (echoMs, wobbleValue, timeState);

    const auto result = render (buffer, numSamples, settings);

    if (TailGuard::latch (tail))
        clearRequested.exchange (true);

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
