// The built page's presets and displays in headless chromium with real input: the drop-down,
// the presets window, footer utilities, preset files, the stop flash, the banner and the OSD;
// pixels of the echo map and filter curve; in plug-in mode against a recording bridge stand-in.
// Screenshots of the displays and windows in every skin land in the artefacts folder.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, openPage, artifactsDir } from './harness.mjs';
import { echoList, mapSpan } from '../../page/src/js/displaymath.js';
import { createState } from '../../page/src/js/state.js';
import { KNOB } from '../../page/src/js/knobdefs.js';
import { fromNorm, toNorm } from '../../page/src/js/knobmath.js';
import { factoryTable } from '../../page/factory-presets.mjs';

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
const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
const note = (page) => text(page, '#pwNote');
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const options = (page) => page.evaluate(() => [...document.querySelectorAll('#preset optgroup')].map((g) =>
  g.label + ':' + [...g.children].map((o) => o.value).join('|')));
const SKINS = ['vhs', 'bontaro', 'bontaro2'];

async function withPage(opts, fn) {
  const { page, context, errors } = await openPage(browser, opts);
  try {
    await fn(page, errors);
    assert.deepEqual(errors, [], 'no console errors');
  } finally {
    await context.close();
  }
}

/** A stand-in for the framework's bridge object that records what the page emits. */
function standIn() {
  const log = [];
  const handlers = {};
  window.__bridge = {
    log,
    deliver(name, payload) {
      for (const h of handlers[name] || []) h(payload);
    },
  };
  window.__JUCE__ = {
    backend: {
      emitEvent: (name, payload) => log.push({ name, p: JSON.parse(JSON.stringify(payload)) }),
      addEventListener: (name, fn) => (handlers[name] = handlers[name] || []).push(fn),
    },
  };
}
const sent = async (page, name) => (await page.evaluate(() => window.__bridge.log)).filter((m) => m.name === name).map((m) => m.p);
const clearLog = (page) => page.evaluate(() => { window.__bridge.log.length = 0; });
const deliver = (page, name, payload) => page.evaluate(([n, p]) => window.__bridge.deliver(n, p), [name, payload]);

/** Reads pixels of a canvas's backing store: [[x, y] ...] in CSS px -> [r, g, b, a]. */
const pixels = (page, id, points) => page.evaluate(([cid, pts]) => {
  const c = document.getElementById(cid);
  const k = c.width / c.clientWidth;
  const g = c.getContext('2d');
  return pts.map(([x, y]) => [...g.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data]);
}, [id, points]);
/** Pixels of the filter curve at rest, read off its picture (the canvas's background image, at the canvas's pixel size). */
const restingCurvePixels = async (page, points) => {
  await page.waitForFunction(() => document.getElementById('fcurve').classList.contains('resting'));
  return page.evaluate(async (pts) => {
    const c = document.getElementById('fcurve');
    const img = new Image();
    img.src = /url\("([^"]+)"\)/.exec(c.style.backgroundImage)[1];
    await img.decode();
    const t = document.createElement('canvas');
    t.width = img.width;
    t.height = img.height;
    const g = t.getContext('2d');
    g.drawImage(img, 0, 0);
    const k = img.width / c.clientWidth;
    return pts.map(([x, y]) => [...g.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data]);
  }, points);
};
const light = (px) => px[0] > 200 && px[1] > 200 && px[2] > 200;
const canvasSize = (page, id) => page.evaluate((cid) => {
  const c = document.getElementById(cid);
  return { W: c.clientWidth, H: c.clientHeight };
}, id);
const held = (key, v) => fromNorm(KNOB[key], toNorm(KNOB[key], v));
const shot = (page, sel, name) => page.locator(sel).screenshot({ path: path.join(artifactsDir(), name + '.png') });

