/*
 * Pins down the byte layout of a saved plug-in state and what a restore makes of good, old, odd
 * and damaged blocks. Most tests save a processor, change the block as text or as a tree, wrap it
 * again, restore it and compare snapshots. Targets often start from the distinct settings (tint
 * 0.8, scale 1.5, neg on, skin 1), so that a value left alone can be told from one that was reset.
 * The committed fixtures tie the format to earlier blocks, and the disabled test at the end writes
 * them anew.
 */
#include "storage/StateTestSupport.h"

#include <gtest/gtest.h>

using namespace statetest;

//==============================================================================
// What a save writes.

TEST (PluginStateSave, FreshInstanceBlock)
{
    VelvikAudioProcessor processor;
    const auto block = save (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // The block is four magic bytes, a little-endian 32-bit length, the text and one zero byte.
    // The length counts the text only: 100 bytes of text make a block of 109.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (block.getSize(), 8u + length + 1u);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_EQ (text.getNumBytesAsUTF8(), length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    // The document is a single line, so its bytes do not depend on a line-end convention.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VelvikDelay");

    ASSERT_EQ (xml->getNumAttributes(), 4);
    const char* names[] { "uiTint", "uiScale", "uiNeg", "uiSkin" };
    // The expected text of the two floating-point settings comes from juce::var itself, so it
    // follows JUCE's own way of writing a double. A skin of -1 is what a fresh instance holds.
    const juce::String values[] { juce::var (0.0).toString(), juce::var (0.0).toString(), "0", "-1" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), names[i]);
        EXPECT_EQ (xml->getAttributeValue (i), values[i]) << names[i];
    }

    EXPECT_EQ (xml->getNumChildElements(), 20);
    for (const auto* id : ParamIds::all)
    {
        SCOPED_TRACE (id);
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (child->getTagName(), "PARAM");
        auto& p = parameter (processor, id);
        // The block stores values in the parameter's own units, while getDefaultValue() is
        // normalised to 0..1, so the default is converted before the comparison.
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), p.convertFrom0to1 (p.getDefaultValue()));
    }

    // The committed fixture is this block exactly: the layout must not drift.
    EXPECT_EQ (block, loadFixture ("fresh.state"));
}

