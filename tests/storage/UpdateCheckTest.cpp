/*
 * Exercises the update check from version comparison up to the posted notice, using a temporary
 * cache file and a loopback HTTP server in place of the real feed. The plain tests cover the pure
 * rules: version order, accepted addresses, feed parsing and the twelve-hour interval. The fixture
 * tests follow the data further: a server answer goes through fetch into the cache, and
 * getCachedUpdate decides from there whether a notice is shown. Dismissals and check times share
 * that same file, so several tests look at what one writer leaves of another's attributes.
 */
#include "HostileXmlFiles.h"
#include "LoopbackServer.h"
#include "StorageFixture.h"

#include "storage/UpdateCheck.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace juce::detail
{
    // The framework's own step of its message loop (modal loops are off in this build).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // The addresses in the tests are built from the first trusted host, so they follow a change of
    // the list. It has to stand before the download address, as globals in one file are
    // initialised in order.
    const juce::String host = UpdateCheck::trustedHosts()[0];
    const juce::String download = "https://" + host + "/velvik-delay";

    juce::String feed (const juce::String& version, const juce::String& url = download, const juce::String& notes = "Better echoes")
    {
        // The var takes a counted reference to the object and frees it, so nothing is deleted
        // here.
        auto* object = new juce::DynamicObject();
        object->setProperty ("version", version);
        object->setProperty ("url", url);
        object->setProperty ("notes", notes);
        return juce::JSON::toString (juce::var (object));
    }

    /** Runs the message loop until `done` or the time is up. */
    template <typename Done>
    bool pumpMessagesUntil (Done&& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        // The condition is tested before the deadline, so one that already holds succeeds even
        // with no time left.
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            // Passing true makes the call return when the queue is empty; otherwise it could block
            // past the deadline.
            juce::detail::dispatchNextMessageOnSystemQueue (true);
            juce::Thread::sleep (2);
        }
        return true;
    }
}

// Adds a loopback server to the temporary folders. GoogleTest builds a new fixture object for each
// test, so answers and request counts start afresh, and the server outlives TearDown because it is
// a member.
class UpdateCheckTest : public StorageTest
{
protected:
    LoopbackServer server;

    void SetUp() override
    {
        StorageTest::SetUp();
        // Keeps a proxy configured in the environment from receiving the loopback requests. Both
        // spellings are set because HTTP libraries differ in which one they read.
        setenv ("NO_PROXY", "127.0.0.1", 1);
        setenv ("no_proxy", "127.0.0.1", 1);
    }

    juce::String cacheText() const { return UpdateCheck::getCacheFile().loadFileAsString(); }

    // The attributes go into the file as given, so values must arrive quoted and escaped for XML.
    // The previous content is replaced as a whole.
    void writeCache (const juce::String& attributes) const
    {
        UpdateCheck::getCacheFile().replaceWithText ("<updates " + attributes + "/>");
    }

    // Loads again on each call, so a check sees what the last writer left. The tests dereference
    // the result without a null check, even after writing text that is not XML.
    std::unique_ptr<juce::XmlElement> cache() const { return UpdateCheck::loadCache(); }
};

