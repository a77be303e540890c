#include "host/Vst3Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

// The built VST3's state blocks with a damaged private section. JUCE's VST3 wrapper writes a
// section behind the plug-in's state: a zero word, a tree, the tree's size as 8 bytes and
// "JUCEPrivateData", read before the plug-in sees the block. The plug-in's Bypass is the host's
// bypass, so the tree is empty now; states saved before (tests/fixtures/host) hold the bypass
// the wrapper then kept of its own, which turns the plug-in's Bypass on when it was on. A
// section that does not fit in its block is no section (the plug-in gets the block whole and
// reads its own state at the front), and a tree that cannot be read within its own bytes is
// ignored (the bypass stays as the plug-in's state has it). Either way the host gets back
// promptly, with every parameter in range.

namespace
{
//==============================================================================
constexpr const char* sectionMagic = "JUCEPrivateData";
constexpr size_t magicSize = 15;
constexpr size_t sectionOverhead = magicSize + 2 * sizeof (juce::int64);

/** Ends the process, naming what it was doing, when the current step takes longer than a
    host could wait: a load that never ends would otherwise hang the suite without a word. */
class Watchdog
{
public:
    explicit Watchdog (int seconds) : limit (seconds), thread ([this] { watch(); }) {}

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Starts the clock again for the next step. */
    void step (const juce::String& what)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            current = what;
            ++steps;
        }
        wake.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! done)
        {
            const auto seen = steps;
            if (! wake.wait_for (lock, std::chrono::seconds (limit), [&] { return done || steps != seen; }))
            {
                std::fprintf (stderr, "\nstill loading after %d s: %s\n", limit, current.toRawUTF8());
                std::fflush (stderr);
                std::_Exit (3);
            }
        }
    }

    const int limit;
    std::mutex mutex;
    std::condition_variable wake;
    juce::String current;
    long steps = 0;
    bool done = false;
    std::thread thread;
};

//==============================================================================
/** The parts of a host's saved block: the component's state (the plug-in's block and the
    wrapper's section) and the controller's. */
struct HostState
{
    juce::MemoryBlock component;
    juce::String controller;
};

HostState splitHostBlock (const juce::MemoryBlock& block)
{
    HostState parts;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        if (auto* c = xml->getChildByName ("IComponent"))
            parts.component.fromBase64Encoding (c->getAllSubText());
        if (auto* c = xml->getChildByName ("IEditController"))
            parts.controller = c->getAllSubText();
    }
    return parts;
}

/** The block JUCE's VST3 hosting restores, around a component state. */
juce::MemoryBlock hostBlock (const juce::MemoryBlock& component, const juce::String& controller)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    if (controller.isNotEmpty())
        state.createNewChildElement ("IEditController")->addTextElement (controller);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** A component state split at its private section. */
struct Sections
{
    juce::MemoryBlock plugin, privateData;
};

Sections splitComponent (const juce::MemoryBlock& component)
{
    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*> (component.getData());
    if (size < sectionOverhead || std::memcmp (bytes + size - magicSize, sectionMagic, magicSize) != 0)
        return {};

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - magicSize - 8, 8);
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
    if (privateSize > size - sectionOverhead)
        return {};

    const auto pluginSize = (size_t) (size - sectionOverhead - privateSize);
    return { juce::MemoryBlock (bytes, pluginSize), juce::MemoryBlock (bytes + pluginSize + 8, (size_t) privateSize) };
}

