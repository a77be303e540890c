#include "storage/StateTestSupport.h"

#include <gtest/gtest.h>

#include <random>

// Outside blocks fed to setStateInformation: mutated saved blocks, random bytes, and documents
// that are huge or nested deeply. Nothing may crash or hang, an unusable block changes
// nothing, and whatever a block leaves behind must save and restore as a sound state.

using namespace statetest;

namespace
{
//==============================================================================
// The seed is fixed unless tests are shuffled, so a longer soak with fresh seeds is
//   velvik_storage_tests --gtest_filter='PluginStateFuzz.*' --gtest_shuffle --gtest_repeat=50
// and a failing run repeats with --gtest_random_seed=<the seed it printed>.
constexpr unsigned fuzzSeed = 0x5eed2101u;
constexpr int fuzzIterations = 60000;

const char* const fragments[] {
    "<", ">", "/>", "</", "<a>", "</a>", "<PARAM id=\"time\" value=\"5\"/>", "<!--", "-->",
    "<![CDATA[", "]]>", "<?", "?>", "&", "&amp;", "&#x41;", "&#123456789012345;", "&lt;a&gt;",
    "\"", "'", "=", " x=\"1\"", "<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]>", "&e;", "&<a>;",
    "value=\"nan\"", "uiSkin=\"", "\xff", "\xc3", "\xf0\x9f\x98", "\xed\xa0\x80", "\x01", "\0",
};

bool headerUsable (const juce::MemoryBlock& block)
{
    if (block.getSize() <= 8)
        return false;
    const auto* bytes = static_cast<const char*> (block.getData());
    return juce::ByteOrder::littleEndianInt (bytes) == 0x21324356u
        && (int) juce::ByteOrder::littleEndianInt (bytes + 4) > 0;
}

/** One random change to a block (which may be empty). */
void mutate (juce::MemoryBlock& block, std::mt19937& rng)
{
    const auto pick = [&rng] (size_t n) { return n == 0 ? size_t (0) : size_t (rng() % n); };
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    const auto size = block.getSize();

    switch (rng() % 7)
    {
        case 0: // truncate
            block.setSize (pick (size + 1));
            break;

        case 1: // flip a few bits
            for (int i = 0, n = 1 + (int) pick (8); i < n && size > 0; ++i)
                bytes[pick (size)] ^= (juce::uint8) (1u << pick (8));
            break;

        case 2: // overwrite a run with random bytes
            for (size_t i = pick (size), n = 1 + pick (16); i < size && n > 0; ++i, --n)
                bytes[i] = (juce::uint8) rng();
            break;

        case 3: // insert a fragment
        {
            const auto* fragment = fragments[pick (std::size (fragments))];
            const auto length = juce::jmax (size_t (1), std::strlen (fragment));
            block.insert (fragment, length, pick (size + 1));
            break;
        }

        case 4: // cut out a range
        {
            const auto start = pick (size + 1);
            block.removeSection (start, pick (size - start + 1));
            break;
        }

        case 5: // another length field
            if (size >= 8)
            {
                const juce::uint32 lengths[] { 0u, 1u, (juce::uint32) size - 9, (juce::uint32) size,
                                               0x7fffffffu, 0x80000000u, 0xffffffffu, (juce::uint32) rng() };
                const auto length = juce::ByteOrder::swapIfBigEndian (lengths[pick (std::size (lengths))]);
                std::memcpy (bytes + 4, &length, 4);
            }
            break;

        default: // random bytes, usually behind a proper header
        {
            juce::MemoryBlock random (pick (600));
            for (size_t i = 0; i < random.getSize(); ++i)
                random[i] = (char) rng();
            if (random.getSize() >= 8 && rng() % 4 != 0)
            {
                const auto magic = juce::ByteOrder::swapIfBigEndian (0x21324356u);
                const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) random.getSize() - 8);
                random.copyFrom (&magic, 0, 4);
                random.copyFrom (&length, 4, 4);
            }
            block = random;
            break;
        }
    }
}

bool isSound (const Snapshot& s)
{
    for (const auto value : s.parameters)
        if (! (value >= 0.0f && value <= 1.0f))
            return false;
    return std::isfinite (s.tint) && std::isfinite (s.scale);
}

/** A block followed by the section JUCE's VST3 wrapper puts behind the plug-in's state (a zero
    word, its private tree, the tree's size, "JUCEPrivateData"). The wrapper hands a block whose
    section is damaged to the plug-in whole, so the reader meets these trailing bytes too. */
juce::MemoryBlock withWrapperSection (juce::MemoryBlock block)
{
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", true, nullptr);
    juce::MemoryOutputStream tree;
    privateData.writeToStream (tree);
    {
        juce::MemoryOutputStream out (block, true);
        out.writeInt64 (0);
        out.write (tree.getData(), tree.getDataSize());
        out.writeInt64 ((juce::int64) tree.getDataSize());
        out << "JUCEPrivateData";
    }
    return block;
}

/** The document of a block around `content` placed inside the root element. */
juce::MemoryBlock withContent (const juce::String& content)
{
    return wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><VelvikDelay uiSkin=\"2\">" + content + "</VelvikDelay>");
}
} // namespace

