#include "editor/EditorFixture.h"
#include "storage/PresetLibrary.h"
#include "storage/UpdateCheck.h"
#include "storage/UserFolders.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

// The real editor's page at the first-open size, at scale 1 and at 1.5, in each skin: the
// stage fills the window the editor made for the page's height, and is zoomed (text laid out at
// the size it is shown), not transformed; a real press (xdotool) on the zoomed page lands where
// the pointer is. Screenshots of the private display's window land in
// the page artefacts folder (VELVIK_ARTIFACTS, else the build's page-artifacts), to hold against
// chromium's (plugin-chromium-*.png from the page tests); without xwd on the path only the
// screenshots are left out.

namespace
{
juce::File artifactsFolder()
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("VELVIK_ARTIFACTS", {});
    auto dir = fromEnv.isNotEmpty() ? juce::File (fromEnv) : juce::File (VELVIK_PAGE_ARTIFACTS);
    dir.createDirectory();
    return dir;
}

bool run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    return p.start (args, 0) && p.waitForProcessToFinish (20000) && p.getExitCode() == 0;
}

/** The area `area` of an XWD dump (ZPixmap, three or four bytes a pixel) as a picture; an invalid image when it is not one. */
juce::Image cropXwd (const juce::MemoryBlock& xwd, juce::Rectangle<int> area)
{
    const auto* b = static_cast<const juce::uint8*> (xwd.getData());
    const auto field = [&] (int i) -> juce::uint32
    {
        return (juce::uint32) b[4 * i] << 24 | (juce::uint32) b[4 * i + 1] << 16 | (juce::uint32) b[4 * i + 2] << 8 | b[4 * i + 3];
    };
    if (xwd.getSize() < 100)
        return {};
    const auto headerSize = field (0), format = field (2), width = field (4), height = field (5), byteOrder = field (7);
    const auto bitsPerPixel = field (11), bytesPerLine = field (12), ncolours = field (19);
    const auto masks = std::array<juce::uint32, 3> { field (14), field (15), field (16) };
    const size_t start = (size_t) headerSize + (size_t) ncolours * 12;
    const auto stride = bitsPerPixel / 8;
    if (format != 2 || (stride != 3 && stride != 4) || bytesPerLine < stride * width
        || start + (size_t) bytesPerLine * height > xwd.getSize())
        return {};
    area = area.getIntersection ({ 0, 0, (int) width, (int) height });
    juce::Image out (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), false);
    const auto channel = [] (juce::uint32 pixel, juce::uint32 mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++shift; }
        return (juce::uint8) ((pixel >> shift) & 0xff);
    };
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto* p = b + start + (size_t) (area.getY() + y) * bytesPerLine + (size_t) (area.getX() + x) * stride;
            juce::uint32 pixel = 0;
            for (juce::uint32 i = 0; i < stride; ++i)
                pixel |= (juce::uint32) p[i] << (8 * (byteOrder == 0 ? i : stride - 1 - i));
            out.setPixelAt (x, y, juce::Colour (channel (pixel, masks[0]), channel (pixel, masks[1]), channel (pixel, masks[2])));
        }
    return out;
}

/** The screen area `area` of the private display; an invalid image when xwd is missing or fails. */
juce::Image grab (juce::Rectangle<int> area)
{
    const auto raw = juce::File::createTempFile ("xwd");
    juce::MemoryBlock dump;
    const bool dumped = run ({ "xwd", "-root", "-silent", "-out", raw.getFullPathName() }) && raw.loadFileAsData (dump);
    raw.deleteFile();
    return dumped ? cropXwd (dump, area) : juce::Image();
}

/** Writes a picture as PNG; false when there is none or the file cannot be written. */
bool savePng (const juce::Image& image, const juce::File& png)
{
    if (! image.isValid())
        return false;
    png.deleteFile();
    juce::FileOutputStream stream (png);
    juce::PNGImageFormat format;
    return stream.openedOk() && format.writeImageToStream (image, stream);
}

/** Takes the screen area `area` of the private display into `png`; false when xwd is missing or fails. */
bool screenshot (juce::Rectangle<int> area, const juce::File& png)
{
    return savePng (grab (area), png);
}

/**
 * Whether a line of light text on a darker ground, shot in `image`, ends in an ellipsis: the
 * last two inked columns (the last dot) hold ink only in the lowest third of the line's inked
 * rows, where a letter cut off at the edge reaches up to the letters' height. Ink is what is
 * clearly lighter than the ground (the picture's left edge, middle row).
 */
