/*
 * Turns the processor's published atomics into what the page is shown. `read` copies them into a
 * plain Reading, which the caller can compare with an earlier one through `sameAs` and
 * `scopeSilent` before anything is allocated; `toPayload` then builds the object, and
 * `makeMetersPayload` runs both steps in one call.
 */
#include "editor/MeterFeed.h"

#include "engine/VelvikAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// 256 points times a stride of 4 is 1024, so one trace walks the ring exactly once, with no sample
// repeated.
static_assert (MeterFeed::pointsPerTrace * MeterFeed::decimation == VelvikAudioProcessor::scopeSize);

namespace
{
template <typename T>
bool sameBits (const T& a, const T& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}
} // namespace

bool MeterFeed::Reading::sameAs (const Reading& o) const noexcept
{
    // Compared field by field because Reading has padding after `playing`, whose bytes a memcmp of
    // the whole struct would include.
    return sameBits (l, o.l) && sameBits (r, o.r) && sameBits (gr, o.gr) && playing == o.playing
        && sameBits (time, o.time) && sameBits (bpm, o.bpm) && sameBits (wl, o.wl) && sameBits (wr, o.wr);
}

bool MeterFeed::Reading::scopeSilent() const noexcept
{
    // Exactly zero, either sign: digital silence, not merely quiet.
    const auto zero = [] (float s) { return std::fpclassify (s) == FP_ZERO; };
    return std::all_of (wl.begin(), wl.end(), zero) && std::all_of (wr.begin(), wr.end(), zero);
}

void MeterFeed::read (const VelvikAudioProcessor& processor, Reading& into) noexcept
{
    into.l = processor.outputPeakLeft.load();
    into.r = processor.outputPeakRight.load();
    into.gr = processor.gainReductionDb.load();
    into.playing = processor.hostPlaying.load();
    into.time = processor.hostTimeSeconds.load();
    into.bpm = processor.hostBpm.load();

    // The write index is where the oldest sample sits; it is read once so both traces line up.
    const auto start = processor.scopeWriteIndex.load();
    for (int k = 0; k < pointsPerTrace; ++k)
    {
        // The mask wraps the index and works only while scopeSize is a power of two: with start
        // 1000 and k 10, 1040 & 1023 gives 16.
        const auto i = (size_t) ((start + decimation * k) & (VelvikAudioProcessor::scopeSize - 1));
        into.wl[(size_t) k] = processor.scopeLeft[i].load (std::memory_order_relaxed);
        into.wr[(size_t) k] = processor.scopeRight[i].load (std::memory_order_relaxed);
    }
}

juce::var MeterFeed::toPayload (const Reading& reading)
{
    // The var owns the reference-counted object, so `o` stays valid as long as `payload` does.
    auto payload = juce::var (new juce::DynamicObject());
    auto* o = payload.getDynamicObject();

    o->setProperty ("l", (double) reading.l);
    o->setProperty ("r", (double) reading.r);
    o->setProperty ("gr", (double) reading.gr);
    o->setProperty ("playing", reading.playing);
    o->setProperty ("time", reading.time);
    o->setProperty ("bpm", (double) reading.bpm);

    auto trace = [] (const std::array<float, pointsPerTrace>& samples)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated (pointsPerTrace);
        for (const auto s : samples)
            list.add ((double) s);
        return list;
    };
    o->setProperty ("wl", trace (reading.wl));
    o->setProperty ("wr", trace (reading.wr));
    return payload;
}

juce::var MeterFeed::makeMetersPayload (const VelvikAudioProcessor& processor)
{
    Reading reading;
    read (processor, reading);
    return toPayload (reading);
}