//==============================================================================
TEST (PluginStateFuzz, MutatedAndRandomBlocks)
{
    std::vector<juce::MemoryBlock> seeds { loadFixture ("fresh.state"), loadFixture ("changed.state"),
                                           loadFixture ("older.state"), loadFixture ("corrupted.state") };
    {
        VelvikAudioProcessor source;
        applyDistinctSettings (source);
        auto tree = treeOf (save (source));
        juce::ValueTree extra ("Extra");
        extra.setProperty ("note", "a <b> & \"c\"", nullptr);
        extra.appendChild (juce::ValueTree ("Inner"), nullptr);
        tree.appendChild (extra, nullptr);
        seeds.push_back (wrap (tree));
    }
    seeds.push_back (withWrapperSection (seeds[1]));
    seeds.push_back (withWrapperSection (seeds[2]));

    std::mt19937 rng (fuzzSeed + (unsigned) testing::UnitTest::GetInstance()->random_seed());
    VelvikAudioProcessor processor, checker;
    applyDistinctSettings (processor);
    const auto distinct = snapshot (processor);
    int used = 0;

    for (int iteration = 0; iteration < fuzzIterations; ++iteration)
    {
        auto block = seeds[rng() % seeds.size()];
        for (int n = 1 + (int) (rng() % 3); --n >= 0;)
            mutate (block, rng);

        restore (processor, block);
        const auto after = snapshot (processor);

        if (after == distinct)
            continue;

        SCOPED_TRACE ("iteration " + juce::String (iteration) + ": " + block.toBase64Encoding());
        ASSERT_TRUE (headerUsable (block)) << "a block with an unusable header changed the state";
        ASSERT_TRUE (isSound (after)) << after;

        // What was accepted saves as a proper block that restores the same state.
        const auto saved = save (processor);
        ASSERT_EQ (saved.getSize(), 9u + juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4));
        restore (checker, saved);
        ASSERT_PRED2 (roundTripEqual, snapshot (checker), after);

        ++used;
        applyDistinctSettings (processor);
    }

    // The mutations must reach the restore itself, not only the header checks.
    EXPECT_GT (used, fuzzIterations / 50);
}

TEST (PluginStateFuzz, HugeAndDeeplyNestedDocuments)
{
    VelvikAudioProcessor source;
    applyChangedSettings (source);
    const auto changedText = textOf (save (source));
    const auto paramsStart = changedText.indexOf ("<PARAM");
    const auto params = changedText.substring (paramsStart, changedText.lastIndexOf ("</VelvikDelay>"));

    std::vector<NamedBlock> refused;

    refused.push_back ({ "a million nested elements",
                         withContent (juce::String::repeatedString ("<a>", 1000000)
                                      + juce::String::repeatedString ("</a>", 1000000)) });
    refused.push_back ({ "a million unclosed elements", withContent (juce::String::repeatedString ("<a>", 1000000)) });
    refused.push_back ({ "self-referring entity",
                         wrap ("<?xml version=\"1.0\"?><!DOCTYPE r [x x x x x x <!ENTITY e \"<a>&e;</a>\">]>"
                               "<VelvikDelay uiSkin=\"2\">&e;</VelvikDelay>") });
    refused.push_back ({ "eight million ampersands", withContent (juce::String::repeatedString ("&", 8000000)) });
    refused.push_back ({ "200 000 unknown children",
                         withContent (params + juce::String::repeatedString ("<X n=\"1\"/>", 200000)) });
    {
        juce::MemoryOutputStream names;
        for (int i = 0; i < 100000; ++i)
            names << "<t" << (1000000 - i) << "/>";
        refused.push_back ({ "100 000 distinct names", withContent (params + names.toString()) });
    }
    refused.push_back ({ "repeated attribute", withContent ("<X a=\"1\" b=\"2\" a=\"3\"/>" + params) });
    refused.push_back ({ "unterminated comment", withContent ("<!--" + juce::String::repeatedString ("<a>", 1000000)) });
    {
        juce::MemoryBlock random (32 * 1024 * 1024);
        std::mt19937 rng (fuzzSeed);
        for (size_t i = 0; i < random.getSize(); i += 4)
        {
            const auto word = (juce::uint32) rng();
            std::memcpy (static_cast<char*> (random.getData()) + i, &word, 4);
        }
        const auto magic = juce::ByteOrder::swapIfBigEndian (0x21324356u);
        const auto length = juce::ByteOrder::swapIfBigEndian (0x7fffffffu);
        random.copyFrom (&magic, 0, 4);
        random.copyFrom (&length, 4, 4);
        refused.push_back ({ "32 MB of random bytes", random });
    }

    expectEachLeavesTheStateAlone (refused);

    // Large documents that are fine are used, and what they carry is written back.
    struct Accepted { const char* name; juce::MemoryBlock block; size_t savedAtLeast; };
    std::vector<Accepted> accepted;
    accepted.push_back ({ "200 levels of unknown elements",
                          withContent (params + juce::String::repeatedString ("<a>", 200)
                                       + juce::String::repeatedString ("</a>", 200)),
                          200 * 4 });
    accepted.push_back ({ "4000 unknown children",
                          withContent (params + juce::String::repeatedString ("<X n=\"1\"/>", 4000)),
                          4000 * 10 });
    accepted.push_back ({ "a 16 MB attribute",
                          withContent ("<Big v=\"" + juce::String::repeatedString ("x", 16 * 1024 * 1024) + "\"/>" + params),
                          16 * 1024 * 1024 });

    for (const auto& c : accepted)
    {
        SCOPED_TRACE (c.name);
        VelvikAudioProcessor processor;
        applyDistinctSettings (processor);
        restore (processor, c.block);

        auto expected = snapshot (source);
        expected.tint = 0.0f;
        expected.scale = 0.0f;
        expected.neg = false;
        expected.skin = 2;
        EXPECT_PRED2 (roundTripEqual, snapshot (processor), expected);

        const auto saved = save (processor);
        EXPECT_GT (saved.getSize(), c.savedAtLeast);
        VelvikAudioProcessor second;
        restore (second, saved);
        EXPECT_PRED2 (roundTripEqual, snapshot (second), expected);
    }
}
