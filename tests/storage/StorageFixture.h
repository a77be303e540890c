#pragma once

#include "storage/UserFolders.h"

#include <gtest/gtest.h>

#include <optional>

/** Points the per-user folders at a fresh temporary folder for the length of one test. */
class StorageTest : public ::testing::Test
{
protected:
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("velvik-storage-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    juce::File appData = root.getChildFile ("AppData");
    juce::File documents = root.getChildFile ("Documents");
    std::optional<UserFolders::ScopedOverride> folders;

    void SetUp() override
    {
        appData.createDirectory();
        documents.createDirectory();
        folders.emplace (appData, documents);
    }

    void TearDown() override
    {
        folders.reset();
        root.deleteRecursively();
    }

    juce::File presetFolder() const { return documents.getChildFile ("Velvik Delay/Presets"); }
    juce::File dataFolder() const { return appData.getChildFile ("Velvik Delay"); }
};

/** A file's raw bytes as text, byte for byte (no decoding, no BOM handling). */
inline std::string rawBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

/** True when every line feed in the text is preceded by a carriage return. */
inline bool hasOnlyCrlfLineEnds (const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return true;
}
