#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testpage
{
/** The symbols the product's page draws; the page below shows them in #symbols. */
inline juce::String symbols() { return juce::CharPointer_UTF8 ("\xe2\x96\xa0 \xe2\x97\x80 \xe2\x96\xb6 \xe2\x9c\x95 \xe2\x88\x92 \xe2\x88\x9e \xc2\xb7"); }

/** A page that declares UTF-8 as the product's does, keeps what the native side emits as
    "toPage" in window.received and sets window.ready when its script has run. */
inline juce::String page()
{
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>web view test</title></head>\n"
           "<body><p id=\"symbols\">" + symbols() + "</p>\n"
           "<script>\n"
           "window.received = null;\n"
           "window.__JUCE__.backend.addEventListener(\"toPage\", (payload) => { window.received = payload; });\n"
           "window.ready = true;\n"
           "</script></body></html>\n";
}

/** The folder the tests' web views keep their browser data in, below the private home's data
    folder, as the product's profile folder is. */
inline juce::File profilesFolder()
{
    return juce::File (juce::String (std::getenv ("XDG_DATA_HOME"))).getChildFile ("Velvik Test");
}

inline juce::File profile (const juce::String& name) { return profilesFolder().getChildFile (name); }
} // namespace testpage
