// The audio callback allocates nothing, takes no lock and makes no system call but the clock.
//
// This file replaces the allocation functions and the mutex lock of the whole test binary with
// counting versions that forward to the C library. They count only on a thread that armed them,
// and only while armed, so the rest of the binary is unaffected.

#include "EngineTestAccess.h"
#include "RandomAutomation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__linux__) && defined(__GLIBC__)
 #include <linux/audit.h>
 #include <linux/filter.h>
 #include <linux/seccomp.h>
 #include <pthread.h>
 #include <signal.h>
 #include <stddef.h>
 #include <sys/prctl.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #define VELVIK_COUNT_CALLS 1
#else
 #define VELVIK_COUNT_CALLS 0
#endif

namespace
{
thread_local bool armed = false;
std::atomic<long> allocations { 0 }, locks { 0 };

void countAllocation() noexcept
{
    if (armed)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

/** Arms the counters on this thread for its lifetime. */
struct Counting
{
    Counting() { armed = true; }
    ~Counting() { armed = false; }
    Counting (const Counting&) = delete;
    Counting& operator= (const Counting&) = delete;
};
} // namespace

//==============================================================================
#if VELVIK_COUNT_CALLS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
int __pthread_mutex_lock (pthread_mutex_t*);
int __pthread_mutex_trylock (pthread_mutex_t*);
// The C library keeps these two as compatibility symbols only: bind to that version explicitly.
__asm__ (".symver __pthread_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver __pthread_mutex_trylock,__pthread_mutex_trylock@GLIBC_2.2.5");

void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    countAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}

void free (void* pointer)
{
    __libc_free (pointer);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        locks.fetch_add (1, std::memory_order_relaxed);
    return __pthread_mutex_lock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (armed)
        locks.fetch_add (1, std::memory_order_relaxed);
    return __pthread_mutex_trylock (mutex);
}
}
#endif

// With the C library's functions replaced, malloc already counts.
#if ! VELVIK_COUNT_CALLS
 #define VELVIK_COUNT_NEW() countAllocation()
#else
 #define VELVIK_COUNT_NEW()
#endif

void* operator new (std::size_t size)
{
    VELVIK_COUNT_NEW();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    VELVIK_COUNT_NEW();
    if (auto* p = std::aligned_alloc (static_cast<std::size_t> (alignment),
                                      (size + static_cast<std::size_t> (alignment) - 1) & ~(static_cast<std::size_t> (alignment) - 1)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

//==============================================================================
namespace
{
/** Every stage busy: Tube at full heat, auto gain, ducking, full wobble, +14 dB resonance,
    ping-pong, feedback 1.1, and a playing transport. */
void everythingOn (VelvikAudioProcessor& processor)
{
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { ParamIds::sat, 1 }, { ParamIds::satType, 1 }, { ParamIds::drive, 1 }, { ParamIds::agc, 1 },
             { ParamIds::duck, 0.8f }, { ParamIds::wob, 1 }, { ParamIds::res, 14 }, { ParamIds::pingpong, 1 },
             { ParamIds::fb, 1.1f }, { ParamIds::crazy, 0.4f } })
        test::setParameter (processor, id, value);
}

juce::AudioBuffer<float> noiseBlock (std::mt19937& random, int numSamples)
{
    return test::noise (random, numSamples, 0.7f);
}

/** Short tails (30 ms echoes, no feedback, a hold of one second), so that silence soon reaches
    the quiet path. Through the raw values, which is all the engine reads. */
void shortTails (VelvikAudioProcessor& processor)
{
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { ParamIds::sync, 0 }, { ParamIds::time, 30 }, { ParamIds::fb, 0 }, { ParamIds::crazy, 0 } })
        processor.parameters.getRawParameterValue (id)->store (value);
}

/** Two seconds of silence with a click, a stretch of -0 and a parameter move in it, block by
    block through `each`, which calls processBlock. */
template <typename Each>
void quietStretch (juce::AudioBuffer<float>& block, double rate, Each each)
{
    const int blocks = static_cast<int> (2.0 * rate) / block.getNumSamples();
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        if (b == blocks / 2)
            block.setSample (0, 0, 0.5f);
        if (b > blocks / 2 + blocks / 8 && b < blocks / 2 + blocks / 4)
            juce::FloatVectorOperations::fill (block.getWritePointer (1), -0.0f, block.getNumSamples());
        each (b == blocks - blocks / 8);
    }
}
} // namespace

