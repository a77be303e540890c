#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/** Hostile stand-ins for one of the small XML files in the per-user data folder (the settings
    file, the update cache), for tests that read them: each must be refused quietly and at once,
    so that the reader falls back to its defaults. */
namespace hostilexml
{
/** What a good file looks like: `<tag attribute="value"/>`. */
struct Document
{
    juce::String tag, attribute, value;

    juce::String openTag (const juce::String& attributeValue) const
    {
        return "<" + tag + " " + attribute + "=\"" + attributeValue + "\"";
    }

    juce::String good() const { return openTag (value) + "/>"; }
};

/** One hostile file: `make` puts it at `target`, with any file it points to in `outside`. */
struct Case
{
    const char* name;
    std::function<void (const juce::File& target, const juce::File& outside, const Document&)> make;
};

inline void writeText (const juce::File& target, const juce::String& text)
{
    ASSERT_TRUE (target.replaceWithText (text, false, false, nullptr)) << target.getFullPathName();
}

inline void makeFifo (const juce::File& file)
{
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0) << file.getFullPathName();
}

/** A document that reads `value` from an entity of an external document type at `dtdPath`,
    and carries the good value itself too, so only a refusal gives the defaults. */
inline juce::String withExternalDtd (const Document& d, const juce::String& dtdPath)
{
    return "<!DOCTYPE " + d.tag + " SYSTEM \"" + dtdPath + "\">" + d.openTag (d.value) + " x=\"&e;\"/>";
}

inline std::vector<Case> cases()
{
    return {
        { "nested a million deep",
          [] (auto& target, auto&, const Document& d) {
              writeText (target, d.openTag (d.value) + ">" + juce::String::repeatedString ("<a>", 1000000)
                                     + juce::String::repeatedString ("</a>", 1000000) + "</" + d.tag + ">");
          } },
        { "nested deeper than the cap, small",
          [] (auto& target, auto&, const Document& d) {
              writeText (target, d.openTag (d.value) + ">" + juce::String::repeatedString ("<a>", 2000)
                                     + juce::String::repeatedString ("</a>", 2000) + "</" + d.tag + ">");
          } },
        { "instruction then text inside the root",
          [] (auto& target, auto&, const Document& d) {
              writeText (target, d.openTag (d.value) + "><?pi x?>text</" + d.tag + ">");
          } },
        { "external document type at a FIFO",
          [] (auto& target, auto& outside, const Document& d) {
              const auto fifo = outside.getChildFile ("far.fifo");
              makeFifo (fifo);
              writeText (target, withExternalDtd (d, fifo.getFullPathName()));
          } },
        { "external document type at /dev/zero",
          [] (auto& target, auto&, const Document& d) { writeText (target, withExternalDtd (d, "/dev/zero")); } },
        { "value taken from an outside document type",
          [] (auto& target, auto& outside, const Document& d) {
              const auto dtd = outside.getChildFile ("far.dtd");
              writeText (dtd, "<!ENTITY e \"" + d.value + "\">");
              writeText (target, "<!DOCTYPE " + d.tag + " SYSTEM \"" + dtd.getFullPathName() + "\">"
                                     + d.openTag ("&e;") + "/>");
          } },
        { "value taken from an inner document type",
          [] (auto& target, auto&, const Document& d) {
              writeText (target, "<!DOCTYPE " + d.tag + " [<!ENTITY e \"" + d.value + "\">]>" + d.openTag ("&e;") + "/>");
          } },
        { "good document behind a 300 KB comment",
          [] (auto& target, auto&, const Document& d) {
              writeText (target, "<!--" + juce::String::repeatedString ("x", 300 * 1024) + "-->" + d.good());
          } },
        { "good document at the start of a sparse 1 GB file",
          [] (auto& target, auto&, const Document& d) {
              writeText (target, d.good());
              ASSERT_EQ (::truncate (target.getFullPathName().toRawUTF8(), (off_t) 1 << 30), 0);
          } },
        { "the file is a FIFO",
          [] (auto& target, auto&, const Document&) { makeFifo (target); } },
        { "the file is a link to /dev/zero",
          [] (auto& target, auto&, const Document&) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (target, true)); } },
        { "the file is a link to a FIFO",
          [] (auto& target, auto& outside, const Document&) {
              const auto fifo = outside.getChildFile ("far.fifo");
              makeFifo (fifo);
              ASSERT_TRUE (fifo.createSymbolicLink (target, true));
          } },
    };
}

/** Runs `read` on a thread of its own and returns its result. A read that has not returned
    within `seconds` is a hang: the test binary then ends at once with a failure, as it could
    not go on with that thread stuck (or eating memory) beside it. */
template <typename Result>
Result withinSeconds (int seconds, const char* what, std::function<Result()> read)
{
    auto task = std::make_shared<std::packaged_task<Result()>> (std::move (read));
    auto result = task->get_future();
    std::thread ([task] { (*task)(); }).detach();

    if (result.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
    {
        std::fprintf (stderr, "FAILED: reading \"%s\" did not return within %d s\n", what, seconds);
        std::fflush (stderr);
        std::_Exit (1);
    }
    return result.get();
}

/** Puts each hostile case in place of `target` in turn (anything there before is removed) and
    expects `readsDefaults` to be true, read within the watchdog's time. `readsDefaults` is
    first checked to be false for the good document, so that the refusals mean something. */
inline void expectEachRefused (const juce::File& target, const juce::File& scratch, const Document& document,
                               const std::function<bool()>& readsDefaults)
{
    // The good document is read, also behind a byte-order mark and through a link.
    writeText (target, document.good());
    ASSERT_FALSE (readsDefaults()) << "the good document is not read";
    writeText (target, juce::String::fromUTF8 ("\xef\xbb\xbf") + document.good());
    ASSERT_FALSE (readsDefaults()) << "a byte-order mark is not skipped";
    const auto linked = scratch.getChildFile ("linked.xml");
    writeText (linked, document.good());
    target.deleteFile();
    ASSERT_TRUE (linked.createSymbolicLink (target, true));
    ASSERT_FALSE (readsDefaults()) << "a link to a regular file is not followed";

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        const auto outside = scratch.getChildFile ("outside");
        outside.deleteRecursively();
        ASSERT_TRUE (outside.createDirectory());

        c.make (target, outside, document);
        if (::testing::Test::HasFatalFailure())
            return;

        EXPECT_TRUE (withinSeconds<bool> (10, c.name, readsDefaults));
    }

    target.deleteFile();
}
} // namespace hostilexml