/** A component state from its parts; `sizeField` replaces the private data's true size. */
juce::MemoryBlock joinComponent (const juce::MemoryBlock& plugin, const juce::MemoryBlock& privateData,
                                 std::optional<juce::int64> sizeField = {})
{
    juce::MemoryOutputStream out;
    out.write (plugin.getData(), plugin.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 (sizeField.value_or ((juce::int64) privateData.getSize()));
    out << sectionMagic;
    return out.getMemoryBlock();
}

/** Private data written by hand, as JUCE's tree writer lays it out. */
class PrivateData
{
public:
    PrivateData& string (const char* text) { return write ([&] (auto& out) { out.writeString (text); }); }
    PrivateData& count (int n) { return write ([&] (auto& out) { out.writeCompressedInt (n); }); }
    PrivateData& byte (int b) { return write ([&] (auto& out) { out.writeByte ((char) b); }); }
    PrivateData& bytes (const juce::MemoryBlock& b) { data.append (b.getData(), b.getSize()); return *this; }
    const juce::MemoryBlock& block() const { return data; }

private:
    template <typename Write>
    PrivateData& write (Write&& w)
    {
        juce::MemoryOutputStream out (data, true);
        w (out);
        return *this;
    }

    juce::MemoryBlock data;
};

//==============================================================================
struct Values
{
    std::vector<float> parameters; // in the host's order
    bool wrapperBypass = false;
};

Values valuesOf (juce::AudioPluginInstance& instance)
{
    Values v;
    for (auto* p : instance.getParameters())
        v.parameters.push_back (p->getValue());
    if (auto* bypass = instance.getBypassParameter())
        v.wrapperBypass = bypass->getValue() >= 0.5f;
    return v;
}

/** Every parameter a number in [0, 1]. */
::testing::AssertionResult allSound (juce::AudioPluginInstance& instance)
{
    for (auto* p : instance.getParameters())
    {
        const auto value = p->getValue();
        if (! (value >= 0.0f && value <= 1.0f))
            return ::testing::AssertionFailure() << p->getName (100) << " is " << value;
    }
    return ::testing::AssertionSuccess();
}

/** The plug-in's own parameters (not the wrapper's bypass) are as expected. */
::testing::AssertionResult pluginParametersAre (juce::AudioPluginInstance& instance, const Values& expected)
{
    const auto now = valuesOf (instance);
    if (now.parameters.size() != expected.parameters.size())
        return ::testing::AssertionFailure() << now.parameters.size() << " parameters";
    for (size_t i = 0; i < now.parameters.size(); ++i)
    {
        auto* p = instance.getParameters()[(int) i];
        if (p == instance.getBypassParameter())
            continue;
        if (std::abs (now.parameters[i] - expected.parameters[i]) > 1.0e-5f)
            return ::testing::AssertionFailure() << p->getName (100) << " is " << now.parameters[i]
                                                 << ", expected " << expected.parameters[i];
    }
    return ::testing::AssertionSuccess();
}

/** Every parameter away from its default (the program selector aside) and the bypass on. */
void changeEverything (juce::AudioPluginInstance& instance, int salt)
{
    int index = 0;
    for (auto* p : instance.getParameters())
    {
        if (p->getName (100) == "Program")
            continue;
        const auto steps = p->getNumSteps();
        const auto value = p->isBoolean() || p->isDiscrete()
                         ? (float) ((juce::roundToInt (p->getDefaultValue() * (float) (steps - 1)) + 1 + salt) % steps)
                               / (float) (steps - 1)
                         : 0.07f + 0.041f * (float) ((index + salt) % 21);
        p->setValueNotifyingHost (value);
        ++index;
    }
    if (auto* bypass = instance.getBypassParameter())
        bypass->setValueNotifyingHost (1.0f);
}

juce::MemoryBlock saved (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state saved before the plug-in's Bypass was the host's, with everything changed and the
    wrapper's own bypass on (the plug-in's off), and the state of a fresh instance (bypass off),
    taken apart; the values are those each restores. */
struct Saved
{
    HostState changed, fresh;
    Sections changedSections;
    Values changedValues, freshValues;
};

Saved saveStates()
{
    Saved s;
    auto fresh = host::load();
    if (fresh == nullptr)
        return s;
    s.fresh = splitHostBlock (saved (*fresh));
    s.freshValues = valuesOf (*fresh);

    juce::MemoryBlock older;
    if (! juce::File (VELVIK_HOST_FIXTURES).getChildFile ("host-bypass-on.vst3state").loadFileAsData (older))
        return s;
    restore (*fresh, older);
    s.changed = splitHostBlock (older);
    s.changedValues = valuesOf (*fresh);
    s.changedSections = splitComponent (s.changed.component);
    return s;
}
} // namespace

