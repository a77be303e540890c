/*
 * Checks what the processor tells a host about itself and how factory programs are selected,
 * parsed and fitted to a tempo. The first test drives one processor in sequence, so its later
 * checks rest on the program and feedback set earlier. The second needs no processor and calls
 * FactoryPrograms directly.
 */
#include "engine/FactoryPrograms.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <limits>

TEST (Identity, NameProgramsAndMidi)
{
    VelvikAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Velvik Delay");
    EXPECT_EQ (processor.getNumPrograms(), 7);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Tumblet");
    EXPECT_EQ (processor.getProgramName (6), "Clean Digital");
    EXPECT_EQ (processor.getProgramName (7), "");
    EXPECT_EQ (processor.getProgramName (-1), "");

    // A program outside the list changes nothing.
    processor.parameters.getParameter (ParamIds::fb)->setValueNotifyingHost (1.0f);
    // 7 is the first index past the seven programs. Feedback was moved beforehand so that a reload
    // would show.
    for (const int index : { -1, 7, 1000 })
        processor.setCurrentProgram (index);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.parameters.getParameter (ParamIds::fb)->getValue(), 1.0f);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    // The raw value is in the parameter's own units, unlike the normalised 0..1 that getValue
    // gives above.
    EXPECT_NEAR (processor.parameters.getRawParameterValue (ParamIds::fb)->load(), 0.13f, 1.0e-6f);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 600.0);
}

TEST (Identity, AFactoryTableThatCannotBeReadGivesNoProgramsAndBadEntriesAreLeftOut)
{
    struct Case { const char* json; int programs; };
    // Empty text, broken JSON and a bare object give no programs. In the array only D has both a
    // non-empty name and an object for params.
    for (const auto& c : { Case { "", 0 }, Case { "{", 0 }, Case { "{\"name\": \"A\", \"params\": {}}", 0 },
                           Case { "[1, \"x\", null, {\"name\": \"\", \"params\": {}}, {\"name\": \"B\"},"
                                  " {\"name\": \"C\", \"params\": [1]}, {\"name\": \"D\", \"params\": {\"fb\": 0.5}}]", 1 } })
    {
        SCOPED_TRACE (c.json);
        const auto programs = FactoryPrograms::read (c.json);
        ASSERT_EQ ((int) programs.size(), c.programs);
        if (c.programs == 1)
            EXPECT_EQ (programs[0].name, "D");
    }

    // A synced time follows the tempo as the page holds it: whole BPM, 40 to 240.
    const FactoryPrograms::Program synced { "S", juce::JSON::parse (R"({"time": 250, "sync": true, "div": "1/4"})") };
    struct Tempo { double bpm, ms; };
    // A quarter note lasts 60000 / BPM ms: 99.6 rounds to 100 and gives 600, 20 is raised to 40
    // and gives 1500. Zero and NaN count as 120, not as the lower limit.
    for (const auto& t : { Tempo { 120.0, 500.0 }, Tempo { 99.6, 600.0 }, Tempo { 20.0, 1500.0 }, Tempo { 400.0, 250.0 },
                           Tempo { 0.0, 500.0 }, Tempo { std::numeric_limits<double>::quiet_NaN(), 500.0 } })
        EXPECT_DOUBLE_EQ ((double) FactoryPrograms::payloadAtTempo (synced, t.bpm)["time"], t.ms) << t.bpm;
    // Copies of a juce::var share one object, so writing the new time through a plain copy would
    // alter the table.
    EXPECT_EQ ((double) synced.params["time"], 250.0) << "the table entry is left as it is";
    // Synced, 1/8 at 100 BPM would be 300 ms; with sync off the stored 95 stays.
    const FactoryPrograms::Program free { "F", juce::JSON::parse (R"({"time": 95, "sync": false, "div": "1/8"})") };
    EXPECT_EQ ((double) FactoryPrograms::payloadAtTempo (free, 100.0)["time"], 95.0);
}
