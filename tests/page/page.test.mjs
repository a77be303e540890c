// The built page in headless chromium, driven by real pointer, wheel and keyboard input.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, openPage, openModules, artifactsDir, centreOf, drag, openMore } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
});

const text = (page, sel) => page.locator(sel).evaluate((e) => e.textContent);
const value = (page, key) => text(page, `.knob[data-k="${key}"] .kval`);
const pressed = (page, sel) => page.locator(sel).getAttribute('aria-pressed');
const rootAttrs = (page) => page.evaluate(() => ({
  skin: document.documentElement.getAttribute('data-skin'),
  tone: document.documentElement.getAttribute('data-tone'),
}));
const shot = (page, name) => page.screenshot({ path: path.join(artifactsDir(), name + '.png'), fullPage: true });

async function withPage(opts, fn) {
  const { page, context, errors } = await openPage(browser, opts);
  try {
    await fn(page, errors);
    assert.deepEqual(errors, [], 'no console errors');
  } finally {
    await context.close();
  }
}

async function typeInto(page, key, typed) {
  await page.click(`.knob[data-k="${key}"] .kval`);
  const box = page.locator(`.knob[data-k="${key}"] .kin`);
  await box.fill(typed);
  await box.press('Enter');
}

/** An empty spot of the panel: its left padding beside the screen section. */
async function emptySpot(page) {
  const unit = await page.locator('#unit').boundingBox();
  const screen = await page.locator('.screen').boundingBox();
  return { x: unit.x + 12, y: screen.y + 20 };
}

/** Largest channel difference between two screenshots, and how many pixels differ by more than 8. */
const compare = (page, a, b) => page.evaluate(async ([a, b]) => {
  const pixels = async (png) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return g.getImageData(0, 0, c.width, c.height).data;
  };
  const [p, q] = [await pixels(a), await pixels(b)];
  let max = 0;
  let over = 0;
  for (let i = 0; i < p.length; i += 4) {
    const d = Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2]));
    max = Math.max(max, d);
    if (d > 8) over++;
  }
  return { max, over };
}, [a.toString('base64'), b.toString('base64')]);

