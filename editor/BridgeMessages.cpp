/*
 * Turns processor values, presets and release details into the objects sent to the page. Each
 * builder makes a fresh object, fills it through a plain pointer and returns the var that owns it.
 * The state is read from the parameters' raw values at the moment of the call, and a preset list
 * is built from the same objects as a single loaded preset.
 */
#include "editor/BridgeMessages.h"

#include "engine/VelvikAudioProcessor.h"

namespace
{
    using Object = juce::DynamicObject;

    float raw (VelvikAudioProcessor& processor, const char* id)
    {
        // An id the processor does not know reads as 0, so a mistyped key shows up in the payload
        // as a zero and not as an error.
        const auto* value = processor.parameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    }

    bool isOn (VelvikAudioProcessor& processor, const char* id) { return raw (processor, id) > 0.5f; }

    // The choice text at the raw value's index (truncated), or empty outside the list.
    juce::String choiceText (const juce::StringArray& names, float rawValue)
    {
        // The range test is negated as a whole so that NaN, which fails both comparisons, also
        // gives an empty text. With three names, 2.9 passes and picks index 2, while 3.0 and -0.1
        // give nothing.
        if (! (rawValue >= 0.0f && rawValue < (float) names.size()))
            return {};
        return names[(int) rawValue];
    }

    // The var holds a counted reference to the new object, so the pointers the builders get from
    // it stay valid while their payload lives.
    juce::var makeObject() { return juce::var (new Object()); }
} // namespace

juce::String BridgeMessages::parameterIdForKey (const juce::String& key)
{
    return key == "mode" ? juce::String (ParamIds::pingpong) : key;
}

juce::var BridgeMessages::makeStatePayload (VelvikAudioProcessor& processor)
{
    auto payload = makeObject();
    auto* o = payload.getDynamicObject();

    // These keys are used as parameter ids directly, without parameterIdForKey, so a number whose
    // key differs from its id would be sent as 0.
    for (const auto* key : BridgeMessages::numberKeys)
        o->setProperty (key, (double) raw (processor, key));

    o->setProperty ("mode", isOn (processor, ParamIds::pingpong) ? "pp" : "normal");
    o->setProperty ("sat", isOn (processor, ParamIds::sat));
    // The type is sent in lower case, whereas the division below keeps the spelling of its list.
    o->setProperty ("satType", choiceText (saturationTypeNames(), raw (processor, ParamIds::satType)).toLowerCase());
    o->setProperty ("agc", isOn (processor, ParamIds::agc));
    o->setProperty ("dryKill", isOn (processor, ParamIds::dryKill));
    o->setProperty ("bypass", isOn (processor, ParamIds::bypass));
    o->setProperty ("sync", isOn (processor, ParamIds::sync));
    o->setProperty ("div", choiceText (divisionNames(), raw (processor, ParamIds::div)));
    o->setProperty ("bpm", (double) processor.hostBpm.load());
    o->setProperty ("version", UpdateCheck::currentVersion);
    o->setProperty ("tint", (double) processor.uiTint.load());
    o->setProperty ("neg", processor.uiNeg.load());
    o->setProperty ("skin", processor.uiSkin.load());
    o->setProperty ("standalone", processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    return payload;
}

juce::var BridgeMessages::makeFocusPagePayload (bool back)
{
    auto payload = makeObject();
    payload.getDynamicObject()->setProperty ("back", back);
    return payload;
}

juce::var BridgeMessages::makeUpdatePayload (const UpdateCheck::Info& info)
{
    auto payload = makeObject();
    auto* o = payload.getDynamicObject();
    o->setProperty ("name", "Velvik Delay");
    o->setProperty ("version", info.version);
    o->setProperty ("url", info.url);
    o->setProperty ("notes", info.notes);
    return payload;
}

juce::var BridgeMessages::makePresetListPayload (const std::vector<PresetLibrary::Preset>& presets)
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated ((int) presets.size());

    // Order and duplicates are kept as given; an empty vector gives an empty array.
    for (const auto& preset : presets)
        items.add (makePresetLoadedPayload (preset));

    auto payload = makeObject();
    payload.getDynamicObject()->setProperty ("items", std::move (items));
    return payload;
}

juce::var BridgeMessages::makePresetLoadedPayload (const PresetLibrary::Preset& preset)
{
    auto payload = makeObject();
    auto* o = payload.getDynamicObject();
    o->setProperty ("name", preset.name);
    o->setProperty ("data", preset.data);
    return payload;
}

juce::var BridgeMessages::makePresetSavedPayload (const PresetLibrary::SaveOutcome& outcome)
{
    auto payload = makeObject();
    auto* o = payload.getDynamicObject();
    o->setProperty ("name", outcome.name);
    o->setProperty ("ok", outcome.saved());
    o->setProperty ("error", outcome.error);
    return payload;
}
