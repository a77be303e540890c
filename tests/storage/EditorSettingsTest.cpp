/*
 * Checks how the editor's window scale is read from the settings file, limited, written back and
 * saved after a delay. A positive scale held by the instance goes first, otherwise the file's
 * value counts, and the outcome is then held between 0.6 and 1.8. Loading alone does not limit, so
 * the cases keep the loaded and the opening value apart. The WindowScale tests cover the plain
 * arithmetic and the tick counter and touch no file.
 */
#include "HostileXmlFiles.h"
#include "StorageFixture.h"

#include "storage/EditorSettings.h"

using EditorSettingsTest = StorageTest;

TEST_F (EditorSettingsTest, NoFileGivesTheDefaultAndTheFirstWindowSize)
{
    EXPECT_EQ (loadEditorSettings(), 0.663f);
    EXPECT_EQ (getSettingsFile(), dataFolder().getChildFile ("settings.xml"));
    EXPECT_TRUE (dataFolder().isDirectory());

    const auto scale = chooseOpeningScale (0.0f);
    EXPECT_EQ (scale, 0.663f);
    // The design width is 750, so 750 * 0.663 = 497.25 gives 497, while 811 * 0.663 = 537.69 gives
    // 538.
    EXPECT_EQ (scaledWindowLength (pageDesignWidth, scale), 497);
    EXPECT_EQ (scaledWindowLength (811, scale), 538);
}

TEST_F (EditorSettingsTest, StoredFileDecidesTheOpeningScaleWithinTheLimits)
{
    struct Case { const char* text; float loaded; float opening; };
    // Text that is no number loads as 0 and so opens at the lower limit, 0.6, whereas a missing
    // attribute or an unparsable document gives the default, 0.663. The root's tag name does not
    // matter.
    const Case cases[] = {
        { R"(<VelvikDelaySettings windowScale2="1.25"/>)", 1.25f, 1.25f },
        { R"(<SomethingElse windowScale2="0.8"/>)", 0.8f, 0.8f },
        { R"(<VelvikDelaySettings windowScale2="0.3"/>)", 0.3f, 0.6f },
        { R"(<VelvikDelaySettings windowScale2="2.5"/>)", 2.5f, 1.8f },
        { R"(<VelvikDelaySettings windowScale2="abc"/>)", 0.0f, 0.6f },
        { R"(<VelvikDelaySettings windowScale2="1.5x"/>)", 1.5f, 1.5f },
        { R"(<VelvikDelaySettings otherScale="1.5"/>)", 0.663f, 0.663f },
        { R"(windowScale2="1.5")", 0.663f, 0.663f },
        { "", 0.663f, 0.663f },
    };
    for (const auto& c : cases)
    {
        getSettingsFile().replaceWithText (c.text);
        EXPECT_EQ (loadEditorSettings(), c.loaded) << c.text;
        EXPECT_EQ (chooseOpeningScale (0.0f), c.opening) << c.text;
        EXPECT_EQ (chooseOpeningScale (-1.0f), c.opening) << c.text;
    }

    // A scale stored with the instance wins over the file.
    getSettingsFile().replaceWithText (R"(<VelvikDelaySettings windowScale2="0.8"/>)");
    EXPECT_EQ (chooseOpeningScale (1.5f), 1.5f);
    EXPECT_EQ (scaledWindowLength (pageDesignWidth, 1.5f), 1125);
    EXPECT_EQ (chooseOpeningScale (5.0f), 1.8f);
}

TEST_F (EditorSettingsTest, ANonNumberNeverBecomesAScale)
{
    getSettingsFile().replaceWithText (R"(<VelvikDelaySettings windowScale2="nan"/>)");
    EXPECT_EQ (chooseOpeningScale (0.0f), 0.6f);
    // Comparisons with NaN are false, so a limit built on them could let it through; it has to end
    // at the lower limit.
    EXPECT_EQ (limitWindowScale (std::numeric_limits<float>::quiet_NaN()), 0.6f);
    EXPECT_EQ (limitWindowScale (std::numeric_limits<float>::infinity()), 1.8f);
}

TEST_F (EditorSettingsTest, SaveWritesOnlyTheScaleAsUtf8XmlWithCrlf)
{
    // The old file carries an extra attribute and a child, so the counts below show that a save
    // replaces the document instead of editing it.
    getSettingsFile().replaceWithText (R"(<VelvikDelaySettings windowScale2="1.0" extra="kept?"><child/></VelvikDelaySettings>)");
    saveEditorSettings (1.2f);

    const auto bytes = rawBytes (getSettingsFile());
    EXPECT_EQ (bytes.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << bytes;
    EXPECT_TRUE (hasOnlyCrlfLineEnds (bytes));

    const auto xml = juce::XmlDocument::parse (getSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VelvikDelaySettings");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_EQ ((float) xml->getDoubleAttribute ("windowScale2"), 1.2f);
    EXPECT_EQ (loadEditorSettings(), 1.2f);

    // No temporary file is left beside it.
    EXPECT_EQ (dataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST (WindowScale, WidthGivesTheScaleWithinTheLimits)
{
    EXPECT_EQ (scaleForWindowWidth (900), 1.2f);
    EXPECT_EQ (scaleForWindowWidth (497), 497.0f / 750.0f);
    // 300 / 750 = 0.4 is raised to 0.6, and 2000 / 750 = 2.67 is lowered to 1.8.
    EXPECT_EQ (scaleForWindowWidth (300), 0.6f);
    EXPECT_EQ (scaleForWindowWidth (2000), 1.8f);

    // Halves go to the even neighbour.
    EXPECT_EQ (scaledWindowLength (5, 0.5f), 2);
    EXPECT_EQ (scaledWindowLength (7, 0.5f), 4);
}

TEST (WindowScale, SaveDelayRunsOutOnceFifteenTicksAfterTheLastResize)
{
    SettingsSaveDelay delay;
    EXPECT_FALSE (delay.isPending());
    EXPECT_FALSE (delay.tick());

    delay.restart();
    // Ten ticks stay short of the fifteen. Without the full restart after them, the delay would
    // run out at tick 5 of the next loop.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (delay.tick());
    delay.restart(); // the drag goes on

    int dueAt = -1;
    // Forty ticks span more than two delays, so one that fired again at tick 30 would fail the
    // check on dueAt.
    for (int i = 1; i <= 40; ++i)
        if (delay.tick())
        {
            EXPECT_EQ (dueAt, -1);
            dueAt = i;
        }
    EXPECT_EQ (dueAt, 15);
    EXPECT_FALSE (delay.isPending());

    delay.restart();
    delay.tick();
    EXPECT_TRUE (delay.isPending()); // a close now saves at once
}

TEST_F (EditorSettingsTest, HostileFilesGiveTheDefaultAtOnce)
{
    // The good value must differ from the default, since the helper first asserts that a good file
    // does not read as the default.
    hostilexml::expectEachRefused (getSettingsFile(), root, { "VelvikDelaySettings", "windowScale2", "1.5" },
                                   [] { return loadEditorSettings() == defaultWindowScale; });
}
