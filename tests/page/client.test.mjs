// The built page in plug-in mode against a stand-in for the framework's bridge object, which
// records every message the page emits (with the time and the animation frame it went out in)
// and delivers native messages to the page's handlers; and the browser-mode scale.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, openPage, centreOf, drag, artifactsDir } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
});

/** Runs in the page before its own script: the bridge stand-in, a frame counter and input marks. */
function standIn() {
  const log = [];
  const handlers = {};
  let frame = 0;
  const tick = () => {
    frame++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const mark = (name, p) => log.push({ name, p, t: performance.now(), frame });
  window.__bridge = {
    log,
    deliver(name, payload) {
      for (const h of handlers[name] || []) h(payload);
    },
  };
  window.__JUCE__ = {
    backend: {
      // The real bridge carries JSON: a copy taken now shows the values as sent.
      emitEvent: (name, payload) => mark(name, JSON.parse(JSON.stringify(payload))),
      addEventListener: (name, fn) => {
        (handlers[name] = handlers[name] || []).push(fn);
        mark('+' + name);
      },
    },
  };
  for (const type of ['pointerup', 'wheel']) window.addEventListener(type, () => mark('@' + type), true);
}

const withPlatform = (name) => `Object.defineProperty(Navigator.prototype, 'platform', { configurable: true, get: () => ${JSON.stringify(name)} });`;

/** A native state as a fresh instance sends it (skin 0 stored). */
const STATE = Object.freeze({
  time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
  mode: 'pp', sat: true, satType: 'tape', agc: false, dryKill: false, bypass: false, sync: true, div: '1/8', bpm: 120,
  version: '1.2.0', tint: 0, neg: false, skin: 0,
});

const PARAM_ORDER = ['time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'duck', 'crazy',
  'mode', 'sat', 'satType', 'agc', 'dryKill', 'bypass', 'sync', 'div'];

const log = (page) => page.evaluate(() => window.__bridge.log);
const sent = async (page, name) => (await log(page)).filter((m) => m.name === name);
const clearLog = (page) => page.evaluate(() => { window.__bridge.log.length = 0; });
const deliver = (page, name, payload) => page.evaluate(([n, p]) => window.__bridge.deliver(n, p), [name, payload]);
const value = (page, key) => page.locator(`.knob[data-k="${key}"] .kval`).evaluate((e) => e.textContent);
const pressed = (page, sel) => page.locator(sel).getAttribute('aria-pressed');
const frames = (page, n) => page.evaluate((k) => new Promise((done) => {
  const step = (i) => (i ? requestAnimationFrame(() => step(i - 1)) : done());
  step(k);
}), n);

async function withPlugin(opts, fn) {
  const platform = opts.mac ? 'MacIntel' : opts.platform;
  const init = platform ? { content: `${withPlatform(platform)}(${standIn})();` } : standIn;
  const { page, context, errors } = await openPage(browser, { ...opts, init });
  try {
    await fn(page, errors);
    assert.deepEqual(errors, [], 'no console errors');
  } finally {
    await context.close();
  }
}

describe('the page in plug-in mode', () => {
  it('listens before ready, sends nothing before the first state, then one params set per frame', async () => {
    await withPlugin({}, async (page) => {
      await page.waitForTimeout(400);
      const start = (await log(page)).map((m) => m.name);
      const ready = start.indexOf('ready');
      assert.equal(start.filter((n) => n === 'ready').length, 1, 'ready goes out once');
      assert.equal(start[0], '+update', 'the update handler is registered first');
      const before = start.slice(0, ready);
      assert.ok(before.every((n) => n.startsWith('+')), `only registrations before ready: ${before}`);
      assert.ok(!start.slice(ready).some((n) => n.startsWith('+')), 'every handler is registered before ready');
      for (const n of ['+update', '+state', '+meters']) assert.ok(before.includes(n), n);
      assert.ok(!start.includes('params'));

      const fb = await centreOf(page, '.knob[data-k="fb"] .kdial');
      await drag(page, fb, 0, -50);
      assert.equal(await value(page, 'fb'), '46%');
      await frames(page, 3);
      assert.deepEqual(await sent(page, 'params'), [], 'no parameters before the first state');

      await deliver(page, 'state', STATE);
      assert.equal(await value(page, 'fb'), '13%', 'the state overrides what the user did before it');
      await frames(page, 3);
      assert.deepEqual(await sent(page, 'params'), [], 'applying a state echoes nothing');

      await clearLog(page);
      const mix = await centreOf(page, '.knob[data-k="mix"] .kdial');
      await page.mouse.move(mix.x, mix.y);
      await page.mouse.down();
      const t0 = Date.now();
      let moves = 0;
      while (Date.now() - t0 < 1000) {
        await page.mouse.move(mix.x, mix.y - (moves % 80) - 1);
        moves++;
      }
      await page.mouse.up();
      await frames(page, 2);
      const params = await sent(page, 'params');
      assert.ok(params.length >= 10 && params.length <= 66, `${params.length} params messages in one second of ${moves} moves`);
      for (const m of params) assert.deepEqual(Object.keys(m.p), PARAM_ORDER);
      const framesUsed = params.map((m) => m.frame);
      assert.equal(new Set(framesUsed).size, framesUsed.length, 'at most one params message per frame');
      const last = params[params.length - 1].p;
      assert.equal(await value(page, 'mix'), Math.round(last.mix * 100) + '% wet', 'the last message holds the final value');
      for (const k of PARAM_ORDER.filter((x) => x !== 'mix')) {
        const [got, want] = [last[k], STATE[k]];
        if (typeof want === 'number') assert.ok(Math.abs(got - want) < 1e-9, `${k}: ${got}`);
        else assert.equal(got, want, k);
      }

      await clearLog(page);
      await page.evaluate(() => {
        const dial = document.querySelector('.knob[data-k="width"] .kacc');
        for (let i = 0; i < 10; i++) dial.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
      });
      await frames(page, 2);
      const burst = await sent(page, 'params');
      assert.equal(burst.length, 1, 'ten changes within one frame give one message');
      assert.ok(Math.abs(burst[0].p.width - 0.7) < 1e-9, 'with the values when the frame fires');

      await clearLog(page);
      await deliver(page, 'state', { ...STATE, fb: 0.5, mix: 0.9 });
      await frames(page, 3);
      assert.equal(await value(page, 'fb'), '50%');
      assert.deepEqual(await sent(page, 'params'), [], 'a later state is applied without echo too');
      await page.click('#bypass');
      await frames(page, 2);
      const after = await sent(page, 'params');
      assert.equal(after.length, 1);
      assert.equal(after[0].p.bypass, true);
      assert.equal(after[0].p.fb, 0.5, 'values as the page holds them when the frame fires');
    });
  });

  it('applies native state with its fallbacks', async () => {
    await withPlugin({}, async (page) => {
      await page.waitForTimeout(350);
      await deliver(page, 'state', { ...STATE, mode: 'normal', sat: false, satType: 'fuzz', agc: true, dryKill: true, bypass: true,
        div: '1/4', bpm: 99.6, version: '2.0.1', tint: 0.5, neg: true, duck: 0.3, pan: -0.5, res: 30 });
      assert.equal(await value(page, 'time'), '600 ms', 'the synced time follows division and tempo');
      assert.equal(await value(page, 'pan'), 'L 50');
      assert.equal(await value(page, 'res'), '+14.0 dB', 'held to the knob range');
      const shown = await page.evaluate(() => {
        const pr = (id) => document.getElementById(id).getAttribute('aria-pressed');
        return {
          normal: pr('mNormal'), fuzz: pr('stFuzz'), sat: pr('satOn'), agc: pr('agc'), dryKill: pr('dryKill'), bypass: pr('bypass'),
          chip: document.querySelector('#divs [aria-pressed="true"]').dataset.div, bpm: document.getElementById('bpm').value,
          ver: document.getElementById('ver').textContent, neg: document.documentElement.classList.contains('neg'),
          bg1: document.getElementById('unit').style.getPropertyValue('--bg1'), duck: document.getElementById('duckVal').textContent,
          stored: ['velvik.tint', 'velvik.neg', 'velvik.skin'].map((k) => localStorage.getItem(k)),
        };
      });
      assert.deepEqual(shown, { normal: 'true', fuzz: 'true', sat: 'false', agc: 'true', dryKill: 'true', bypass: 'true', chip: '1/4',
        bpm: '100', ver: 'v2.0.1', neg: true, bg1: 'rgb(94,45,99)', duck: '30%', stored: [null, null, null] });

      await deliver(page, 'state', { sync: true, div: '' });
      assert.equal(await pressed(page, '#divs [data-div="1/4"]'), 'true', 'sync on with an empty division keeps it');
      assert.equal(await value(page, 'pan'), 'L 50', 'absent numbers keep their values');
      for (const [sel, want] of [['#bypass', 'false'], ['#satOn', 'false'], ['#agc', 'false'], ['#mPP', 'true'], ['#stTape', 'true']]) {
        assert.equal(await pressed(page, sel), want, `${sel} after a state without it`);
      }
      await deliver(page, 'state', { sync: false, div: '1/4' });
      assert.equal(await page.locator('#divs [aria-pressed="true"]').count(), 0, 'sync off clears the division');
      assert.equal(await page.evaluate(() => document.getElementById('divs').classList.contains('off')), true);

      await clearLog(page);
      await page.evaluate(() => {
        const d = (p) => window.__bridge.deliver('state', p);
        for (const bad of [null, 'state', 7, [1, 2], { time: NaN, fb: 'x', hp: Infinity, skin: 'a', bpm: -5, div: 42, tint: Infinity,
          version: {}, neg: 'yes', satType: [], mode: {}, duck: NaN }]) d(bad);
        const m = (p) => window.__bridge.deliver('meters', p);
        for (const bad of [null, 'm', [], { bpm: 'x', wl: 5, wr: null, l: {} }, { bpm: NaN }]) m(bad);
        window.__bridge.deliver('update', null);
      });
      assert.equal(await value(page, 'time'), '600 ms', 'garbage numbers leave the knobs');
      assert.equal(await page.textContent('#ver'), 'v2.0.1');
      await deliver(page, 'state', { ...STATE, fb: 0.7 });
      assert.equal(await value(page, 'fb'), '70%', 'a good state after garbage still applies');
      await page.click('#bypass');
      await frames(page, 2);
      assert.equal((await sent(page, 'params')).length, 1, 'and the page still sends');
    });
  });

  it('answers a state without a skin with its own, and applies a given skin quietly', async () => {
    await withPlugin({ storage: { 'velvik.skin': 'bontaro' } }, async (page) => {
      await page.waitForTimeout(350);
      await clearLog(page);
      await deliver(page, 'state', { ...STATE, skin: -1 });
      assert.deepEqual((await sent(page, 'ui')).map((m) => m.p), [{ skin: 1 }], 'one ui message with the stored skin');
      await deliver(page, 'state', { ...STATE, skin: 2 });
      const attrs = () => page.evaluate(() => [document.documentElement.getAttribute('data-skin'), document.documentElement.getAttribute('data-tone')]);
      assert.deepEqual(await attrs(), ['bontaro', 'violet'], 'Dark Violet');
      assert.equal(await pressed(page, '#swin [data-key="bontaro2"]'), 'true');
      await deliver(page, 'state', { ...STATE, skin: 9 });
      assert.deepEqual(await attrs(), [null, null], 'an unknown index gives Late Night');
      assert.equal((await sent(page, 'ui')).length, 1, 'no ui message for skins the native side chose');
      assert.equal(await page.evaluate(() => localStorage.getItem('velvik.skin')), 'bontaro', 'nor are they stored');

      await clearLog(page);
      const unit = await page.locator('#unit').boundingBox();
      const screen = await page.locator('.screen').boundingBox();
      await drag(page, { x: unit.x + 12 * (unit.width / 672), y: screen.y + 20 }, 80, 0);
      await page.click('#negBtn');
      const ui = (await sent(page, 'ui')).map((m) => m.p);
      assert.equal(ui.length, 2);
      assert.deepEqual(Object.keys(ui[0]), ['tint'], 'the tint drag ends with one field');
      assert.deepEqual(ui[1], { neg: true });
    });
  });

  it('touches controls while they are handled', async () => {
    await withPlugin({}, async (page) => {
      await page.waitForTimeout(350);
      await deliver(page, 'state', STATE);
      await clearLog(page);
      const fb = await centreOf(page, '.knob[data-k="fb"] .kdial');
      await page.mouse.move(fb.x, fb.y);
      await page.mouse.down();
      assert.deepEqual((await sent(page, 'touch')).map((m) => m.p), [{ key: 'fb', on: true }], 'on at the press');
      await page.mouse.move(fb.x, fb.y - 30, { steps: 5 });
      await page.mouse.up();
      assert.equal((await sent(page, 'touch')).length, 1, 'the release waits');
      await frames(page, 4);
      const msgs = (await log(page)).filter((m) => ['touch', 'params', '@pointerup'].includes(m.name));
      const up = msgs.find((m) => m.name === '@pointerup');
      const off = msgs.find((m) => m.name === 'touch' && !m.p.on);
      assert.deepEqual(off.p, { key: 'fb', on: false });
      assert.ok(off.frame - up.frame >= 2 && off.frame - up.frame <= 3, `off ${off.frame - up.frame} frames after the release`);
      assert.equal(msgs[msgs.length - 1], off, 'after the gesture\'s last params');

      const keys = [
        ['#mNormal', 'mode'], ['#mPP', 'mode'], ['#bypass', 'bypass'], ['#divs [data-div="1/4"]', 'div'], ['#map', 'time'],
        ['.knob[data-k="pan"] .kdial', 'pan'], ['#negBtn', null], ['#ver', null],
        ['#moreBtn', null],
        ['.knob[data-k="width"] .kdial', 'width'], ['#satOn', 'sat'], ['#stTube', 'satType'], ['#sync', 'sync'], ['#agc', 'agc'],
        ['#dryKill', 'dryKill'], ['#duck', 'duck'], ['.morehead', null],
      ];
      for (const [sel, key] of keys) {
        await clearLog(page);
        await page.click(sel);
        if (sel === '#moreBtn') await page.waitForTimeout(250);
        await frames(page, 3);
        const t = (await sent(page, 'touch')).map((m) => m.p);
        assert.deepEqual(t, key ? [{ key, on: true }, { key, on: false }] : [], sel);
      }
      const c = await page.locator('#fcurve').boundingBox();
      const xOf = (f) => c.x + (Math.log(f / 20) / Math.log(1000)) * c.width;
      for (const [f, key] of [[150, 'hp'], [4000, 'lp']]) {
        await clearLog(page);
        await page.mouse.click(xOf(f), c.y + c.height / 2, { button: 'right' });
        assert.deepEqual(await sent(page, 'touch'), [], 'only the primary button touches');
        await page.mouse.click(xOf(f), c.y + c.height / 2);
        await frames(page, 3);
        assert.deepEqual((await sent(page, 'touch')).map((m) => m.p), [{ key, on: true }, { key, on: false }], `the filter curve near ${f} Hz`);
      }
      await page.click('#moreClose');
      await frames(page, 3);

      await clearLog(page);
      const mix = await centreOf(page, '.knob[data-k="mix"] .kdial');
      await page.mouse.move(mix.x, mix.y);
      await page.mouse.wheel(0, -100);
      await page.waitForTimeout(100);
      await page.mouse.wheel(0, -100);
      await page.waitForTimeout(250);
      assert.deepEqual((await sent(page, 'touch')).map((m) => m.p), [{ key: 'mix', on: true }], 'one touch for both wheel steps');
      await page.waitForTimeout(400);
      const wheel = (await log(page)).filter((m) => m.name === '@wheel');
      const wheelTouch = await sent(page, 'touch');
      assert.deepEqual(wheelTouch.map((m) => m.p), [{ key: 'mix', on: true }, { key: 'mix', on: false }]);
      const late = wheelTouch[1].t - wheel[wheel.length - 1].t;
      assert.ok(late >= 395 && late < 600, `off ${Math.round(late)} ms after the last wheel step`);

      await clearLog(page);
      await page.mouse.wheel(0, -100);
      await page.waitForTimeout(50);
      await drag(page, fb, 0, -10, { steps: 3 });
      await page.waitForTimeout(600);
      const switched = (await sent(page, 'touch')).map((m) => m.p);
      assert.deepEqual(switched, [{ key: 'mix', on: true }, { key: 'fb', on: true }, { key: 'mix', on: false }, { key: 'fb', on: false }],
        'pressing another control releases the wheel touch at once, and only once');
    });
  });

  it('reports its height, fits the stage and asks for window sizes', async () => {
    await withPlugin({ viewport: { width: 750, height: 700 } }, async (page) => {
      await page.waitForTimeout(400);
      const stageH = () => page.evaluate(() => document.getElementById('stage').offsetHeight);
      const fits = async () => (await sent(page, 'fit')).map((m) => m.p.h);
      const h0 = await stageH();
      assert.deepEqual(await fits(), [h0], 'the height once fonts are in, not again at 300 ms');
      assert.equal(await page.evaluate(() => document.getElementById('stage').contains(document.getElementById('unit'))), true);

      // The stage is zoomed (text laid out at the size it is shown); its own offsets are zoomed with it.
      const placedAt = (S, left, top, why) => page.evaluate(() => {
        const s = document.getElementById('stage').style;
        const z = parseFloat(s.zoom);
        const r = document.getElementById('stage').getBoundingClientRect();
        if (s.transform) return [NaN, NaN, NaN];
        return [z, parseFloat(s.left) * z, parseFloat(s.top) * z, r.left, r.top, r.width / 750];
      }).then((got) => {
        assert.ok(Math.abs(got[3] - got[1]) < 0.01 && Math.abs(got[4] - got[2]) < 0.01 && Math.abs(got[5] - got[0]) < 1e-3, `${why}: shown where placed (${got})`);
        for (const [i, want] of [S, left, top].entries()) assert.ok(Math.abs(got[i] - want) < 1e-3, `${why}: ${got} against ${[S, left, top]}`);
      });
      const S = Math.min(1, 700 / h0);
      await placedAt(S, (750 - 750 * S) / 2, Math.max(0, (700 - h0 * S) / 2), 'fitted by height');
      await page.setViewportSize({ width: 1500, height: h0 });
      await page.waitForTimeout(100);
      await placedAt(1, 375, 0, 'refit on window resize');

      await page.click('#skinBtn');
      await page.click('#swin [data-key="bontaro"]');
      await page.waitForTimeout(200);
      const h1 = await stageH();
      assert.deepEqual(await fits(), Math.abs(h1 - h0) > 1 ? [h0, h1] : [h0], `Cartoon 1 is ${h1} px high against ${h0}`);
      await page.keyboard.press('Escape');

      await clearLog(page);
      const reskin = async (h) => {
        await page.evaluate((px) => { document.getElementById('stage').style.height = px + 'px'; window.setSkin('bontaro2', false); }, h);
        await page.waitForTimeout(150);
      };
      await reskin(h1 + 40);
      await reskin(h1 + 41);
      await reskin(h1 + 40);
      assert.deepEqual(await fits(), [h1 + 40], 'a change of 1 px is not reported');
      await reskin(h1 + 42);
      assert.deepEqual(await fits(), [h1 + 40, h1 + 42]);

      await clearLog(page);
      await page.evaluate(() => {
        for (const s of ['1.25', '0.75']) document.querySelector(`.sizes button[data-s="${s}"]`).click();
      });
      assert.deepEqual((await sent(page, 'resize')).map((m) => m.p), [{ s: 1.25 }, { s: 0.75 }]);
      assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--s')), '', 'the page does not zoom itself');
      await page.setViewportSize({ width: 953, height: 2000 });
      await page.waitForTimeout(100);
      assert.deepEqual(await page.locator('.sizes button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-pressed'))),
        ['false', 'false', 'true', 'false'], 'the size shown is the window\'s, within 0.03');
    });
  });

  it('at 497, 750 and 1125 px in each skin fills the window sized for its height, text laid out at its shown size', async () => {
    for (const skin of [0, 1, 2]) {
      let h = 0;
      for (const w of [750, 497, 1125]) {
        // The window the native side makes for a reported height: round(w / 750 * h) high.
        const wh = h ? Math.round((w / 750) * h) : 900;
        await withPlugin({ viewport: { width: w, height: wh } }, async (page) => {
          await page.waitForTimeout(300);
          await deliver(page, 'state', { ...STATE, skin });
          // The skin's fonts come in before its height is reported.
          await page.evaluate(() => document.fonts.ready);
          await page.waitForTimeout(400);
          const fits = (await sent(page, 'fit')).map((m) => m.p.h);
          const reported = fits[fits.length - 1];
          if (!h) {
            h = reported;
            return;
          }
          // Measured at zoom 1 whatever the window; a report moves only for more than 1 px.
          assert.ok(Math.abs(reported - h) <= 1, `skin ${skin} at ${w}: the same height at every scale (${reported} against ${h})`);
          h = reported;
          const got = await page.evaluate(() => {
            const st = document.getElementById('stage');
            const r = st.getBoundingClientRect();
            return { r: [r.left, r.top, r.width, r.height], zoom: parseFloat(st.style.zoom), transform: st.style.transform };
          });
          const S = w / 750;
          assert.equal(got.transform, '', 'not transformed');
          assert.ok(Math.abs(got.zoom - S) < 1e-3, `zoomed by ${got.zoom}`);
          for (const [i, want] of [0, 0, w, h * S].entries()) {
            assert.ok(Math.abs(got.r[i] - want) < 1, `skin ${skin} at ${w}: the stage fills the window exactly (${got.r} against ${[0, 0, w, wh]})`);
          }
          await page.screenshot({ path: path.join(artifactsDir(), `plugin-chromium-${['vhs', 'bontaro', 'bontaro2'][skin]}-${w}.png`) });
        });
      }
    }
  });

  it('follows the host tempo from meters without sending parameters', async () => {
    await withPlugin({}, async (page) => {
      await page.waitForTimeout(350);
      await deliver(page, 'state', { ...STATE, div: '1/4' });
      await clearLog(page);
      const meters = { l: 0.5, r: 0.4, gr: -1, playing: true, time: 3, bpm: 100, wl: Array(256).fill(0), wr: Array(256).fill(0) };
      await deliver(page, 'meters', meters);
      assert.equal(await value(page, 'time'), '600 ms', '1/4 at 100 BPM');
      assert.equal(await page.inputValue('#bpm'), '100');
      await deliver(page, 'meters', { ...meters, bpm: 100.3 });
      await deliver(page, 'meters', { ...meters, bpm: 0 });
      assert.equal(await page.inputValue('#bpm'), '100', 'a zero tempo is not followed');
      await frames(page, 3);
      assert.deepEqual(await sent(page, 'params'), []);
      await page.click('#bypass');
      await frames(page, 2);
      const p = (await sent(page, 'params'))[0].p;
      assert.ok(Math.abs(p.time - 600) < 1e-9, 'the next params carry the synced time');
      assert.ok(!('bpm' in p));
    });
  });

  it('sends panic from the stop control and keeps Space in text fields', async () => {
    await withPlugin({}, async (page) => {
      await page.waitForTimeout(350);
      await clearLog(page);
      await page.click('#osdL');
      assert.equal((await sent(page, 'panic')).length, 1);
      assert.equal(await page.textContent('#osdL'), '\u25a0 CLEAR', 'the stop flash');
      assert.deepEqual(await page.evaluate(() => ['psPrev', 'psNext', 'moreClose'].map((id) => document.getElementById(id).textContent)), ['\u25c0', '\u25b6', '\u2715']);

      await page.click('.knob[data-k="mix"] .kval');
      await page.waitForTimeout(50);
      await clearLog(page);
      await page.keyboard.press('Space');
      assert.deepEqual(await sent(page, 'unfocus'), [], 'Space in a type-in box is typing');
      assert.match(await page.inputValue('.knob[data-k="mix"] .kin'), / $/);
      await page.keyboard.press('Escape');
      await page.evaluate(() => document.querySelector('.knob[data-k="mix"] .kacc').focus());
      await clearLog(page);
      await page.keyboard.press('Space');
      assert.equal((await sent(page, 'unfocus')).length, 1, 'Space outside a text field hands the keyboard back');
    });
  });

  it('lets keyboard users in: Tab keeps focus, a focused button takes Space, Escape hands back', async () => {
    await withPlugin({}, async (page) => {
      await page.waitForTimeout(350);
      const focused = () => page.evaluate(() => {
        const a = document.activeElement;
        return a.id || (a.closest('.knob') && a.closest('.knob').dataset.k) || a.dataset.div || a.tagName;
      });
      await deliver(page, 'state', STATE);
      // After a click (which hands the keyboard over), Tab in the editor comes back as focusPage.
      await page.click('#bypass');
      await page.waitForTimeout(30);
      await clearLog(page);
      await deliver(page, 'focusPage', { back: false });
      assert.equal(await focused(), 'negBtn', 'focus goes on from the control last clicked');
      const order = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('Tab');
        await page.waitForTimeout(10);
        order.push(await focused());
      }
      assert.deepEqual(order, ['skinBtn', 'time', '1/16', '1/8T'], 'Tab moves through the controls in page order and focus stays');
      for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+Tab');
      assert.equal(await focused(), 'bypass');
      assert.equal(await pressed(page, '#bypass'), 'true', 'pressed by the click');
      await page.keyboard.press('Space');
      assert.equal(await pressed(page, '#bypass'), 'false', 'a button focused by keyboard takes Space');
      assert.deepEqual(await sent(page, 'unfocus'), []);

      await page.focus('.knob[data-k="mix"] .kacc');
      await clearLog(page);
      await page.keyboard.press('ArrowUp');
      await frames(page, 2);
      const params = await sent(page, 'params');
      assert.equal(params.length, 1, 'one arrow press, one change');
      assert.ok(Math.abs(params[0].p.mix - 0.43) < 1e-9);
      assert.equal(await page.getAttribute('.knob[data-k="mix"] .kacc', 'aria-valuetext'), '43% wet');

      await page.keyboard.press('Escape');
      assert.equal((await sent(page, 'unfocus')).length, 1, 'Escape hands the keyboard back');
      assert.equal(await focused(), 'BODY');

      // A value set from outside the page's own keys (a screen reader's) goes out like any change.
      await clearLog(page);
      await page.evaluate(() => {
        const s = document.querySelector('.knob[data-k="time"] .kacc');
        s.value = '500';
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await frames(page, 2);
      assert.equal((await sent(page, 'params'))[0].p.time, 500);

      // The standalone keeps its keyboard: a click leaves focus where it went, nothing is handed back.
      await deliver(page, 'state', { ...STATE, standalone: true });
      await clearLog(page);
      await page.click('#negBtn');
      await page.waitForTimeout(30);
      await page.keyboard.press('Escape');
      assert.deepEqual(await sent(page, 'unfocus'), [], 'the standalone never hands the keyboard away');
    });
  });

  for (const [platform, cls] of [['MacIntel', 'mac'], ['Linux x86_64', 'linux']]) {
  it(`drags the grip with the ${cls} class: one resize per frame and a final one`, async () => {
    await withPlugin({ platform, viewport: { width: 750, height: 900 } }, async (page) => {
      assert.equal(await page.evaluate((c) => document.documentElement.classList.contains(c), cls), true);
      assert.equal(await page.isVisible('#grip'), true);
      await page.waitForTimeout(350);
      await clearLog(page);
      const grip = await centreOf(page, '#grip');
      await page.mouse.move(grip.x, grip.y);
      await page.mouse.down();
      await page.mouse.move(grip.x + 75, grip.y, { steps: 30 });
      await page.mouse.up();
      await frames(page, 2);
      const rs = await sent(page, 'resize');
      assert.ok(rs.length >= 2, `${rs.length} resize messages`);
      const last = rs[rs.length - 1].p.s;
      assert.ok(Math.abs(last - 1.1) < 1e-9, `the last asks for ${last}`);
      const inFrames = rs.slice(0, -1).map((m) => m.frame);
      assert.equal(new Set(inFrames).size, inFrames.length, 'at most one per frame while dragging');
      for (const m of rs) assert.ok(m.p.s > 1 && m.p.s <= 1.1 + 1e-9);

      await clearLog(page);
      await drag(page, grip, 3000, 0, { steps: 4 });
      await page.mouse.dblclick(grip.x, grip.y);
      await page.evaluate(() => document.getElementById('grip').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true })));
      const asked = (await sent(page, 'resize')).map((m) => m.p.s);
      assert.equal(Math.max(...asked), 1.8, 'held to 1.8');
      const S = await page.evaluate(() => parseFloat(document.getElementById('stage').style.zoom));
      assert.equal(asked[asked.length - 2], 1, 'double-click asks for 1');
      assert.ok(Math.abs(asked[asked.length - 1] - (S - 0.05)) < 1e-3, 'an arrow key for the scale less 0.05');
    });
  });
  }

  it('hides the grip in plug-in mode on other platforms', async () => {
    await withPlugin({ platform: 'Win32' }, async (page) => {
      assert.equal(await page.evaluate(() => document.documentElement.className.includes('in-plugin')), true);
      assert.equal(await page.isVisible('#grip'), false);
    });
  });
});

