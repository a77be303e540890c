/*
 * Keeps the editor's window scale in one XML attribute and converts between scales and window
 * sizes; loading returns the stored number unlimited, so chooseOpeningScale limits it before use.
 */
#include "storage/EditorSettings.h"

#include "storage/SafeXml.h"
#include "storage/UserFolders.h"

#include <cmath>

namespace
{
    constexpr const char* rootTag = "VelvikDelaySettings";
    constexpr const char* scaleAttribute = "windowScale2";
}

juce::File getSettingsFile()
{
    return UserFolders::childOf (UserFolders::getUserDataFolder(), "settings.xml");
}

float loadEditorSettings()
{
    const auto xml = SafeXml::parseFile (getSettingsFile());
    if (xml == nullptr || ! xml->hasAttribute (scaleAttribute))
        return defaultWindowScale;

    // Text with no leading number reads as 0, which chooseOpeningScale raises to 0.6, not to the
    // default 0.663.
    return (float) xml->getStringAttribute (scaleAttribute).getDoubleValue();
}

void saveEditorSettings (float scale)
{
    const auto file = getSettingsFile();
    if (file == juce::File())
        return;

    juce::XmlElement root (rootTag);
    root.setAttribute (scaleAttribute, (double) scale);
    root.writeTo (file);
}

float limitWindowScale (float scale) noexcept
{
    // Negated because NaN fails every comparison: written as scale < minWindowScale, it would pass
    // through std::min below.
    if (! (scale >= minWindowScale))
        return minWindowScale;

    return std::min (scale, maxWindowScale);
}

float chooseOpeningScale (float instanceScale)
{
    const auto scale = instanceScale > 0.0f ? instanceScale : loadEditorSettings();
    return limitWindowScale (scale);
}

float scaleForWindowWidth (int width) noexcept
{
    return limitWindowScale ((float) width / (float) pageDesignWidth);
}

int scaledWindowLength (int lengthAtScaleOne, float scale) noexcept
{
    // A length of 750 at scale 0.663 is about 497.25, giving 497.
    return (int) std::nearbyint ((double) lengthAtScaleOne * (double) scale);
}
