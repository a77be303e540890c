/*
 * Turns a small JSON feed into an optional notice of a newer release, with an XML document on disk
 * as the memory between runs. `checkIfDue` claims the interval in that document and launches
 * `fetch`, which passes the reply through `readFeed`, stores what was accepted and returns a
 * notice for the callback. `getCachedUpdate` builds the same kind of notice from the stored
 * attributes without the network. Each load and each load-change-write cycle holds one
 * process-wide mutex, while the download runs outside it.
 */
#include "storage/UpdateCheck.h"

#include "storage/SafeXml.h"
#include "storage/UserFolders.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdlib>
#include <mutex>

const char* const UpdateCheck::currentVersion = JucePlugin_VersionString;
const char* const UpdateCheck::updateFeedUrl = VELVIK_UPDATE_FEED_URL;

namespace
{
    // The message thread and fetch threads all read, change and write the cache; one at a
    // time, so that no writer drops an attribute another has just set.
    std::mutex& cacheLock()
    {
        static std::mutex lock;
        return lock;
    }

    // The caller must already hold `cacheLock()`, which is not recursive: a change passed to
    // `modifyCache` that called `loadCache` would lock it twice. The result is never null, so
    // callers dereference it unchecked.
    std::unique_ptr<juce::XmlElement> loadCacheUnlocked()
    {
        if (auto xml = SafeXml::parseFile (UpdateCheck::getCacheFile()))
            if (xml->getTagName().equalsIgnoreCase ("updates"))
                return xml;

        return std::make_unique<juce::XmlElement> ("updates");
    }

    // Loads the cache, lets `change` set attributes and writes the whole document back.
    template <typename Change>
    void modifyCache (Change&& change)
    {
        const std::lock_guard<std::mutex> guard (cacheLock());
        auto cache = loadCacheUnlocked();

        // A change that returns false leaves the disk untouched. The write happens with the lock
        // still held, so another thread here cannot load the document between change and write.
        if (change (*cache))
            if (const auto file = UpdateCheck::getCacheFile(); file != juce::File())
                cache->writeTo (file);
    }

    // The leading decimal integer of a version part, read like the C library's atoi, with
    // values beyond the range of int held at its ends.
    int leadingInteger (const juce::String& part)
    {
        // Text without leading digits gives 0, and trailing text is ignored: "12b" gives 12.
        const auto value = std::strtol (part.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
    }
}

//==============================================================================
juce::StringArray UpdateCheck::trustedHosts()
{
    auto hosts = juce::StringArray::fromTokens (VELVIK_TRUSTED_HOSTS, ",", "");
    // Trimmed before empty entries are removed, so an entry of spaces alone goes too: "a, ,b"
    // gives "a" and "b".
    hosts.trim();
    hosts.removeEmptyStrings();
    return hosts;
}

int UpdateCheck::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", "");
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", "");