describe('the built page', () => {
  it('opens from disk with its whole structure and no errors', async () => {
    await withPage({}, async (page) => {
      assert.equal(await page.title(), 'Velvik Delay');
      const ids = ['updBar', 'updText', 'updGet', 'updX', 'osdL', 'psPrev', 'preset', 'psNext', 'psOpen', 'psFile', 'osdR',
        'ver', 'mNormal', 'mPP', 'bypass', 'negBtn', 'skinBtn', 'getZestra', 'kCenter', 'divs', 'map', 'rMode', 'rTime',
        'rRep', 'rTail', 'kMain', 'kHidden', 'getZestra2', 'moreClose', 'kMore', 'fcurve', 'duck', 'duckVal', 'satOn',
        'stTape', 'stTube', 'stFuzz', 'sync', 'bpm', 'tap', 'bpmTag', 'agc', 'dryKill', 'grBar', 'grVal', 'play', 'srcName',
        'file', 'saveDef', 'copySet', 'pwin', 'swin', 'grip', 'centerLook', 'centerLookNeg'];
      const missing = await page.evaluate((list) => list.filter((id) => !document.getElementById(id)), ids);
      assert.deepEqual(missing, []);
      const rows = await page.evaluate(() => ['kMain', 'kMore', 'kHidden'].map((id) =>
        [...document.getElementById(id).querySelectorAll('.klabel')].map((l) => l.textContent).join(',')));
      assert.deepEqual(rows, ['Feedback,Mix,Pan,Heat,Go Crazy', 'Resonance,Wobble,Width', 'Low cut,High cut']);
      const fbSlider = await page.$eval('.knob[data-k="fb"] .kacc', (n) => [n.type, n.getAttribute('aria-label'),
        n.getAttribute('aria-valuetext'), n.value, n.min, n.max, n.step]);
      assert.deepEqual(fbSlider, ['range', 'Feedback', '13%', '0.13', '0', '1.1', '0.01'], 'each knob has a native slider in its own unit');
      assert.equal(await page.getAttribute('#duck', 'aria-valuetext'), '0%, off');
      // The slider moved as a screen reader or the keyboard moves it: its value, then an input event.
      const slide = (v) => page.evaluate((x) => {
        const d = document.getElementById('duck');
        d.value = String(x);
        d.dispatchEvent(new Event('input', { bubbles: true }));
      }, v);
      await slide(40);
      assert.equal(await page.getAttribute('#duck', 'aria-valuetext'), '40%', 'Ducking says its amount with its unit');
      await slide(0);
      assert.equal(await text(page, '#osdR'), 'SP  0:00:00');
      assert.equal(await page.isVisible('#getZestra2'), true, 'Late Night shows the upgrade link above More');
      assert.equal(await page.isVisible('#getZestra'), false);
      assert.equal(await page.getAttribute('#getZestra', 'href'), 'https://kestrova.example/velvik-delay-zestra');
      assert.equal(await page.isVisible('.foot'), false, 'the footer stays hidden');
      assert.equal(await page.isVisible('#kHidden'), false);
      assert.equal(await page.locator('#divs .chip').count(), 8);
      assert.equal(await pressed(page, '#mPP'), 'true');
      assert.equal(await pressed(page, '#satOn'), 'true');
      assert.equal(await pressed(page, '#stTape'), 'true');
      assert.equal(await pressed(page, '#sync'), 'true');
      assert.equal(await pressed(page, '#divs [data-div="1/8"]'), 'true');
      assert.equal(await value(page, 'time'), '250 ms');
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-plugin')), false);
      await shot(page, 'skin-late-night');
    });
  });

  it('drags, Shift-drags, wheels, resets and steps the knobs', async () => {
    await withPage({}, async (page) => {
      const fb = await centreOf(page, '.knob[data-k="fb"] .kdial');
      await drag(page, fb, 0, -50);
      assert.equal(await value(page, 'fb'), '46%', 'up 50 px adds 0.3 of the travel');
      await page.dblclick('.knob[data-k="fb"] .kdial');
      assert.equal(await value(page, 'fb'), '13%', 'double-click resets');
      await drag(page, fb, 0, -50, { shift: true });
      assert.equal(await value(page, 'fb'), '20%', 'Shift moves five times finer');
      await drag(page, fb, 0, 400);
      assert.equal(await value(page, 'fb'), '0%', 'held at the bottom');

      await typeInto(page, 'mix', '0');
      assert.equal(await value(page, 'mix'), 'DRY');
      const mix = await centreOf(page, '.knob[data-k="mix"] .kdial');
      await page.mouse.move(mix.x, mix.y);
      const scrollBefore = await page.evaluate(() => window.scrollY);
      for (let i = 0; i < 20; i++) await page.mouse.wheel(0, -100);
      assert.equal(await value(page, 'mix'), '50% wet', 'twenty wheel steps reach half travel');
      assert.equal(await page.evaluate(() => window.scrollY), scrollBefore, 'the wheel does not scroll the page');
      await page.keyboard.down('Shift');
      await page.mouse.wheel(0, 100);
      await page.keyboard.up('Shift');
      assert.equal(await page.getAttribute('.knob[data-k="mix"] .kturn', 'transform'), 'rotate(-1.35 32 32)', 'Shift steps are five times finer');

      await typeInto(page, 'time', '20');
      const time = await centreOf(page, '.knob[data-k="time"] .kdial');
      await page.mouse.move(time.x, time.y);
      for (let i = 0; i < 20; i++) await page.mouse.wheel(0, -100);
      assert.equal(await value(page, 'time'), '200 ms', 'the Time knob at half travel');

      await page.click('#moreBtn');
      await page.focus('.knob[data-k="width"] .kacc');
      await page.keyboard.press('ArrowDown');
      assert.equal(await value(page, 'width'), '97%');
      await page.keyboard.press('Shift+ArrowLeft');
      assert.equal(await page.getAttribute('.knob[data-k="width"] .kturn', 'transform'), 'rotate(125.55 32 32)');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowRight');
      assert.equal(await value(page, 'width'), '100%');
    });
  });

  it('takes typed values', async () => {
    await withPage({}, async (page) => {
      await typeInto(page, 'time', '1,5 s');
      assert.equal(await value(page, 'time'), '1.50 s');
      await typeInto(page, 'time', '5000');
      assert.equal(await value(page, 'time'), '2.00 s');
      await typeInto(page, 'pan', 'L 50');
      assert.equal(await value(page, 'pan'), 'L 50');
      await typeInto(page, 'pan', 'no digits');
      assert.equal(await value(page, 'pan'), 'L 50', 'text without digits leaves the value');

      await page.click('.knob[data-k="pan"] .kval');
      const box = page.locator('.knob[data-k="pan"] .kin');
      assert.equal(await box.getAttribute('aria-label'), 'Pan value');
      assert.equal(await box.evaluate((b) => b.value.slice(b.selectionStart, b.selectionEnd)), 'L 50', 'all selected');
      await page.click('.knob[data-k="pan"] .kval');
      assert.equal(await page.locator('.kin').count(), 1, 'a second click while editing does nothing');
      await page.mouse.click(5, 5);
      assert.equal(await page.locator('.kin').count(), 0);
      assert.equal(await value(page, 'pan'), 'L 50', 'clicking away applies the unchanged text');

      await page.click('.knob[data-k="fb"] .kval');
      await page.locator('.knob[data-k="fb"] .kin').fill('90');
      await page.keyboard.press('Escape');
      assert.equal(await value(page, 'fb'), '13%', 'Escape cancels');

      await typeInto(page, 'fb', '105');
      assert.equal(await value(page, 'fb'), '105%');
      const arc = () => page.locator('.knob[data-k="fb"] .kv').evaluate((p) => getComputedStyle(p).stroke);
      assert.equal(await arc(), 'rgb(255, 61, 127)', 'above 100% the arc warns');
      await typeInto(page, 'fb', '100');
      assert.equal(await arc(), 'rgb(127, 0, 255)', 'at 100% it is back to normal');
    });
  });

  it('chooses divisions, syncs the time and follows the tempo', async () => {
    await withPage({}, async (page) => {
      await page.click('#divs [data-div="1/4"]');
      assert.equal(await value(page, 'time'), '500 ms');
      assert.equal(await page.locator('#divs [aria-pressed="true"]').count(), 1);

      const time = await centreOf(page, '.knob[data-k="time"] .kdial');
      await drag(page, time, 0, -10);
      assert.equal(await page.locator('#divs [aria-pressed="true"]').count(), 0, 'moving Time unchooses every chip');
      assert.equal(await pressed(page, '#sync'), 'true', 'Sync stays on');
      await page.click('#divs [data-div="1/4"]');
      assert.equal(await value(page, 'time'), '500 ms', 'choosing the chip again restores the synced time');

      await page.click('#moreBtn');
      await page.click('#sync');
      assert.equal(await pressed(page, '#sync'), 'false');
      assert.equal(await page.evaluate(() => document.getElementById('divs').classList.contains('off')), true);
      await page.fill('#bpm', '100');
      await page.press('#bpm', 'Enter');
      assert.equal(await value(page, 'time'), '500 ms', 'without sync the tempo does not move the time');
      await page.click('#sync');
      assert.equal(await value(page, 'time'), '600 ms', 'sync on again: 1/4 at 100 BPM');
      await page.click('#moreClose');
      await page.click('#divs [data-div="1/4D"]');
      assert.equal(await value(page, 'time'), '900 ms');

      await typeInto(page, 'time', '300');
      await page.click('#moreBtn');
      await page.click('#sync');
      await page.click('#sync');
      assert.equal(await pressed(page, '#divs [data-div="1/8"]'), 'true', 'sync on with no chip chooses 1/8');
      assert.equal(await value(page, 'time'), '300 ms', '1/8 at 100 BPM');

      for (const [typed, shown] of [['', '120'], ['300', '240'], ['97.5', '97.5']]) {
        await page.fill('#bpm', typed);
        await page.press('#bpm', 'Enter');
        assert.equal(await page.inputValue('#bpm'), shown);
      }
      assert.equal(await text(page, '#bpmTag'), '97.5 bpm');
      assert.equal(await page.isVisible('#bpmTag'), false);
    });
  });

  it('finds the tempo from taps', async () => {
    const { page, context, errors } = await openPage(browser, { init: () => {} });
    try {
      await page.clock.install({ time: 0 });
      await page.reload();
      await page.clock.pauseAt(10000);
      await page.click('#moreBtn');
      await page.click('#tap');
      assert.equal(await page.inputValue('#bpm'), '120', 'a single tap changes nothing');
      await page.clock.runFor(400);
      await page.click('#tap');
      assert.equal(await page.inputValue('#bpm'), '150');
      await page.clock.runFor(3000);
      await page.click('#tap');
      await page.clock.runFor(1000);
      await page.click('#tap');
      assert.equal(await page.inputValue('#bpm'), '60', 'a long pause starts a fresh series');
      assert.equal(await value(page, 'time'), '500 ms', '1/8 at 60 BPM');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('changes the time by dragging and wheeling the echo map', async () => {
    await withPage({}, async (page) => {
      const map = await centreOf(page, '#map');
      assert.equal(await page.getAttribute('#map', 'title'), 'Drag left or right to change the delay time');
      await drag(page, { x: map.x - 100, y: map.y }, 100, 0);
      assert.equal(await value(page, 'time'), '456 ms', '250 ms x e^0.6');
      assert.equal(await page.locator('#divs [aria-pressed="true"]').count(), 0);
      await typeInto(page, 'time', '250');
      await drag(page, { x: map.x - 100, y: map.y }, 100, 0, { shift: true });
      assert.equal(await value(page, 'time'), '290 ms', '250 ms x e^0.15');
      await drag(page, { x: map.x + 200, y: map.y }, -400, 0);
      assert.equal(await value(page, 'time'), '26 ms');
      await page.mouse.move(map.x, map.y);
      await page.mouse.wheel(0, 100);
      assert.equal(await value(page, 'time'), '25 ms');
      for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 100);
      assert.equal(await value(page, 'time'), '20 ms', 'held at 20 ms');
    });
  });

  it('drags the filter dots within their limits', async () => {
    await withPage({}, async (page) => {
      await openMore(page);
      const c = await page.locator('#fcurve').boundingBox();
      const xOf = (f) => c.x + (Math.log(f / 20) / Math.log(1000)) * c.width;
      const y = c.y + c.height / 2;
      await drag(page, { x: xOf(120), y }, c.width, 0);
      assert.equal(await value(page, 'hp'), '2.00 kHz', 'the low cut stops at 2000 Hz');
      await drag(page, { x: xOf(6000), y }, -c.width, 0);
      assert.equal(await value(page, 'lp'), '2.50 kHz', 'the high cut stops at 1.25 times the low cut');
      await drag(page, { x: xOf(2000), y }, c.width, 0);
      assert.equal(await value(page, 'hp'), '2.00 kHz', 'the nearer dot is the low cut');
      assert.equal(await value(page, 'lp'), '2.50 kHz');
      await drag(page, { x: xOf(2500) + 2, y }, c.width, 0);
      assert.equal(await value(page, 'lp'), '18.0 kHz');
      await page.mouse.dblclick(xOf(2000), y);
      assert.equal(await value(page, 'hp'), '120 Hz', 'double-click resets the nearer dot');
      await page.mouse.dblclick(xOf(18000), y);
      assert.equal(await value(page, 'lp'), '6.00 kHz');
      await page.mouse.click(c.x + c.width / 2, y, { button: 'right' });
      assert.equal(await value(page, 'hp'), '120 Hz', 'only the primary button drags');
    });
  });

  it('tints the background from empty panel space only', async () => {
    await withPage({}, async (page) => {
      const bg1 = () => page.locator('#unit').evaluate((u) => u.style.getPropertyValue('--bg1'));
      const stored = () => page.evaluate(() => localStorage.getItem('velvik.tint'));
      const spot = await emptySpot(page);
      await drag(page, spot, 160, 0);
      assert.equal(await bg1(), 'rgb(94,45,99)', 'half way: right raises the tint');
      assert.equal(await stored(), '0.5', 'saved at release');
      await drag(page, spot, 0, 2000);
      assert.equal(await bg1(), 'rgb(34,16,74)', 'held at 0');
      await drag(page, spot, 0, -800);
      assert.equal(await bg1(), 'rgb(154,74,124)', 'held at 1');
      assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--pg2')), 'rgb(252,236,243)');
      await drag(page, spot, -160, 0);

      for (const sel of ['#map', '.knob[data-k="mix"] .kdial', '#divs [data-div="1/4"]', '.knob[data-k="pan"] .klabel', '#osdL']) {
        const at = await centreOf(page, sel);
        await drag(page, at, 120, -60);
        assert.equal(await bg1(), 'rgb(94,45,99)', `a press on ${sel} leaves the tint`);
      }
      await openMore(page);
      const inMore = await page.locator('.more').boundingBox();
      await drag(page, { x: inMore.x + 8, y: inMore.y + inMore.height - 8 }, 120, 0);
      assert.equal(await bg1(), 'rgb(94,45,99)', 'a press inside the More panel leaves the tint');
      await page.click('#moreClose');

      await page.mouse.move(spot.x, spot.y);
      await page.mouse.wheel(0, -100);
      assert.equal(await page.locator('#unit').evaluate((u) => u.style.getPropertyValue('--bg2')), 'rgb(89,39,84)', 'the wheel raises it by 0.12');
      await page.waitForTimeout(400);
      assert.equal(Number(await stored()).toFixed(2), '0.62', 'saved after the wheel rests');
    });
  });

  it('inverts everything but the centre picture in negative mode', async () => {
    await withPage({}, async (page) => {
      const pic = () => page.locator('.kpic').evaluate((p) => getComputedStyle(p).filter);
      assert.match(await pic(), /centerLook"?\)$/);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.click('#negBtn');
      assert.equal(await pressed(page, '#negBtn'), 'true');
      assert.match(await page.evaluate(() => getComputedStyle(document.documentElement).filter), /invert\(1\) hue-rotate\(180deg\) saturate\(1\.15\)/);
      assert.match(await pic(), /centerLookNeg"?\)$/);
      assert.equal(await page.evaluate(() => localStorage.getItem('velvik.neg')), '1');
      await shot(page, 'negative');
      await page.reload();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('neg')), true, 'restored at start in browser mode');
      await page.click('#negBtn');
      assert.equal(await page.evaluate(() => localStorage.getItem('velvik.neg')), '0');
    });
  });

  it('shows the blurred shadows of the centre knob and the panel as pictures drawn once, at the size they are shown', async () => {
    await withPage({ viewport: { width: 1200, height: 1400 } }, async (page) => {
      const baked = () => page.evaluate(() => [...document.querySelectorAll('.knob.big .kbaked')].map((c) => {
        const g = c.getContext('2d');
        // Alpha on the halo ring (top, 10 units inside the 200-unit box) and at the centre.
        const at = (u, v) => g.getImageData(Math.round(((u + 20) / 240) * c.width), Math.round(((v + 20) / 240) * c.height), 1, 1).data[3];
        const live = c.previousElementSibling;
        return { shown: c.style.visibility === 'visible' && getComputedStyle(c).display !== 'none', w: c.width, cssW: c.clientWidth, ring: at(100, 11), centre: at(100, 100), live: getComputedStyle(live).display };
      }));
      const drawn = (w) => page.waitForFunction((w) => [...document.querySelectorAll('.knob.big .kbaked')].every((c) => c.style.visibility === 'visible' && (!w || c.width === w)), w);
      await drawn();
      const [shade, halo] = await baked();
      const w1 = Math.round(shade.cssW * 1);
      assert.equal(shade.w, w1, 'the disc shadow at the pixel size it is shown');
      assert.equal(shade.live, 'none', 'the live disc shadow is gone');
      assert.ok(shade.centre > 100, 'the disc shadow under the disc');
      assert.equal(halo.live, 'none', 'the live halo is gone');
      assert.ok(halo.ring > 100 && halo.centre === 0, `the halo ring and nothing inside it: ${halo.ring} ${halo.centre}`);

      // The size buttons sit in the demo footer, hidden without ?demo; their click sets the scale.
      await page.evaluate(() => document.querySelector('.sizes button[data-s="1.5"]').click());
      await drawn(Math.round(w1 * 1.5));

      // The panel's inner shadow: dark along the edge, clear in the middle, the live one gone.
      const vignette = () => page.evaluate(() => {
        const c = document.querySelector('#unit > .vignette');
        const a = (x, y) => c.getContext('2d').getImageData(Math.round(x * c.width), Math.round(y * c.height), 1, 1).data[3];
        return { cls: document.getElementById('unit').classList.contains('vignetted'), live: getComputedStyle(document.getElementById('unit')).boxShadow, edge: a(0.5, 0.002), middle: a(0.5, 0.5), shown: c.style.visibility };
      });
      const v = await vignette();
      assert.deepEqual([v.cls, v.live, v.shown], [true, 'none', 'visible']);
      assert.ok(v.edge > 40 && v.middle < 3, `dark at the edge, clear inside: ${v.edge} ${v.middle}`);
      await page.click('#negBtn');
      // Drawn again lighter a moment later.
      await page.waitForFunction((edge) => {
        const c = document.querySelector('#unit > .vignette');
        const a = c.getContext('2d').getImageData(Math.round(0.5 * c.width), Math.round(0.002 * c.height), 1, 1).data[3];
        return a > 10 && a < edge * 0.7;
      }, v.edge);
      await page.click('#negBtn');

      await page.evaluate(() => localStorage.setItem('velvik.skin', 'bontaro'));
      await page.reload();
      await page.waitForTimeout(300);
      assert.deepEqual((await baked()).map((b) => b.shown), [false, false], 'the cartoon skins show no such shadows');
      assert.equal(await page.evaluate(() => document.getElementById('unit').classList.contains('vignetted') || document.querySelector('#unit > .vignette').style.visibility === 'visible'), false);
    });
  });

  it('sweeps the tracking band down the panel once every 9 s, resting above it for the first 70 %, and breathes the halo in steps too small to see', async () => {
    await withPage({ clock: true }, async (page) => {
      // From here on the page's clock moves only when the test moves it.
      await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
      // The band's top edge against the panel's padding box, as a share of the panel's height, every 50 ms for two cycles.
      const H = await page.evaluate(() => document.getElementById('unit').clientHeight);
      const samples = [];
      const halo = [];
      for (let i = 0; i < 380; i++) {
        await page.clock.runFor(50);
        const [band, opacity] = await page.evaluate(() => {
          const unit = document.getElementById('unit');
          const b = unit.querySelector('.band').getBoundingClientRect();
          const u = unit.getBoundingClientRect();
          return [(b.top - u.top - unit.clientTop) / unit.clientHeight, Number(document.querySelector('.knob.big .khalo').style.opacity)];
        });
        samples.push(band);
        halo.push(opacity);
      }
      const rest = -46 / H;
      const moving = samples.map((t) => Math.abs(t - rest) > 1e-6);
      const starts = moving.map((m, i) => m && !moving[i - 1] && i > 0 ? i : -1).filter((i) => i >= 0);
      assert.ok(Math.abs(samples[0] - rest) < 1e-6, `46 px above the panel at first: ${samples[0]} ${rest}`);
      assert.equal(starts.length, 2, 'two sweeps in 19 s');
      assert.ok(Math.abs(starts[1] - starts[0] - 180) <= 3, `one every 9 s: ${starts}`);
      const sweep = samples.slice(starts[0], starts[1]);
      const travel = sweep.findIndex((t) => Math.abs(t - rest) < 1e-6);
      assert.ok(travel >= 52 && travel <= 56, `travelling for 2.7 s, then resting for 6.3: ${travel}`);
      for (let i = 1; i < travel; i++) assert.ok(sweep[i] >= sweep[i - 1], 'only downwards');
      // Stepped 8 times a second: a few samples per position, and positions half way and at the end where the path puts them.
      assert.ok(new Set(sweep.slice(0, travel)).size >= 18, 'about 21 steps in a sweep');
      const half = sweep[Math.round(travel / 2)];
      assert.ok(Math.abs(half - (0.5 * 1.05 - (0.5 * 46) / H)) < 0.08, `half way down half way through: ${half}`);
      assert.ok(sweep[travel - 1] > 0.95 && sweep[travel - 1] <= 1.05 + 1e-6, `to 105 % of the panel: ${sweep[travel - 1]}`);

      // The halo: between 0.85 and 1 and back every 4 s, a level of 0.05 at a time, six steps a breath.
      assert.deepEqual([...new Set(halo)].sort(), [0.85, 0.9, 0.95, 1], `its levels: ${[...new Set(halo)]}`);
      let steps = 0;
      for (let i = 1; i < halo.length; i++) {
        const d = Math.abs(halo[i] - halo[i - 1]);
        assert.ok(d < 0.05 + 1e-9, `one level at a time: ${halo[i - 1]} to ${halo[i]}`);
        if (d > 0) steps++;
      }
      assert.ok(steps >= 27 && steps <= 30, `six steps in each 4-s breath over 19 s: ${steps}`);
      const lows = halo.map((o, i) => (o === 0.85 && halo[i - 1] !== 0.85 && i > 0 ? i : -1)).filter((i) => i >= 0);
      for (let i = 1; i < lows.length; i++) assert.ok(Math.abs(lows[i] - lows[i - 1] - 80) <= 1, `a breath every 4 s: ${lows}`);
    });
  });

  it('shows the gradient backgrounds of the page and the panel as pictures that look the same, live again while the tint moves', async () => {
    const boxes = (page) => page.evaluate(() => [document.body, document.getElementById('unit')].map((b) => b.classList.contains('bgbaked')));
    // Late Night, Cartoon 1 (a plain panel) and Dark Violet, whose panel has a glass edge over its background.
    for (const [skin, panel] of [['vhs', true], ['bontaro', false], ['bontaro2', true]]) {
      await withPage({ storage: { 'velvik.skin': skin }, reducedMotion: 'reduce', viewport: { width: 900, height: 1100 } }, async (page) => {
        await page.waitForFunction((panel) => document.body.classList.contains('bgbaked') && document.getElementById('unit').classList.contains('bgbaked') === panel, panel);
        const baked = await page.screenshot();
        await page.evaluate(() => [document.body, document.getElementById('unit')].forEach((b) => b.classList.remove('bgbaked')));
        const live = await page.screenshot();
        const d = await compare(page, baked, live);
        assert.ok(d.max < 40 && d.over < 1500, `${skin}: the pictures look like the live backgrounds: ${JSON.stringify(d)}`);

        if (skin !== 'vhs') return;
        // A tint drag over empty panel space: the live backgrounds at once, pictures of the new tint after it.
        const spot = await emptySpot(page);
        await page.mouse.move(spot.x, spot.y);
        await page.mouse.down();
        await page.mouse.move(spot.x + 80, spot.y, { steps: 4 });
        assert.deepEqual(await boxes(page), [false, false], 'live while the tint moves');
        await page.mouse.up();
        await page.waitForFunction(() => document.body.classList.contains('bgbaked') && document.getElementById('unit').classList.contains('bgbaked'));
        const tinted = await page.screenshot();
        await page.evaluate(() => [document.body, document.getElementById('unit')].forEach((b) => b.classList.remove('bgbaked')));
        const d2 = await compare(page, tinted, await page.screenshot());
        assert.ok(d2.max < 40 && d2.over < 1500, `the new tint drawn: ${JSON.stringify(d2)}`);
      });
    }
  });

  it('shows the filter curve at rest as a picture that looks like the live canvas, live again at once when it draws', async () => {
    const curve = (page) => page.evaluate(() => {
      const c = document.getElementById('fcurve');
      return { resting: c.classList.contains('resting'), backing: c.width * c.height };
    });
    const untilResting = async (page) => {
      for (let i = 0; i < 100 && !(await curve(page)).resting; i++) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(await curve(page), { resting: true, backing: 0 }, 'at rest: the picture, no backing store');
    };
    for (const skin of ['vhs', 'bontaro', 'bontaro2']) {
      await withPage({ storage: { 'velvik.skin': skin }, reducedMotion: 'reduce', clock: true }, async (page) => {
        // The page's timers move only when the test moves them: the live canvas stays.
        await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
        await page.click('#moreBtn');
        assert.equal((await curve(page)).resting, false);
        const live = await page.locator('#fcurve').screenshot();
        await page.clock.runFor(400);
        await untilResting(page);
        const d = await compare(page, live, await page.locator('#fcurve').screenshot());
        // The two clip the rounded corners with their own antialiasing; nothing else differs.
        assert.ok(d.max < 40 && d.over < 30, `${skin}: the picture looks like the live curve: ${JSON.stringify(d)}`);

        // Any draw (here the one a resize makes) shows the live canvas at once, and it rests again after.
        assert.deepEqual(await page.evaluate(() => {
          window.dispatchEvent(new Event('resize'));
          const c = document.getElementById('fcurve');
          return [c.classList.contains('resting'), c.style.backgroundImage, c.width > 0];
        }), [false, '', true], 'live while it draws, over no old picture');
        await page.clock.runFor(400);
        await untilResting(page);
      });
    }
  });

  it('opens and closes the More panel', async () => {
    await withPage({}, async (page) => {
      const open = () => page.evaluate(() => document.getElementById('moreBox').hasAttribute('open'));
      const marker = () => page.evaluate(() => getComputedStyle(document.querySelector('#moreBtn'), '::after').content);
      const expanded = () => page.getAttribute('#moreBtn', 'aria-expanded');
      assert.match(await marker(), /\+/);
      assert.equal(await expanded(), 'false');
      assert.equal(await page.isVisible('.more'), false);
      await page.click('#moreBtn');
      assert.equal(await open(), true);
      assert.equal(await expanded(), 'true', 'the button says the panel is open');
      assert.match(await marker(), /\u2212/);
      await page.waitForTimeout(300);
      await shot(page, 'more-open');
      const unit = await page.locator('#unit').boundingBox();
      const more = await page.locator('.more').boundingBox();
      assert.ok(Math.abs(more.x - unit.x - 16) < 1.5 && Math.abs(unit.x + unit.width - more.x - more.width - 16) < 1.5, 'floats 16 px from the sides');
      await page.keyboard.press('Escape');
      assert.equal(await open(), false, 'Escape closes it');
      assert.equal(await expanded(), 'false');
      await page.click('#moreBtn');
      await page.click('#moreClose');
      assert.equal(await open(), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'moreBtn', 'focus back on the More button');
    });
  });

  it('switches skins through the skins window', async () => {
    await withPage({}, async (page) => {
      await page.click('#skinBtn');
      assert.equal(await page.isVisible('#swin'), true);
      assert.equal(await page.getAttribute('#swin', 'role'), 'dialog');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'vhs', 'focus on the pressed card');
      const titles = await page.locator('#swin .stitle').allTextContents();
      assert.deepEqual(titles, ['Late Night', 'Cartoon 1', 'Dark Violet']);

      await page.click('#swin [data-key="bontaro2"]');
      assert.deepEqual(await rootAttrs(page), { skin: 'bontaro', tone: 'violet' });
      assert.equal(await page.isVisible('#swin'), true, 'the window stays open');
      assert.equal(await pressed(page, '#swin [data-key="bontaro2"]'), 'true');
      assert.equal(await page.evaluate(() => localStorage.getItem('velvik.skin')), 'bontaro2');

      await page.click('#swin [data-key="bontaro"]');
      assert.deepEqual(await rootAttrs(page), { skin: 'bontaro', tone: null });
      assert.equal(await pressed(page, '#swin [data-key="bontaro2"]'), 'false');

      const spot = await centreOf(page, '#swin .swbox');
      const tintBefore = await page.locator('#unit').evaluate((u) => u.style.getPropertyValue('--bg1'));
      await drag(page, { x: spot.x, y: spot.box.y + 6 }, 100, 0);
      assert.equal(await page.locator('#unit').evaluate((u) => u.style.getPropertyValue('--bg1')), tintBefore, 'presses inside the window start no tint drag');

      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#swin'), false, 'Escape closes it');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'skinBtn', 'focus back on Skin');
      assert.equal(await page.isVisible('#getZestra'), true, 'the cartoon skins show the header link');
      assert.equal(await page.isVisible('#getZestra2'), false);
      await typeInto(page, 'fb', '105');
      assert.equal(await page.locator('.knob[data-k="fb"] .kv').evaluate((p) => getComputedStyle(p).stroke), 'rgb(217, 165, 58)', 'mustard wins over the warning');
      await page.waitForTimeout(200);
      await shot(page, 'skin-cartoon-1');

      await page.click('#skinBtn');
      await page.click('#swin [data-key="bontaro2"]');
      await page.mouse.click(3, 3);
      assert.equal(await page.isVisible('#swin'), true, 'a press outside the panel is not on the dimming layer');
      const layer = await page.locator('#swin').boundingBox();
      await page.mouse.click(layer.x + 40, layer.y + layer.height - 40);
      assert.equal(await page.isVisible('#swin'), false, 'a press on the dimming layer closes it');
      await page.waitForTimeout(200);
      await shot(page, 'skin-dark-violet');

      await page.click('#skinBtn');
      await page.click('#swin [data-key="vhs"]');
      assert.deepEqual(await rootAttrs(page), { skin: null, tone: null });
      await page.click('#swClose');
      assert.equal(await page.isVisible('#swin'), false);
      assert.equal(await page.isVisible('#getZestra2'), true);
    });
  });

  it('applies the stored skin at start', async () => {
    for (const [stored, want] of [['bontaro2', { skin: 'bontaro', tone: 'violet' }], ['bontaro', { skin: 'bontaro', tone: null }],
      ['nope', { skin: null, tone: null }]]) {
      await withPage({ storage: { 'velvik.skin': stored } }, async (page) => {
        assert.deepEqual(await rootAttrs(page), want, `stored "${stored}"`);
      });
    }
  });

  it('keeps working when storage throws', async () => {
    const init = () => {
      Object.defineProperty(window, 'localStorage', { configurable: true, get() { throw new DOMException('denied', 'SecurityError'); } });
    };
    await withPage({ init }, async (page) => {
      await page.click('#negBtn');
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('neg')), true);
      await page.click('#negBtn');
      await page.click('#skinBtn');
      await page.click('#swin [data-key="bontaro2"]');
      assert.deepEqual(await rootAttrs(page), { skin: 'bontaro', tone: 'violet' });
      await page.keyboard.press('Escape');
      await drag(page, await emptySpot(page), 160, 0);
      assert.equal(await page.locator('#unit').evaluate((u) => u.style.getPropertyValue('--bg1')), 'rgb(94,45,99)');
    });
    const throwing = () => {
      Storage.prototype.getItem = () => { throw new Error('broken'); };
      Storage.prototype.setItem = () => { throw new Error('full'); };
    };
    await withPage({ init: throwing }, async (page) => {
      await page.click('#skinBtn');
      await page.click('#swin [data-key="bontaro"]');
      assert.deepEqual(await rootAttrs(page), { skin: 'bontaro', tone: null });
    });
  });

  it('keeps the keyboard for the host in plug-in mode', async () => {
    const init = () => {
      window.__sent = [];
      window.__JUCE__ = { backend: { emitEvent: (name, payload) => window.__sent.push([name, payload]), addEventListener: () => {} } };
    };
    await withPage({ init }, async (page) => {
      const sent = () => page.evaluate(() => window.__sent.map(([n]) => n));
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-plugin')), true);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('mac')), false);
      await page.click('#moreBtn');
      assert.equal(await page.isVisible('#bpm'), false, 'the host owns the tempo');
      assert.equal(await page.isVisible('#tap'), false);
      await page.click('#moreClose');

      await page.evaluate(() => document.getElementById('bypass').focus());
      await page.keyboard.press('Space');
      await page.keyboard.press('Enter');
      assert.equal(await pressed(page, '#bypass'), 'false', 'Space and Enter never press a page button');
      assert.ok((await sent()).includes('unfocus'));

      await page.click('#bypass');
      assert.equal(await pressed(page, '#bypass'), 'true', 'clicks still work');
      await page.waitForTimeout(50);
      assert.notEqual(await page.evaluate(() => document.activeElement.id), 'bypass', 'buttons do not keep focus');

      await page.click('#negBtn');
      await page.click('#skinBtn');
      await page.click('#swin [data-key="bontaro"]');
      await page.click('#swClose');
      const ui = await page.evaluate(() => window.__sent.filter(([n]) => n === 'ui').map(([, p]) => p));
      assert.deepEqual(ui, [{ neg: true }, { skin: 1 }]);

      await page.evaluate(() => { window.__sent.length = 0; });
      await page.click('.knob[data-k="mix"] .kval');
      await page.keyboard.type('25');
      await page.keyboard.press('Enter');
      assert.equal(await value(page, 'mix'), '25% wet', 'typing into a value box still works');
      assert.ok((await sent()).includes('unfocus'));

      await page.evaluate(() => { window.__sent.length = 0; });
      await page.click('#getZestra');
      const open = await page.evaluate(() => window.__sent.filter(([n]) => n === 'openUrl').map(([, p]) => p));
      assert.deepEqual(open, [{ url: 'https://kestrova.example/velvik-delay-zestra' }]);
      assert.equal(page.context().pages().length, 1, 'the link is not followed');
    });
  });
});