TEST (RealtimeSafety, CountersSeeAllocationsAndLocks)
{
    // The counters themselves work: an armed allocation and lock are seen, unarmed ones are not.
    allocations = 0;
    locks = 0;
    auto* unarmed = new int (1);
    {
        Counting counting;
        auto* p = new int (2);
        delete p;
        void* raw = std::malloc (16);
        std::free (raw);
        juce::CriticalSection section;
        const juce::ScopedLock lock (section);
    }
    delete unarmed;
    EXPECT_EQ (allocations.load(), 2);
   #if VELVIK_COUNT_CALLS
    EXPECT_EQ (locks.load(), 1);
   #endif
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    int64_t quietSamples = 0;
    VelvikAudioProcessor processor ({ true, &quietSamples });
    everythingOn (processor);
    test::FakePlayHead head;
    processor.setPlayHead (&head);

    test::RandomAutomation automation (11);
    std::mt19937 random (2);
    juce::MidiBuffer midi;

    for (const int blockSize : { 1, 64, 480, 4096 })
    {
        test::prepare (processor, 48000.0, blockSize);
        processor.setNonRealtime (false);
        auto input = noiseBlock (random, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        allocations = 0;
        locks = 0;
        for (int b = 0; b < 3000; ++b)
        {
            if (b % 7 == 0)
                automation.move (processor, 3);
            if (b % 500 == 0)
                head.playing = ! head.playing;
            if (b % 997 == 0)
                processor.clearRequested = true;

            block.makeCopyOf (input, true);
            if (b % 50 > 40)
                block.clear(); // silence, so that the tail guard runs too

            // A host that bypasses through processBlockBypassed takes the same path.
            const Counting counting;
            if (b % 600 >= 500)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        // Then silence long enough for the tail to clear, with what may come in it.
        shortTails (processor);
        const auto quietBefore = quietSamples;
        quietStretch (block, 48000.0, [&] (bool move)
                      {
                          if (move)
                              automation.move (processor, 3);
                          shortTails (processor);
                          const Counting counting;
                          processor.processBlock (block, midi);
                      });
        EXPECT_GT (quietSamples, quietBefore) << "block size " << blockSize;
        everythingOn (processor);

        EXPECT_EQ (allocations.load(), 0) << "block size " << blockSize;
        EXPECT_EQ (locks.load(), 0) << "block size " << blockSize;
    }
    processor.setPlayHead (nullptr);
}

#if VELVIK_COUNT_CALLS
namespace
{
volatile sig_atomic_t trappedCalls = 0;

void onTrappedCall (int, siginfo_t*, void*) { trappedCalls = trappedCalls + 1; }

/** From here on this thread may make only the clock calls; any other system call is skipped and
    counted instead. The thread can end only by exiting the process. */
bool trapSystemCalls()
{
    struct sigaction action {};
    action.sa_sigaction = onTrappedCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction (SIGSYS, &action, nullptr) != 0)
        return false;

    sock_filter program[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_gettime, 5, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_gettimeofday, 4, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 3, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 2, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter { static_cast<unsigned short> (sizeof (program) / sizeof (program[0])), program };

    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
} // namespace

TEST (RealtimeSafety, ProcessBlockMakesNoSystemCallButTheClock)
{
    int64_t quietSamples = 0;
    VelvikAudioProcessor processor ({ true, &quietSamples });
    everythingOn (processor);
    test::prepare (processor, 44100.0, 256);
    processor.setNonRealtime (false);

    std::mt19937 random (5);
    auto input = noiseBlock (random, 256);
    juce::AudioBuffer<float> block (2, 256);
    test::RandomAutomation automation (3);
    juce::MidiBuffer midi;

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child only renders: parameters move through their raw atomics, which is all the
        // engine reads, so nothing but processBlock runs under the trap.
        if (! trapSystemCalls())
            _exit (200);

        for (int b = 0; b < 4000; ++b)
        {
            if (b % 5 == 0)
                automation.move (processor, 3, false);
            if (b % 1000 == 999)
                processor.clearRequested = true;
            block.makeCopyOf (input, true);
            if (b % 40 > 30)
                block.clear();
            processor.processBlock (block, midi);
        }

        shortTails (processor);
        quietStretch (block, 44100.0, [&] (bool move)
                      {
                          if (move)
                              automation.move (processor, 3, false);
                          shortTails (processor);
                          processor.processBlock (block, midi);
                      });
        if (quietSamples == 0)
            _exit (201);
        _exit (trappedCalls > 100 ? 100 : static_cast<int> (trappedCalls));
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_NE (WEXITSTATUS (status), 200) << "the system call trap could not be installed";
    EXPECT_NE (WEXITSTATUS (status), 201) << "the quiet path did not run";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "system calls made while rendering";
}
#endif

//==============================================================================
// The editor's `meters` text goes out thirty times a second: reading the engine's values and
// writing the message allocate nothing either.
#include "editor/MeterFeed.h"

TEST (RealtimeSafety, MetersMessageIsWrittenWithoutAllocating)
{
    VelvikAudioProcessor processor;
    for (int i = 0; i < VelvikAudioProcessor::scopeSize; ++i)
        processor.scopeLeft[(size_t) i] = std::sin ((float) i * 0.01f);
    processor.hostTimeSeconds = 12.345678901;
    processor.outputPeakLeft = 0.7071f;

    MeterFeed::Reading reading;
    std::array<char, MeterFeed::maxScriptLength> text;
    size_t length = 0;
    allocations = 0;
    {
        Counting counting;
        MeterFeed::read (processor, reading);
        length = MeterFeed::writeScript (reading, text);
    }
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (length, 1400u);
}
