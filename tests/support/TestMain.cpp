#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The test thread is the message thread, as it is for the code under test in a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
