#include "editor/WindowSizing.h"

#include <cmath>

namespace
{
    // Products in double precision, rounded to the nearest integer with halves to even.
    int roundedProduct (double a, double b) noexcept { return (int) std::nearbyint (a * b); }
}

WindowSizing::Limits WindowSizing::limits() const noexcept
{
    return { roundedProduct (minWindowScale, pageDesignWidth), roundedProduct (0.6, contentHeight),
             roundedProduct (maxWindowScale, pageDesignWidth), roundedProduct (1.8, contentHeight),
             contentHeight > 0 ? (double) pageDesignWidth / (double) contentHeight : 0.0 };
}

juce::Point<int> WindowSizing::sizeForScale (float scale) const noexcept
{
    return { scaledWindowLength (pageDesignWidth, scale), scaledWindowLength (contentHeight, scale) };
}

int WindowSizing::heightForWidth (int width) const noexcept
{
    return (int) std::nearbyint ((double) width / (double) pageDesignWidth * (double) contentHeight);
}

std::optional<int> WindowSizing::correctedHeight (int width, int height) const noexcept
{
    const auto target = heightForWidth (width);
    if (std::abs (height - target) > heightTolerance)
        return target;
    return std::nullopt;
}

bool WindowSizing::setContentHeight (const juce::var& reported)
{
    // A number beyond int's range is held at the limits before the conversion.
    const auto asDouble = (double) reported;
    const auto h = std::isfinite (asDouble) ? (int) juce::jlimit ((double) minContentHeight, (double) maxContentHeight, asDouble)
                                            : minContentHeight;
    contentReported = true;
    if (h == contentHeight)
        return false;
    contentHeight = h;
    return true;
}

std::optional<float> WindowSizing::trackResize (int width) noexcept
{
    if (! sizeReady || width <= 0)
        return std::nullopt;

    fitCountdown = sizeCheckDelayTicks;
    if (! isSettled() || ownResizeTicks > 0)
        return std::nullopt;

    saveDelay.restart();
    return scaleForWindowWidth (width);
}

float WindowSizing::takeRequestedWidth (int width) noexcept
{
    // The window's answers to the request (the host's, a window manager's) follow at once.
    ownResizeTicks = settleTicks;
    saveDelay.restart();
    return scaleForWindowWidth (width);
}

WindowSizing::TickResult WindowSizing::tick (bool showing) noexcept
{
    TickResult result;
    result.saveDue = saveDelay.tick();
    if (ownResizeTicks > 0)
        --ownResizeTicks;

    if (showing && ticksShowing < settleTicks)
        ++ticksShowing;
    // Whichever came last, the page's report or the time on screen, the first tick after both.
    result.settledNow = ! settledTold && isSettled();
    settledTold = settledTold || result.settledNow;

    if (fitCountdown > 0 && --fitCountdown == 0 && heightCorrections < heightCorrectionBudget)
    {
        ++heightCorrections;
        result.heightCheckDue = true;
    }
    return result;
}
