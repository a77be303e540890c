#include "editor/MeterFeed.h"

#include "engine/VelvikAudioProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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
        const auto i = (size_t) ((start + decimation * k) & (VelvikAudioProcessor::scopeSize - 1));
        into.wl[(size_t) k] = processor.scopeLeft[i].load (std::memory_order_relaxed);
        into.wr[(size_t) k] = processor.scopeRight[i].load (std::memory_order_relaxed);
    }
}

juce::var MeterFeed::toPayload (const Reading& reading)
{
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

//==============================================================================
int16_t MeterFeed::quantise (float sample) noexcept
{
    if (! std::isfinite (sample))
        return 0;
    const auto steps = std::lround (std::clamp (sample, -4.0f, 4.0f) * (float) scopeSteps);
    return (int16_t) std::clamp (steps, -32768L, 32767L);
}

namespace
{
/** Appends to a fixed buffer; what does not fit is dropped (the caller's sizes leave room). */
struct TextOut
{
    char* data;
    size_t size, used = 0;

    void add (const char* text, size_t length) noexcept
    {
        const auto n = std::min (length, size - used);
        std::memcpy (data + used, text, n);
        used += n;
    }

    template <size_t N>
    void add (const char (&text)[N]) noexcept { add (text, N - 1); }

    /** A number as JSON: the shortest text that reads back as the same double, `null` for
        what JSON cannot hold (the page reads either as zero, as it read JUCE's JSON). */
    void number (double value) noexcept
    {
        if (! std::isfinite (value))
            return add ("null");
        char text[32];
        const auto result = std::to_chars (text, text + sizeof (text), value);
        add (text, result.ec == std::errc() ? (size_t) (result.ptr - text) : 0);
    }

    void trace (const std::array<float, MeterFeed::pointsPerTrace>& samples) noexcept
    {
        static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<uint8_t, MeterFeed::pointsPerTrace * 2> bytes;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto q = (uint16_t) MeterFeed::quantise (samples[i]);
            bytes[2 * i] = (uint8_t) (q & 0xff);
            bytes[2 * i + 1] = (uint8_t) (q >> 8);
        }

        std::array<char, MeterFeed::traceTextLength> text;
        size_t o = 0;
        for (size_t i = 0; i < bytes.size(); i += 3)
        {
            const auto left = bytes.size() - i;
            const uint32_t b = (uint32_t) bytes[i] << 16 | (left > 1 ? (uint32_t) bytes[i + 1] << 8 : 0u) | (left > 2 ? bytes[i + 2] : 0u);
            text[o++] = digits[(b >> 18) & 63];
            text[o++] = digits[(b >> 12) & 63];
            text[o++] = left > 1 ? digits[(b >> 6) & 63] : '=';
            text[o++] = left > 2 ? digits[b & 63] : '=';
        }
        add (text.data(), o);
    }
};
} // namespace

size_t MeterFeed::writeScript (const Reading& reading, std::array<char, maxScriptLength>& out) noexcept
{
    // The payload holds no quote or backslash, so it goes into the script's string as it is.
    TextOut t { out.data(), out.size() };
    t.add ("window.__JUCE__.backend.emitByBackend(\"meters\",'{\"l\":");
    t.number (reading.l);
    t.add (",\"r\":");
    t.number (reading.r);
    t.add (",\"gr\":");
    t.number (reading.gr);
    if (reading.playing)
        t.add (",\"playing\":true,\"time\":");
    else
        t.add (",\"playing\":false,\"time\":");
    t.number (reading.time);
    t.add (",\"bpm\":");
    t.number (reading.bpm);
    t.add (",\"wl\":\"");
    t.trace (reading.wl);
    t.add ("\",\"wr\":\"");
    t.trace (reading.wr);
    t.add ("\"}');");
    return t.used;
}
