#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <thread>

#if VELVIK_TEST_DISPLAY
// JUCE's web view runs in a helper process. A plug-in's helper loads the plug-in module
// again, which cannot be done with an executable, so the window suites present themselves to
// JUCE as an application: the helper is then this binary, started again with this argument.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);
#endif

// Every test binary runs in a throw-away home, so nothing it does lands in the user's folders.
//
// Suites that open windows are built with VELVIK_TEST_DISPLAY: they get a private Xvfb display,
// and the main thread runs the message loop (as a host's does) while the tests run on a thread
// of their own and reach the message thread through support/MessageThread.h. Elsewhere the test
// thread is the message thread, as it is for the code under test in a host.
int main (int argc, char** argv)
{
#if VELVIK_TEST_DISPLAY
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
#endif

    testing::InitGoogleTest (&argc, argv);
    testenv::usePrivateHome();

#if VELVIK_TEST_DISPLAY
    if (! testenv::usePrivateDisplay())
    {
        std::fprintf (stderr, "could not start Xvfb for the window tests\n");
        return 1;
    }
 #if VELVIK_TEST_ACCESSIBILITY
    // Suites that read what a screen reader sees get a session bus and an accessibility bus.
    if (! testenv::useAccessibilityBus())
    {
        std::fprintf (stderr, "could not start a D-Bus session with the accessibility bus\n");
        return 1;
    }
 #endif

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::thread tests ([&result]
        {
            result = RUN_ALL_TESTS();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        tests.join();
    }
    return result;
#else
 #if VELVIK_TEST_XVFB
    // Suites that may open a window without running the message loop (a host that asks a
    // plug-in whether it has an editor makes one) still get a display of their own.
    if (! testenv::usePrivateDisplay())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }
 #endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
#endif
}
