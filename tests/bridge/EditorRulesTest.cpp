/*
 * Tests the rules between the plug-in editor and its page that can be checked without opening a
 * window. The meter tests fill a processor or a reading, build the message, and read it back the
 * way the page would. The sizing tests drive WindowSizing by hand through resizes, height reports
 * and ticks, so every delay is counted in ticks rather than in real time. The last two groups pass
 * accepted and refused paths and addresses to the page server and the link opener, and compare the
 * outcome exactly.
 */
#include "editor/ExternalLinks.h"
#include "editor/MeterFeed.h"
#include "editor/VelvikAudioProcessorEditor.h"
#include "editor/WindowSizing.h"
#include "engine/VelvikAudioProcessor.h"
#include "support/OfflineRender.h"
#include "support/StandInOpener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>
#include <thread>

//==============================================================================
// The meters message.

TEST (MeterFeed, SendsEveryFourthScopeSampleOldestFirst)
{
    VelvikAudioProcessor processor;
    // Every sample holds its own index, negated on the right, so a received value shows which
    // sample it came from and whether the channels were swapped.
    for (int i = 0; i < VelvikAudioProcessor::scopeSize; ++i)
    {
        processor.scopeLeft[(size_t) i] = (float) i;
        processor.scopeRight[(size_t) i] = (float) -i;
    }

    // 1020 wraps after a single point, 0 never wraps, and 3 shows that reading begins at the write
    // index itself rather than at a multiple of four.
    for (const auto start : { 1020, 0, 3 })
    {
        SCOPED_TRACE (start);
        processor.scopeWriteIndex = start;
        const auto meters = MeterFeed::makeMetersPayload (processor);
        const auto* left = meters["wl"].getArray();
        const auto* right = meters["wr"].getArray();
        ASSERT_NE (left, nullptr);
        ASSERT_NE (right, nullptr);
        ASSERT_EQ (left->size(), 256);
        ASSERT_EQ (right->size(), 256);
        for (int k = 0; k < 256; ++k)
        {
            // The write index points at the oldest sample. From 1020 the points are 1020, then
            // 1024 % 1024 = 0, then 4, up to 1016 at k = 255.
            const auto expected = (start + 4 * k) % 1024;
            ASSERT_EQ ((double) (*left)[k], expected) << k;
            ASSERT_EQ ((double) (*right)[k], -expected) << k;
        }
    }
}

TEST (MeterFeed, ForwardsThePublishedValuesInOrder)
{
    VelvikAudioProcessor processor;
    test::FakePlayHead head;
    head.bpm = 133.0;
    head.playing = true;
    head.timeSeconds = 12.5;
    processor.setPlayHead (&head);
    test::prepare (processor, 48000.0, 512);
    auto audio = test::noise (48000, 0.9f);
    test::render (processor, audio, 512);

    // The second block reports a stopped host at a new position. The message must show 14.0 and
    // not 12.5, so the position is taken over even while nothing plays.
    head.playing = false; // the host stops: the position stays where it was reported last
    head.timeSeconds = 14.0;
    auto more = test::noise (512, 0.9f);
    test::render (processor, more, 512);

    const auto meters = MeterFeed::makeMetersPayload (processor);
    const auto* object = meters.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    // The properties keep the order in which they were set, so one joined string checks the order
    // and also that no field is missing or extra.
    EXPECT_EQ (keys.joinIntoString (","), "l,r,gr,playing,time,bpm,wl,wr");
    EXPECT_GT ((double) meters["l"], 0.0);
    EXPECT_GT ((double) meters["r"], 0.0);
    EXPECT_EQ ((double) meters["gr"], 0.0) << "auto gain is off";
    EXPECT_FALSE ((bool) meters["playing"]);
    EXPECT_EQ ((double) meters["time"], 14.0);
    EXPECT_EQ ((double) meters["bpm"], 133.0);
    // The play head is declared after the processor and so is destroyed first. Detaching it keeps
    // the processor from holding a pointer to a dead object.
    processor.setPlayHead (nullptr);
}

/** The payload that a `meters` script hands to the bridge, read back as the page reads it:
    the JSON text between the script's quotes, and each trace's base64 as 16-bit samples. */