describe('presets in browser mode', () => {
  it('saves, refuses an empty name, deletes with two clicks, loads by row and closes three ways', async () => {
    await withPage({}, async (page) => {
      await page.click('#psOpen');
      assert.equal(await page.isVisible('#pwin'), true);
      assert.equal(await focused(page), 'pwName', 'focus goes to the name field');
      assert.equal(await page.getAttribute('#pwName', 'placeholder'), 'Name your preset');
      assert.deepEqual(await page.locator('#pwList .pwhead').allTextContents(), ['Factory', 'My presets']);
      assert.equal(await page.locator('#pwList .pwpick').count(), 7);
      assert.equal(await text(page, '.pwempty'), 'Nothing saved yet. Name the current sound below and press Save.');
      assert.equal(await text(page, '#pwList .pwrow.on'), 'Tumblet', 'the current entry is marked');
      assert.equal(await page.getAttribute('#pwList .pwrow.on .pwpick', 'aria-current'), 'true', 'on its button, which a screen reader reaches');

      await page.fill('#pwName', '');
      await page.click('#pwSave');
      assert.equal(await note(page), 'Type a name first');
      assert.equal(await focused(page), 'pwName');

      await page.fill('#pwName', '  a/b:c  ');
      await page.press('#pwName', 'Enter');
      assert.equal(await note(page), 'Saved abc');
      assert.equal(await page.inputValue('#preset'), 'u:abc', 'chosen without reloading');
      assert.deepEqual(await options(page), ['Factory:Tumblet|Dub Room|Slapback 57|Glass Tennis|Burnt Tape|Runaway|Clean Digital', 'My presets:u:abc']);
      const saved = JSON.parse(await stored(page, 'velvik.userPresets'));
      assert.deepEqual(Object.keys(saved), ['abc']);
      assert.equal(saved.abc.fb, 0.13);
      assert.equal(await text(page, '#pwList .pwrow.on .pwpick'), 'abc');
      await page.fill('#pwName', 'x'.repeat(60));
      assert.equal((await page.inputValue('#pwName')).length, 40, 'the field takes at most 40');

      const del = page.locator('.pwdel');
      assert.equal(await del.getAttribute('aria-label'), 'Delete abc');
      await del.click();
      assert.equal(await del.textContent(), 'Delete?');
      await page.waitForTimeout(2600);
      assert.equal(await del.textContent(), '✕', 'the arming lapses after 2.5 s');
      await del.click();
      assert.equal(await del.textContent(), 'Delete?', 'a click after the lapse only arms again');
      await del.click();
      assert.equal(await note(page), 'Deleted abc');
      assert.equal(await page.locator('.pwempty').count(), 1);
      assert.equal(await stored(page, 'velvik.userPresets'), '{}');
      assert.deepEqual(await options(page), ['Factory:Tumblet|Dub Room|Slapback 57|Glass Tennis|Burnt Tape|Runaway|Clean Digital']);

      await page.click('#pwList .pwpick >> text=Dub Room');
      assert.equal(await note(page), 'Loaded Dub Room');
      assert.equal(await page.inputValue('#preset'), 'Dub Room');
      assert.equal(await value(page, 'time'), '750 ms');
      assert.equal(await text(page, '#pwList .pwrow.on'), 'Dub Room');
      assert.equal(await page.inputValue('#pwName'), '');

      await page.click('#pwClose');
      assert.equal(await page.isVisible('#pwin'), false);
      assert.equal(await focused(page), 'psOpen', 'closed by ✕');
      await page.click('#psOpen');
      const box = await page.locator('#pwin .wbox').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y - 20);
      assert.equal(await page.isVisible('#pwin'), false);
      assert.equal(await focused(page), 'psOpen', 'closed by the dimming layer');
      await page.click('#moreBtn');
      await page.click('#psOpen');
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#pwin'), false);
      assert.equal(await focused(page), 'psOpen', 'closed by Escape');
      assert.equal(await page.evaluate(() => document.getElementById('moreBox').hasAttribute('open')), true, 'Escape closed only the window');
    });
  });

  it('keeps presets named like members of every object: saved, listed, stored, loaded and deleted', async () => {
    const odd = ['__proto__', 'constructor', 'toString', 'hasOwnProperty'];
    await withPage({}, async (page) => {
      await page.click('#psOpen');
      for (const name of odd) {
        await page.fill('#pwName', name);
        await page.click('#pwSave');
        assert.equal(await note(page), 'Saved ' + name);
        assert.equal(await page.inputValue('#preset'), 'u:' + name, name + ' is chosen');
      }
      const sorted = [...odd].sort((a, b) => a.localeCompare(b));
      assert.deepEqual((await options(page))[1], 'My presets:' + sorted.map((n) => 'u:' + n).join('|'));
      assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'velvik.userPresets'))).sort(), [...odd].sort());
      assert.deepEqual((await page.locator('#pwList .pwrow .pwpick').allTextContents()).slice(-4), sorted);
      await page.click('#pwList .pwpick >> text=Tumblet');
      await page.click('#pwList .pwpick >> text=__proto__');
      assert.equal(await note(page), 'Loaded __proto__');
      assert.equal(await page.inputValue('#preset'), 'u:__proto__');
      await page.click('.pwrow:has-text("__proto__") .pwdel');
      await page.click('.pwrow:has-text("__proto__") .pwdel');
      assert.equal(await note(page), 'Deleted __proto__');
      assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'velvik.userPresets'))).sort(), ['constructor', 'hasOwnProperty', 'toString']);
    });
    // Read back from storage at start.
    const storage = { 'velvik.userPresets': '{"__proto__": {"fb": 0.4}, "toString": {"fb": 0.6}}' };
    await withPage({ storage }, async (page) => {
      assert.deepEqual((await options(page))[1], 'My presets:u:__proto__|u:toString');
      await page.selectOption('#preset', 'u:__proto__');
      assert.equal(await value(page, 'fb'), '40%');
    });
  });

  it('the presets and skins windows are modal: Tab stays inside, the page behind is inert', async () => {
    await withPage({}, async (page) => {
      const inside = (id) => page.evaluate((w) => document.getElementById(w).contains(document.activeElement), id);
      const behindInert = () => page.evaluate(() => ['psNext', 'preset', 'psPrev', 'kCenter', 'moreBox'].map((id) =>
        !!document.getElementById(id).closest('[inert]')));
      for (const [open, win, close] of [['#psOpen', 'pwin', '#pwClose'], ['#skinBtn', 'swin', '#swClose']]) {
        await page.click(open);
        assert.equal(await page.getAttribute('#' + win, 'aria-modal'), 'true');
        assert.deepEqual(await behindInert(), [true, true, true, true, true], win + ': the page behind is inert');
        for (const key of ['Tab', 'Shift+Tab']) {
          for (let i = 0; i < 14; i++) {
            await page.keyboard.press(key);
            assert.ok(await inside(win), `${win}: ${key} ${i + 1} times stays inside (on ${await focused(page)})`);
          }
        }
        await page.click(close);
        assert.deepEqual(await behindInert(), [false, false, false, false, false], win + ': closing gives the page back');
      }
    });
  });

  it('the list uses the window\'s room and scrolls inside it; long names end in an ellipsis', async () => {
    const user = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`Preset ${String(i).padStart(2, '0')} with a long name WWWWWWW`, { fb: 0.2 }]));
    await withPage({ storage: { 'velvik.userPresets': JSON.stringify(user) } }, async (page) => {
      await page.selectOption('#preset', 'u:Preset 03 with a long name WWWWWWW');
      await shot(page, '.pbar', 'preset-bar-long-name');
      await page.click('#psOpen');
      const got = await page.evaluate(() => {
        const l = document.getElementById('pwList');
        const box = document.querySelector('#pwin .wbox').getBoundingClientRect();
        const win = document.getElementById('pwin').getBoundingClientRect();
        const listBox = l.getBoundingClientRect();
        const rows = [...l.querySelectorAll('.pwrow')].filter((r) => {
          const b = r.getBoundingClientRect();
          return b.top >= listBox.top && b.bottom <= listBox.bottom;
        }).length;
        return { list: l.clientHeight, scroll: l.scrollHeight, rows, boxTop: box.top, boxBottom: box.bottom, winTop: win.top, winBottom: win.bottom };
      });
      assert.ok(got.boxTop >= got.winTop && got.boxBottom <= got.winBottom, `the window box fits its layer (${JSON.stringify(got)})`);
      assert.ok(got.scroll > got.list, 'forty presets scroll');
      assert.ok(got.rows >= 7 + 12, `${got.rows} rows show at once`);
      await shot(page, '#pwin', 'presets-window-long-list');
      assert.equal(await page.locator('#preset').evaluate((e) => getComputedStyle(e).textOverflow), 'ellipsis');
    });
  });

  it('fills the drop-down, steps with wrap-around and restores tempo and Kill dry', async () => {
    const user = { Zed: { fb: 0.2, dryKill: true, bpm: 90, sync: true, div: '1/4' }, alpha: { fb: 0.3 } };
    await withPage({ storage: { 'velvik.userPresets': JSON.stringify(user), 'tumblet.userDefault': JSON.stringify({ fb: 0.5, mix: 0.25 }) } }, async (page) => {
      await page.waitForTimeout(100);
      assert.equal(await value(page, 'fb'), '50%', 'My Default is loaded on the first frame');
      assert.equal(await page.inputValue('#preset'), 'My Default');
      assert.deepEqual(await options(page), ['Factory:My Default|Tumblet|Dub Room|Slapback 57|Glass Tennis|Burnt Tape|Runaway|Clean Digital',
        'My presets:u:alpha|u:Zed']);
      await page.click('#psPrev');
      assert.equal(await page.inputValue('#preset'), 'u:Zed', '◀ on the first goes to the last');
      assert.equal(await page.inputValue('#bpm'), '90');
      assert.equal(await pressed(page, '#dryKill'), 'true');
      assert.equal(await value(page, 'time'), '667 ms', '1/4 at 90 BPM');
      await page.click('#psNext');
      assert.equal(await page.inputValue('#preset'), 'My Default', '▶ on the last goes to the first');
      await page.click('#psNext');
      assert.equal(await page.inputValue('#preset'), 'Tumblet');

      await page.click('#bypass');
      await page.click('#moreBtn');
      await page.fill('#bpm', '100');
      await page.press('#bpm', 'Enter');
      await page.click('#moreClose');
      await page.selectOption('#preset', 'Dub Room');
      assert.equal(await value(page, 'time'), '900 ms', 'Dub Room at 100 BPM');
      assert.equal(await pressed(page, '#bypass'), 'false', 'a preset takes Bypass off');
      assert.equal(await pressed(page, '#dryKill'), 'true', 'and keeps Kill dry');
      assert.equal(await page.inputValue('#bpm'), '100', 'and the tempo');
      assert.equal(await text(page, '#rTime'), '1/4D · 900 ms');
    });
  });

  it('Save as default, Copy settings and a preset save, with storage and clipboard that refuse', async () => {
    const refuse = () => {
      Storage.prototype.setItem = () => { throw new Error('full'); };
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: () => Promise.reject(new Error('no')) } });
    };
    const storage = { 'velvik.userPresets': JSON.stringify({ Mine: { fb: 0.9 } }) };
    await withPage({ init: refuse, storage }, async (page) => {
      // A preset save the storage refuses says so, keeps the name and leaves the set as it was.
      await page.click('#psOpen');
      for (const name of ['New', 'Mine']) {
        await page.fill('#pwName', name);
        await page.click('#pwSave');
        assert.equal(await note(page), `Could not save ${name}: the browser would not store it`);
        assert.equal(await page.inputValue('#pwName'), name);
      }
      assert.deepEqual((await options(page))[1], 'My presets:u:Mine');
      assert.equal(await page.inputValue('#preset'), 'Tumblet', 'nothing unsaved is chosen');
      await page.click('#pwList .pwpick >> text=Mine');
      assert.equal(await value(page, 'fb'), '90%', 'the stored preset is as it was');
      await page.click('#pwList .pwpick >> text=Tumblet');
      await page.click('#pwClose');

      await page.evaluate(() => document.getElementById('saveDef').click());
      assert.equal(await text(page, '#saveDef'), 'Could not save');
      assert.equal(await page.inputValue('#preset'), 'My Default', 'chosen all the same');
      await page.evaluate(() => document.getElementById('saveDef').click());
      await page.waitForTimeout(1500);
      assert.equal(await text(page, '#saveDef'), 'Save as default', 'its own text returns, also after a second click');
      await page.evaluate(() => document.getElementById('copySet').click());
      await page.waitForTimeout(50);
      const shown = JSON.parse(await text(page, '#srcName'));
      assert.equal(shown.fb, 0.13);
      assert.equal(shown.hp, 120);
      assert.ok(!('bypass' in shown));
    });
    const accept = () => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } });
    };
    await withPage({ init: accept }, async (page) => {
      await page.click('#bypass');
      await page.evaluate(() => document.getElementById('saveDef').click());
      assert.equal(await text(page, '#saveDef'), 'Saved ✓');
      assert.equal(JSON.parse(await stored(page, 'tumblet.userDefault')).fb, 0.13);
      await page.evaluate(() => document.getElementById('copySet').click());
      await page.waitForTimeout(50);
      assert.equal(await text(page, '#copySet'), 'Copied ✓');
      const copied = JSON.parse((await page.evaluate(() => window.__copied))[0]);
      assert.equal(copied.lp, 6000);
      assert.equal(copied.time, 250, 'three decimals: the knob\'s 250.00000000000003 reads 250');
      assert.equal(await text(page, '#srcName'), 'built-in pluck loop');
    });
  });

  it('loads preset files: a good one, a wrapper, one that is not JSON, the same file twice', async () => {
    await withPage({}, async (page) => {
      await page.click('#psOpen');
      const chooser = page.waitForEvent('filechooser');
      await page.click('#pwLoad');
      const fc = await chooser;
      const file = (name, body) => ({ name, mimeType: 'application/json', buffer: Buffer.from(body) });
      await fc.setFiles(file('Lead.velvik', JSON.stringify({ fb: 0.25, mode: 'normal' })));
      await page.waitForFunction(() => document.getElementById('pwNote').textContent !== '');
      assert.equal(await note(page), 'Loaded Lead.velvik');
      assert.equal(await page.inputValue('#preset'), 'u:Lead');
      assert.equal(await value(page, 'fb'), '25%');
      assert.equal(await pressed(page, '#mNormal'), 'true');
      assert.equal(await page.inputValue('#psFile'), '', 'the input is cleared');

      const load = async (f) => {
        await page.evaluate(() => { document.getElementById('pwNote').textContent = ''; });
        await page.setInputFiles('#psFile', f);
        await page.waitForFunction(() => document.getElementById('pwNote').textContent !== '');
        return note(page);
      };
      assert.equal(await load(file('Wrap.JSON', JSON.stringify({ name: 'Other', data: { fb: 0.5 } }))), 'Loaded Wrap.JSON');
      assert.equal(await page.inputValue('#preset'), 'u:Wrap');
      assert.equal(await value(page, 'fb'), '50%');
      assert.equal(await load(file('bad.velvik', 'not json {')), 'That file is not a preset');
      assert.equal(await page.inputValue('#preset'), 'u:Wrap');
      await page.click('#pwList .pwpick >> text=Tumblet');
      assert.equal(await load(file('Wrap.JSON', JSON.stringify({ data: { fb: 0.5 } }))), 'Loaded Wrap.JSON', 'the same file again');
      assert.equal(await page.inputValue('#preset'), 'u:Wrap');
      assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'velvik.userPresets'))).sort(), ['Lead', 'Wrap']);
      assert.deepEqual((await page.locator('#pwList .pwrow .pwpick').allTextContents()).slice(-2), ['Lead', 'Wrap']);
    });
  });

  it('stop flash, blinking pause, update banner and its hiding under More', async () => {
    const init = () => {
      window.__opened = [];
      window.open = (...a) => { window.__opened.push(a); return null; };
    };
    await withPage({ init }, async (page) => {
      await page.click('#osdL');
      assert.equal(await text(page, '#osdL'), '■ CLEAR');
      await page.waitForTimeout(800);
      assert.equal(await text(page, '#osdL'), '■ STOP');
      await page.focus('#osdL');
      await page.keyboard.press('Enter');
      assert.equal(await text(page, '#osdL'), '■ CLEAR', 'Enter on the status label in browser mode');
      await page.waitForTimeout(800);

      await page.click('#bypass');
      await page.waitForTimeout(300);
      assert.equal(await text(page, '#osdL'), '▮▮ PAUSE');
      const seen = new Set();
      for (let i = 0; i < 6; i++) {
        seen.add(await page.locator('#osdL .osdblink').evaluate((e) => e.style.visibility));
        await page.waitForTimeout(200);
      }
      assert.deepEqual([...seen].sort(), ['hidden', 'visible'], 'the bars blink');
      assert.equal(await text(page, '#osdR'), 'SP  0:00:00');

      await page.evaluate(() => window.showUpdate({ name: 'Velvik Delay' }));
      assert.equal(await page.isVisible('#updBar'), false, 'a notice without a version is ignored');
      await page.evaluate(() => window.showUpdate({ version: '9.9.9', url: 'https://kestrova.example/get', notes: 'Faster' }));
      assert.equal(await page.isVisible('#updBar'), true);
      assert.equal(await text(page, '#updText'), 'Update 9.9.9 is out');
      assert.equal(await page.getAttribute('#updBar', 'title'), 'Faster');
      await shot(page, '#unit', 'banner-vhs');
      // The panel's toggle event, which hides the banner, comes after the click has returned.
      const bannerIs = (shown) => page.waitForFunction((want) => {
        const b = document.getElementById('updBar');
        return !!(b.offsetWidth || b.offsetHeight) === want;
      }, shown, { timeout: 2000 }).then(() => true, () => false);
      await page.click('#moreBtn');
      assert.ok(await bannerIs(false), 'hidden while More is open');
      await page.click('#moreClose');
      assert.ok(await bannerIs(true), 'shown again once More is closed');
      await page.click('#updGet');
      assert.deepEqual(await page.evaluate(() => window.__opened), [['https://kestrova.example/get', '_blank', 'noopener']]);
      await page.click('#updX');
      assert.equal(await page.isVisible('#updBar'), false);
    });
  });
});

