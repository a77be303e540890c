/*
 * Draws the embedded SVG into a bitmap and sets that bitmap as the icon of the native window
 * holding a component, in the standalone application only.
 */
#include "editor/AppIcon.h"

#include "VelvikIconData.h"

namespace AppIcon
{
namespace
{
/** The installed launcher's SVG drawn once at a size docks and switchers scale down from. */
const juce::Image& iconImage()
{
    // The lambda runs on the first call only; later calls reuse the same pixels without parsing
    // again.
    static const juce::Image image = []
    {
        constexpr int size = 128;
        juce::Image result (juce::Image::ARGB, size, size, true);
        const auto svg = juce::parseXML (juce::String::fromUTF8 (VelvikIcon::velvikdelay_svg,
                                                                 VelvikIcon::velvikdelay_svgSize));
        // If the data does not parse, the image stays as it was cleared: fully transparent.
        if (svg != nullptr)
        {
            if (auto drawable = juce::Drawable::createFromSVG (*svg))
            {
                juce::Graphics g (result);
                drawable->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size },
                                      juce::RectanglePlacement::centred, 1.0f);
            }
        }
        return result;
    }();
    return image;
}
} // namespace

void showOnWindowOf (juce::Component& component)
{
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;

    // A component has no peer until it is on a window, so call this after that; until then nothing
    // is drawn.
    if (auto* peer = component.getPeer())
        if (const auto& image = iconImage(); image.isValid())
            peer->setIcon (image);
}
} // namespace AppIcon
