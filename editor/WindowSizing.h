#pragma once

#include "storage/EditorSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The editor window's size rules: the page's content height and the limits and aspect it
    gives, the scale a resize stands for, and the two delays that follow a burst of resizes
    (the settings save, and the check of the height against the width, at most six times in an
    editor's life). Plain values: the editor applies them to its window. Message thread. */
class WindowSizing
{
public:
    static constexpr int initialContentHeight = 811;
    static constexpr int minContentHeight = 400, maxContentHeight = 2000;
    static constexpr int heightTolerance = 2;
    static constexpr int sizeCheckDelayTicks = 8;
    static constexpr int heightCorrectionBudget = 6;

    struct Limits
    {
        int minWidth, minHeight, maxWidth, maxHeight;
        double aspect; // width / height, 0 for none
    };

    /** Width limits 0.6 and 1.8 of the design width, height limits the same of the content
        height, aspect design width : content height. */
    Limits limits() const noexcept;

    /** The window size at scale s: round(750 s) by round(contentHeight s). */
    juce::Point<int> sizeForScale (float scale) const noexcept;

    /** The height that fits the content at this width. */
    int heightForWidth (int width) const noexcept;

    /** The height to set for a window of this size, or nothing when it is within tolerance. */
    std::optional<int> correctedHeight (int width, int height) const noexcept;

    /** Takes the page's reported content height (`fit` {h}), limited to 400 … 2000; true when
        it changed (the limits are then to be applied again). */
    bool setContentHeight (const juce::var& reported);

    int getContentHeight() const noexcept { return contentHeight; }

    /** The end of construction: from now on resizes are tracked. */
    void markReady() noexcept { sizeReady = true; }

    /** A resize to this width: the scale it stands for, with both delays restarted; nothing
        before construction ended or for an empty window. */
    std::optional<float> trackResize (int width) noexcept;

    struct TickResult
    {
        bool saveDue = false, heightCheckDue = false;
    };

    /** One editor timer tick: which delayed step is due now. */
    TickResult tick() noexcept;

    /** True while a settings save waits (closing the editor saves at once). */
    bool isSavePending() const noexcept { return saveDelay.isPending(); }

private:
    int contentHeight = initialContentHeight;
    bool sizeReady = false;
    SettingsSaveDelay saveDelay;
    int fitCountdown = 0;
    int heightCorrections = 0;
};