describe('displays', () => {
  it('draws the dry impulse, echo bars, the pass band and the dots where they belong', async () => {
    await withPage({}, async (page) => {
      await page.waitForTimeout(100);
      const { W, H } = await canvasSize(page, 'map');
      const top = 6;
      const bottom = H - 14;
      const mid = (top + bottom) / 2;
      const half = (bottom - top) / 2 - 4;
      const P = { ...createState(), time: held('time', 250) };
      const list = echoList(P);
      const span = mapSpan(list, P.time);
      const x = (t) => 18 + (t / span) * (W - 48);
      const [dryTop, dryLow] = await pixels(page, 'map', [[x(0), mid - half + 1], [x(0), mid + half - 1]]);
      assert.deepEqual([dryTop.slice(0, 3), dryLow.slice(0, 3)], [[201, 201, 201], [201, 201, 201]], 'the dry bar spans the plot at x(0)');
      const [l1, r1] = list;
      assert.deepEqual([l1.side, r1.side], ['L', 'R']);
      const px = await pixels(page, 'map', [
        [x(l1.t), mid - l1.a * half + 1], [x(l1.t), mid + 3], [x(l1.t), mid - l1.a * half - 2],
        [x(r1.t), mid + r1.a * half - 1], [x(r1.t), mid - 3], [x(r1.t), mid + r1.a * half + 2],
      ]);
      assert.deepEqual(px.map(light), [true, false, false, true, false, false],
        'the left echo rises from the centre line to its height, the right one hangs from it');
      assert.equal(await page.getAttribute('#map', 'title'), 'Drag left or right to change the delay time');
      assert.deepEqual(await page.locator('.readout span:not(.rk)').allTextContents(), ['PING-PONG', '1/8 · 250 ms', '4', '1.0 s']);
      await page.click('#mNormal');
      assert.deepEqual([await text(page, '#rRep'), await text(page, '#rTail'), await text(page, '#rMode')], ['3', '0.8 s', 'NORMAL']);

      await page.click('#moreBtn');
      const f = await canvasSize(page, 'fcurve');
      const fx = (hz) => (Math.log(hz / 20) / Math.log(1000)) * f.W;
      const column = await restingCurvePixels(page, Array.from({ length: f.H }, (_, y) => [fx(1000), y]));
      const brightest = column.reduce((best, p, y) => (p[1] > column[best][1] ? y : best), 0);
      assert.ok(Math.abs(brightest + 0.5 - 0.18 * f.H) <= 1.5, `the pass band at 18 % of ${f.H}: row ${brightest}`);
      const dots = await restingCurvePixels(page, [[fx(120), 0.18 * f.H], [fx(6000), 0.18 * f.H]]);
      assert.deepEqual(dots.map((p) => p.slice(0, 3)), [[255, 255, 255], [255, 255, 255]], 'the dots sit on their cut frequencies');
    });
  });

  it('mends the skins window and cartoon styles and draws every sign from the embedded subset', async () => {
    await withPage({}, async (page) => {
      const arcs = () => page.evaluate(() => ['.knob[data-k="fb"] .kv', '.knob.big .kv'].map((s) => getComputedStyle(document.querySelector(s)).filter));
      assert.deepEqual(await arcs(), ['drop-shadow(rgb(127, 0, 255) 0px 0px 3px)', 'drop-shadow(rgb(127, 0, 255) 0px 0px 5px)']);
      await page.click('#skinBtn');
      for (const key of ['bontaro2', 'vhs', 'bontaro']) {
        await page.click(`#swin [data-key="${key}"]`);
        const cards = await page.evaluate(() => [...document.querySelectorAll('#swin .scard')].map((c) => {
          const t = getComputedStyle(c.querySelector('.stitle'));
          const d = getComputedStyle(c.querySelector('.sdesc'));
          return [t.color, t.fontSize, t.fontWeight, d.color, d.fontSize];
        }));
        const want = await page.evaluate(() => {
          const s = getComputedStyle(document.querySelector('#swin .wbox'));
          const dim = getComputedStyle(document.documentElement).getPropertyValue('--dim').trim();
          const probe = document.createElement('i');
          probe.style.color = dim;
          document.body.append(probe);
          const c = getComputedStyle(probe).color;
          probe.remove();
          return [s.color, c];
        });
        for (const c of cards) {
          assert.deepEqual([c[0], c[1], c[3], c[4]], [want[0], '15px', want[1], '12px'], `${key}: every card follows the window's skin`);
          assert.ok(Number(c[2]) >= 600);
        }
      }
      // Cartoon 1 is on: pills in weight 800, the centre arc without glow.
      const styles = await page.evaluate(() => ['#divs .chip', '#psPrev', '#psNext'].map((s) => {
        const c = getComputedStyle(document.querySelector(s));
        return [c.fontWeight, c.borderTopLeftRadius];
      }));
      assert.deepEqual(styles, [['800', '999px'], ['800', '999px'], ['800', '999px']]);
      assert.deepEqual(await arcs(), ['none', 'none']);

      const box = await page.locator('#swin .wbox').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y - 12);
      assert.equal(await page.isVisible('#swin'), false);
      assert.equal(await focused(page), 'skinBtn', 'a press on the dimming layer leaves focus on Skin');

      const glyphs = await page.evaluate(async () => {
        await document.fonts.load('20px "Velvik Symbols"', '■');
        const g = document.createElement('canvas').getContext('2d');
        const width = (font, ch) => {
          g.font = '40px ' + font;
          return g.measureText(ch).width;
        };
        const stacks = ['--f-sans', '--f-mono', '--f-osd'].map((v) => getComputedStyle(document.documentElement).getPropertyValue(v).trim());
        const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Velvik Symbols').map((f) => f.status);
        const off = [];
        for (const ch of ['■', '◀', '▶', '✕', '∞', '▮', '✓']) {
          for (const s of stacks) if (Math.abs(width(s, ch) - width('"Velvik Symbols"', ch)) > 0.01) off.push(s + ' ' + ch);
        }
        return { faces, off };
      });
      assert.deepEqual(glyphs, { faces: ['loaded'], off: [] }, 'each stack draws the signs from the embedded subset');
    });
  });

  it('screenshots of the echo map, presets window, filter curve and banner in every skin', async () => {
    const user = JSON.stringify({ 'Night Bus': { fb: 0.5 }, 'Tape Loop': { fb: 0.7, mode: 'normal' } });
    for (const withUser of [false, true]) {
      await withPage({ storage: withUser ? { 'velvik.userPresets': user } : {} }, async (page) => {
        for (const key of SKINS) {
          await page.evaluate((k) => window.setSkin(k, false), key);
          if (!withUser) {
            for (const [name, preset] of [['default', 'Tumblet'], ['dub', 'Dub Room'], ['slapback', 'Slapback 57']]) {
              await page.selectOption('#preset', preset);
              await page.waitForTimeout(50);
              await shot(page, '.screen', `map-${name}-${key}`);
            }
            await page.click('#moreBtn');
            for (const res of ['0', '14']) {
              await page.click('.knob[data-k="res"] .kval');
              await page.fill('.knob[data-k="res"] .kin', res);
              await page.press('.knob[data-k="res"] .kin', 'Enter');
              await page.waitForTimeout(50);
              await shot(page, '.more', `filter-res${res}-${key}`);
            }
            await page.click('#moreClose');
            await page.evaluate(() => window.showUpdate({ version: '9.9.9', url: 'https://kestrova.example/get' }));
            await shot(page, '#unit', `banner-${key}`);
            await page.click('#updX');
          }
          await page.click('#psOpen');
          await shot(page, '#pwin', `presets-${withUser ? 'user' : 'empty'}-${key}`);
          await page.click('#pwClose');
        }
      });
    }
  });
});