struct SentMeters
{
    juce::var payload;
    // Held as int, so that the 16-bit samples compare directly with the signed numbers in the
    // tests.
    std::vector<int> wl, wr;
};

// Checks the fixed text around the payload, cuts it off and parses the rest. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value, so after a wrong frame it
// still goes on and the later checks fail as well.
SentMeters readScript (const std::array<char, MeterFeed::maxScriptLength>& text, size_t length)
{
    // The length is passed on, so the buffer does not need a terminating zero.
    const auto script = juce::String::fromUTF8 (text.data(), (int) length);
    const juce::String head = "window.__JUCE__.backend.emitByBackend(\"meters\",'";
    EXPECT_TRUE (script.startsWith (head)) << script;
    EXPECT_TRUE (script.endsWith ("');")) << script;
    SentMeters sent;
    // The end index is exclusive: leaving out the last three characters drops the closing quote,
    // bracket and semicolon.
    sent.payload = juce::JSON::parse (script.substring (head.length(), script.length() - 3));
    for (auto [key, into] : { std::pair { "wl", &sent.wl }, std::pair { "wr", &sent.wr } })
    {
        juce::MemoryOutputStream bytes;
        EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, sent.payload[key].toString())) << key;
        const auto* b = static_cast<const uint8_t*> (bytes.getData());
        // Samples arrive low byte first. The bytes 00 F0 join to 0xF000, which as a signed 16-bit
        // number is -4096. The condition i + 1 < size keeps an odd last byte from being read as
        // half a sample.
        for (size_t i = 0; i + 1 < bytes.getDataSize(); i += 2)
            into->push_back ((int16_t) (uint16_t) (b[i] | b[i + 1] << 8));
    }
    return sent;
}

TEST (MeterFeed, ScriptCarriesTheReadingAndCompactTraces)
{
    // Each field as the page reads it, the traces rounded to steps of 1/8192, what JSON cannot
    // hold as null, and a reading at its largest still within the size the script has.
    MeterFeed::Reading reading;
    reading.l = 0.123456789f;
    reading.r = 1.0e-7f;
    reading.gr = -3.25f;
    reading.playing = true;
    reading.time = 3723.4000000001;
    reading.bpm = 133.0f;
    for (int k = 0; k < MeterFeed::pointsPerTrace; ++k)
    {
        // In steps of 1/8192 the left trace is 32 * k - 4096 and the right one is exactly -k, so
        // neither needs rounding until the special points below replace some of the left ones.
        reading.wl[(size_t) k] = (float) k / 256.0f - 0.5f;
        reading.wr[(size_t) k] = (float) -k / 8192.0f;
    }
    // These points test the edges of the rounding: no number, 100 * 8192 = 819200 above the 16-bit
    // range, -5 * 8192 = -40960 below it, and 0.3 and 0.6 of a step, which go to 0 and 1.
    reading.wl[7] = std::numeric_limits<float>::quiet_NaN();
    reading.wl[8] = 100.0f;
    reading.wl[9] = -5.0f;
    reading.wl[10] = 0.3f / 8192.0f;
    reading.wl[11] = 0.6f / 8192.0f;

    std::array<char, MeterFeed::maxScriptLength> text;
    // The buffer is passed by reference and writeScript runs before readScript's body, so the text
    // is complete when it is read.
    auto sent = readScript (text, MeterFeed::writeScript (reading, text));
    const auto* object = sent.payload.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "l,r,gr,playing,time,bpm,wl,wr");
    // Both sides are compared as double. A decimal text that only came back to the same float,
    // such as a shortened 0.12345679, would not pass.
    EXPECT_EQ ((double) sent.payload["l"], (double) reading.l) << "the float's exact value";
    EXPECT_EQ ((double) sent.payload["r"], (double) reading.r);
    EXPECT_EQ ((double) sent.payload["gr"], -3.25);
    EXPECT_TRUE ((bool) sent.payload["playing"]);
    EXPECT_EQ ((double) sent.payload["time"], reading.time);
    EXPECT_EQ ((double) sent.payload["bpm"], 133.0);

    ASSERT_EQ (sent.wl.size(), 256u);
    ASSERT_EQ (sent.wr.size(), 256u);
    for (int k = 0; k < 256; ++k)
    {
        EXPECT_EQ (sent.wl[(size_t) k], MeterFeed::quantise (reading.wl[(size_t) k])) << k;
        EXPECT_EQ (sent.wr[(size_t) k], -k) << k;
    }
    // The loop above compares with quantise itself and would follow any mistake in it. The fixed
    // numbers from here on pin down its results: -0.5 * 8192 = -4096.
    EXPECT_EQ (sent.wl[0], -4096);
    EXPECT_EQ (sent.wl[7], 0) << "no number: silence";
    EXPECT_EQ (sent.wl[8], 32767) << "held to the page's limit";
    EXPECT_EQ (sent.wl[9], -32768);
    EXPECT_EQ (sent.wl[10], 0);
    EXPECT_EQ (sent.wl[11], 1);

    // The longest numbers and what JSON cannot hold.
    reading.l = std::numeric_limits<float>::infinity();
    // The smallest and the largest floats need an exponent and many digits, and must still come
    // back exactly.
    reading.r = -std::numeric_limits<float>::denorm_min();
    reading.gr = std::numeric_limits<float>::quiet_NaN();
    reading.playing = false;
    // About -6.7e-308: a sign, a long fraction and a three-digit exponent make this one of the
    // longest numbers a double can print.
    reading.time = -std::numeric_limits<double>::min() * 3.0;
    reading.bpm = -std::numeric_limits<float>::max();
    const auto length = MeterFeed::writeScript (reading, text);
    // A trace of 256 two-byte samples is 512 bytes, or about 684 characters of base64. Two of them
    // take some 1368, whatever their values, which leaves about 230 for the call and the other
    // fields.
    EXPECT_LE (length, 1600u) << "well under 2 KB";
    sent = readScript (text, length);
    ASSERT_TRUE (sent.payload.isObject());
    // A JSON null parses to a void var. Infinity and NaN both have to arrive this way, as neither
    // has a JSON number.
    EXPECT_TRUE (sent.payload["l"].isVoid());
    EXPECT_TRUE (sent.payload["gr"].isVoid());
    EXPECT_EQ ((double) sent.payload["r"], (double) reading.r);
    EXPECT_EQ ((double) sent.payload["time"], reading.time);
    EXPECT_EQ ((double) sent.payload["bpm"], (double) reading.bpm);
    EXPECT_FALSE ((bool) sent.payload["playing"]);
}

