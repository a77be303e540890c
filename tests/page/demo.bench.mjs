// Benchmark, not a test: the page's script time per frame while the demo loop plays in browser
// mode, the echo map drawing its scope and meters from the demo graph. Two readings: the time
// of every animation-frame callback (the displays and the live reading of the graph), and
// chromium's own script time over the run (also the loop's scheduler, the OSD timer and the
// retuning) divided by the frames drawn.
//
//   node tests/page/demo.bench.mjs
import { launch, openPage } from './harness.mjs';

function timeFrames() {
  const times = [];
  window.__frameTimes = times;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => raf((t) => {
    const t0 = performance.now();
    fn(t);
    times.push(performance.now() - t0);
  });
}

const cases = [
  ['defaults', null],
  ['Feedback 110%, 20 ms, Auto gain: the full 64 echoes drawn', { fb: '110', time: '20 ms' }],
];

const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
try {
  for (const [name, set] of cases) {
    const { page, context } = await openPage(browser, { init: timeFrames, query: '?demo' });
    if (set) {
      for (const [k, v] of Object.entries(set)) {
        await page.click(`.knob[data-k="${k}"] .kval`);
        await page.locator(`.knob[data-k="${k}"] .kin`).fill(v);
        await page.locator(`.knob[data-k="${k}"] .kin`).press('Enter');
      }
      await page.click('#moreBtn');
      await page.click('#agc');
      await page.click('#moreClose');
    }
    await page.click('#play');
    await page.waitForTimeout(1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
    await page.evaluate(() => { window.__frameTimes.length = 0; });
    const s0 = await script();
    await page.waitForTimeout(5000);
    const s1 = await script();
    const times = (await page.evaluate(() => window.__frameTimes.slice())).sort((a, b) => a - b);
    const frames = Math.max(1, times.length);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    const repeats = await page.evaluate(() => document.getElementById('rRep').textContent);
    console.log(`${name} (repeats ${repeats}): ${times.length} frame callbacks, median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, `
      + `max ${times[times.length - 1].toFixed(3)} ms; all script ${(((s1 - s0) * 1000) / frames).toFixed(3)} ms a frame`);
    await context.close();
  }
} finally {
  await browser.close();
}
