#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/** The update check: at most one fetch of the maker's feed per 12 hours per user, on a
    detached thread, with what the feed said last kept in "updates.xml" in the per-user data
    folder. Nothing here fails visibly: a missing network, a broken feed or an unwritable
    cache only means that no notice appears. */
namespace UpdateCheck
{
    /** The notice of one release. */
    struct Info
    {
        juce::String version, url, notes;
    };

    /** Called on the message thread with a newer, not dismissed release. */
    using Callback = std::function<void (const Info&)>;

    /** The running release, "1.2.0". */
    extern const char* const currentVersion;

    /** The feed's address, a build setting. */
    extern const char* const updateFeedUrl;

    /** The host names a download address may name (a build setting). Any thread; allocates. */
    juce::StringArray trustedHosts();

    inline constexpr juce::int64 checkIntervalMs = 12 * 60 * 60 * 1000;
    inline constexpr int connectionTimeoutMs = 5000;
    inline constexpr int maxRedirects = 3;
    inline constexpr int maxFeedCharacters = 4096;
    inline constexpr int maxNotesCharacters = 160;

    //==============================================================================
    /** Compares dotted version texts part by part by each part's leading integer (a missing
        part counts as 0): −1, 0 or 1. Any thread; allocates. */
    int compareVersions (const juce::String& a, const juce::String& b);

    /** True when the address begins with "https://" and names one of the trusted hosts exactly
        (letter case included; a port may follow), with no user part before the host. Any
        thread; allocates. */
    bool isTrustedDownloadUrl (const juce::String& url);

    /** The notice a feed text gives, or nothing when its version is empty or holds anything
        but digits and dots, or its address is not trusted. Fields are trimmed, the notes cut
        to 160 characters. Any thread; allocates. */
    std::optional<Info> readFeed (const juce::String& feedText);

    /** True when a check that last started at `lastCheck` is due at `now` (12 hours or more
        later; a time in the future is not due). Milliseconds since 1970. Any thread. */
    bool isCheckDue (juce::int64 lastCheck, juce::int64 now) noexcept;

    //==============================================================================
    /** "updates.xml" in the per-user data folder, which is created on every call; an empty
        file when that folder is unknown. Any thread; allocates. */
    juce::File getCacheFile();

    /** The cache document, or a new empty "updates" element when the file is missing, is
        refused (read with SafeXml::parseFile: only a regular file of bounded size holding a
        plain document) or has another root (letter case aside). Any thread; allocates, reads
        the disk. */
    std::unique_ptr<juce::XmlElement> loadCache();

    /** The cached notice if it names a release newer than `runningVersion`, not dismissed, with
        a trusted address. Message thread; reads the cache only. */
    std::optional<Info> getCachedUpdate (const juce::String& runningVersion);

    /** Records the version the user dismissed; it is not shown again until the feed names a
        different version text. Message thread; writes the cache. */
    void dismissVersion (const juce::String& version);

    /** If a check is due, records its start as "lastCheck" and starts the fetch of `feedUrl` on
        a detached thread; `callback` is later posted to the message thread at most once, only
        for a newer, not dismissed release. Returns true when a fetch was started. Message
        thread; allocates, writes the cache. */
    bool checkIfDue (const juce::String& runningVersion, Callback callback,
                     const juce::String& feedUrl = updateFeedUrl);

    /** The fetch itself, on the calling thread: GET `feedUrl` (5 s connection time-out, up to 3
        redirects), read its first 4096 characters as a feed, store an accepted feed in the
        cache, and return the notice to show (newer than `runningVersion` and not dismissed).
        Blocks; any thread but the message thread in use. */
    std::optional<Info> fetch (const juce::String& feedUrl, const juce::String& runningVersion);
}
