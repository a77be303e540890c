// Benchmark, not a test: script time of one echo-map frame with 64 echoes and a live scope, in
// plug-in mode at window scales 1 and 1.8, measured around every animation-frame callback of the
// built page (a recording of the page's own work, no hook in the page).
//
//   node tests/page/echomap.bench.mjs
import { launch, openPage } from './harness.mjs';

function standIn() {
  const handlers = {};
  window.__deliver = (name, p) => { for (const h of handlers[name] || []) h(p); };
  window.__JUCE__ = { backend: { emitEvent() {}, addEventListener: (n, fn) => (handlers[n] = handlers[n] || []).push(fn) } };
  // Time each frame callback; frames where the only callback is the echo map's are the sample.
  const times = [];
  window.__frameTimes = times;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => raf((t) => {
    const t0 = performance.now();
    fn(t);
    times.push(performance.now() - t0);
  });
}

const browser = await launch();
try {
  for (const scale of [1, 1.8]) {
    const { page, context } = await openPage(browser, { init: standIn, viewport: { width: Math.round(750 * scale), height: Math.round(900 * scale) } });
    await page.evaluate(() => window.__deliver('state', {
      time: 20, fb: 1.1, hp: 20, lp: 18000, res: 0, drive: 0, wob: 0, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
      mode: 'pp', sat: true, satType: 'tape', agc: false, dryKill: false, bypass: false, sync: false, div: '', bpm: 120, skin: 0,
    }));
    // Meters at the native rate with full scope arrays, while frames are timed.
    await page.evaluate(() => {
      const wave = (k) => Array.from({ length: 256 }, (_, i) => Math.sin(i / 8 + k) * 0.6);
      let k = 0;
      setInterval(() => window.__deliver('meters', { l: 0.5, r: 0.4, gr: -2, playing: true, time: 12, bpm: 120, wl: wave(k), wr: wave(k++ + 1) }), 33);
    });
    await page.waitForTimeout(500);
    await page.evaluate(() => { window.__frameTimes.length = 0; });
    await page.waitForTimeout(4000);
    const times = (await page.evaluate(() => window.__frameTimes.slice())).sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    const echoes = await page.evaluate(() => document.getElementById('rRep').textContent);
    const store = await page.evaluate(() => { const c = document.getElementById('map'); return c.width + 'x' + c.height; });
    console.log(`scale ${scale}: ${times.length} frames, repeats ${echoes}, store ${store}: median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${times[times.length - 1].toFixed(3)} ms`);
    await context.close();
  }
} finally {
  await browser.close();
}
