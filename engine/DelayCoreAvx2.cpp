// The sample loop compiled for processors with AVX2 (the build system adds -mavx2 -mno-fma to
// this file alone, -ffp-contract=off to both builds, and builds this one only with GCC or Clang
// on x86-64); the engine picks it once, at start-up, where the processor has AVX2
// (SampleLoopPath.cpp).
//
// Every inline function of a header that this file leaves out of line would be emitted here in
// an AVX2 form under its ordinary name, and the linker may keep that copy for every caller, the
// baseline ones too. The loop is therefore flattened: everything it calls is inlined into it, and
// a test (tests/engine/avx2-confinement.sh) checks that this object defines no other function
// and that in the linked binaries no function but this one holds an AVX instruction.
#define VELVIK_SAMPLE_LOOP_NAME renderSamplesAvx2
#define VELVIK_SAMPLE_LOOP_ATTRIBUTES __attribute__ ((flatten))
#include "engine/DelayCore.cpp"