//==============================================================================
// Window size rules.

TEST (WindowSizing, FirstEditorAndContentHeightReports)
{
    WindowSizing sizing;
    auto limits = sizing.limits();
    // Width and height are each rounded from the scale. At 1.25, 937.5 becomes 938 and 1013.75
    // becomes 1014.
    EXPECT_EQ (sizing.sizeForScale (defaultWindowScale), juce::Point<int> (497, 538));
    EXPECT_EQ (limits.minWidth, 450);
    EXPECT_EQ (limits.maxWidth, 1350);
    EXPECT_EQ (limits.minHeight, 487);
    EXPECT_EQ (limits.maxHeight, 1460);
    EXPECT_DOUBLE_EQ (limits.aspect, 750.0 / 811.0);
    EXPECT_EQ (sizing.sizeForScale (1.25f), juce::Point<int> (938, 1014));

    // The result tells whether the height changed. The height limits follow it: 450 * 878 / 750 =
    // 526.8 gives 527, and 1350 * 878 / 750 = 1580.4 gives 1580.
    EXPECT_TRUE (sizing.setContentHeight (878));
    limits = sizing.limits();
    EXPECT_EQ (limits.minHeight, 527);
    EXPECT_EQ (limits.maxHeight, 1580);
    EXPECT_EQ (sizing.correctedHeight (497, 538), std::optional<int> (582));
    EXPECT_EQ (sizing.correctedHeight (497, 584), std::nullopt) << "within 2 px";
    EXPECT_FALSE (sizing.setContentHeight (878.7)) << "the fraction is dropped";

    struct Case { juce::var h; int expected; };
    // Heights are held to 400..2000 and lose their fraction. A void or a text counts as 0 and ends
    // at 400. 1e300 does not fit an int, so the limit has to be applied before the conversion.
    for (const auto& c : { Case { 300, 400 }, Case { 2500, 2000 }, Case { {}, 400 }, Case { "tall", 400 },
                           Case { 1e300, 2000 }, Case { -1e300, 400 }, Case { 1234.9, 1234 } })
    {
        sizing.setContentHeight (c.h);
        EXPECT_EQ (sizing.getContentHeight(), c.expected) << c.h.toString();
    }
}

