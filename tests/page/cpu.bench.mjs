// Benchmark, not a test: the CPU the built page costs the browser while nobody touches it, in
// chromium with the GPU off (software raster and software compositing, as in a web view that
// runs without hardware acceleration). For each case a fresh page is opened, left to settle,
// and the CPU time (user + system) of every process of the browser is summed from /proc over
// the measuring window; the figure is the share of one core.
//
//   node tests/page/cpu.bench.mjs                  # every case, 10 s each
//   node tests/page/cpu.bench.mjs --seconds 20 --only plugin,idle-vhs
//   node tests/page/cpu.bench.mjs --shots DIR      # also a screenshot of each case into DIR
//
// Cases: idle in each skin, the same with the More panel open, plug-in mode (a stand-in bridge)
// with meters and full scope arrays arriving at 30 Hz, and the system's reduced-motion setting.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { launch, openPage } from './harness.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf('--' + name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const SECONDS = Math.max(10, Number(opt('seconds', 10)) || 10);
const SETTLE_MS = 2500;
const ONLY = opt('only', '') ? opt('only', '').split(',') : null;
const SHOTS = opt('shots', '');

const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

/** Every process of the machine as pid -> { ppid, ticks }, from one pass over /proc. */
function processes() {
  const all = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    all.set(Number(name), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) });
  }
  return all;
}

/** CPU ticks of every descendant of `root` (not `root` itself), by pid. */
function descendantTicks(root) {
  const all = processes();
  const kids = new Map();
  for (const [pid, p] of all) {
    if (!kids.has(p.ppid)) kids.set(p.ppid, []);
    kids.get(p.ppid).push(pid);
  }
  const out = new Map();
  const todo = [...(kids.get(root) || [])];
  while (todo.length) {
    const pid = todo.pop();
    out.set(pid, all.get(pid).ticks);
    todo.push(...(kids.get(pid) || []));
  }
  return out;
}

/** The share of one core the browser's processes used over `ms`, counting only processes alive throughout. */
async function measure(ms) {
  const before = descendantTicks(process.pid);
  const t0 = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, ms));
  const after = descendantTicks(process.pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  let ticks = 0;
  for (const [pid, t] of after) if (before.has(pid)) ticks += t - before.get(pid);
  return { pct: (100 * ticks) / TICKS / wall, procs: after.size };
}

function standIn() {
  const handlers = {};
  window.__deliver = (name, p) => { for (const h of handlers[name] || []) h(p); };
  window.__JUCE__ = { backend: { emitEvent() {}, addEventListener: (n, fn) => (handlers[n] = handlers[n] || []).push(fn) } };
}

const DEFAULT_STATE = {
  time: 250, fb: 0.45, hp: 120, lp: 6000, res: 0, drive: 0.2, wob: 0.1, mix: 0.4, width: 1, pan: 0, duck: 0, crazy: 0,
  mode: 'pp', sat: true, satType: 'tape', agc: false, dryKill: false, bypass: false, sync: true, div: '1/8', bpm: 120, skin: 0,
};

/** Meters as the native side sends them, 30 times a second, with 256-point scope arrays that move. */
async function feedMeters(page, skin) {
  await page.evaluate((state) => {
    window.__deliver('state', state);
    const wave = (k, f) => Array.from({ length: 256 }, (_, i) => Math.sin(i / f + k) * 0.6 * Math.cos(i / 90 + k / 3));
    let k = 0;
    const t0 = performance.now();
    window.__meters = setInterval(() => {
      k += 0.7;
      window.__deliver('meters', {
        l: 0.4 + 0.3 * Math.abs(Math.sin(k / 5)), r: 0.35 + 0.3 * Math.abs(Math.cos(k / 6)), gr: -1.5 - Math.abs(Math.sin(k / 9)),
        playing: true, time: (performance.now() - t0) / 1000, bpm: 120, wl: wave(k, 7), wr: wave(k + 1, 9),
      });
    }, 1000 / 30);
  }, { ...DEFAULT_STATE, skin: SKINS.indexOf(skin) });
}

const SKINS = ['vhs', 'bontaro', 'bontaro2'];
const CASES = [
  ...SKINS.map((skin) => ({ name: 'idle-' + skin, skin })),
  ...SKINS.map((skin) => ({ name: 'more-' + skin, skin, more: true })),
  ...SKINS.map((skin) => ({ name: 'plugin-' + skin, skin, plugin: true })),
  { name: 'reduced-vhs', skin: 'vhs', reduced: true },
  // The floor: the same browser showing an empty document.
  { name: 'blank', blank: true },
];

const browser = await launch(['--disable-gpu-compositing', '--disable-gpu-rasterization']);
const rows = [];
try {
  for (const c of CASES) {
    if (ONLY && !ONLY.some((o) => c.name === o || c.name.startsWith(o + '-') || c.name.startsWith(o))) continue;
    if (c.blank) {
      const context = await browser.newContext({ viewport: { width: 760, height: 1080 } });
      const page = await context.newPage();
      await page.goto('about:blank');
      await page.waitForTimeout(SETTLE_MS);
      const m = await measure(SECONDS * 1000);
      rows.push({ case: c.name, pct: m.pct, procs: m.procs, errors: 0 });
      console.log(`${c.name.padEnd(16)} ${m.pct.toFixed(1).padStart(6)} % of one core  (${m.procs} processes, ${SECONDS} s)`);
      await context.close();
      continue;
    }
    const viewport = c.plugin ? { width: 750, height: 900 } : { width: 760, height: 1080 };
    const { page, context, errors } = await openPage(browser, {
      storage: { 'velvik.skin': c.skin }, init: c.plugin ? standIn : undefined, viewport, reducedMotion: c.reduced ? 'reduce' : undefined,
    });
    if (c.more) await page.click('#moreBtn');
    if (c.plugin) await feedMeters(page, c.skin);
    // Park the pointer outside the panel: no hover state changes while measuring.
    await page.mouse.move(2, 2);
    await page.waitForTimeout(SETTLE_MS);
    const m = await measure(SECONDS * 1000);
    if (SHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, c.name + '.png') });
    }
    rows.push({ case: c.name, pct: m.pct, procs: m.procs, errors: errors.length });
    console.log(`${c.name.padEnd(16)} ${m.pct.toFixed(1).padStart(6)} % of one core  (${m.procs} processes, ${SECONDS} s${errors.length ? ', page errors: ' + errors.length : ''})`);
    await context.close();
  }
} finally {
  await browser.close();
}