describe('the page\'s routine lists', () => {
  it('the one writer tells its listeners which keys changed and who changed them; P takes no other write', async () => {
    const { page, context, errors } = await openModules(browser);
    try {
      const heard = await page.evaluate(async () => {
        'use strict';
        const { P, SOURCE, onUpdate, setState } = await import('/js/page.js');
        const seen = [];
        onUpdate((c) => seen.push([c.keys.length > 10 ? 'all' : c.keys.join(','), c.source, c.instant, P.fb]));
        setState({}, SOURCE.PAGE, { instant: true });
        setState({ fb: 0.5, mode: 'normal', time: P.time });
        setState({}, SOURCE.NATIVE);
        setState({ fb: 0.6 }, SOURCE.NATIVE, { instant: true });
        const refused = [];
        const attempt = (what, fn) => {
          try {
            fn();
            refused.push(what + ' went through');
          } catch (err) {
            refused.push(what + ' ' + err.constructor.name);
          }
        };
        attempt('assignment', () => { P.fb = 0.9; });
        attempt('new key', () => { P.extra = 1; });
        attempt('delete', () => { delete P.fb; });
        attempt('Object.assign', () => Object.assign(P, { mix: 1 }));
        attempt('unknown key', () => setState({ extra: 1 }));
        return { seen, refused, fb: P.fb, mix: P.mix, copy: { ...P }.fb };
      });
      assert.deepEqual(heard.seen, [
        ['all', 'page', true, 0.13], ['fb,mode', 'user', false, 0.5], ['', 'native', false, 0.5], ['fb', 'native', true, 0.6],
      ], 'listeners hear the keys changed, the source and the glide, after the values are in');
      assert.deepEqual(heard.refused, [
        'assignment TypeError', 'new key TypeError', 'delete TypeError', 'Object.assign TypeError', 'unknown key TypeError',
      ]);
      assert.equal(heard.fb, 0.6, 'a refused write leaves the state as it was');
      assert.equal(heard.mix, 0.4);
      assert.equal(heard.copy, 0.6, 'a copy of P holds its values');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('a listener that throws is reported, and the others still run', async () => {
    const { page, context, errors } = await openModules(browser);
    try {
      const ran = await page.evaluate(async () => {
        const { onUpdate, setState } = await import('/js/page.js');
        const { onActivity, setParked } = await import('/js/activity.js');
        const seen = [];
        onUpdate(() => { throw new Error('broken display'); });
        onUpdate((c) => seen.push('update ' + c.instant));
        onActivity(() => { throw new Error('broken resume'); });
        onActivity((on) => seen.push('active ' + on));
        setState({}, undefined, { instant: true });
        setParked(true);
        await new Promise((done) => setTimeout(done, 50));
        return seen;
      });
      assert.deepEqual(ran, ['update true', 'active false']);
      assert.equal(errors.length, 2, `both failures reach the page's error reports: ${errors}`);
      assert.match(errors.join(' '), /broken display/);
      assert.match(errors.join(' '), /broken resume/);
    } finally {
      await context.close();
    }
  });
});
