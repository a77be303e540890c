/*
 * Searches the embedded page as plain text, without a browser, for signs that its fonts and
 * pictures travel inside it.
 */
#include <VelvikPageData.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (EmbeddedPage, IsOneSelfContainedDocument)
{
    // Fatal, so an empty or stub page stops here before the text checks.
    ASSERT_GT (VelvikPage::index_htmlSize, 10000);
    const auto page = juce::String::fromUTF8 (VelvikPage::index_html, VelvikPage::index_htmlSize);
    // Leading whitespace and either letter case pass.
    EXPECT_TRUE (page.trimStart().startsWithIgnoreCase ("<!doctype html"));
    EXPECT_TRUE (page.contains ("<title>Velvik Delay</title>"));
    EXPECT_TRUE (page.contains ("data:font/"));
    EXPECT_TRUE (page.contains ("data:image/webp;base64,"));
    EXPECT_FALSE (page.contains ("<link ")) << "a stylesheet or font outside the document";
    EXPECT_FALSE (page.contains (" src=\"http")) << "a script or picture outside the document";
}