bool endsInDots (const juce::Image& image, juce::String& why)
{
    const auto ground = image.getPixelAt (0, image.getHeight() / 2).getPerceivedBrightness();
    const auto ink = [&] (int x, int y) { return image.getPixelAt (x, y).getPerceivedBrightness() > ground + 0.3f; };
    const auto topInk = [&] (int x)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            if (ink (x, y))
                return y;
        return -1;
    };
    int top = image.getHeight(), bottom = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (ink (x, y))
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
                last = x;
            }
    if (bottom < 0)
        return (why = "no text"), false;
    int endTop = topInk (last);
    if (last > 0 && topInk (last - 1) >= 0)
        endTop = juce::jmin (endTop, topInk (last - 1));
    why = "text rows " + juce::String (top) + ".." + juce::String (bottom) + ", its last columns (" + juce::String (last)
        + " of " + juce::String (image.getWidth()) + ") inked from row " + juce::String (endTop);
    return endTop >= bottom - (bottom - top + 1) / 3.0;
}

struct EditorLooksTest : ::testing::Test
{
    void SetUp() override
    {
        auto cache = UpdateCheck::loadCache();
        cache->setAttribute ("lastCheck", juce::String (juce::Time::currentTimeMillis()));
        cache->writeTo (UpdateCheck::getCacheFile());
        UserFolders::getUserDataFolder().getChildFile ("settings.xml").deleteFile();
        PresetLibrary::getPresetFolder().deleteRecursively();
    }
};
} // namespace

TEST_F (EditorLooksTest, TheZoomedStageFillsTheWindowAtThreeSizesInEachSkin)
{
    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());

    const bool canShoot = run ({ "sh", "-c", "command -v xwd" });
    const auto dir = artifactsFolder();
    for (const char* skin : { "vhs", "bontaro", "bontaro2" })
    {
        open.evaluate (juce::String ("window.setSkin('") + skin + "', true); true");
        for (const int width : { 497, 750, 1125 })
        {
            SCOPED_TRACE (juce::String (skin) + " at " + juce::String (width));
            open.emitFromPage ("resize", "{s: " + juce::String (width / 750.0, 6) + "}");
            ASSERT_TRUE (onmessage::waitFor ([&] { return open.editor->getWidth() == width; }, 5000));
            ASSERT_TRUE (open.waitForScript ("window.innerWidth === " + juce::String (width)
                                             + " && document.fonts.status === 'loaded'"));
            onmessage::pause (700); // the skin's height report, the refit and a few frames

            const auto height = open.editor->getHeight();
            // In WebKit a zoomed box's offsets read unzoomed: the stage's box times its zoom is what shows.
            const auto shown = open.evaluate ("(() => { const st = document.getElementById('stage'); const z = parseFloat(st.style.zoom);"
                                              " return JSON.stringify([z, st.style.transform || 'none', parseFloat(st.style.left) * z,"
                                              " parseFloat(st.style.top) * z, st.offsetWidth * z, st.offsetHeight * z, window.innerHeight]); })()");
            const auto got = juce::JSON::parse (shown.toString());
            ASSERT_EQ (got.size(), 7) << shown.toString();
            EXPECT_NEAR ((double) got[0], width / 750.0, 1.0e-3) << shown.toString();
            EXPECT_EQ (got[1].toString(), "none") << shown.toString();
            EXPECT_NEAR ((double) got[2], 0.0, 0.5) << shown.toString();
            EXPECT_NEAR ((double) got[3], 0.0, 0.5) << shown.toString();
            EXPECT_NEAR ((double) got[4], width, 0.5) << shown.toString();
            EXPECT_NEAR ((double) got[5], height, 1.0) << shown.toString();
            EXPECT_EQ ((int) got[6], height) << shown.toString();

            if (canShoot)
            {
                const auto name = juce::String ("editor-") + skin + "-" + juce::String (width);
                const auto area = onmessage::run ([&] { return open.editor->getScreenBounds(); });
                EXPECT_TRUE (screenshot (area, dir.getChildFile (name + ".png"))) << name;
                // A window taller than the display is shot again moved up, for its lower part.
                const auto screen = onmessage::run ([] { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea; });
                if (area.getBottom() > screen.getBottom())
                {
                    const auto up = area.getBottom() - screen.getBottom();
                    onmessage::run ([&] { open.window->setTopLeftPosition (open.window->getX(), open.window->getY() - up); return 0; });
                    onmessage::pause (500);
                    EXPECT_TRUE (screenshot (area.translated (0, -up), dir.getChildFile (name + "-lower.png"))) << name;
                    onmessage::run ([&] { open.window->setTopLeftPosition (open.window->getX(), open.window->getY() + up); return 0; });
                    onmessage::pause (300);
                }
            }
        }
    }
}