TEST (PluginStateSave, ViewSettingsTextForms)
{
    VelvikAudioProcessor processor;
    processor.uiTint = 0.25f;
    processor.uiScale = 1.2f;
    processor.uiNeg = true;
    processor.uiSkin = 2;

    const auto xml = juce::parseXML (textOf (save (processor)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("uiTint"), "0.25");
    // 1.2f widened to a double is about 1.2000000477, not 1.2, so the expected text is made by the
    // same widening. 0.25 is exact in both types and can be spelled out above.
    EXPECT_EQ (xml->getStringAttribute ("uiScale"), juce::var ((double) 1.2f).toString());
    EXPECT_EQ (xml->getStringAttribute ("uiNeg"), "1");
    EXPECT_EQ (xml->getStringAttribute ("uiSkin"), "2");
}

//==============================================================================
// Round trips.

TEST (PluginStateRestore, ChangedFixtureRestoresEverything)
{
    // The expected state comes from settings applied directly, not from a restore, so a mistake
    // made alike in saving and restoring cannot hide here.
    VelvikAudioProcessor reference;
    applyChangedSettings (reference);
    const auto expected = snapshot (reference);

    VelvikAudioProcessor processor;
    restore (processor, loadFixture ("changed.state"));
    EXPECT_PRED2 (roundTripEqual, snapshot (processor), expected);

    // And what this build writes reads back the same way.
    VelvikAudioProcessor second;
    restore (second, save (reference));
    EXPECT_PRED2 (roundTripEqual, snapshot (second), expected);
}

TEST (PluginStateRestore, UnknownContentSurvivesAndAttributesKeepTheirPlace)
{
    VelvikAudioProcessor processor;
    auto tree = treeOf (save (processor));
    // The four view attributes go first, so that the lines below decide which are present and
    // where they stand among the unknown ones.
    for (const auto* key : { "uiTint", "uiScale", "uiNeg", "uiSkin" })
        tree.removeProperty (key, nullptr);

    tree.setProperty ("vendor", "kept", nullptr);
    tree.setProperty ("uiSkin", 2, nullptr);
    tree.setProperty ("build", 17, nullptr);
    tree.setProperty ("uiTint", 0.5, nullptr);
    juce::ValueTree extra ("Extra");
    extra.setProperty ("a", "1", nullptr);
    extra.appendChild (juce::ValueTree ("Inner"), nullptr);
    // Index 3 puts the unknown element between the parameters, so the check further down shows
    // that it keeps its position and is not moved to the end.
    tree.addChild (extra, 3, nullptr);
    // This element has the form of a parameter but an id that no parameter uses. It must come back
    // with its value text and its extra attribute unchanged.
    juce::ValueTree ghost ("PARAM");
    ghost.setProperty ("id", "ghost", nullptr);
    ghost.setProperty ("value", "3.5", nullptr);
    ghost.setProperty ("note", "from a later version", nullptr);
    tree.appendChild (ghost, nullptr);

    restore (processor, wrap (tree));
    EXPECT_EQ (processor.uiSkin.load(), 2);
    EXPECT_EQ (processor.uiTint.load(), 0.5f);

    const auto xml = juce::parseXML (textOf (save (processor)));
    ASSERT_NE (xml, nullptr);

    juce::StringArray order;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        order.add (xml->getAttributeName (i));
    // Attributes that were in the block are updated in place, with uiSkin still between vendor and
    // build. The two that were missing are added at the end.
    EXPECT_EQ (order.joinIntoString (" "), "vendor uiSkin build uiTint uiScale uiNeg");
    EXPECT_EQ (xml->getStringAttribute ("vendor"), "kept");
    EXPECT_EQ (xml->getStringAttribute ("build"), "17");

    EXPECT_EQ (xml->getChildElement (3)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Extra a=\"1\"><Inner/></Extra>");
    const auto* savedGhost = xml->getChildByAttribute ("id", "ghost");
    ASSERT_NE (savedGhost, nullptr);
    EXPECT_EQ (savedGhost->getStringAttribute ("value"), "3.5");
    EXPECT_EQ (savedGhost->getStringAttribute ("note"), "from a later version");
    // The 20 parameters plus Extra and the ghost make 22, so nothing was dropped or written twice.
    EXPECT_EQ (xml->getNumChildElements(), 22);
}

TEST (PluginStateRestore, OlderBlockWithoutTimeOrViewSettings)
{
    // The fixture is the changed settings with neither a "PARAM" for time nor view attributes.
    VelvikAudioProcessor processor;
    applyDistinctSettings (processor);
    // This is the plain value of time before the restore. The fixture says nothing about time, so
    // the same value must still be there afterwards.
    const auto timeBefore = processor.parameters.getRawParameterValue (ParamIds::time)->load();

    restore (processor, loadFixture ("older.state"));

    VelvikAudioProcessor reference;
    applyChangedSettings (reference);
    auto expected = snapshot (reference);
    // Snapshots hold normalised values, so the kept time is converted before it goes into its
    // slot, the first one.
    expected.parameters[0] = parameter (processor, ParamIds::time).convertTo0to1 (timeBefore);
    // Missing view settings are treated differently from a missing parameter: they return to the
    // values of a fresh instance instead of keeping 0.8, 1.5, on and 1.
    expected.tint = 0.0f;
    expected.scale = 0.0f;
    expected.neg = false;
    expected.skin = -1;
    EXPECT_PRED2 (roundTripEqual, snapshot (processor), expected);

    // The next save carries time again, with its kept value, and that value survives a restore.
    const auto block = save (processor);
    const auto xml = juce::parseXML (textOf (block));
    ASSERT_NE (xml, nullptr);
    const auto* time = xml->getChildByAttribute ("id", "time");
    ASSERT_NE (time, nullptr);
    EXPECT_FLOAT_EQ ((float) time->getDoubleAttribute ("value"), timeBefore);

    VelvikAudioProcessor second;
    restore (second, block);
    EXPECT_PRED2 (roundTripEqual, snapshot (second), snapshot (processor));
}

//==============================================================================
// Which blocks are used.

TEST (PluginStateRestore, UnusableBlocksChangeNothing)
{
    VelvikAudioProcessor source;
    applyChangedSettings (source);
    const auto good = save (source);
    const auto text = textOf (good);

    auto renamedRoot = treeOf (good);
    juce::ValueTree foreign ("OtherPlugin");
    // The content is the same as in the good block and only the root's type differs, so a refusal
    // can only come from the tag name.
    foreign.copyPropertiesAndChildrenFrom (renamedRoot, nullptr);

    // The text with its "uiSkin" attribute replaced by raw bytes.
    const auto withBytes = [&text] (const std::string& replacement)
    {
        // The edit is made on a std::string because the replacements are not valid UTF-8. The
        // changed settings must save uiSkin="2": if that text were not found, replace() would
        // throw std::out_of_range.
        auto bytes = text.toStdString();
        const std::string skin = "uiSkin=\"2\"";
        return bytes.replace (bytes.find (skin), skin.size(), replacement);
    };

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // 400 levels are over the nesting limit, while the fuzz test expects 200 levels to be
    // accepted. Moving the limit past either number breaks one of the two tests.
    juce::String deep ("<?xml version=\"1.0\"?><VelvikDelay uiSkin=\"2\">");
    deep << juce::String::repeatedString ("<a>", 400) << juce::String::repeatedString ("</a>", 400) << "</VelvikDelay>";

    // Many of these carry a skin of 2 against the 1 already set, so even partial use would show. A
    // length with its top bit set is negative as a signed number. The overlong pair c0 b2 is a
    // two-byte spelling of "2" (0x32), which a lenient decoder would take as a skin, and ed a0 80
    // encodes the surrogate U+D800. All of them must be refused before anything is stored.
    const std::vector<NamedBlock> cases {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length zero", wrap (text, 0u) },
        { "length with the top bit set", wrap (text, 0x80000000u) },
        { "length all ones", wrap (text, 0xffffffffu) },
        { "not XML", wrap ("VelvikDelay uiSkin=2") },
        { "unclosed root", wrap ("<VelvikDelay uiSkin=\"2\" uiNeg=\"0\"") },
        { "foreign root", wrap (foreign) },
        { "nested too deeply", wrap (deep) },
        { "document type", wrap ("<!DOCTYPE VelvikDelay []><VelvikDelay uiSkin=\"2\"/>") },
        { "instruction before text", wrap ("<VelvikDelay uiSkin=\"2\"><?pi?>text</VelvikDelay>") },
        { "stray UTF-8 continuation byte", wrapBytes (withBytes ("uiSkin=\"2\xb9\"")) },
        { "overlong UTF-8", wrapBytes (withBytes ("uiSkin=\"\xc0\xb2\"")) },
        { "UTF-8 surrogate", wrapBytes (withBytes ("uiSkin=\"2\" x=\"\xed\xa0\x80\"")) },
        { "repeated attribute", wrap (text.replace ("uiSkin=\"2\"", "uiSkin=\"2\" uiSkin=\"0\"")) },
        { "corrupted fixture", loadFixture ("corrupted.state") },
    };

    expectEachLeavesTheStateAlone (cases);

    VelvikAudioProcessor processor;
    applyDistinctSettings (processor);
    const auto before = snapshot (processor);
    // The size claims 100 bytes but there is no data, so the pointer has to be checked before the
    // header is read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (snapshot (processor), before);
}

TEST (PluginStateRestore, AcceptedBlockVariants)
{
    VelvikAudioProcessor source;
    applyChangedSettings (source);
    const auto good = save (source);
    const auto text = textOf (good);
    const auto expected = snapshot (source);

    juce::MemoryBlock trailingBytes (good);
    // The 11 bytes are added without touching the length field, so the text still ends where it
    // did and the reader must not go past it.
    trailingBytes.append ("<<garbage>>", 11);

    // The trailing space in the search text and the full closing tag limit the change to the root
    // element's two tags.
    auto lowerCase = text.replace ("<VelvikDelay ", "<velvikdelay ").replace ("</VelvikDelay>", "</velvikdelay>");
    auto upperCase = text.replace ("<VelvikDelay ", "<VELVIKDELAY ").replace ("</VelvikDelay>", "</VELVIKDELAY>");

    // A length beyond the data is cut to what is there, and the closing zero byte is optional. In
    // the last case the literal is split after \x9f because a hex escape takes in every hex digit
    // that follows, and the "e" is one.
    const std::vector<NamedBlock> cases {
        { "length larger than the data", wrap (text, 0x7fffffffu) },
        { "no zero byte", wrap (text, {}, false) },
        { "bytes after the text", trailingBytes },
        { "root tag in lower case", wrap (lowerCase) },
        { "root tag in upper case", wrap (upperCase) },
        { "line breaks and indentation", wrap (juce::parseXML (text)->toString()) },
        { "non-ASCII text in an unknown attribute", wrap (text.replace ("uiSkin=", juce::String::fromUTF8 ("note=\"gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\x9b\" uiSkin="))) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelvikAudioProcessor processor;
        applyDistinctSettings (processor);
        restore (processor, c.block);
        EXPECT_PRED2 (roundTripEqual, snapshot (processor), expected);
        // The state tree keeps its own spelling of the type even when the block's root was in
        // another case, so the next save writes the usual tag.
        EXPECT_EQ (processor.parameters.state.getType().toString(), "VelvikDelay");
    }
}

//==============================================================================
// How attributes and values read.

namespace
{
/** The fresh block with its root attributes replaced by `attributes`. */
juce::MemoryBlock withRootAttributes (const juce::String& attributes)
{
    VelvikAudioProcessor fresh;
    auto text = textOf (save (fresh));
    // 13 is the length of "<VelvikDelay " with its space, so start is the first character of the
    // attributes. The next ">" closes the tag, as no attribute value of a fresh save contains one.
    const auto start = text.indexOf ("<VelvikDelay ") + 13;
    const auto end = text.indexOf (start, ">");
    return wrap (text.replaceSection (start, end - start, attributes));
}
} // namespace

TEST (PluginStateRestore, ViewSettingConversions)
{
    struct Case { const char* attributes; float tint, scale; bool neg; int skin; };
    // A leading number is enough, so "0.5abc" reads as 0.5, and a skin of "2.9" is cut to 2. Skin
    // text that is no number gives 0, whereas a missing skin gives -1. Finite values are stored
    // without limits, such as a scale of 7. NaN, infinity and numbers too large for a float, which
    // ends near 3.4e38, become 0.
    const Case cases[] {
        { "uiNeg=\"1\"", 0, 0, true, -1 },
        { "uiNeg=\"7\"", 0, 0, true, -1 },
        { "uiNeg=\"true\"", 0, 0, true, -1 },
        { "uiNeg=\"YES\"", 0, 0, true, -1 },
        { "uiNeg=\"0\"", 0, 0, false, -1 },
        { "uiNeg=\"no\"", 0, 0, false, -1 },
        { "uiNeg=\"\"", 0, 0, false, -1 },
        { "uiTint=\"0.5abc\" uiSkin=\"2.9\"", 0.5f, 0, false, 2 },
        { "uiTint=\"abc\" uiScale=\"1.4\" uiSkin=\"x\"", 0, 1.4f, false, 0 },
        { "uiTint=\"-3\" uiScale=\"7\" uiSkin=\"42\"", -3.0f, 7.0f, false, 42 },
        { "uiTint=\"nan\" uiScale=\"inf\"", 0, 0, false, -1 },
        { "uiTint=\"1e99\" uiScale=\"-1e300\"", 0, 0, false, -1 },
        { "", 0, 0, false, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        VelvikAudioProcessor processor;
        // Starting from settings that differ from the fresh ones shows that attributes absent from
        // a case are reset, not kept.
        applyDistinctSettings (processor);
        restore (processor, withRootAttributes (c.attributes));
        EXPECT_EQ (processor.uiTint.load(), c.tint);
        EXPECT_EQ (processor.uiScale.load(), c.scale);
        EXPECT_EQ (processor.uiNeg.load(), c.neg);
        EXPECT_EQ (processor.uiSkin.load(), c.skin);
    }
}

TEST (PluginStateRestore, ParameterValues)
{
    struct Case { const char* id; const char* value; float expected; };
    // The values are in plain units and are held to each parameter's range, so 99999 for time ends
    // at 2000 and infinity for fb at its top, 1.1. Trailing letters after a number are ignored, as
    // with the view settings.
    const Case cases[] {
        { ParamIds::time, "1000", 1000.0f },
        { ParamIds::time, "99999", 2000.0f },     // limited to the range
        { ParamIds::pan, "-5", -1.0f },
        { ParamIds::fb, "inf", 1.1f },
        { ParamIds::div, "3", 3.0f },
        { ParamIds::mix, "0.75abc", 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.value);
        VelvikAudioProcessor processor;
        auto tree = treeOf (save (processor));
        tree.getChildWithProperty ("id", c.id).setProperty ("value", c.value, nullptr);
        restore (processor, wrap (tree));
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.expected);
    }

    // A value that reads as NaN would reach the audio path as NaN: the parameter keeps its value.
    VelvikAudioProcessor processor;
    applyDistinctSettings (processor);
    const auto before = snapshot (processor);
    // The block is saved from this same processor, so fb is the only value in it that differs. An
    // unchanged snapshot then shows that fb was kept and that the rest was restored as it was.
    auto tree = treeOf (save (processor));
    tree.getChildWithProperty ("id", ParamIds::fb).setProperty ("value", "nan", nullptr);
    restore (processor, wrap (tree));
    EXPECT_EQ (snapshot (processor), before);
}

TEST (PluginStateRestore, SaveWritesTheValueInForce)
{
    // Each parameter is first restored at `first`, then from a block saying `second`; the next
    // save must say what is in force. A `second` that limits to the value already in force
    // changes no parameter, which is where the text came back as it was given.
    struct Case { const char* id; const char* first; const char* second; float inForce; bool textKept; };
    // A text is rewritten when it does not read as the value in force: "3.4" for div snaps to 3,
    // and "abc" reads as 0 but does not say 0. "1.0" does read as 1, so it stays "1.0" and is not
    // shortened to "1".
    const Case cases[] {
        { ParamIds::fb, "1.1", "1e39", 1.1f, false },
        { ParamIds::fb, "0", "-5", 0.0f, false },
        { ParamIds::fb, "0", "-inf", 0.0f, false },
        { ParamIds::time, "2000", "99999", 2000.0f, false },
        { ParamIds::div, "3", "3.4", 3.0f, false },
        { ParamIds::mix, "0", "abc", 0.0f, false },
        // A text that reads as the value in force is written back as it was.
        { ParamIds::fb, "0.5", "0.3", 0.3f, true },
        { ParamIds::fb, "0.3", "0.3", 0.3f, true },
        { ParamIds::mix, "1", "1.0", 1.0f, true },
    };

    // Both blocks come from a fresh instance, so they differ from the defaults in this one value
    // only.
    const auto withValue = [] (const char* id, const char* value)
    {
        VelvikAudioProcessor fresh;
        auto tree = treeOf (save (fresh));
        tree.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
        return wrap (tree);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.first + " then " + c.second);
        VelvikAudioProcessor processor;
        restore (processor, withValue (c.id, c.first));
        // The order matters. The first restore has already put the parameter at the limit, for
        // example fb at 1.1, so limiting 1e39 to 1.1 changes nothing and gives no change to react
        // to.
        restore (processor, withValue (c.id, c.second));
        ASSERT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.inForce);

        const auto block = save (processor);
        const auto xml = juce::parseXML (textOf (block));
        ASSERT_NE (xml, nullptr);
        const auto* child = xml->getChildByAttribute ("id", c.id);
        ASSERT_NE (child, nullptr);
        const auto text = child->getStringAttribute ("value");
        EXPECT_FLOAT_EQ ((float) text.getDoubleValue(), c.inForce) << text;
        // This checks both directions: the text must equal the given one where it is to be kept,
        // and must differ from it where it is not.
        EXPECT_EQ (text == c.second, c.textKept) << text;

        VelvikAudioProcessor second;
        // The second processor starts elsewhere, so the value in force has to come from the saved
        // block and not from its defaults.
        applyDistinctSettings (second);
        restore (second, block);
        EXPECT_FLOAT_EQ (second.parameters.getRawParameterValue (c.id)->load(), c.inForce);
    }
}