//==============================================================================
TEST (HostStateTrailer, DamagedSectionsAreIgnoredQuietly)
{
    const auto states = saveStates();
    const auto& plugin = states.changedSections.plugin;
    const auto& privateData = states.changedSections.privateData;
    ASSERT_GT (plugin.getSize(), 100u) << "no private section in the saved component state";
    ASSERT_GT (privateData.getSize(), 0u);
    ASSERT_TRUE (states.changedValues.wrapperBypass);

    const auto blockSize = (juce::int64) (plugin.getSize() + privateData.getSize() + sectionOverhead);
    const auto tree = [] { return PrivateData().string (sectionMagic); };
    const auto bypassName = [] (PrivateData d) { return d.count (1).string ("Bypass"); };
    juce::MemoryOutputStream nested, nestedArrays;
    nestedArrays.writeString (sectionMagic);
    nestedArrays.writeCompressedInt (1);
    nestedArrays.writeString ("Bypass");
    for (int i = 0; i < 100000; ++i)
    {
        nested.writeString ("a"); // a tree without properties and with one child
        nested.writeCompressedInt (0);
        nested.writeCompressedInt (1);
        nestedArrays.writeCompressedInt (1); // a value: an array of one value
        nestedArrays.writeByte (7);
        nestedArrays.writeCompressedInt (1);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock component;
    };
    const std::vector<Case> cases {
        { "size a million", joinComponent (plugin, privateData, 1000000) },
        { "size 2000", joinComponent (plugin, privateData, 2000) },
        { "size the whole block", joinComponent (plugin, privateData, blockSize) },
        { "size just past the end", joinComponent (plugin, privateData, blockSize - (juce::int64) sectionOverhead + 1) },
        { "size -1", joinComponent (plugin, privateData, -1) },
        { "size -2000", joinComponent (plugin, privateData, -2000) },
        { "size the smallest int64", joinComponent (plugin, privateData, std::numeric_limits<juce::int64>::min()) },
        { "size the largest int64", joinComponent (plugin, privateData, std::numeric_limits<juce::int64>::max()) },
        { "size 2^32 + the true size",
          joinComponent (plugin, privateData, (juce::int64 (1) << 32) + (juce::int64) privateData.getSize()) },
        { "2^31 - 1 properties", joinComponent (plugin, tree().count (0x7fffffff).block()) },
        { "2^31 - 1 children", joinComponent (plugin, tree().count (0).count (0x7fffffff).block()) },
        { "a negative property count", joinComponent (plugin, tree().count (-5).block()) },
        { "100 000 nested trees", joinComponent (plugin, tree().count (0).count (1).bytes (nested.getMemoryBlock()).block()) },
        { "100 000 nested arrays", joinComponent (plugin, nestedArrays.getMemoryBlock()) },
        { "an array of 2^31 - 1 values", joinComponent (plugin, bypassName (tree()).count (6).byte (7).count (0x7fffffff).block()) },
        { "a binary value of 2 GB", joinComponent (plugin, bypassName (tree()).count (0x7fffffff).byte (8).block()) },
        { "a value size past the end", joinComponent (plugin, bypassName (tree()).count (100).byte (5).block()) },
        { "a name without its end", joinComponent (plugin, tree().count (1).byte ('B').byte ('y').block()) },
        { "a type without its end", joinComponent (plugin, PrivateData().byte ('J').byte ('U').block()) },
        { "a count of five bytes", joinComponent (plugin, tree().byte (5).count (1).block()) },
        { "private data cut short",
          joinComponent (plugin, juce::MemoryBlock (privateData.getData(), privateData.getSize() - 3)) },
        { "cut inside the size", [&] { auto c = joinComponent (plugin, privateData); c.setSize (c.getSize() - magicSize - 3); return c; }() },
        { "cut inside the magic", [&] { auto c = joinComponent (plugin, privateData); c.setSize (c.getSize() - 4); return c; }() },
        { "magic and size only", [&] { juce::MemoryOutputStream o; o.writeInt64 (8); o << sectionMagic; return o.getMemoryBlock(); }() },
    };

    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    const auto freshBlock = hostBlock (states.fresh.component, states.fresh.controller);
    Watchdog watchdog (20);

    // A sound block sets everything, the wrapper's bypass included.
    watchdog.step ("the sound block");
    restore (*instance, hostBlock (states.changed.component, states.changed.controller));
    EXPECT_TRUE (pluginParametersAre (*instance, states.changedValues));
    EXPECT_TRUE (valuesOf (*instance).wrapperBypass);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        watchdog.step (juce::String ("the fresh block before ") + c.name);
        restore (*instance, freshBlock);
        ASSERT_TRUE (pluginParametersAre (*instance, states.freshValues));
        ASSERT_FALSE (valuesOf (*instance).wrapperBypass);

        watchdog.step (c.name);
        restore (*instance, hostBlock (c.component, states.changed.controller));
        EXPECT_TRUE (allSound (*instance));
        EXPECT_FALSE (valuesOf (*instance).wrapperBypass) << "the damaged section set the bypass";

        // The plug-in's state at the front is used, except where there is none.
        if (c.component.getSize() > plugin.getSize())
            EXPECT_TRUE (pluginParametersAre (*instance, states.changedValues));
        else
            EXPECT_TRUE (pluginParametersAre (*instance, states.freshValues));

        // What it leaves behind saves and restores as it is.
        const auto again = saved (*instance);
        const auto before = valuesOf (*instance);
        restore (*instance, freshBlock);
        restore (*instance, again);
        EXPECT_TRUE (pluginParametersAre (*instance, before));
        EXPECT_EQ (valuesOf (*instance).wrapperBypass, before.wrapperBypass);
    }
}

