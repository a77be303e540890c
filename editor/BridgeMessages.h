#pragma once

#include "storage/PresetLibrary.h"
#include "storage/UpdateCheck.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class VelvikAudioProcessor;

/** The messages between the page and the editor: their names, and the payloads the editor
    builds, as plain functions between processor values and `juce::var`. Every payload is one
    JSON object whose properties keep the order in which they are added here. Message thread
    unless said otherwise; every builder allocates. */
namespace BridgeMessages
{
//==============================================================================
// Page to native, in the order the editor registers its listeners.
inline constexpr const char* ready = "ready";
inline constexpr const char* updateDismiss = "updateDismiss";
inline constexpr const char* presetSave = "presetSave";
inline constexpr const char* presetLoad = "presetLoad";
inline constexpr const char* presetDelete = "presetDelete";
inline constexpr const char* params = "params";
inline constexpr const char* panic = "panic";
inline constexpr const char* unfocus = "unfocus";
inline constexpr const char* touch = "touch";
inline constexpr const char* ui = "ui";
inline constexpr const char* openUrl = "openUrl";
inline constexpr const char* fit = "fit";
inline constexpr const char* resize = "resize";

// Native to page.
inline constexpr const char* state = "state";
inline constexpr const char* meters = "meters";
inline constexpr const char* update = "update";
inline constexpr const char* presetList = "presetList";
inline constexpr const char* presetLoaded = "presetLoaded";
inline constexpr const char* presetSaved = "presetSaved";
inline constexpr const char* focusPage = "focusPage";

inline constexpr std::array<const char*, 13> pageToNative { "ready", "updateDismiss", "presetSave", "presetLoad", "presetDelete", "params", "panic", "unfocus", "touch", "ui", "openUrl", "fit", "resize" };
inline constexpr std::array<const char*, 7> nativeToPage { "state", "meters", "update", "presetList", "presetLoaded", "presetSaved", "focusPage" };

//==============================================================================
/** The page keys of the twelve numbers (real units) and the five switches (booleans); "mode",
    "satType" and "div" carry texts. */
inline constexpr std::array<const char*, 12> numberKeys { "time", "fb", "hp", "lp", "res", "drive",
                                                          "wob", "mix", "width", "pan", "duck", "crazy" };
inline constexpr std::array<const char*, 5> switchKeys { "sat", "agc", "dryKill", "bypass", "sync" };

/** The parameter a page key stands for: the key itself, except "mode" for `pingpong`. */
juce::String parameterIdForKey (const juce::String& key);

/** The `state` payload: the twenty parameters in real units under their page keys, then the
    host tempo, the release, the view settings (`skin` −1 when none is stored), and whether the
    editor is the standalone application's (`standalone`: the page then keeps its keyboard). */
juce::var makeStatePayload (VelvikAudioProcessor& processor);

/** The `focusPage` payload {back}: the keyboard comes back to the page from the editor, by
    Tab (`back` false) or Shift+Tab (`back` true). */
juce::var makeFocusPagePayload (bool back);

/** The `update` payload of a release notice. */
juce::var makeUpdatePayload (const UpdateCheck::Info& info);

/** The `presetList` payload: {items: [{name, data}, …]} in the order given. */
juce::var makePresetListPayload (const std::vector<PresetLibrary::Preset>& presets);

/** The `presetLoaded` payload {name, data}. */
juce::var makePresetLoadedPayload (const PresetLibrary::Preset& preset);

/** The `presetSaved` payload {name, ok, error}: the name the preset is listed under, whether
    its file now holds it, and when not, why (a short phrase; empty when saved). */
juce::var makePresetSavedPayload (const PresetLibrary::SaveOutcome& outcome);
} // namespace BridgeMessages
