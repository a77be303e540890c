#include "engine/VelvikAudioProcessor.h"
#include "engine/FactoryPrograms.h"
#include "editor/ParameterSync.h"
#include "storage/PluginState.h"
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
VelvikAudioProcessor::VelvikAudioProcessor (Engine::Options engineOptions)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parameterTreeType, makeParameterLayout()),
      raw (parameters),
      bypassParameter (parameters.getParameter (ParamIds::bypass)),
      signalPath (engineOptions)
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

// The page's factory presets; without them (a table that could not be read) one program
// called "Default", as VST3 hosts list program names and treat an unnamed one as an error.
int VelvikAudioProcessor::getNumPrograms() { return juce::jmax (1, (int) FactoryPrograms::all().size()); }
int VelvikAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void VelvikAudioProcessor::setCurrentProgram (int index)
{
    const auto& programs = FactoryPrograms::all();
    if (! juce::isPositiveAndBelow (index, programs.size()))
        return;

    currentProgram.store (index);
    // The page's own path: each parameter that changes does so in a host gesture, and the
    // editor shows the new values as it shows any change made outside the page.
    ParameterSync (*this).applyParams (FactoryPrograms::payloadAtTempo (programs[(size_t) index], hostBpm.load()));
}

const juce::String VelvikAudioProcessor::getProgramName (int index)
{
    const auto& programs = FactoryPrograms::all();
    if (programs.empty())
        return index == 0 ? "Default" : "";
    return juce::isPositiveAndBelow (index, programs.size()) ? programs[(size_t) index].name : juce::String();
}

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
    signalPath.prepare (sampleRate, maximumBlockSize);
}

void VelvikAudioProcessor::releaseResources() {}

//==============================================================================
void VelvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    run (buffer, false);
}

void VelvikAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    run (buffer, true);
}

juce::AudioProcessorParameter* VelvikAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

void VelvikAudioProcessor::run (juce::AudioBuffer<float>& buffer, bool forceBypass)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2 || numSamples <= 0 || ! signalPath.isPrepared())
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

    // A plain read first: the exchange, a locked instruction, only when a request is there.
    const bool gap = signalPath.gapBefore (numSamples, juce::Time::getMillisecondCounterHiRes(), ! isNonRealtime());
    if ((clearRequested.load (std::memory_order_relaxed) && clearRequested.exchange (false)) || gap)
        signalPath.clear();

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

    const Engine::Transport transport { hostBpm.load(), hostPlaying.load() };
    auto settings = readParameters();
    settings.bypass = settings.bypass || forceBypass;
    const auto output = signalPath.process (buffer, settings, transport, scopeRing);

    if (output.requestClear)
        clearRequested.exchange (true);

    // The published values are independent readings for the editor: relaxed stores, which on
    // x86 are plain moves where sequentially consistent ones lock the bus.
    constexpr auto relaxed = std::memory_order_relaxed;
    outputPeakLeft.store (juce::jmax (0.8f * outputPeakLeft.load (relaxed), output.peakLeft), relaxed);
    outputPeakRight.store (juce::jmax (0.8f * outputPeakRight.load (relaxed), output.peakRight), relaxed);
    gainReductionDb.store (output.gainReductionDb, relaxed);
}

Engine::Parameters VelvikAudioProcessor::readParameters() const noexcept
{
    Engine::Parameters p;
    p.time = rawValue (raw.time);
    p.feedback = rawValue (raw.fb);
    p.lowCut = rawValue (raw.hp);
    p.highCut = rawValue (raw.lp);
    p.resonance = rawValue (raw.res);
    p.heat = rawValue (raw.drive);
    p.wobble = rawValue (raw.wob);
    p.mix = rawValue (raw.mix);
    p.width = rawValue (raw.width);
    p.pan = rawValue (raw.pan);
    p.crazy = rawValue (raw.crazy);
    p.duck = rawValue (raw.duck);
    p.pingpong = isOn (rawValue (raw.pingpong));
    p.saturation = isOn (rawValue (raw.sat));
    p.saturationType = static_cast<int> (rawValue (raw.satType));
    p.autoGain = isOn (rawValue (raw.agc));
    p.killDry = isOn (rawValue (raw.dryKill));
    p.bypass = isOn (rawValue (raw.bypass));
    p.sync = isOn (rawValue (raw.sync));
    p.division = static_cast<int> (rawValue (raw.div));
    return p;
}

//==============================================================================
void VelvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto valueInForce = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };
    writeStateBlock ({ parameters.copyState(), { uiTint.load(), uiScale.load(), uiNeg.load(), uiSkin.load() } },
                     valueInForce, destData);
}

void VelvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto snapshot = readStateBlock (data, sizeInBytes, [this] (const char* id)
                                          { return parameters.getRawParameterValue (id)->load(); });
    if (! snapshot)
        return;

    // Before the parameters change, so that anything reacting to them sees these already.
    uiTint.store (snapshot->view.tint);
    uiScale.store (snapshot->view.scale);
    uiNeg.store (snapshot->view.neg);
    uiSkin.store (snapshot->view.skin);

    parameters.replaceState (snapshot->parameters);
}

void VelvikAudioProcessor::applyUiPayload (const juce::var& payload)
{
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
        return;

    // A tint that does not fit a float is refused (the state block and the page could not
    // carry it), and a skin number beyond int is held at int's ends before the conversion.
    if (object->hasProperty ("tint"))
    {
        const auto tint = (float) (double) object->getProperty ("tint");
        if (std::isfinite (tint))
            uiTint.store (tint);
    }
    if (object->hasProperty ("neg"))
        uiNeg.store ((bool) object->getProperty ("neg"));
    if (object->hasProperty ("skin"))
    {
        const auto skin = (double) object->getProperty ("skin");
        if (! std::isnan (skin))
            uiSkin.store ((int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                              (double) std::numeric_limits<int>::max(), skin));
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelvikAudioProcessor();
}
