#pragma once

#include "storage/EditorSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The editor window's size rules: the page's content height and the limits and aspect it
    gives, the scale a resize stands for, and the two delays that follow a burst of resizes
    (the settings save, and the check of the height against the width, at most six times in an
    editor's life). Plain values: the editor applies them to its window. Message thread.

    Only a size the user chose becomes the window scale (and is saved): one the page asked for
    (its size buttons and grip), or a resize by the host or the window manager once the window
    has settled (the page has reported its height and the window has been on screen for the
    settle time). Sizes that come from the window's own mapping and first negotiation with the
    host, and the answers to the editor's own resizes, are not: a window manager that bounces a
    new window's size, or a host that gives a new view a placeholder size, would otherwise have
    the limits and the aspect shrink it and that size stored for every later window. */
class WindowSizing
{
public:
    static constexpr int initialContentHeight = 811;
    static constexpr int minContentHeight = 400, maxContentHeight = 2000;
    static constexpr int heightTolerance = 2;
    static constexpr int sizeCheckDelayTicks = 8;
    static constexpr int heightCorrectionBudget = 6;
    /** Ticks after the editor's own resize during which other resizes are taken for the host's
        or the window manager's answers to it; and the ticks a window is on screen before it
        counts as settled. */
    static constexpr int settleTicks = 8;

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

    /** True once the page has reported its height and the window has been on screen for the
        settle time: resizes from then on can be the user's. */
    bool isSettled() const noexcept { return sizeReady && contentReported && ticksShowing >= settleTicks; }

    /** The end of construction: from now on resizes are tracked. */
    void markReady() noexcept { sizeReady = true; }

    /** A resize to this width: the height check delayed again, and when the resize is one the
        user chose (see above), the scale it stands for with the save delay restarted; nothing
        before the window has settled, within the settle time of the editor's own resize, or for
        an empty window. */
    std::optional<float> trackResize (int width) noexcept;

    /** The editor is about to resize its window itself to correct the height: that resize and
        the answers to it within the settle time are not the user's. */
    void beginOwnResize() noexcept { ownResizeTicks = settleTicks; }

    /** The page asked for a window of this width (`resize`): the scale it stands for, taken
        with the save delay restarted, whatever the window then does. */
    float takeRequestedWidth (int width) noexcept;

    struct TickResult
    {
        bool saveDue = false, heightCheckDue = false;
        bool settledNow = false; // the first tick of a settled window
    };

    /** One editor timer tick, with whether the window is on screen: which delayed step is due now. */
    TickResult tick (bool showing) noexcept;

    /** True while a settings save waits (closing the editor saves at once). */
    bool isSavePending() const noexcept { return saveDelay.isPending(); }

private:
    int contentHeight = initialContentHeight;
    bool sizeReady = false, contentReported = false, settledTold = false;
    int ticksShowing = 0, ownResizeTicks = 0;
    SettingsSaveDelay saveDelay;
    int fitCountdown = 0;
    int heightCorrections = 0;
};