TEST (WindowSizing, ResizesAreTrackedOnceSettledAndTheDelaysFollowTheLastOne)
{
    WindowSizing sizing;
    EXPECT_EQ (sizing.trackResize (497), std::nullopt) << "construction's own sizing";
    // Being ready is not enough: resizes count only after the page has reported its height and the
    // window has then been ticked long enough.
    sizing.markReady();
    EXPECT_EQ (sizing.trackResize (450), std::nullopt) << "the window's mapping, before the page's height";
    sizing.setContentHeight (878);
    EXPECT_EQ (sizing.trackResize (450), std::nullopt) << "the page is up, the window not yet on screen";
    int settledAt = 0;
    // Stops at the first tick that reports settling and keeps its number, counted from 1. Resizes
    // made before that tick are still ignored.
    for (int t = 1; t <= 20 && settledAt == 0; ++t)
    {
        EXPECT_EQ (sizing.trackResize (450), std::nullopt) << "just shown";
        settledAt = sizing.tick (true).settledNow ? t : 0;
    }
    EXPECT_EQ (settledAt, WindowSizing::settleTicks);

    WindowSizing shownFirst; // on screen long before the page reports its height
    shownFirst.markReady();
    for (int t = 0; t < 20; ++t)
        EXPECT_FALSE (shownFirst.tick (true).settledNow);
    // The earlier ticks were not lost: once the height is known, the very next tick settles,
    // without a new wait.
    shownFirst.setContentHeight (878);
    EXPECT_TRUE (shownFirst.tick (true).settledNow);
    EXPECT_FALSE (shownFirst.tick (true).settledNow) << "once";
    EXPECT_FALSE (sizing.isSavePending());
    EXPECT_EQ (sizing.trackResize (0), std::nullopt);
    // The scale is the width over 750, held to 0.6..1.8: 900 gives 1.2, 300 would be 0.4 and 5000
    // about 6.7. A width of 0 gives no scale.
    EXPECT_EQ (sizing.trackResize (900), std::optional<float> (1.2f));
    EXPECT_EQ (sizing.trackResize (300), std::optional<float> (0.6f));
    EXPECT_EQ (sizing.trackResize (5000), std::optional<float> (1.8f));

    // Several resizes in a row lead to one height check, on the 8th tick, and one save, on the
    // 15th. The loop runs on to 40 to catch a repeat.
    int saves = 0, checks = 0, ticks = 0;
    for (; ticks < 40; ++ticks)
    {
        const auto due = sizing.tick (true);
        saves += due.saveDue ? 1 : 0;
        checks += due.heightCheckDue ? 1 : 0;
        if (due.saveDue)
            EXPECT_EQ (ticks + 1, 15);
        if (due.heightCheckDue)
            EXPECT_EQ (ticks + 1, 8);
    }
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (checks, 1);
    EXPECT_FALSE (sizing.isSavePending());
}

TEST (WindowSizing, OnlySizesTheUserChoseBecomeTheScale)
{
    WindowSizing sizing;
    sizing.markReady();
    sizing.setContentHeight (878);
    const auto ticks = [&sizing] (int n)
    {
        for (int i = 0; i < n; ++i)
            sizing.tick (true);
    };
    ticks (WindowSizing::settleTicks);
    ASSERT_TRUE (sizing.isSettled());

    // The editor's own height correction, and whatever the window does right after it (a
    // window manager bouncing the size through the limits), are not the user's.
    sizing.beginOwnResize();
    EXPECT_EQ (sizing.trackResize (450), std::nullopt);
    // The quiet time lasts settleTicks ticks from the editor's own resize. The ignored resize
    // after this line does not restart it, since one more tick is enough to end it.
    ticks (WindowSizing::settleTicks - 1);
    EXPECT_EQ (sizing.trackResize (450), std::nullopt);
    EXPECT_FALSE (sizing.isSavePending());
    ticks (1);
    EXPECT_EQ (sizing.trackResize (900), std::optional<float> (1.2f)) << "the host's own resize later on";

    // A size the page asked for is taken as asked, and the window's answers to it are not.
    ticks (40);
    // The 40 ticks before this outlast the 15-tick save delay of the 900 px resize, so the pending
    // save checked next comes from this request. The request also starts a quiet time, which is
    // why the 450 after it is ignored.
    EXPECT_FLOAT_EQ (sizing.takeRequestedWidth (938), 938.0f / 750.0f);
    EXPECT_TRUE (sizing.isSavePending());
    EXPECT_EQ (sizing.trackResize (450), std::nullopt);
}

