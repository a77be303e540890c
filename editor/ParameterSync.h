#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VelvikAudioProcessor;

/** Keeps the page's controls and the twenty parameters in agreement.

    Page to host: `params` sets the parameters that changed, in real units, each inside a host
    gesture (a one-off gesture, or the one a `touch` holds open). Host to page: `stateChanged`
    compares a snapshot of every parameter and the host tempo with the one last reflected, so
    that the editor sends `state` after changes made outside the page and never echoes the
    page's own. Message thread only; the handlers allocate. */
class ParameterSync
{
public:
    explicit ParameterSync (VelvikAudioProcessor& processor);

    /** Ends every gesture the page left open. */
    ~ParameterSync();

    /** Handler of `params`: a payload that is not an object changes nothing. */
    void applyParams (const juce::var& payload);

    /** Sets one parameter from a value in real units (clamped and snapped to its range);
        nothing reaches the host when the normalised value is unchanged. */
    void setParameterFromPage (const juce::String& id, float value);

    /** Handler of `touch` {key, on}: opens or closes the host gesture of the key's parameter. */
    void touchParameter (const juce::String& key, bool on);

    /** Ends every open gesture for the host and forgets them. */
    void endAllGestures();

    /** The normalised value of each parameter in host order, then the host tempo. */
    std::vector<float> makeValueSnapshot() const;

    /** Forgets what was reflected, so the next check reports a change (the page is new). */
    void forgetSentValues() { lastSentValues.clear(); }

    /** True when the snapshot differs from the one last reflected; that snapshot is then taken
        as reflected (the caller sends `state`). */
    bool stateChanged();

    /** Parameter IDs whose gesture the page holds open, in the order they were opened. */
    const juce::StringArray& heldGestures() const noexcept { return touchedKeys; }

private:
    juce::RangedAudioParameter* find (const juce::String& id) const;

    VelvikAudioProcessor& processor;
    juce::StringArray touchedKeys;
    std::vector<float> lastSentValues;

    JUCE_DECLARE_NON_COPYABLE (ParameterSync)
};
