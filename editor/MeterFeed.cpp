#include "editor/MeterFeed.h"

#include "engine/VelvikAudioProcessor.h"

static_assert (MeterFeed::pointsPerTrace * MeterFeed::decimation == VelvikAudioProcessor::scopeSize);

juce::var MeterFeed::makeMetersPayload (const VelvikAudioProcessor& processor)
{
    auto payload = juce::var (new juce::DynamicObject());
    auto* o = payload.getDynamicObject();

    o->setProperty ("l", (double) processor.outputPeakLeft.load());
    o->setProperty ("r", (double) processor.outputPeakRight.load());
    o->setProperty ("gr", (double) processor.gainReductionDb.load());
    o->setProperty ("playing", processor.hostPlaying.load());
    o->setProperty ("time", processor.hostTimeSeconds.load());
    o->setProperty ("bpm", (double) processor.hostBpm.load());

    // The write index is where the oldest sample sits; it is read once so both traces line up.
    const auto start = processor.scopeWriteIndex.load();
    juce::Array<juce::var> left, right;
    left.ensureStorageAllocated (pointsPerTrace);
    right.ensureStorageAllocated (pointsPerTrace);

    for (int k = 0; k < pointsPerTrace; ++k)
    {
        const auto i = (size_t) ((start + decimation * k) & (VelvikAudioProcessor::scopeSize - 1));
        left.add ((double) processor.scopeLeft[i].load (std::memory_order_relaxed));
        right.add ((double) processor.scopeRight[i].load (std::memory_order_relaxed));
    }

    o->setProperty ("wl", std::move (left));
    o->setProperty ("wr", std::move (right));
    return payload;
}