TEST_F (EditorLooksTest, APressOnTheFilterCurveLandsWhereThePointerIsAtTheFirstOpenSize)
{
    if (! run ({ "sh", "-c", "command -v xdotool" }))
        GTEST_SKIP() << "xdotool is not on the path";

    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    ASSERT_EQ (open.editor->getWidth(), 497);
    open.evaluate ("document.getElementById('moreBtn').click(); true");
    onmessage::pause (600);

    // Where the curve shows, in the window's pixels: WebKit reports a box inside the zoomed
    // stage unzoomed (its width reads as its own), chromium zoomed.
    const auto box = juce::JSON::parse (open.evaluate (
        "(() => { const c = document.getElementById('fcurve'); const r = c.getBoundingClientRect();"
        " const z = parseFloat(document.getElementById('stage').style.zoom);"
        " const k = Math.abs(r.width - c.offsetWidth * z) <= Math.abs(r.width - c.offsetWidth) ? 1 : z;"
        " window.__down = null; document.addEventListener('pointerdown', (e) => { window.__down = [e.clientX, e.target.id]; }, { capture: true, once: true });"
        " return JSON.stringify([r.left * k, r.top * k, r.width * k, r.height * k]); })()").toString());
    ASSERT_EQ (box.size(), 4);
    const double left = box[0], top = box[1], width = box[2], height = box[3];
    ASSERT_GT (width, 100.0);

    // A press three quarters along, on the high cut's side: the high cut goes to the frequency there.
    const auto origin = onmessage::run ([&] { return open.editor->getScreenPosition(); });
    const auto x = juce::roundToInt (origin.x + left + 0.75 * width), y = juce::roundToInt (origin.y + top + height / 2);
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (x), juce::String (y), "mousedown", "1", "mouseup", "1" }));
    ASSERT_TRUE (open.waitForScript ("!!window.__down", 3000));
    const auto down = open.evaluate ("JSON.stringify(window.__down)").toString();
    const auto pressed = juce::JSON::parse (down);
    EXPECT_EQ (pressed[1].toString(), "fcurve") << down;
    EXPECT_NEAR ((double) pressed[0], left + 0.75 * width, 1.5) << "the press reads where it was made: " << down;

    const auto wanted = 20.0 * std::pow (1000.0, ((double) pressed[0] - left) / width);
    ASSERT_TRUE (open.waitForScript ("document.querySelector('.knob[data-k=\"lp\"] .kval').textContent.includes('kHz')", 3000));
    const auto shown = open.evaluate ("document.querySelector('.knob[data-k=\"lp\"] .kval').textContent").toString();
    EXPECT_NEAR (shown.getDoubleValue() * 1000.0, wanted, wanted * 0.02) << shown;
}

// WebKitGTK draws a drop-down's chosen entry itself: a long preset name ends in an ellipsis
// there too (text-overflow on the select), not cut off at the edge. The same name with the
// ellipsis turned off shows what the check tells apart.
TEST_F (EditorLooksTest, ALongPresetNameEndsInAnEllipsisInThePresetBar)
{
    if (! run ({ "sh", "-c", "command -v xwd" }))
        GTEST_SKIP() << "xwd is not on the path";

    test::OpenEditor open;
    ASSERT_TRUE (open.waitUntilLive());
    open.emitFromPage ("resize", "{s: 1}");
    ASSERT_TRUE (onmessage::waitFor ([&] { return open.editor->getWidth() == 750; }, 5000));
    const juce::String name ("Preset with a long name WWWWWWWWWWWWWWWW");
    open.emitFromPage ("presetSave", "{name: " + juce::JSON::toString (name) + ", data: {fb: 0.2}}");
    ASSERT_TRUE (open.waitForScript ("document.getElementById('preset').value === " + juce::JSON::toString ("u:" + name), 5000));

    const auto dir = artifactsFolder();
    for (const char* skin : { "vhs", "bontaro", "bontaro2" })
    {
        SCOPED_TRACE (skin);
        open.evaluate (juce::String ("window.setSkin('") + skin + "', true); true");
        for (const char* overflow : { "", "clip" })
        {
            open.evaluate (juce::String ("document.getElementById('preset').style.textOverflow = '") + overflow + "'; true");
            onmessage::pause (400);
            const auto rect = juce::JSON::parse (open.evaluate (
                "(() => { const r = document.getElementById('preset').getBoundingClientRect();"
                " return JSON.stringify([r.left, r.top, r.width, r.height]); })()").toString());
            ASSERT_EQ (rect.size(), 4);
            const auto origin = onmessage::run ([&] { return open.editor->getScreenPosition(); });
            const auto area = juce::Rectangle<double> ((double) rect[0], (double) rect[1], (double) rect[2], (double) rect[3])
                                  .reduced (1.0).translated (origin.x, origin.y).getSmallestIntegerContainer();
            const auto shot = grab (area);
            ASSERT_TRUE (shot.isValid());
            juce::String why;
            const bool dots = endsInDots (shot, why);
            if (*overflow == 0)
            {
                EXPECT_TRUE (dots) << "the name ends in an ellipsis: " << why;
                EXPECT_TRUE (savePng (grab (area.expanded (30, 4)), dir.getChildFile (juce::String ("editor-preset-bar-") + skin + ".png")));
            }
            else
            {
                EXPECT_FALSE (dots) << "cut off at the edge, the name ends in a letter: " << why;
            }
        }
    }
}