//==============================================================================
namespace
{
/** One random change to a component state, most of them to its private section. */
void mutate (juce::MemoryBlock& block, std::mt19937& rng)
{
    const auto pick = [&rng] (size_t n) { return n == 0 ? size_t (0) : size_t (rng() % n); };
    const auto size = block.getSize();
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    // Where the mutation lands: the last 64 bytes (the section and the end of the plug-in's
    // block) three times in four, anywhere otherwise.
    const auto tail = juce::jmin (size, size_t (64));
    const auto at = [&] { return rng() % 4 != 0 ? size - tail + pick (tail) : pick (size); };

    switch (rng() % 8)
    {
        case 0: // truncate
            block.setSize (rng() % 2 == 0 ? size - pick (tail + 1) : pick (size + 1));
            break;

        case 1: // flip a few bits
            for (int i = 0, n = 1 + (int) pick (4); i < n && size > 0; ++i)
                bytes[at()] ^= (juce::uint8) (1u << pick (8));
            break;

        case 2: // overwrite a run with random bytes
            for (size_t i = size > 0 ? at() : 0, n = 1 + pick (12); i < size && n > 0; ++i, --n)
                bytes[i] = (juce::uint8) rng();
            break;

        case 3: // another private data size
            if (size >= sectionOverhead)
            {
                const auto fits = (juce::int64) (size - sectionOverhead);
                const juce::int64 sizes[] { 0, 1, fits, fits + 1, fits - 1, (juce::int64) size, 2000, 1000000,
                                            -1, -2000, std::numeric_limits<juce::int64>::min(),
                                            std::numeric_limits<juce::int64>::max(), (juce::int64) 0xffffffffu,
                                            (juce::int64) (((juce::uint64) rng() << 32) | rng()),
                                            (juce::int64) pick (size * 2) };
                const auto value = juce::ByteOrder::swapIfBigEndian (sizes[pick (std::size (sizes))]);
                std::memcpy (bytes + size - magicSize - 8, &value, 8);
            }
            break;

        case 4: // a count or value size in the private data made huge, negative or odd
            if (size > 0)
            {
                const juce::uint8 counts[][5] { { 0x84, 0xff, 0xff, 0xff, 0x7f }, { 0x84, 0xff, 0xff, 0xff, 0xff },
                                                { 0x81, 0x05, 0, 0, 0 },           { 0x85, 1, 2, 3, 4 },
                                                { 0x04, 0, 0, 0, 0x80 },          { 0x02, 0x10, 0x27, 0, 0 } };
                const auto& c = counts[pick (std::size (counts))];
                const auto start = at();
                for (size_t i = 0; i < 5 && start + i < size; ++i)
                    bytes[start + i] = c[i];
            }
            break;

        case 5: // insert bytes
        {
            const char* const fragments[] { "\x84\xff\xff\xff\x7f", "\x07", "\x08", "\x01", "Bypass", sectionMagic,
                                            "\0\0\0\0\0\0\0\0", "\x01\x02" };
            const auto* fragment = fragments[pick (std::size (fragments))];
            const auto length = juce::jmax (size_t (1), std::strlen (fragment));
            block.insert (fragment, length, size > 0 ? at() : 0);
            break;
        }

        case 6: // cut out a range
        {
            const auto start = size > 0 ? at() : 0;
            block.removeSection (start, pick (juce::jmin (size - start, size_t (24)) + 1));
            break;
        }

        default: // a new section of random bytes with a size that fits, behind what is there
        {
            const auto split = splitComponent (block);
            juce::MemoryBlock random (pick (48));
            for (size_t i = 0; i < random.getSize(); ++i)
                random[i] = (char) rng();
            if (random.getSize() > 16 && rng() % 2 == 0)
                random.copyFrom ("JUCEPrivateData\0\x01", 0, 17);
            block = joinComponent (split.plugin.isEmpty() ? block : split.plugin, random);
            break;
        }
    }
}

/** Restores `iterations` mutated component states through the host; each must come back
    promptly and leave every parameter in range, and now and then what it leaves behind must
    save and restore unchanged. */
void fuzzStates (unsigned seed, int iterations)
{
    const auto states = saveStates();
    ASSERT_GT (states.changedSections.plugin.getSize(), 0u);

    std::vector<juce::MemoryBlock> seeds { states.changed.component, states.fresh.component };
    {
        // Another sound state: other values, the bypass off.
        auto other = host::load();
        ASSERT_NE (other, nullptr);
        changeEverything (*other, 3);
        other->getBypassParameter()->setValueNotifyingHost (0.0f);
        seeds.push_back (splitHostBlock (saved (*other)).component);
    }

    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    std::mt19937 rng (seed);
    Watchdog watchdog (20);

    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        auto component = seeds[rng() % seeds.size()];
        for (int n = 1 + (int) (rng() % 3); --n >= 0;)
            mutate (component, rng);

        const auto block = hostBlock (component, states.changed.controller);
        watchdog.step ("seed " + juce::String (seed) + ", block " + juce::String (iteration) + ": "
                       + component.toBase64Encoding());
        restore (*instance, block);

        SCOPED_TRACE ("seed " + juce::String (seed) + ", block " + juce::String (iteration) + ": "
                      + component.toBase64Encoding());
        ASSERT_TRUE (allSound (*instance));

        if (iteration % 16 == 0)
        {
            const auto before = valuesOf (*instance);
            const auto again = saved (*instance);
            restore (*instance, hostBlock (states.fresh.component, states.fresh.controller));
            restore (*instance, again);
            ASSERT_TRUE (pluginParametersAre (*instance, before));
            ASSERT_EQ (valuesOf (*instance).wrapperBypass, before.wrapperBypass);
        }
    }
}

int environmentNumber (const char* name, int fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr ? juce::String (text).getIntValue() : fallback;
}
} // namespace

// The seed is fixed unless tests are shuffled (then it follows gtest's seed).
TEST (HostStateTrailer, MutatedStatesThroughTheHost)
{
    fuzzStates (0x7a11e201u + (unsigned) testing::UnitTest::GetInstance()->random_seed(), 50000);
}

// A long run by hand, in as many processes as wanted, each with a seed of its own:
//   VELVIK_STATE_SOAK_SEED=1 VELVIK_STATE_SOAK_BLOCKS=500000 \
//     velvik_host_tests --gtest_also_run_disabled_tests --gtest_filter='HostStateTrailer.DISABLED_Soak'
TEST (HostStateTrailer, DISABLED_Soak)
{
    fuzzStates ((unsigned) environmentNumber ("VELVIK_STATE_SOAK_SEED", 1),
                environmentNumber ("VELVIK_STATE_SOAK_BLOCKS", 500000));
}
