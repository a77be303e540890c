#include "engine/Engine.h"

#include <cstdlib>
#include <cstring>

// Which build of the sample loop an engine runs. The AVX2 build exists where the build system
// compiled DelayCoreAvx2.cpp (it defines VELVIK_SAMPLE_LOOP_AVX2 then): GCC or Clang on x86-64.

namespace sampleLoop
{
bool available (SampleLoopPath path) noexcept
{
    switch (path)
    {
        case SampleLoopPath::automatic:
        case SampleLoopPath::baseline:
            return true;
        case SampleLoopPath::avx2:
#if VELVIK_SAMPLE_LOOP_AVX2
            // GCC's and Clang's check also asks the operating system whether it saves the
            // registers' upper halves.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
#else
            return false;
#endif
    }
    return false;
}

SampleLoopPath startupPath() noexcept
{
    static const SampleLoopPath chosen = []
    {
        const char* forced = std::getenv ("VELVIK_SAMPLE_LOOP");
        if (forced != nullptr && std::strcmp (forced, "baseline") == 0)
            return SampleLoopPath::baseline;
        return available (SampleLoopPath::avx2) ? SampleLoopPath::avx2 : SampleLoopPath::baseline;
    }();
    return chosen;
}

const char* name (SampleLoopPath path) noexcept
{
    switch (path)
    {
        case SampleLoopPath::automatic: return "automatic";
        case SampleLoopPath::baseline: return "baseline";
        case SampleLoopPath::avx2: return "avx2";
    }
    return "?";
}
} // namespace sampleLoop
