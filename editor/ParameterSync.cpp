/*
 * Carries parameter changes between the page and the host without echoing the page's own.
 * `applyParams` sends each recognised field through `setParameterFromPage`, then records a
 * snapshot; `stateChanged` compares later snapshots with that record. `touchParameter` keeps the
 * list of open gestures, which decides whether a change needs a gesture of its own. The processor
 * is held by reference and must outlive this object, whose destructor still ends gestures on its
 * parameters.
 */
#include "editor/ParameterSync.h"

#include "editor/BridgeMessages.h"
#include "engine/VelvikAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    template <typename Keys>
    bool isOneOf (const juce::String& name, const Keys& keys)
    {
        return std::any_of (keys.begin(), keys.end(), [&name] (const char* key) { return name == key; });
    }

    // A number field as single precision; text that is no number reads as 0. A double beyond
    // float's range stays infinite, which the range then clamps; NaN stays NaN and is refused.
    float numberOf (const juce::var& value) { return (float) (double) value; }
} // namespace

ParameterSync::ParameterSync (VelvikAudioProcessor& p) : processor (p) {}

ParameterSync::~ParameterSync() { endAllGestures(); }

juce::RangedAudioParameter* ParameterSync::find (const juce::String& id) const
{
    return processor.parameters.getParameter (id);
}

void ParameterSync::applyParams (const juce::var& payload)
{
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
        return;

    for (const auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        const auto& value = property.value;

        // Unknown text is treated differently by field: any mode but "pp" turns pingpong off, an
        // unknown saturation type becomes index 0 (-1 raised by jmax), and an unknown division
        // leaves the parameter alone. Keys that match no branch are ignored.
        if (name == "mode")
            setParameterFromPage (ParamIds::pingpong, value.toString() == "pp" ? 1.0f : 0.0f);
        else if (name == ParamIds::satType)
            setParameterFromPage (ParamIds::satType, (float) juce::jmax (0, saturationTypeNames().indexOf (value.toString(), true)));
        else if (name == ParamIds::div)
        {
            const auto index = divisionNames().indexOf (value.toString());
            if (index >= 0)
                setParameterFromPage (ParamIds::div, (float) index);
        }
        else if (isOneOf (name, BridgeMessages::switchKeys))
            setParameterFromPage (name, (bool) value ? 1.0f : 0.0f);
        else if (isOneOf (name, BridgeMessages::numberKeys))
            setParameterFromPage (name, numberOf (value));
    }

    // Taken after the whole payload is applied, so the next `stateChanged` does not see these
    // changes as coming from outside the page.
    lastSentValues = makeValueSnapshot();
}

void ParameterSync::setParameterFromPage (const juce::String& id, float value)
{
    auto* parameter = find (id);
    if (parameter == nullptr || std::isnan (value))
        return;

    const auto& range = parameter->getNormalisableRange();
    // Snapping comes first, so the comparison below uses the value the parameter would really
    // take, and an infinite input has become a range end.
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (value));

    // Written as a negated "greater than" so that a NaN difference also returns here instead of
    // reaching the host.
    if (! (std::abs (parameter->getValue() - normalised) > 0.000001f))
        return;

    // The page already holds this gesture open; a second begin and end would nest inside it and
    // close it before the page lets go.
    if (touchedKeys.contains (id))
    {
        parameter->setValueNotifyingHost (normalised);
        return;
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

void ParameterSync::touchParameter (const juce::String& key, bool on)
{
    // The list stores the mapped parameter ID, not the page's key, because `setParameterFromPage`
    // looks it up by ID.
    const auto id = BridgeMessages::parameterIdForKey (key);
    auto* parameter = find (id);
    if (parameter == nullptr)
        return;

    if (on)
    {
        // A repeated "on" is dropped, as is an "off" without an "on" below, so that each begin has
        // exactly one end.
        if (touchedKeys.contains (id))
            return;
        touchedKeys.add (id);
        parameter->beginChangeGesture();
        // The unchanged value, announced once, selects the parameter in hosts that follow
        // the last touched one.
        parameter->setValueNotifyingHost (parameter->getValue());
        return;
    }

    if (touchedKeys.contains (id))
    {
        touchedKeys.removeString (id);
        parameter->endChangeGesture();
    }
}

void ParameterSync::endAllGestures()
{
    for (const auto& id : touchedKeys)
        if (auto* parameter = find (id))
            parameter->endChangeGesture();
    // Emptying the list makes a second call harmless, such as the destructor's after the editor
    // has already ended the gestures.
    touchedKeys.clear();
}

std::vector<float> ParameterSync::makeValueSnapshot() const
{
    std::vector<float> snapshot;
    const auto& all = processor.getParameters();
    snapshot.reserve ((size_t) all.size() + 1);

    for (const auto* parameter : all)
        snapshot.push_back (parameter->getValue());
    snapshot.push_back (processor.hostBpm.load());
    return snapshot;
}

bool ParameterSync::stateChanged()
{
    // After `forgetSentValues` the stored list is empty while a snapshot holds at least the tempo,
    // so the sizes differ and a change is reported.
    auto snapshot = makeValueSnapshot();

    // Exact comparison; a NaN never compares equal, so it counts as a change.
    bool same = snapshot.size() == lastSentValues.size();
    for (size_t i = 0; same && i < snapshot.size(); ++i)
        same = juce::exactlyEqual (snapshot[i], lastSentValues[i]);

    if (same)
        return false;

    lastSentValues = std::move (snapshot);
    return true;
}
