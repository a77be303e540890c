// The page at rest while nobody can see it: parked by the native side or hidden, its own loops
// ask for no animation frames and its motion holds; back in view, both resume.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Counts the animation frames the page asks for, and lets the test fake the document's visibility.
function probe() {
  window.__frames = 0;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => { window.__frames++; return raf(fn); };
  let hidden = false;
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  window.__setHidden = (on) => { hidden = on; document.dispatchEvent(new Event('visibilitychange')); };
}

const WAYS = [
  ['parked', (on) => window.setParked(on)],
  ['hidden', (on) => window.__setHidden(on)],
];

describe('the page while it is not shown', () => {
  for (const [way, toggle] of WAYS) {
    it(`stops drawing and moving while ${way}, and resumes after`, async () => {
      const { page, context, errors } = await openPage(browser, { init: probe });
      try {
        const halo = () => page.evaluate(() => document.querySelector('.knob.big .khalo').style.opacity);
        await page.waitForTimeout(300);
        await page.evaluate(toggle, true);
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains('idle')), true, 'CSS animations pause');
        const frames = await page.evaluate(() => window.__frames);
        const held = await halo();
        // A change that would redraw the echo map, and time enough for several halo steps.
        await page.focus('.knob[data-k="fb"] .kacc');
        await page.keyboard.press('ArrowUp');
        await page.waitForTimeout(1200);
        assert.equal(await page.evaluate(() => window.__frames), frames, 'no animation frames asked for');
        assert.equal(await halo(), held, 'the halo holds');

        await page.evaluate(toggle, false);
        // The halo holds each of its levels for at most 1.1 s. It is watched all the while: read
        // once at the end, it could be back on the level it left (a breath turns round at its
        // top and bottom level).
        let moved = false;
        for (let waited = 0; waited < 1600 && !moved; waited += 100) {
          await page.waitForTimeout(100);
          moved = (await halo()) !== held;
        }
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains('idle')), false);
        assert.ok(await page.evaluate(() => window.__frames) > frames, 'the echo map draws again');
        assert.ok(moved, 'the halo breathes again');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