TEST (WindowSizing, AHostThatKeepsTheWindowTooTallGetsSixCorrections)
{
    WindowSizing sizing;
    sizing.markReady();
    // No height is reported here, so wanted is 811 and the host's 821 stays outside the 2 px
    // tolerance on every check.
    const int width = 750, wanted = sizing.heightForWidth (width);
    int corrections = 0;

    sizing.trackResize (width); // the host's resize to 10 px too tall
    for (int tick = 0; tick < 1000; ++tick)
    {
        if (sizing.tick (true).heightCheckDue)
        {
            if (const auto h = sizing.correctedHeight (width, wanted + 10))
            {
                ++corrections;
                // Every resize asks for another height check, so without a limit inside
                // WindowSizing the two sides would correct each other until the loop ends.
                sizing.trackResize (width); // our correction, and the host's answer
            }
        }
    }
    EXPECT_EQ (corrections, 6);
}

//==============================================================================
// The page document.

TEST (ServeResource, AnswersThePageForItsTwoPathsOnly)
{
    for (const auto* path : { "/", "/index.html", "" })
    {
        const auto resource = PageBrowser::serveResource (path);
        ASSERT_TRUE (resource.has_value()) << path;
        EXPECT_EQ (resource->mimeType, "text/html");
        // A lower bound only, so the page can change freely while an empty or cut-off one is still
        // noticed.
        EXPECT_GT (resource->data.size(), 10000u);
    }
    // Paths are matched as exact text: case counts, and neither a trailing slash nor ".." is
    // resolved first.
    for (const auto* path : { "/index.htm", "/INDEX.HTML", "/fonts/a.woff2", "/index.html/", "//", "/../index.html" })
        EXPECT_FALSE (PageBrowser::serveResource (path).has_value()) << path;
}

//==============================================================================
// Links to the maker's pages.


TEST (ExternalLinks, OpensOnlyPlainHttpsAddressesOnTheMakersHosts)
{
    test::StandInOpener opener;
    const juce::String host (VELVIK_MAKER_HOST);
    const juce::String opened[] {
        "https://" + host + "/velvik-delay-zestra",
        "https://www." + host + "/download?v=1.3.0&os=linux#top",
        "https://" + host + ":443/a",
    };
    // Covers another scheme, a host in capitals, the maker's host placed where it is not the real
    // host (in a path, as a prefix, before an @), a user name, and characters that a shell or an
    // argument list could split or interpret.
    const juce::String refused[] {
        "http://" + host + "/velvik-delay-zestra",
        "https://" + host.toUpperCase() + "/x",
        "https://elsewhere.example/" + host,
        "https://" + host + ".elsewhere.example/",
        "https://user@" + host + "/",
        "https://" + host + "@elsewhere.example/",
        "https://" + host + "/$(touch pwned)",
        "https://" + host + "/`touch pwned`",
        "https://" + host + "/a b",
        "https://" + host + "/\"quoted\"",
        "https://" + host + "/a\nb",
        "file:///etc/passwd",
        "",
    };

    for (const auto& url : refused)
        ExternalLinks::openInSystemBrowser (url);
    for (const auto& url : opened)
        ExternalLinks::openInSystemBrowser (url);

    auto calls = opener.calls (1500);
    // Both lists are sorted, so the order in which the calls were recorded does not matter. A
    // duplicate or a refused address would still make them differ.
    calls.sort (false);
    juce::StringArray expected (opened, (int) std::size (opened));
    expected.sort (false);
    EXPECT_EQ (calls, expected) << "each trusted address once, as one argument; nothing else";
}