//==============================================================================
TEST (UpdateVersions, CompareByLeadingIntegersOfEachPart)
{
    struct Case { const char* a; const char* b; int expected; };
    // Parts compare as numbers, so 1.10 is above 1.9, and a missing or empty part counts as 0,
    // which makes "1..2" equal to "1.0.2". Letters after the digits are ignored. The eleven-digit
    // part does not fit in 32 bits and must still rank above 1.
    const Case cases[] = {
        { "1.2.0", "1.2", 0 },   { "1.10", "1.9", 1 },     { "1.2.0", "1.2.1", -1 },
        { "2", "1.99.99", 1 },   { "01.2", "1.2", 0 },     { "", "", 0 },
        { " 1.3 ", "1.3", 0 },   { "1..2", "1.0.2", 0 },   { "1.2a", "1.2", 0 },
        { "1.3", "1.2.9", 1 },   { "0.0.1", "", 1 },       { "99999999999", "1", 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (UpdateCheck::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, and equal versions stay at 0.
        EXPECT_EQ (UpdateCheck::compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (UpdateAddresses, OnlyHttpsOnTheMakersHostsIsTrusted)
{
    // The comparison depends on order and length, so adding a host to the list fails here first.
    EXPECT_EQ (UpdateCheck::trustedHosts(), juce::StringArray (host, "www." + host));

    // In the "@" cases the trusted name is only the user part of the address and the real host is
    // other.example. Others put the name at the start or end of a longer host, which a plain
    // prefix or suffix test would accept. Scheme and host must match in lower case, and a leading
    // space is refused, so a caller has to trim first.
    const std::pair<juce::String, bool> cases[] = {
        { "https://" + host + "/velvik-delay", true },
        { "https://www." + host + "/download?os=win", true },
        { "https://" + host + ":8443/velvik-delay", true },
        { "https://" + host, true },
        { "http://" + host + "/velvik-delay", false },
        { "HTTPS://" + host + "/velvik-delay", false },
        { "https://" + host.toUpperCase() + "/velvik-delay", false },
        { "https://other.example/velvik-delay", false },
        { "https://" + host + ".other.example/", false },
        { "https://evil" + host + "/", false },
        { "https://" + host + "@other.example/", false },
        { "https://" + host + ":x@other.example/", false },
        { " https://" + host + "/", false },
        { "", false },
    };
    for (const auto& [url, trusted] : cases)
        EXPECT_EQ (UpdateCheck::isTrustedDownloadUrl (url), trusted) << url;
}

TEST (UpdateAddresses, FeedFieldsAreTrimmedAndTheNotesCut)
{
    // The raw string is closed around the download address to splice it in. Of 200 characters of
    // notes 160 remain, and the unknown field does no harm.
    const auto info = UpdateCheck::readFeed (R"({"version": " 1.3.0 ", "url": " )" + download + R"( ", "notes": ")"
                                             + juce::String::repeatedString ("n", 200) + R"(", "extra": 1})");
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->version, "1.3.0");
    EXPECT_EQ (info->url, download);
    EXPECT_EQ (info->notes, juce::String::repeatedString ("n", 160));

    // A JSON number is accepted as the version and becomes text, while absent notes read as empty
    // rather than making the feed invalid.
    const auto numeric = UpdateCheck::readFeed (R"({"version": 2, "url": ")" + download + R"("})");
    ASSERT_TRUE (numeric.has_value());
    EXPECT_EQ (numeric->version, "2");
    EXPECT_EQ (numeric->notes, "");
}

TEST (UpdateSchedule, DueTwelveHoursAfterTheLastStart)
{
    const juce::int64 now = 1'700'000'000'000;
    const juce::int64 minute = 60'000;
    // One minute short of twelve hours is not yet due; exactly twelve hours is.
    EXPECT_FALSE (UpdateCheck::isCheckDue (now - 12 * 60 * minute + minute, now));
    EXPECT_TRUE (UpdateCheck::isCheckDue (now - 12 * 60 * minute, now));
    EXPECT_TRUE (UpdateCheck::isCheckDue (0, now));
    // A last check in the future, as after the clock was set back, is not due.
    EXPECT_FALSE (UpdateCheck::isCheckDue (now + minute, now));
    // Now minus the smallest 64-bit value does not fit in 64 bits, so a plain subtraction would
    // overflow here. The answer must still be that a check is due.
    EXPECT_TRUE (UpdateCheck::isCheckDue (std::numeric_limits<juce::int64>::min(), now));
    EXPECT_FALSE (UpdateCheck::isCheckDue (std::numeric_limits<juce::int64>::max(), now));
}

//==============================================================================
TEST_F (UpdateCheckTest, CacheFileWithAnotherRootCountsAsEmpty)
{
    EXPECT_EQ (UpdateCheck::getCacheFile(), dataFolder().getChildFile ("updates.xml"));

    // The number is the count of attributes expected after loading. The root name matches in any
    // case; a foreign root or text that is not XML yields none.
    const std::pair<const char*, int> files[] = {
        { R"(<updates latest="1.3"/>)", 1 },
        { R"(<UPDATES latest="1.3"/>)", 1 },
        { R"(<VelvikDelaySettings latest="1.3"/>)", 0 },
        { R"(latest="1.3")", 0 },
    };
    for (const auto& [text, attributes] : files)
    {
        UpdateCheck::getCacheFile().replaceWithText (text);
        EXPECT_EQ (cache()->getNumAttributes(), attributes) << text;
        EXPECT_TRUE (cache()->getTagName().equalsIgnoreCase ("updates"));
    }
}

TEST_F (UpdateCheckTest, HostileCacheFilesCountAsEmptyAtOnce)
{
    const auto cacheFile = UpdateCheck::getCacheFile();
    // Both ways of reading are tried: loadCache must give an empty element, and getCachedUpdate no
    // notice.
    hostilexml::expectEachRefused (cacheFile, root, { "updates", "latest", "9.9" }, [] {
        const auto c = UpdateCheck::loadCache();
        return c->hasTagName ("updates") && c->getNumAttributes() == 0
            && ! UpdateCheck::getCachedUpdate (UpdateCheck::currentVersion).has_value();
    });

    // A writer puts a sound file in the place of a FIFO, without opening it.
    hostilexml::makeFifo (cacheFile);
    // Opening a FIFO normally blocks until the other end is opened too, so a dismissal that opened
    // it would hang. The time limit is there to turn that into a failure.
    hostilexml::withinSeconds<bool> (10, "dismissal over a FIFO", [] {
        UpdateCheck::dismissVersion ("1.3");
        return true;
    });
    EXPECT_TRUE (cacheFile.existsAsFile());
    EXPECT_EQ (cache()->getStringAttribute ("dismissed"), "1.3");
}

TEST_F (UpdateCheckTest, CachedNoticeIsShownOnlyWhenNewerNotDismissedAndTrusted)
{
    // A dismissal is matched as text: "1.3" does not hide 1.3.0, although the two compare as equal
    // versions. The expectations need a currentVersion of at least 1.2 and below 1.3.0, so a later
    // release has to raise the numbers here.
    const std::pair<juce::String, bool> caches[] = {
        { "latest=\"1.3.0\" url=\"" + download + "\" notes=\"n\"", true },
        { "latest=\"1.3.0\" url=\"" + download + "\" dismissed=\"1.3\"", true },
        { "latest=\"1.3.0\" url=\"" + download + "\" dismissed=\"1.3.0\"", false },
        { "latest=\"1.2\" url=\"" + download + "\"", false },
        { "latest=\"\" url=\"" + download + "\"", false },
        { "latest=\"1.3.0\" url=\"http://" + host + "/\"", false },
        { "lastCheck=\"5\"", false },
    };
    for (const auto& [attributes, shown] : caches)
    {
        writeCache (attributes);
        const auto notice = UpdateCheck::getCachedUpdate (UpdateCheck::currentVersion);
        EXPECT_EQ (notice.has_value(), shown) << attributes;
        if (notice)
        {
            EXPECT_EQ (notice->version, "1.3.0");
            EXPECT_EQ (notice->url, download);
        }
    }

    UpdateCheck::getCacheFile().deleteFile();
    EXPECT_FALSE (UpdateCheck::getCachedUpdate (UpdateCheck::currentVersion).has_value());
}

TEST_F (UpdateCheckTest, WritersKeepEachOthersAttributesAndWriteUtf8XmlWithCrlf)
{
    writeCache ("lastCheck=\"123\"");
    UpdateCheck::dismissVersion ("1.3");

    // Version 1.4.0 is not the dismissed one, so the fetch returns a notice as well as writing the
    // cache.
    server.answer ("/feed", { 200, feed ("1.4.0", download, juce::String::fromUTF8 ("Notes \xc3\xa9")) });
    EXPECT_TRUE (UpdateCheck::fetch (server.url ("/feed"), "1.2.0").has_value());

    // One attribute comes from the prepared file, one from the dismissal and three from the fetch.
    // Their order shows that existing attributes keep their place and new ones are added behind
    // them.
    const auto c = cache();
    ASSERT_EQ (c->getNumAttributes(), 5);
    const char* order[] = { "lastCheck", "dismissed", "latest", "url", "notes" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (c->getAttributeName (i), order[i]);
    EXPECT_EQ (c->getStringAttribute ("lastCheck"), "123");
    EXPECT_EQ (c->getStringAttribute ("notes"), juce::String::fromUTF8 ("Notes \xc3\xa9"));

    const auto bytes = rawBytes (UpdateCheck::getCacheFile());
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ (bytes.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_TRUE (hasOnlyCrlfLineEnds (bytes));
}

//==============================================================================
TEST_F (UpdateCheckTest, FetchAcceptsOnlyValidTrustedFeeds)
{
    struct Case { const char* label; LoopbackServer::Answer answer; bool cached; };
    // The 5000 spaces follow the closing brace, so cutting the body at 4096 bytes loses no JSON.
    // In the case with 5000 characters of notes the cut falls inside a string, and the rest no
    // longer parses.
    const auto padded = feed ("1.3.0") + juce::String::repeatedString (" ", 5000);
    // The flag stands for both outcomes: a notice is returned and a cache file is written, or
    // neither happens. A version with a suffix is refused here, though compareVersions would read
    // past it.
    const Case cases[] = {
        { "valid", { 200, feed ("1.3.0") }, true },
        { "long but whole within the limit", { 200, padded }, true },
        { "suffix", { 200, feed ("1.3.0-beta") }, false },
        { "empty version", { 200, feed ("") }, false },
        { "plain http", { 200, feed ("1.3.0", "http://" + host + "/velvik-delay") }, false },
        { "other host", { 200, feed ("1.3.0", "https://other.example/velvik-delay") }, false },
        { "host in capitals", { 200, feed ("1.3.0", "https://" + host.toUpperCase() + "/velvik-delay") }, false },
        { "not json", { 200, "<html>maintenance</html>" }, false },
        { "array", { 200, "[\"1.3.0\"]" }, false },
        { "cut beyond 4096", { 200, feed ("1.3.0", download, juce::String::repeatedString ("x", 5000)) }, false },
        { "not found", { 404, "<html><body>Not found</body></html>" }, false },
    };

    for (const auto& c : cases)
    {
        // Without this, a file left by an accepted case would make the next refused one look
        // cached.
        UpdateCheck::getCacheFile().deleteFile();
        server.answer ("/feed", c.answer);

        const auto notice = UpdateCheck::fetch (server.url ("/feed"), "1.2.0");
        EXPECT_EQ (notice.has_value(), c.cached) << c.label;
        EXPECT_EQ (UpdateCheck::getCacheFile().existsAsFile(), c.cached) << c.label;
        if (c.cached)
        {
            EXPECT_EQ (cache()->getStringAttribute ("latest"), "1.3.0") << c.label;
            EXPECT_EQ (cache()->getStringAttribute ("url"), download) << c.label;
            EXPECT_EQ (cache()->getStringAttribute ("notes"), "Better echoes") << c.label;
        }
    }
}

TEST_F (UpdateCheckTest, RefusedFeedLeavesAnExistingCacheUntouched)
{
    writeCache ("lastCheck=\"1\" latest=\"1.2.5\" url=\"" + download + "\" notes=\"old\"");
    const auto before = cacheText();

    for (const auto& body : { feed ("1.3.0-rc1"), feed ("1.3.0", "https://" + host.toUpperCase() + "/") })
    {
        server.answer ("/feed", { 200, body });
        EXPECT_FALSE (UpdateCheck::fetch (server.url ("/feed"), "1.2.0").has_value());
    }
    // Nothing is expected to listen on port 1, so this stands for a connection that fails.
    EXPECT_FALSE (UpdateCheck::fetch ("http://127.0.0.1:1/feed", "1.2.0").has_value());
    // Comparing the whole text also catches a refused fetch that changes only the check time.
    EXPECT_EQ (cacheText(), before);
}

TEST_F (UpdateCheckTest, FetchFollowsRedirects)
{
    server.answer ("/moved", { 302, "", server.url ("/feed") });
    server.answer ("/feed", { 200, feed ("1.3.0") });

    const auto notice = UpdateCheck::fetch (server.url ("/moved"), "1.2.0");
    ASSERT_TRUE (notice.has_value());
    EXPECT_EQ (notice->version, "1.3.0");
    // One request for the old address and one for the new.
    EXPECT_EQ (server.requestCount(), 2);
}

TEST_F (UpdateCheckTest, RunningOrDismissedVersionIsCachedButNotShown)
{
    // The offered version equals the running one, so it is stored without a notice.
    server.answer ("/feed", { 200, feed ("1.2.0") });
    EXPECT_FALSE (UpdateCheck::fetch (server.url ("/feed"), "1.2.0").has_value());
    EXPECT_EQ (cache()->getStringAttribute ("latest"), "1.2.0");

    UpdateCheck::dismissVersion ("1.3");
    server.answer ("/feed", { 200, feed ("1.3") });
    EXPECT_FALSE (UpdateCheck::fetch (server.url ("/feed"), "1.2.0").has_value());
    EXPECT_EQ (cache()->getStringAttribute ("latest"), "1.3");

    // The same version written differently is another release text, so it shows again.
    server.answer ("/feed", { 200, feed ("1.3.0") });
    EXPECT_TRUE (UpdateCheck::fetch (server.url ("/feed"), "1.2.0").has_value());
    EXPECT_TRUE (UpdateCheck::getCachedUpdate ("1.2.0").has_value());
    // The fetches keep the old dismissal; it just no longer matches the cached text.
    EXPECT_EQ (cache()->getStringAttribute ("dismissed"), "1.3");
}

TEST_F (UpdateCheckTest, SlowFeedEndsAtTheTimeOut)
{
    // The feed is valid, so a fetch that waited for the late answer would return a notice and
    // write the cache, failing both checks below.
    server.answer ("/feed", { 200, feed ("1.3.0"), {}, 20000 });
    EXPECT_FALSE (UpdateCheck::fetch (server.url ("/feed"), "1.2.0").has_value());
    EXPECT_FALSE (UpdateCheck::getCacheFile().existsAsFile());
}

TEST_F (UpdateCheckTest, ConcurrentWritersDoNotDropTheDismissal)
{
    server.answer ("/feed", { 200, feed ("1.3.0") });

    // Fetches and dismissals both change the one cache file. A fetch that read it before a
    // dismissal and wrote it afterwards would bring the old value back, which is the loss counted
    // below.
    std::atomic<bool> stop { false };
    std::vector<std::thread> fetches;
    for (int i = 0; i < 4; ++i)
        fetches.emplace_back ([this, &stop] {
            while (! stop)
                UpdateCheck::fetch (server.url ("/feed"), "1.2.0");
        });

    // Only this thread dismisses, so each dismissal must be what the cache holds right after.
    int lost = 0;
    // Each round uses a new version, so a value restored from the round before, such as 1.3.6 in
    // place of 1.3.7, is noticed. Losses are counted because a fatal assertion here would leave
    // the test with running threads, and destroying a joinable thread ends the program.
    for (int i = 0; i < 300; ++i)
    {
        const auto version = "1.3." + juce::String (i);
        UpdateCheck::dismissVersion (version);
        if (cache()->getStringAttribute ("dismissed") != version)
            ++lost;
    }
    // The threads loop until this is set, so it must come before the joins. They use the local
    // flag and the fixture, so they must end before the test does.
    stop = true;
    for (auto& t : fetches)
        t.join();

    EXPECT_EQ (lost, 0);
    EXPECT_EQ (cache()->getStringAttribute ("latest"), "1.3.0");
}

//==============================================================================
TEST_F (UpdateCheckTest, CheckStartsAFetchOnlyWhenDue)
{
    // With a 404 the fetch stores no release, so changes to the cache come from the check itself.
    server.answer ("/feed", { 404, "" });
    const auto now = juce::Time::currentTimeMillis();
    // One minute short of the interval. That minute is also the slack for the loop to reach this
    // case before it becomes due.
    const auto notDue = now - UpdateCheck::checkIntervalMs + 60'000;

    struct Case { juce::String lastCheck; bool due; };
    // The second case lies an hour in the future. Text without a number counts as if there had
    // been no check.
    const Case cases[] = {
        { juce::String (notDue), false },
        { juce::String (now + 3'600'000), false },
        { juce::String (now - UpdateCheck::checkIntervalMs), true },
        { "soon", true },
        { "", true },
    };

    int expectedRequests = 0;
    for (const auto& c : cases)
    {
        writeCache ("lastCheck=\"" + c.lastCheck + "\" dismissed=\"1.3\"");
        const auto before = juce::Time::currentTimeMillis();

        EXPECT_EQ (UpdateCheck::checkIfDue ("1.2.0", {}, server.url ("/feed")), c.due) << c.lastCheck;

        // "lastCheck" is written before the fetch answers, and other attributes stay.
        const auto lastCheck = cache()->getStringAttribute ("lastCheck");
        // When due, the time is replaced by one no earlier than the start of this round; otherwise
        // the text stays exactly as written.
        if (c.due)
            EXPECT_GE (lastCheck.getLargeIntValue(), before) << c.lastCheck;
        else
            EXPECT_EQ (lastCheck, c.lastCheck);
        EXPECT_EQ (cache()->getStringAttribute ("dismissed"), "1.3");

        if (c.due)
            ++expectedRequests;
        // The count runs over the whole loop. Waiting here lets the background request arrive
        // before the next case rewrites the cache.
        EXPECT_TRUE (server.waitForRequests (expectedRequests, 5000)) << c.lastCheck;
    }

    // Gives a fetch that was started wrongly time to reach the server before the exact count is
    // compared.
    juce::Thread::sleep (50);
    EXPECT_EQ (server.requestCount(), expectedRequests);
}

TEST_F (UpdateCheckTest, NewerReleaseIsPostedToTheMessageThreadOnce)
{
    server.answer ("/feed", { 200, feed ("1.3.0") });

    int calls = 0;
    bool onMessageThread = false;
    UpdateCheck::Info received;
    // There is no cache file yet, so the check is due. The callback writes to plain locals, which
    // works because it is expected on the thread that pumps the messages below.
    ASSERT_TRUE (UpdateCheck::checkIfDue (
        "1.2.0",
        [&] (const UpdateCheck::Info& info) {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            received = info;
        },
        server.url ("/feed")));

    EXPECT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, 10000));
    // The condition never holds, so this runs the loop for the full 100 ms to let a second,
    // unwanted call arrive.
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (received.version, "1.3.0");
    EXPECT_EQ (received.url, download);
    EXPECT_EQ (received.notes, "Better echoes");

    // The next check within 12 hours asks nothing.
    EXPECT_FALSE (UpdateCheck::checkIfDue ("1.2.0", {}, server.url ("/feed")));
}
