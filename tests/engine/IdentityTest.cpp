#include "support/OfflineRender.h"

#include <gtest/gtest.h>

TEST (Identity, NameProgramsAndMidi)
{
    VelvikAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Velvik Delay");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 600.0);
}