//==============================================================================
// The page's view settings message.

TEST (UiPayload, StoresPresentKeysOnly)
{
    struct Case { const char* json; float tint; bool neg; int skin; };
    // Each case starts from tint 0.8, neg on and skin 1, and a key that is absent leaves its
    // setting alone. Strings are converted, so "no" turns neg off, and skins such as 7 or -4 are
    // stored without limits. An array, a string, a number and null have no keys and change
    // nothing.
    const Case cases[] {
        { R"({"neg": true})", 0.8f, true, 1 },
        { R"({"neg": 0})", 0.8f, false, 1 },
        { R"({"skin": 7})", 0.8f, true, 7 },
        { R"({"skin": -4, "tint": 0.25})", 0.25f, true, -4 },
        { R"({"tint": "0.5", "neg": "no", "skin": "2"})", 0.5f, false, 2 },
        { R"({"other": 1})", 0.8f, true, 1 },
        { R"([{"skin": 2}])", 0.8f, true, 1 },
        { R"("skin")", 0.8f, true, 1 },
        { R"(3)", 0.8f, true, 1 },
        { R"(null)", 0.8f, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        VelvikAudioProcessor processor;
        applyDistinctSettings (processor);
        processor.applyUiPayload (juce::JSON::parse (c.json));
        EXPECT_EQ (processor.uiTint.load(), c.tint);
        EXPECT_EQ (processor.uiNeg.load(), c.neg);
        EXPECT_EQ (processor.uiSkin.load(), c.skin);
        // No case names a scale, so the 1.5 from the distinct settings must still be there.
        EXPECT_EQ (processor.uiScale.load(), 1.5f);
    }
}

//==============================================================================
// Writes the committed fixtures; run by hand after a deliberate change of the layout:
//   velvik_storage_tests --gtest_also_run_disabled_tests --gtest_filter=StateFixtures.DISABLED_Write
TEST (StateFixtures, DISABLED_Write)
{
    const auto write = [] (const char* name, const juce::MemoryBlock& block)
    {
        auto file = fixture (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The data goes to a temporary file first and replaces the fixture only once it is written
        // in full, so a failed write leaves the old fixture in place.
        juce::TemporaryFile temporary (file);
        ASSERT_TRUE (temporary.getFile().replaceWithData (block.getData(), block.getSize()));
        ASSERT_TRUE (temporary.overwriteTargetFileWithTemporary());
    };

    VelvikAudioProcessor fresh;
    write ("fresh.state", save (fresh));

    VelvikAudioProcessor changed;
    applyChangedSettings (changed);
    // One save feeds the changed, older and corrupted fixtures, so they differ only by the edits
    // made below.
    const auto changedBlock = save (changed);
    write ("changed.state", changedBlock);

    auto older = treeOf (changedBlock);
    // Removing the whole element, not just its value, gives a block that does not know the
    // parameter at all, which is what the older-block test restores.
    older.removeChild (older.getChildWithProperty ("id", ParamIds::time), nullptr);
    for (const auto* key : { "uiTint", "uiScale", "uiNeg", "uiSkin" })
        older.removeProperty (key, nullptr);
    write ("older.state", wrap (older));

    // Cut in the middle of the document, the length field left as it was.
    write ("corrupted.state", juce::MemoryBlock (changedBlock.getData(), changedBlock.getSize() / 2));
}
