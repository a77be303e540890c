#pragma once

#include <juce_core/juce_core.h>

// The per-user editor settings file ("settings.xml", root "VelvikDelaySettings" with the last
// window scale as "windowScale2") and the rules by which the editor picks, tracks and saves
// its window scale. Message thread unless said otherwise.

/** The page's width in pixels at scale 1. */
inline constexpr int pageDesignWidth = 750;

/** Window scale limits and the scale used when nothing is stored. */
inline constexpr float minWindowScale = 0.6f;
inline constexpr float maxWindowScale = 1.8f;
inline constexpr float defaultWindowScale = 0.663f;

/** Editor timer ticks from the last resize to the settings save. */
inline constexpr int settingsSaveDelayTicks = 15;

/** "settings.xml" in the per-user data folder, which is created (with parents) on every call,
    result unchecked; an empty file when that folder is unknown. Allocates. */
juce::File getSettingsFile();

/** The stored scale ("windowScale2" on the root, whatever its tag; its leading number, no range
    check), or the default when the file or the attribute is missing or the file is refused
    (read with SafeXml::parseFile: only a regular file of bounded size holding a plain
    document). Allocates; reads the disk. */
float loadEditorSettings();

/** Writes a new settings file holding only this scale, through a temporary file; a failure
    leaves the previous file. Allocates; writes the disk. */
void saveEditorSettings (float scale);

/** The scale limited to 0.6 … 1.8 (below 0.6, NaN included, gives 0.6). Any thread; no allocation. */
float limitWindowScale (float scale) noexcept;

/** The scale an editor opens at: the instance's stored scale when positive, else the settings
    file's, limited. Allocates; may read the disk. */
float chooseOpeningScale (float instanceScale);

/** The scale a window of this width shows (width / 750, limited). Any thread; no allocation. */
float scaleForWindowWidth (int width) noexcept;

/** A window length for a scale: the length at scale 1 times the scale, rounded to the nearest
    integer with halves to even. Any thread; no allocation. */
int scaledWindowLength (int lengthAtScaleOne, float scale) noexcept;

/** The delay between the last resize and the settings save, counted in editor timer ticks.
    Message thread; no allocation. */
class SettingsSaveDelay
{
public:
    /** A resize happened: (re)start the delay. */
    void restart() noexcept { ticksLeft = settingsSaveDelayTicks; }

    /** One timer tick; true exactly when the delay has just run out and the save is due. */
    bool tick() noexcept { return ticksLeft > 0 && --ticksLeft == 0; }

    /** True while a save is waiting (for the editor's close, which saves at once). */
    bool isPending() const noexcept { return ticksLeft > 0; }

private:
    int ticksLeft = 0;
};