describe('the page in browser mode', () => {
  const zoom = (page) => page.evaluate(() => document.documentElement.style.getPropertyValue('--s'));
  const stored = (page) => page.evaluate(() => localStorage.getItem('velvik.size'));
  const grip = (page) => page.evaluate(() => [document.getElementById('grip').getAttribute('aria-valuenow'), document.getElementById('grip').getAttribute('aria-valuetext')]);

  it('starts from the stored size within what the window fits', async () => {
    const { page, context, errors } = await openPage(browser, { viewport: { width: 600, height: 900 }, storage: { 'velvik.size': '1.5' } });
    try {
      assert.equal(await zoom(page), '0.789', '568/720');
      assert.deepEqual(await grip(page), ['79', '79%']);
      assert.equal(await stored(page), '1.5', 'not saved');
      assert.equal(await page.evaluate(() => !!document.getElementById('stage') || !!window.__JUCE__), false);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('scales by size buttons, grip and window', async () => {
    const { page, context, errors } = await openPage(browser, { viewport: { width: 1400, height: 1200 } });
    try {
      assert.equal(await zoom(page), '1.000');
      await page.evaluate(() => document.querySelector('.sizes button[data-s="1.25"]').click());
      assert.equal(await zoom(page), '1.250');
      assert.equal(await stored(page), '1.25');
      assert.deepEqual(await page.locator('.sizes button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-pressed'))), ['false', 'false', 'true', 'false']);
      assert.deepEqual(await grip(page), ['125', '125%']);

      await page.locator('#grip').scrollIntoViewIfNeeded();
      await page.dblclick('#grip');
      assert.equal(await zoom(page), '1.000', 'double-click: scale 1');
      assert.equal(await stored(page), '1');
      await page.focus('#grip');
      await page.keyboard.press('ArrowUp');
      assert.equal(await zoom(page), '1.050');
      assert.equal(Number(await stored(page)), 1.05);

      await page.locator('#grip').scrollIntoViewIfNeeded();
      const g = await centreOf(page, '#grip');
      await page.mouse.move(g.x, g.y);
      await page.mouse.down();
      await page.mouse.move(g.x + 36, g.y, { steps: 4 });
      assert.equal(await zoom(page), '1.150', 'the grip stays under the pointer of the centred panel');
      assert.equal(Number(await stored(page)), 1.05, 'saved only at the release');
      await page.mouse.up();
      assert.ok(Math.abs(Number(await stored(page)) - 1.15) < 1e-9);

      await page.setViewportSize({ width: 600, height: 900 });
      await page.waitForTimeout(100);
      assert.equal(await zoom(page), '0.789', 'a narrower window shrinks the page');
      assert.ok(Math.abs(Number(await stored(page)) - 1.15) < 1e-9, 'without saving');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});