    // Runs to the longer list; an index past the end yields an empty string, hence 0. So "1.10"
    // beats "1.9" because 10 > 9, and "1.2" equals "1.2.0".
    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        const auto x = leadingInteger (partsA[i]);
        const auto y = leadingInteger (partsB[i]);

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool UpdateCheck::isTrustedDownloadUrl (const juce::String& url)
{
    if (! url.startsWith ("https://"))
        return false;

    // A user part ("https://trusted.host:x@elsewhere/") would put another host behind a
    // trusted-looking name, so an address with one is refused.
    auto start = 8;
    while (url[start] == '/')
        ++start;

    const auto rest = url.substring (start);
    // Cut at the first delimiter, so an "@" later on, in a path or query, does not refuse the
    // address.
    const auto end = rest.indexOfAnyOf ("/\\?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    if (authority.containsChar ('@'))
        return false;

    return trustedHosts().contains (juce::URL (url).getDomain(), false);
}

std::optional<UpdateCheck::Info> UpdateCheck::readFeed (const juce::String& feedText)
{
    // Text that does not parse gives a void value whose fields read as empty strings, so it is
    // refused by the version test below. Missing notes are accepted as empty.
    const auto feed = juce::JSON::parse (feedText);

    Info info { feed["version"].toString().trim(),
                feed["url"].toString().trim(),
                feed["notes"].toString().trim().substring (0, maxNotesCharacters) };

    if (info.version.isEmpty() || ! info.version.containsOnly ("0123456789."))
        return std::nullopt;

    if (! isTrustedDownloadUrl (info.url))
        return std::nullopt;

    return info;
}

bool UpdateCheck::isCheckDue (juce::int64 lastCheck, juce::int64 now) noexcept
{
    // Written so that no stored value, however far off, can overflow the difference.
    return lastCheck <= now - checkIntervalMs;
}

//==============================================================================
juce::File UpdateCheck::getCacheFile()
{
    return UserFolders::childOf (UserFolders::getUserDataFolder(), "updates.xml");
}

std::unique_ptr<juce::XmlElement> UpdateCheck::loadCache()
{
    const std::lock_guard<std::mutex> guard (cacheLock());
    return loadCacheUnlocked();
}

std::optional<UpdateCheck::Info> UpdateCheck::getCachedUpdate (const juce::String& runningVersion)
{
    // A private copy: the lock is released once it is loaded, and a missing attribute reads as an
    // empty string.
    const auto cache = loadCache();
    Info info { cache->getStringAttribute ("latest"),
                cache->getStringAttribute ("url"),
                cache->getStringAttribute ("notes") };

    // Compared at each read, as the stored release may have been installed since it was cached.
    if (info.version.isEmpty() || compareVersions (info.version, runningVersion) <= 0)
        return std::nullopt;

    // Compared as text, not by number: dismissing "1.2" does not hide "1.2.0".
    if (info.version == cache->getStringAttribute ("dismissed"))
        return std::nullopt;

    // Tested again because the file may have changed on disk since `fetch` stored an accepted
    // address.
    if (! isTrustedDownloadUrl (info.url))
        return std::nullopt;

    return info;
}

void UpdateCheck::dismissVersion (const juce::String& version)
{
    modifyCache ([&] (juce::XmlElement& cache) {
        cache.setAttribute ("dismissed", version);
        return true;
    });
}

bool UpdateCheck::checkIfDue (const juce::String& runningVersion, Callback callback, const juce::String& feedUrl)
{
    bool due = false;

    modifyCache ([&] (juce::XmlElement& cache) {
        const auto now = juce::Time::currentTimeMillis();
        // With no stored time this reads 0, which makes a first check due.
        due = isCheckDue (cache.getStringAttribute ("lastCheck").getLargeIntValue(), now);

        // Recorded before the fetch, so that a failed fetch also waits its 12 hours.
        if (due)
            cache.setAttribute ("lastCheck", juce::String (now));
        return due;
    });

    if (! due)
        return false;

    // Everything is captured by value, since the thread outlives this call. An empty callback does
    // not stop the fetch, which still refreshes the cache for `getCachedUpdate`.
    return juce::Thread::launch ([feedUrl, runningVersion, callback = std::move (callback)] {
        if (auto info = fetch (feedUrl, runningVersion))
            juce::MessageManager::callAsync ([callback, notice = *info] {
                if (callback != nullptr)
                    callback (notice);
            });
    });
}

std::optional<UpdateCheck::Info> UpdateCheck::fetch (const juce::String& feedUrl, const juce::String& runningVersion)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (maxRedirects);

    const auto stream = juce::URL (feedUrl).createInputStream (options);
    if (stream == nullptr)
        return std::nullopt;

    const auto info = readFeed (stream->readEntireStreamAsString().substring (0, maxFeedCharacters));
    // A refused feed returns before the cache is touched, so the notice stored earlier stays.
    if (! info)
        return std::nullopt;

    bool dismissed = false;
    // Stored even when the release is dismissed or not newer, as `getCachedUpdate` applies both
    // tests itself. The dismissed version is read under the same lock as the write.
    modifyCache ([&] (juce::XmlElement& cache) {
        cache.setAttribute ("latest", info->version);
        cache.setAttribute ("url", info->url);
        cache.setAttribute ("notes", info->notes);
        dismissed = cache.getStringAttribute ("dismissed") == info->version;
        return true;
    });

    if (compareVersions (info->version, runningVersion) <= 0 || dismissed)
        return std::nullopt;

    return info;
}
