#pragma once

#include <algorithm>
#include <cmath>

/** Where the page's controls sit, for tests that reach them with real pointer input from outside
    the page (a host cannot read the page's DOM).

    Positions are at design scale: CSS pixels inside the plug-in mode's stage, 750 px wide, whose
    top-left corner is (0, 0). They were measured in Debian's chromium on the built page in
    plug-in mode (a stand-in `window.__JUCE__.backend` set before the page's script, default skin,
    nothing stored, fonts loaded, 750-px-wide viewport): each is the centre of the control's
    bounding box relative to the panel `#unit`, plus the stage's padding of 39 px left and 12 px
    top. The skins window's cards are measured with that window open; it is centred over the
    panel, so they hold for the default content height only. Measure again when the page's
    layout changes. */
namespace pagegeometry
{
struct Point
{
    double x, y;
};

inline constexpr double designWidth = 750.0;

/** The stage's height at design scale with the default skin (the panel's 869.8 px and the
    stage's 2 × 12 px of padding): the content height the page reports with `fit`. */
inline constexpr double contentHeight = 893.8;

inline constexpr Point feedbackKnob { 110.0, 720.7 };  // dial of the Feedback knob, main row, first
inline constexpr Point bypassButton { 517.0, 118.0 };  // "Bypass" in the title row
inline constexpr Point skinButton { 658.9, 118.0 };    // "Skin" in the title row, opens the skins window
inline constexpr Point darkVioletCard { 551.7, 466.9 }; // third card of the skins window
inline constexpr Point quietSpot { 20.0, 6.0 };        // stage padding, top left: no control
/** The grip at the panel's bottom-right corner (Linux and macOS), from the stage's bottom-right
    corner (its centre at 692, 862.8 with the default skin): it keeps that place in every skin. */
inline constexpr Point resizeGripFromCorner { 58.0, 31.0 };

/** The page's fit of its stage into a window of this size (content height h at design
    scale): the scale max(0.3, min(width / 750, height / h)), the stage centred and never cut at
    the top or left. Returns the window-local position of a design point. */
inline Point toWindow (Point design, double windowWidth, double windowHeight, double h = contentHeight)
{
    const auto s = std::max (0.3, std::min (windowWidth / designWidth, windowHeight / h));
    const auto left = std::max (0.0, (windowWidth - designWidth * s) / 2.0);
    const auto top = std::max (0.0, (windowHeight - h * s) / 2.0);
    return { left + design.x * s, top + design.y * s };
}
} // namespace pagegeometry
