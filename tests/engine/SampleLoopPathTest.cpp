// Which build of the sample loop an engine runs: the AVX2 one wherever it was built and the
// processor has AVX2, the baseline one when the environment asks for it at start-up (as the
// second CTest run of this binary does), and the baseline for an engine that asks for it.

#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
/** Whether /proc/cpuinfo lists the avx2 flag (false where there is no such file). */
bool cpuinfoListsAvx2()
{
    std::ifstream file ("/proc/cpuinfo");
    std::string line;
    while (std::getline (file, line))
    {
        if (line.rfind ("flags", 0) != 0)
            continue;
        std::istringstream words (line);
        std::string word;
        while (words >> word)
            if (word == "avx2")
                return true;
        return false;
    }
    return false;
}

TEST (SampleLoopPath, TheStartupChoiceFollowsTheProcessorUnlessTheEnvironmentAsksForTheBaseline)
{
    const char* forced = std::getenv ("VELVIK_SAMPLE_LOOP");
    const bool baselineForced = forced != nullptr && std::strcmp (forced, "baseline") == 0;
#if VELVIK_SAMPLE_LOOP_AVX2
    EXPECT_EQ (sampleLoop::available (SampleLoopPath::avx2), cpuinfoListsAvx2());
#else
    EXPECT_FALSE (sampleLoop::available (SampleLoopPath::avx2));
#endif
    const auto expected = ! baselineForced && sampleLoop::available (SampleLoopPath::avx2) ? SampleLoopPath::avx2
                                                                                            : SampleLoopPath::baseline;
    EXPECT_EQ (sampleLoop::startupPath(), expected);
    EXPECT_EQ (Engine().loopPath(), expected);
    std::printf ("sample loop of this run: %s\n", sampleLoop::name (Engine().loopPath()));

    // An engine asked for a build gets it where it is available, the baseline otherwise.
    EngineOptions options;
    options.loopPath = SampleLoopPath::baseline;
    EXPECT_EQ (Engine (options).loopPath(), SampleLoopPath::baseline);
    options.loopPath = SampleLoopPath::avx2;
    EXPECT_EQ (Engine (options).loopPath(),
               sampleLoop::available (SampleLoopPath::avx2) ? SampleLoopPath::avx2 : SampleLoopPath::baseline);
}
} // namespace