describe('presets and displays in plug-in mode', () => {
  it('shows the native list, asks the native side and never writes the user presets', async () => {
    const storage = { 'velvik.userPresets': JSON.stringify({ Stale: { fb: 0.9 } }) };
    await withPage({ init: standIn, storage }, async (page) => {
      await page.waitForTimeout(200);
      assert.deepEqual((await options(page))[1], 'My presets:u:Stale', 'read from storage at start');
      await deliver(page, 'presetList', { items: [{ name: 'B', data: { fb: 0.4 } }, { name: 'A', data: { fb: 0.3 } }, { name: 'bad' }, { data: {} }] });
      assert.deepEqual((await options(page))[1], 'My presets:u:A|u:B', 'the list replaces the set');

      await clearLog(page);
      await page.click('#psOpen');
      assert.equal(await page.isVisible('#pwin'), true);
      assert.equal(await focused(page), 'BODY', 'opening hands the keyboard back');
      assert.equal((await sent(page, 'unfocus')).length >= 1, true);
      await page.fill('#pwName', 'Mine');
      await page.press('#pwName', 'Enter');
      const [save] = await sent(page, 'presetSave');
      assert.equal(save.name, 'Mine');
      assert.equal(save.data.fb, 0.13);
      assert.equal(Object.keys(save.data).length, 20);
      assert.equal(await note(page), 'Saving Mine…', 'nothing is said to be saved before the native side answers');
      assert.deepEqual((await options(page))[1], 'My presets:u:A|u:B');
      await deliver(page, 'presetList', { items: [{ name: 'A', data: { fb: 0.3 } }, { name: 'B', data: { fb: 0.4 } }, { name: 'Mine', data: save.data }] });
      await deliver(page, 'presetSaved', { name: 'Mine', ok: true, error: '' });
      assert.equal(await note(page), 'Saved Mine');
      assert.equal(await page.inputValue('#preset'), 'u:Mine', 'the saved preset is chosen');
      assert.equal(await text(page, '#pwList .pwrow.on .pwpick'), 'Mine');

      // Failures: the native side's reason is shown, the name stays for another try, nothing is chosen.
      for (const [answer, shown] of [
        [{ name: 'Other', ok: false, error: 'the presets folder is read-only' }, 'Could not save Other: the presets folder is read-only'],
        [{ name: 'Other', ok: false }, 'Could not save Other'],
        [{ ok: 'yes' }, 'Could not save Other'],
      ]) {
        await page.fill('#pwName', ' Other ');
        await page.click('#pwSave');
        await deliver(page, 'presetList', { items: [{ name: 'A', data: { fb: 0.3 } }, { name: 'B', data: { fb: 0.4 } }, { name: 'Mine', data: save.data }] });
        await deliver(page, 'presetSaved', answer);
        assert.equal(await note(page), shown, JSON.stringify(answer));
        assert.equal(await page.getAttribute('#pwNote', 'class'), 'pwnote bad');
        assert.equal(await page.inputValue('#pwName'), 'Other', 'the name stays in the field');
        assert.equal(await page.inputValue('#preset'), 'u:Mine', 'the drop-down keeps its choice');
      }
      await deliver(page, 'presetSaved', 'nonsense');
      assert.equal(await note(page), 'Could not save Other');
      await page.click('.pwrow:has-text("A") .pwdel');
      await page.click('.pwrow:has-text("A") .pwdel');
      assert.deepEqual(await sent(page, 'presetDelete'), [{ name: 'A' }]);
      await page.click('#pwLoad');
      assert.deepEqual(await sent(page, 'presetLoad'), [{}]);
      await deliver(page, 'presetLoaded', { name: 'Imported', data: { fb: 0.6, dryKill: true } });
      assert.equal(await note(page), 'Loaded Imported');
      assert.equal(await page.inputValue('#preset'), 'u:Imported');
      assert.equal(await value(page, 'fb'), '60%');
      await deliver(page, 'presetLoaded', { name: '', data: { fb: 0.1 } });
      await deliver(page, 'presetLoaded', 'nonsense');
      assert.equal(await value(page, 'fb'), '60%', 'a loaded preset without a name is ignored');
      await clearLog(page);
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#pwin'), false);
      assert.equal(await focused(page), 'BODY');
      assert.equal((await sent(page, 'unfocus')).length >= 1, true, 'closing hands the keyboard back');

      await deliver(page, 'presetList', {});
      assert.equal((await options(page)).length, 1, 'a list without items empties the user set');
      assert.equal(await stored(page, 'velvik.userPresets'), storage['velvik.userPresets'], 'the page never wrote it');
    });
  });

  it('names the preset whose values a native state holds, and "Custom" when none holds them', async () => {
    // What the native side sends after a restart, a host's program change or automation: every
    // value as a 32-bit parameter holds it.
    const native = (over = {}) => {
      const st = { ...createState(), ...over, skin: 0, tint: 0, neg: false, version: '1.2.0' };
      for (const [k, v] of Object.entries(st)) if (typeof v === 'number') st[k] = Math.fround(v);
      return st;
    };
    const dub = { mode: 'pp', sync: true, div: '1/4D', time: 750, mix: 0.5, drive: 0.6, sat: true, satType: 'tube', hp: 260, lp: 2200, res: 6, wob: 0.35, width: 1 };
    const slap = { mode: 'normal', sync: false, div: '1/4', time: 95, mix: 0.35, drive: 0.5, sat: true, satType: 'tube', hp: 80, lp: 5000, res: 0, wob: 0.1, width: 0.3 };
    const storage = { 'tumblet.userDefault': JSON.stringify({ fb: 0.5, mix: 0.25 }) };
    await withPage({ init: standIn, storage }, async (page) => {
      await page.waitForTimeout(200);
      const bar = () => page.evaluate(() => {
        const s = document.getElementById('preset');
        return s.options[s.selectedIndex].textContent;
      });
      assert.equal(await bar(), 'Tumblet', 'before any state: the defaults, not My Default, are in force');

      for (const [over, named, why] of [
        [dub, 'Dub Room', 'a restored Dub Room'],
        [{ ...dub, bypass: true, dryKill: true }, 'Dub Room', 'Bypass and Kill dry are no preset\'s'],
        [{ ...dub, bpm: 100, time: 900 }, 'Dub Room', 'synced at another tempo'],
        [{ ...dub, drive: 0.61 }, 'Custom', 'Heat turned'],
        [{ ...dub, div: '1/4' }, 'Custom', 'another division'],
        [slap, 'Slapback 57', 'a division kept with sync off does not count'],
        [{ fb: 0.5, mix: 0.25 }, 'My Default', 'My Default'],
        [{ duck: 0.3 }, 'Custom', 'ducking, set after the state\'s update'],
        [{}, 'Tumblet', 'the defaults'],
      ]) {
        await deliver(page, 'state', native(over));
        assert.equal(await bar(), named, why);
      }
      const custom = await page.evaluate(() => [...document.querySelectorAll('#preset option')].filter((o) => o.textContent === 'Custom').length);
      assert.equal(custom, 0, '"Custom" goes once a preset is named again');

      await deliver(page, 'presetList', { items: [{ name: 'Wide', data: { width: 0.5, duck: 0.3 } }] });
      await deliver(page, 'state', native({ width: 0.5, duck: 0.3 }));
      assert.equal(await page.inputValue('#preset'), 'u:Wide', 'a user preset is named too');
      await deliver(page, 'state', native({ ...dub, res: 7 }));
      assert.equal(await bar(), 'Custom');
      assert.equal(await page.locator('#preset option:checked').evaluate((o) => o.disabled), true, '"Custom" cannot be chosen');
      assert.equal(await page.locator('#pwList .pwrow.on').count(), 0, 'nor is any row of the window marked');
      await page.click('#psNext');
      assert.equal(await bar(), 'My Default', '▶ from Custom goes on from the last named entry (u:Wide, the last)');
      assert.equal(await value(page, 'fb'), '50%');

      // The user's own turn makes the settings Custom; turning it back names the preset again.
      await page.selectOption('#preset', 'Clean Digital');
      await page.click('#moreBtn');
      for (const [res, named] of [['3', 'Custom'], ['0', 'Clean Digital']]) {
        await page.click('.knob[data-k="res"] .kval');
        await page.fill('.knob[data-k="res"] .kin', res);
        await page.press('.knob[data-k="res"] .kin', 'Enter');
        assert.equal(await bar(), named, 'resonance ' + res);
      }
    });
  });

  it('draws a scope sent as 16-bit text as it draws the same trace sent as numbers, in every skin', async () => {
    // The native side rounds each sample to a step of 1/8192: at the map's scale that moves a
    // point by about a thousandth of a pixel, which changes only the antialiasing of a few of
    // the traces' edge pixels.
    const wave = Array.from({ length: 256 }, (_, i) => 0.45 * Math.sin(i * 0.21) * Math.exp(-i / 300) + 0.0001234 * i);
    const text = Buffer.from(Int16Array.from(wave, (v) => Math.round(v * 8192)).buffer).toString('base64');
    for (const skin of SKINS) {
      await withPage({ init: standIn, storage: { 'velvik.skin': skin } }, async (page) => {
        const map = async (wl, wr) => {
          await deliver(page, 'meters', { l: 0.5, r: 0.25, gr: 0, playing: true, time: 1, bpm: 120, wl, wr });
          await page.waitForTimeout(100);
          return page.evaluate(() => {
            const c = document.getElementById('map');
            return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
          });
        };
        await page.waitForTimeout(200);
        const numbers = await map(wave, wave);
        const compact = await map(text, text);
        let differ = 0;
        let most = 0;
        for (let i = 0; i < numbers.length; i++) {
          const d = Math.abs(numbers[i] - compact[i]);
          if (d) differ++;
          most = Math.max(most, d);
        }
        assert.ok(numbers.some((v, i) => i % 4 === 3 && v > 0), `${skin}: the map is drawn`);
        // Antialiased edge pixels of the two traces only: well under a pixel in a thousand.
        assert.ok(differ <= numbers.length / 1000, `${skin}: ${differ} of ${numbers.length} channels differ (by up to ${most} levels)`);
        console.log(`${skin}: ${differ} of ${numbers.length} channels differ, by up to ${most} levels`);
      });
    }
  });

  it('sends for each factory preset exactly the table the native side offers hosts as programs', async () => {
    const table = factoryTable();
    assert.deepEqual(table.map((e) => e.name), ['Tumblet', 'Dub Room', 'Slapback 57', 'Glass Tennis', 'Burnt Tape', 'Runaway', 'Clean Digital']);
    await withPage({ init: standIn }, async (page) => {
      await page.waitForTimeout(200);
      // A native state away from every preset (Kill dry on, which presets leave as it is), at 120 BPM.
      await deliver(page, 'state', { time: 1200, fb: 0.9, hp: 40, lp: 900, res: -3, drive: 0.9, wob: 0.9, mix: 0.9, width: 0.1,
        pan: 0.5, crazy: 0.5, duck: 0.5, mode: 'normal', sat: false, satType: 'fuzz', agc: true, dryKill: true, bypass: true,
        sync: false, div: '1/2', bpm: 120 });
      for (const { name, params } of table) {
        await clearLog(page);
        await page.selectOption('#preset', name);
        await page.waitForTimeout(100);
        const out = Object.assign({}, ...(await sent(page, 'params')));
        assert.equal(out.dryKill, true, name + ': Kill dry stays');
        delete out.dryKill;
        assert.deepEqual(Object.keys(out).sort(), Object.keys(params).sort(), name);
        for (const [k, v] of Object.entries(params)) {
          if (typeof v === 'number') assert.ok(Math.abs(out[k] - v) < 1e-6, `${name} ${k}: ${out[k]} vs ${v}`);
          else assert.equal(out[k], v, `${name} ${k}`);
        }
      }
    });
  });

  it('redraws only what a meter reading changes, to the picture a full draw makes, at three scales', async () => {
    // Each reading is drawn over the last one only where the scope paths were and are and where
    // a meter's fill moved; a forced draw (a resize) draws all of the map again from nothing.
    const enc = (f) => Buffer.from(Int16Array.from({ length: 256 }, (_, i) => Math.round(f(i) * 8192)).buffer).toString('base64');
    const readings = [
      { l: 0.3, r: 0.9, wl: enc((i) => 0.2 * Math.sin(i / 5)), wr: enc((i) => 0.6 * Math.cos(i / 9)) },
      { l: 0.7, r: 0.2, wl: enc((i) => 0.45 * Math.sin(i * 0.21) * Math.exp(-i / 300)), wr: enc((i) => 0.9 * Math.sin(i / 3)) },
      // Spikes (sharp miter joins), a path beyond the plot, a full-scale (warning) meter.
      { l: 1, r: 0.2, wl: enc((i) => (i % 2 ? 1.5 : -1.5)), wr: enc((i) => (i === 100 ? 3.9 : 0)) },
      { l: 0.05, r: 0.21, wl: 'none', wr: enc(() => 0) },
      { l: 0.05, r: 0.6, wl: enc((i) => 0.01 * i), wr: enc(() => 0) },
    ];
    for (const width of [750, 1125, 497]) {
      await withPage({ init: standIn, viewport: { width, height: Math.round(width * 1.2) } }, async (page) => {
        await page.waitForTimeout(200);
        // The picture as PNG text: read in a few milliseconds, well within the scope's 500 ms.
        const picture = () => page.evaluate(() => document.getElementById('map').toDataURL());
        const show = async (m) => {
          await deliver(page, 'meters', { gr: 0, playing: true, time: 1, bpm: 120, ...m });
          await page.waitForTimeout(80);
        };
        for (const [i, m] of readings.entries()) {
          await show(m);
          const drawn = await picture();
          await page.evaluate(() => window.dispatchEvent(new Event('resize')));
          await page.waitForTimeout(80);
          assert.ok(drawn === (await picture()), `width ${width}, reading ${i}: the picture differs from a full draw`);
        }

        // A reading that moves only the meters clears nothing left of their column.
        await page.evaluate(() => {
          window.__cleared = [];
          const clear = CanvasRenderingContext2D.prototype.clearRect;
          CanvasRenderingContext2D.prototype.clearRect = function (...a) {
            if (this.canvas.id === 'map') window.__cleared.push(a);
            return clear.apply(this, a);
          };
        });
        await show({ ...readings[4], l: 0.3 });
        const { cleared, left, columns } = await page.evaluate(() => {
          const c = document.getElementById('map');
          return { cleared: window.__cleared, left: ((c.clientWidth - 16) * c.width) / c.clientWidth - 1, columns: c.width };
        });
        assert.ok(cleared.length > 0 && cleared.every(([x]) => x >= Math.floor(left)), `width ${width}: ${JSON.stringify(cleared)} of ${columns} columns`);
      });
    }
  });

  it('lists and deletes native presets named like members of every object', async () => {
    await withPage({ init: standIn }, async (page) => {
      await page.waitForTimeout(200);
      const items = ['__proto__', 'constructor', 'toString', 'hasOwnProperty'].map((name, i) => ({ name, data: { fb: i / 10 } }));
      await deliver(page, 'presetList', { items });
      assert.deepEqual((await options(page))[1], 'My presets:u:__proto__|u:constructor|u:hasOwnProperty|u:toString');
      await page.selectOption('#preset', 'u:toString');
      assert.equal(await value(page, 'fb'), '20%');
      await page.click('#psOpen');
      await clearLog(page);
      await page.click('.pwrow:has-text("__proto__") .pwdel');
      await page.click('.pwrow:has-text("__proto__") .pwdel');
      assert.deepEqual(await sent(page, 'presetDelete'), [{ name: '__proto__' }]);
      await deliver(page, 'presetSaved', { name: 'constructor', ok: true, error: '' });
      assert.equal(await note(page), 'Saved constructor');
      assert.equal(await page.inputValue('#preset'), 'u:constructor');
    });
  });

  it('draws live meters and scope from the native feed, ages the scope out and shows the banner', async () => {
    await withPage({ init: standIn }, async (page) => {
      await page.waitForTimeout(200);
      const { W, H } = await canvasSize(page, 'map');
      const top = 6;
      const bottom = H - 14;
      const mid = (top + bottom) / 2;
      const half = (bottom - top) / 2 - 4;
      const scopeY = Math.round(mid - half / 2 + 0.5 * half * 0.9);
      const wave = Array.from({ length: 256 }, () => 0.5);
      const meters = (over) => deliver(page, 'meters', { l: 1, r: 0.01, gr: -3.6, playing: true, time: 3723.4, bpm: 120, wl: wave, wr: wave, ...over });
      const read = () => pixels(page, 'map', [[W - 14, top + 2], [W - 6, top + 2], [W - 6, bottom - 2], [W * 0.6, scopeY]]);
      await meters({});
      await page.waitForTimeout(300);
      const [left, rightTop, rightLow, scope] = await read();
      assert.deepEqual(left.slice(0, 3), [255, 61, 127], 'a full-scale left peak fills its bar in the warning colour');
      assert.ok(!light(rightTop) && light(rightLow), 'a -40 dB right peak fills its bar from the bottom');
      assert.ok(scope[3] > 0 && scope[2] > scope[1], `the left scope traces at its centre line: ${scope}`);
      assert.equal(await text(page, '#grVal'), '-3.6 dB');
      assert.equal(await page.locator('#grBar').evaluate((e) => parseFloat(e.style.width)), 20);
      assert.equal(await text(page, '#osdL'), '▶ PLAY');
      assert.equal(await text(page, '#osdR'), 'SP  1:02:03');

      await page.waitForTimeout(600);
      const [left2, , , scope2] = await read();
      assert.equal(scope2[3] > 0 && scope2[2] > scope2[1], false, 'the scope of a message older than 500 ms is not drawn');
      assert.deepEqual(left2.slice(0, 3), [255, 61, 127], 'the meters keep their last values');
      assert.equal(await text(page, '#grVal'), '-3.6 dB');

      for (const [gr, shown, width] of [[-0.04, '0.0 dB', 0.22], [-20, '-20.0 dB', 100], ['x', '0.0 dB', 0]]) {
        await meters({ gr, wl: 'none', wr: [NaN, 1e9, 'x'] });
        await page.waitForTimeout(60);
        assert.equal(await text(page, '#grVal'), shown, String(gr));
        assert.equal(await page.locator('#grBar').evaluate((e) => parseFloat(e.style.width)), width);
      }

      // Silence comes once, not again and again: its flat scope stays however old it is.
      const silence = Array(256).fill(0);
      await meters({ wl: silence, wr: silence });
      await page.waitForTimeout(700);
      const [flat] = await pixels(page, 'map', [[W * 0.6, mid - half / 2]]);
      assert.ok(flat[3] > 0 && flat[2] > flat[1], `the silent scope is still drawn flat at its centre line: ${flat}`);

      await clearLog(page);
      await deliver(page, 'update', { name: 'Velvik Delay', version: '9.9.9', url: 'https://kestrova.example/dl', notes: 'New' });
      assert.equal(await page.isVisible('#updBar'), true);
      await page.click('#updGet');
      assert.deepEqual(await sent(page, 'openUrl'), [{ url: 'https://kestrova.example/dl' }]);
      await page.click('#updX');
      assert.deepEqual(await sent(page, 'updateDismiss'), [{ version: '9.9.9' }]);
      assert.equal(await page.isVisible('#updBar'), false);
    });
  });
});
