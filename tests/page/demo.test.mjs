// The browser demo: its audio graph and its loop rendered offline in chromium (the page's own
// source modules, measured on the rendered audio), and the built page playing for real.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openModules, openPage } from './harness.mjs';

let browser;
let mod;
before(async () => {
  browser = await launch();
  mod = await openModules(browser);
});
after(async () => {
  if (mod) assert.deepEqual(mod.errors, [], 'no console errors in the module page');
  if (browser) await browser.close();
});

/** Runs `fn(probe, arg)` in the module page, with the probe module imported. */
const probe = (fn, arg) => mod.page.evaluate(async ([src, a]) => {
  const p = await import('/probe.js');
  // eslint-disable-next-line no-new-func
  return new Function('p', 'a', 'return (' + src + ')(p, a)')(p, a);
}, [fn.toString(), arg]);

// Plain settings for measuring: no wobble, filters wide open, no saturation, echoes only.
const PLAIN = { wob: 0, hp: 20, lp: 18000, res: 0, sat: false, agc: false, sync: false, mix: 1, dryKill: true, fb: 0.5 };
const burst = (at, amp = 0.1, dur = 0.03, extra = {}) => ({ kind: 'tone', freq: 1000, at, amp, dur, ...extra });
const ratioClose = (a, b, tol, what) => assert.ok(Math.abs(a / b - 1) <= tol, `${what}: ${a} / ${b} = ${a / b}, not within ${tol} of 1`);

describe('the demo graph rendered offline', () => {
  it('an impulse gives its first echo at the delay time', async () => {
    const cases = [['normal', 250], ['normal', 20], ['pp', 1000], ['pp', 125]];
    for (const [mode, time] of cases) {
      const got = await probe(async (p, a) => {
        const T = a.time / 1000;
        await p.render({ state: { ...a.plain, mode: a.mode, time: a.time, mix: 0.5, dryKill: false }, seconds: 0.1 + 2 * T + 0.1,
          input: [{ kind: 'impulse', at: 0.05, amp: 0.5 }] });
        const dry = p.peakTime('L', 0, 0.05 + Math.min(0.01, T / 2));
        return p.peakTime('L', dry + T / 2, dry + 1.5 * T) - dry;
      }, { plain: PLAIN, mode, time });
      assert.ok(Math.abs(got - time / 1000) < 0.001, `${mode} ${time} ms: first echo after ${(got * 1000).toFixed(2)} ms`);
    }
  });

  it('ping-pong alternates sides at fb² a round trip; normal mode echoes on both sides at fb a repeat', async () => {
    const fb = 0.6;
    const levels = (mode, input) => probe(async (p, a) => {
      await p.render({ state: { ...a.plain, mode: a.mode, fb: a.fb, time: 200 }, seconds: 1.25, input: a.input });
      const at = (n) => 0.05 + n * 0.2;
            // Each echo lies 6 ms late (the output limiter looks ahead) give or take 1.4 ms.
      return [1, 2, 3, 4, 5].map((n) => [p.rms('L', at(n) + 0.009, at(n) + 0.03), p.rms('R', at(n) + 0.009, at(n) + 0.03)]);
    }, { plain: PLAIN, mode, fb, input });

    const pp = await levels('pp', [burst(0.05)]);
    for (const [n, [l, r]] of pp.entries()) {
      const [on, off] = n % 2 === 0 ? [l, r] : [r, l];
      assert.ok(off < on * 1e-3, `ping-pong echo ${n + 1} sounds on one side only (${l}, ${r})`);
    }
    ratioClose(pp[1][1], pp[0][0], 0.03, 'the hop to the right costs nothing');
    ratioClose(pp[2][0], pp[0][0] * fb * fb, 0.03, 'left round trip');
    ratioClose(pp[3][1], pp[1][1] * fb * fb, 0.03, 'right round trip');
    ratioClose(pp[0][0], 0.9 * 0.1 / Math.SQRT2, 0.03, 'first echo at the input level (master 0.9)');

    const right = await levels('pp', [burst(0.05, 0.1, 0.03, { channel: 1 })]);
    ratioClose(right[0][0], pp[0][0] / 2, 0.03, 'ping-pong takes the right input into the left side at half');

    const normal = await levels('normal', [burst(0.05)]);
    for (const [n, [l, r]] of normal.entries()) {
      ratioClose(l, r, 0.01, `normal echo ${n + 1} on both sides`);
      if (n) ratioClose(l, normal[n - 1][0] * fb, 0.03, `normal echo ${n + 1}`);
    }
  });

  it('feedback above 1: held at 0.97 without saturation or Auto gain, bounded by the shaper or the limiter with them', async () => {
    const run = (state, amp) => probe(async (p, a) => {
      const reads = await p.render({ state: { ...a.plain, mode: 'normal', time: 100, fb: 1.05, ...a.state }, seconds: 2.6,
        input: [{ kind: 'tone', freq: 1000, at: 0.05, amp: a.amp, dur: 0.03 }], events: [{ at: 2.45, read: true }] });
      const echoes = [];
      for (let n = 1; n <= 24; n++) echoes.push(p.rms('L', 0.05 + n * 0.1 + 0.006, 0.05 + n * 0.1 + 0.026));
      return { echoes, finite: p.finite(), peak: p.peak('L', 0, 2.6), read: reads[0] };
    }, { plain: PLAIN, state, amp });

    const capped = await run({}, 0.1);
    for (const n of [1, 5, 20]) ratioClose(capped.echoes[n] / capped.echoes[n - 1], 0.97, 0.02, `capped repeat ${n + 1}`);
    assert.ok(capped.echoes[23] < capped.echoes[0] * 0.55, 'the echoes die away');

    // With saturation the loop runs at the full 1.05 while small, and the curve holds it when loud.
    const small = await run({ sat: true, satType: 'tape', drive: 0 }, 0.005);
    for (const n of [1, 5, 20]) ratioClose(small.echoes[n] / small.echoes[n - 1], 1.05, 0.02, `saturated repeat ${n + 1} while small`);
    const sat = await run({ sat: true, satType: 'tape', drive: 0 }, 0.3);
    ratioClose(sat.echoes[23], sat.echoes[19], 0.05, 'the saturated loop holds its level');
    assert.ok(sat.echoes[23] > sat.echoes[0] * 0.5, 'and does not die away');
    assert.ok(sat.finite && sat.peak < 1, `bounded (${sat.peak})`);

    // With Auto gain the side limiter holds the loop and reports its reduction.
    const agc = await run({ agc: true }, 0.5);
    ratioClose(agc.echoes[23], agc.echoes[19], 0.05, 'Auto gain holds the level');
    assert.ok(agc.echoes[23] < 0.3, `held below full scale (${agc.echoes[23]})`);
    assert.ok(agc.read.gr < -0.5, `the limiters report their reduction (${agc.read.gr} dB)`);
    assert.equal(capped.read.gr, 0, 'no reduction without Auto gain');
    assert.ok(capped.read.wl > 0 && capped.read.wr > 0, 'the scope reads both echo paths');
  });

  it('resonance: without saturation or Auto gain the loop stays under 1 at the filters\' peak, and dies away', async () => {
    // The worst resonance with feedback past 1 and with a plain 40 %, in both modes and with the cut-offs crossed.
    for (const state of [
      { res: 14, fb: 1.1, mode: 'normal' },
      { res: 14, fb: 0.4, mode: 'pp', hp: 120, lp: 6000 },
      { res: 14, fb: 1.1, mode: 'normal', hp: 1600, lp: 2000 },
    ]) {
      const r = await probe(async (p, a) => {
        await p.render({ state: { ...a.plain, time: 100, ...a.state }, seconds: 6,
          input: [{ kind: 'tone', freq: 300, at: 0.05, amp: 0.3, dur: 0.5 }, { kind: 'impulse', at: 0.6, amp: 0.5 }] });
        return { early: p.peak('L', 0.6, 1.2), late: p.peak('L', 5, 6) + p.peak('R', 5, 6), finite: p.finite() };
      }, { plain: PLAIN, state });
      const what = JSON.stringify(state);
      assert.ok(r.finite, what);
      assert.ok(r.late < r.early * 0.2, `${what}: the echoes die away (${r.early} early, ${r.late} after 5 s)`);
      assert.ok(r.late < 0.05, `${what}: no steady whistle (${r.late})`);
    }
  });

  it('after Stop a loop above 1 dies away as after a host\'s stop; Play lets it run again; Go Crazy keeps it', async () => {
    const run = (crazy, again) => probe(async (p, a) => {
      const events = [{ at: 1, stopped: true }];
      if (a.again) events.push({ at: 3.5, stopped: false });
      await p.render({ state: { ...a.plain, sat: true, satType: 'tape', drive: 0.3, mode: 'normal', time: 100, fb: 1.1, crazy: a.crazy },
        seconds: 5, input: [{ kind: 'tone', freq: 500, at: 0.05, amp: 0.3, dur: 0.05 }], events });
      return { before: p.rms('L', 0.5, 1), after: p.rms('L', 3, 3.5), again: p.rms('L', 4.5, 5) };
    }, { plain: PLAIN, crazy, again });
    const stopped = await run(0, true);
    assert.ok(stopped.after < stopped.before * 0.1, `stopped: ${stopped.after} after 2 s against ${stopped.before}`);
    assert.ok(stopped.again > stopped.after * 1.5, `playing again, the loop grows again (${stopped.after} -> ${stopped.again})`);
    const crazy = await run(0.5, false);
    assert.ok(crazy.after > crazy.before * 0.5, `Go Crazy keeps the runaway (${crazy.before} -> ${crazy.after})`);
  });

  it('Bypass gives the dry signal only; Kill dry with Mix 1 only the echoes', async () => {
    const run = (state) => probe(async (p, a) => {
      await p.render({ state: { ...a.plain, time: 200, ...a.state }, seconds: 0.7, input: [{ kind: 'tone', freq: 1000, at: 0.05, amp: 0.1, dur: 0.1 }] });
      return { dry: p.rms('L', 0.07, 0.14), dryR: p.rms('R', 0.07, 0.14), echo: p.peak('L', 0.16, 0.7), echoR: p.peak('R', 0.16, 0.7) };
    }, { plain: PLAIN, state });
    const input = 0.1 / Math.SQRT2;
    const bypass = await run({ bypass: true, dryKill: true });
    ratioClose(bypass.dry, 0.9 * input, 0.01, 'Bypass: the dry signal at the master level');
    ratioClose(bypass.dryR, 0.9 * input, 0.01, 'on both sides');
    assert.ok(bypass.echo < 1e-5 && bypass.echoR < 1e-5, `Bypass: no echoes (${bypass.echo})`);
    const kill = await run({ dryKill: true, mix: 1 });
    assert.ok(kill.dry < 1e-5, `Kill dry: no dry signal (${kill.dry})`);
    assert.ok(kill.echo > 0.05, `Kill dry: the echoes (${kill.echo})`);
    const half = await run({ dryKill: false, mix: 0.5, mode: 'normal' });
    ratioClose(half.dry, 0.9 * input * Math.cos(Math.PI / 4), 0.01, 'Mix 0.5: the dry at equal power');
  });

  it('ducking lowers the echoes while the input is loud and lets them back after it', async () => {
    const run = (duck) => probe(async (p, a) => {
      await p.render({ state: { ...a.plain, mode: 'normal', time: 150, fb: 0.7, duck: a.duck }, seconds: 1.6,
        input: [{ kind: 'tone', freq: 300, at: 0, amp: 0.3, dur: 1 }] });
      return { loud: p.rms('L', 0.5, 0.95), after: p.rms('L', 1.35, 1.6) };
    }, { plain: PLAIN, duck });
    const off = await run(0);
    const full = await run(1);
    const half = await run(0.5);
    assert.ok(full.loud < off.loud * 0.05, `full ducking while loud: ${full.loud} against ${off.loud}`);
    ratioClose(half.loud, off.loud * 0.5, 0.1, 'half ducking halves the echoes');
    ratioClose(full.after, off.after, 0.2, 'the echoes swell back in the gap');
  });

  it('stop-all pulls the echoes to silence within 50 ms and lets them back after 2.3 s', async () => {
    const got = await probe(async (p, a) => {
      await p.render({ state: { ...a.plain, mode: 'normal', time: 200, fb: 0.9 }, seconds: 3.6,
        input: [{ kind: 'tone', freq: 1000, at: 0.05, amp: 0.1, dur: 0.03 }, { kind: 'tone', freq: 1000, at: 3.05, amp: 0.1, dur: 0.03 }],
        events: [{ at: 0.6, silence: true }, { at: 1.0, state: { mix: 0.8 } }, { at: 0.6 + 2.3, release: true }] });
      return {
        before: p.peak('L', 0.4, 0.6),
        first: p.rms('L', 0.256, 0.278),
        within: p.peak('L', 0.65, 2.9),
        again: p.rms('L', 3.256, 3.278),
      };
    }, { plain: PLAIN });
    assert.ok(got.before > 0.03, 'echoes sound before');
    assert.ok(got.within < got.before * 1e-3, `silent from 50 ms after the stop (${got.within}), through a retune`);
    ratioClose(got.again, got.first * Math.sin(0.8 * Math.PI / 2), 0.03, 'echoes again after the hold, at the new mix');
  });

  it('control changes glide: no sample jump at the change', async () => {
    // A case is one change at 0.5 s, or a list of changes 10 ms apart (a knob dragged, a
    // button pressed again before the crossfade of a new curve is over); a list that leaves the
    // delay time alone ends where a single change to its last state ends (a moving delay time
    // leaves pitch-bent echoes in the loop).
    const drag = (k, from, to, n = 6) => [...Array(n).keys()].map((i) => ({ [k]: from + ((to - from) * (i + 1)) / n }));
    const changes = [
      { mix: 0.9 }, { mix: 0 }, { width: 0 }, { pan: -1 }, { bypass: true }, { dryKill: false }, { mode: 'normal' },
      { fb: 1 }, { hp: 1500 }, { lp: 500 }, { res: 14 }, { drive: 1 }, { crazy: 1 }, { satType: 'fuzz' }, { sat: false },
      { agc: true }, { time: 150 }, { duck: 1 }, { wob: 1 },
      drag('drive', 0.3, 0.9), drag('time', 120, 300), [{ satType: 'fuzz' }, { satType: 'tube' }, { satType: 'tape' }],
      [{ sat: false }, { sat: true, satType: 'fuzz' }], [{ agc: true }, { agc: false }], [{ mode: 'normal' }, { mode: 'pp' }],
      { sat: false, agc: true, time: 90, mode: 'normal' },
    ];
    const got = await probe(async (p, a) => {
      const out = [];
      // Tape saturation, echoes in both modes' worth of level, a steady tone to hear a jump in.
      const run = (events) => p.render({ state: { ...a.plain, sat: true, satType: 'tape', drive: 0.3, fb: 0.6, mix: 0.5, dryKill: true, time: 120, mode: 'pp' },
        seconds: 0.9, input: [{ kind: 'tone', freq: 220, at: 0, amp: 0.3, dur: 0.9 }], events });
      const end = () => [p.rms('L', 0.8, 0.9), p.rms('R', 0.8, 0.9), p.rmsDiff('L', 0.8, 0.9), p.rmsDiff('R', 0.8, 0.9)];
      for (const change of a.changes) {
        let ends = null;
        if (Array.isArray(change) && !change.some((c) => 'time' in c)) {
          await run([{ at: 0.5, state: Object.assign({}, ...change) }]);
          ends = end();
        }
        await run([change].flat().map((state, i) => ({ at: 0.5 + i * 0.01, state })));
        const before = Math.max(p.maxJump('L', 0.3, 0.5), p.maxJump('R', 0.3, 0.5));
        const settled = Math.max(p.maxJump('L', 0.7, 0.9), p.maxJump('R', 0.7, 0.9));
        const at = Math.max(p.maxJump('L', 0.5, 0.7), p.maxJump('R', 0.5, 0.7));
        out.push({ change, before, settled, at, finite: p.finite(), ends, ended: ends && end() });
      }
      return out;
    }, { plain: PLAIN, changes });
    // Every change is held to the tone's own steepest step before or after it, levels gliding,
    // delay times moving in straight lines, a new saturation curve and Auto gain crossfading.
    // VELVIK_DEMO_JUMPS=1 prints every case's figures.
    for (const r of got) {
      if (process.env.VELVIK_DEMO_JUMPS) console.log(JSON.stringify(r.change), r.before.toFixed(4), r.at.toFixed(4), r.settled.toFixed(4));
      const bound = Math.max(r.before, r.settled) * 1.3 + 0.004;
      assert.ok(r.finite, JSON.stringify(r.change) + ' finite');
      assert.ok(r.at <= bound, `${JSON.stringify(r.change)}: a jump of ${r.at.toFixed(4)} at the change, ${r.before.toFixed(4)} before and ${r.settled.toFixed(4)} after`);
      // Level and brightness, on both sides, as after one change to the last state.
      if (r.ends) r.ends.forEach((v, i) => ratioClose(r.ended[i], v, 0.02, `${JSON.stringify(r.change)} ends at its last state (${i})`));
    }
  });
});

describe('the demo loop rendered offline', () => {
  // Onsets and pitches of each step: a step sounds when its first 10 ms are much brighter than
  // the 5 ms before it (a rim hit is quiet beside a ringing pluck, but brighter); plucks carry
  // their note's pitch.
  const steps = (times) => probe(async (p, a) => a.times.map((t) => ({
    t,
    rise: p.rmsDiff('L', t + 0.001, t + 0.011) / (p.rmsDiff('L', t - 0.006, t - 0.001) + 1e-6),
    hz: p.pitch('L', t + 0.01, t + 0.05),
  })), { times });

  it('plays its pattern at the page tempo: notes at steps 0, 3, 6, 8, 11, 13 and rim hits at 4 and 12', async () => {
    for (const bpm of [120, 60]) {
      const step = 60 / bpm / 4;
      await probe((p, a) => p.renderLoop({ seconds: 0.06 + 16 * a.step + 0.05, tempo: [{ at: 0, bpm: a.bpm }] }), { bpm, step });
      const got = await steps([...Array(16).keys()].map((n) => 0.06 + n * step));
      const notes = { 0: 220, 3: 329.63, 6: 440, 8: 392, 11: 261.63, 13: 523.25 };
      for (const [n, s] of got.entries()) {
        const sounds = n in notes || n === 4 || n === 12;
        if (sounds) assert.ok(s.rise > 4, `${bpm} BPM: step ${n} sounds (rise ${s.rise.toFixed(1)})`);
        else assert.ok(s.rise < 2, `${bpm} BPM: step ${n} is silent (rise ${s.rise.toFixed(1)})`);
        if (n in notes) assert.ok(Math.abs(s.hz / notes[n] - 1) < 0.01, `${bpm} BPM: step ${n} at ${s.hz.toFixed(1)} Hz, not ${notes[n]}`);
      }
    }
  });

  it('a tempo change takes effect at the next step to be placed', async () => {
    // 120 BPM, then 60 BPM from 0.5 s: steps up to 0.62 s (0.5 s plus the look-ahead) were
    // placed at 125 ms a step; step 5 follows step 4 at 125 ms, and from there 250 ms a step.
    await probe((p) => p.renderLoop({ seconds: 2.4, tempo: [{ at: 0, bpm: 120 }, { at: 0.5, bpm: 60 }] }));
    const t4 = 0.06 + 4 * 0.125;
    const t5 = t4 + 0.125;
    const want = { 6: t5 + 0.25, 8: t5 + 0.75, 11: t5 + 1.5 };
    const got = await steps(Object.values(want));
    for (const [i, n] of Object.keys(want).entries()) assert.ok(got[i].rise > 4, `step ${n} sounds at ${want[n].toFixed(3)} s`);
    const early = await steps([t5 + 0.125, t5 + 0.625]);
    for (const s of early) assert.ok(s.rise < 2, `nothing at the old tempo's step ${s.t.toFixed(3)} s`);
  });
});

/** A 16-bit mono WAV file of a 440 Hz tone. */
function wav(seconds, rate = 44100) {
  const n = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return b;
}

describe('the demo in the live page', () => {
  let live;
  before(async () => {
    live = await launch(['--autoplay-policy=no-user-gesture-required']);
  });
  after(async () => {
    if (live) await live.close();
  });

  const text = (page, sel) => page.locator(sel).evaluate((e) => e.textContent);
  // The echo map's output meters: lit when the bottom of a bar is filled (not the grid colour).
  const meters = (page) => page.evaluate(() => {
    const c = document.getElementById('map');
    const g = c.getContext('2d');
    const k = c.width / c.clientWidth;
    const y = Math.round((c.clientHeight - 14 - 2) * k);
    const lit = (x) => {
      const [r, gg, b] = g.getImageData(Math.round(x * k), y, 1, 1).data;
      return r + gg + b > 300;
    };
    return { l: lit(c.clientWidth - 15), r: lit(c.clientWidth - 7), pixels: Array.from(g.getImageData(0, 0, c.width, c.height).data) };
  });
  const differ = (a, b) => a.pixels.some((v, i) => v !== b.pixels[i]);
  const waitFor = async (page, fn, what, ms = 3000) => {
    const t0 = Date.now();
    for (;;) {
      if (await fn()) return;
      if (Date.now() - t0 > ms) assert.fail('timed out waiting for ' + what);
      await page.waitForTimeout(50);
    }
  };

  it('the footer shows with ?demo; Play sounds, moves the displays and counts; Play again stops', async () => {
    const { page, context, errors } = await openPage(live, { query: '?demo' });
    try {
      assert.equal(await page.isVisible('#play'), true, 'the demo controls show with ?demo');
      assert.equal(await text(page, '#play'), '▶ Play demo loop');
      await page.click('#play');
      assert.equal(await text(page, '#play'), '■ Stop');
      // The loop has silent steps: each meter lights with its notes.
      await waitFor(page, async () => (await meters(page)).l, 'the left output meter');
      await waitFor(page, async () => (await meters(page)).r, 'the right output meter');
      assert.equal(await text(page, '#osdL'), '▶ PLAY');
      const a = await meters(page);
      await page.waitForTimeout(150);
      assert.ok(differ(a, await meters(page)), 'the scope and meters move');
      await waitFor(page, async () => /^SP  0:00:(0[1-9]|[1-5]\d)$/.test(await text(page, '#osdR')), 'the counter', 6000);

      // Auto gain with feedback past 1: the loop is held, and Echo limit shows the reduction.
      await page.click('.knob[data-k="fb"] .kval');
      await page.locator('.knob[data-k="fb"] .kin').fill('110');
      await page.locator('.knob[data-k="fb"] .kin').press('Enter');
      await page.click('#moreBtn');
      await page.click('#agc');
      await waitFor(page, async () => (await text(page, '#grVal')) !== '0.0 dB', 'the Echo limit reading');
      await waitFor(page, () => page.locator('#grBar').evaluate((e) => e.getBoundingClientRect().width > 0), 'the Echo limit bar');
      await page.click('#moreClose');

      await page.click('#play');
      assert.equal(await text(page, '#play'), '▶ Play demo loop', 'Play again stops and restores its text');
      await waitFor(page, async () => (await text(page, '#osdL')) === '■ STOP', 'the stopped status');
      assert.deepEqual(errors, [], 'no console errors');
    } finally {
      await context.close();
    }
  });

  it('the footer: reached by Tab, in place while texts change, usable with More open', async () => {
    const { page, context, errors } = await openPage(live, { query: '?demo' });
    try {
      const boxes = () => page.evaluate(() => ['play', 'srcName', 'loadAudio', 'saveDef', 'copySet'].map((id) => {
        const b = document.getElementById(id).getBoundingClientRect();
        return [Math.round(b.x), Math.round(b.y), Math.round(b.width)];
      }));
      await page.focus('#play');
      const reached = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement.id));
      }
      assert.deepEqual(reached, ['loadAudio', 'saveDef', 'copySet'], 'Load audio is reached by Tab');
      const chooser = page.waitForEvent('filechooser');
      await page.focus('#loadAudio');
      await page.keyboard.press('Enter');
      await chooser;

      const rest = await boxes();
      await page.click('#play');
      await page.evaluate(() => document.getElementById('saveDef').click());
      assert.equal(await text(page, '#play'), '■ Stop');
      assert.deepEqual(await boxes(), rest, 'nothing in the footer moves when texts change');

      await page.click('#moreBtn');
      await page.click('#play');
      assert.equal(await text(page, '#play'), '▶ Play demo loop', 'Stop is reached with More open');
      // Measured once the panel's opening slide (up from 18 px lower) has ended.
      await page.evaluate(() => Promise.all(document.querySelector('#moreBox > .more').getAnimations().map((a) => a.finished)));
      const more = await page.locator('.more').boundingBox();
      const foot = await page.locator('.foot').boundingBox();
      assert.ok(more.y + more.height <= foot.y, 'the More panel ends above the footer');
      assert.deepEqual(errors, [], 'no console errors');
    } finally {
      await context.close();
    }
  });

  it('the last file chosen wins over an older slower decode; Stop pressed during a decode holds', async () => {
    // Decodes of files over 100 kB take 600 ms longer, standing for a large file.
    const slow = () => {
      const decode = BaseAudioContext.prototype.decodeAudioData;
      BaseAudioContext.prototype.decodeAudioData = function (data, ...rest) {
        const later = data.byteLength > 100000;
        return decode.call(this, data, ...rest).then((b) => new Promise((ok) => setTimeout(() => ok(b), later ? 600 : 0)));
      };
    };
    const { page, context, errors } = await openPage(live, { query: '?demo', init: slow });
    try {
      await page.setInputFiles('#file', { name: 'big.wav', mimeType: 'audio/wav', buffer: wav(3) });
      await page.waitForTimeout(150);
      await page.setInputFiles('#file', { name: 'small.wav', mimeType: 'audio/wav', buffer: wav(0.3) });
      await waitFor(page, async () => (await text(page, '#srcName')) === 'small.wav (looping)', 'the small file');
      await page.waitForTimeout(900);
      assert.equal(await text(page, '#srcName'), 'small.wav (looping)', 'the older, slower decode does not replace it');
      assert.equal(await text(page, '#play'), '■ Stop');

      await page.click('#play');
      await page.setInputFiles('#file', { name: 'big.wav', mimeType: 'audio/wav', buffer: wav(3) });
      await page.click('#play');
      assert.equal(await text(page, '#play'), '■ Stop');
      await page.click('#play');
      await waitFor(page, async () => (await text(page, '#srcName')) === 'big.wav (looping)', 'the big file');
      await page.waitForTimeout(100);
      assert.equal(await text(page, '#play'), '▶ Play file', 'Stop pressed during the decode holds');

      // After a failed load, Play names what it plays.
      await page.setInputFiles('#file', { name: 'noise.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('no audio'.repeat(40)) });
      await waitFor(page, async () => (await text(page, '#srcName')).startsWith('Could not decode'), 'the decode message');
      await page.click('#play');
      assert.equal(await text(page, '#srcName'), 'big.wav (looping)');
      assert.deepEqual(errors, [], 'no console errors');
    } finally {
      await context.close();
    }
  });

  it('a loaded WAV plays in a loop; a file that cannot be decoded leaves it playing', async () => {
    const { page, context, errors } = await openPage(live, { query: '?demo' });
    try {
      await page.setInputFiles('#file', { name: 'tone.wav', mimeType: 'audio/wav', buffer: wav(0.3) });
      await waitFor(page, async () => (await text(page, '#srcName')) === 'tone.wav (looping)', 'the file name');
      assert.equal(await text(page, '#play'), '■ Stop');
      // Long after the 0.3-s file and its few echoes would have ended, it still sounds: it loops.
      await page.waitForTimeout(1500);
      assert.ok((await meters(page)).l, 'the file still sounds after 1.5 s');

      await page.setInputFiles('#file', { name: 'noise.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('this is no audio at all'.repeat(40)) });
      await waitFor(page, async () => (await text(page, '#srcName')) === 'Could not decode that file. Try a WAV, MP3 or OGG.', 'the decode message');
      await page.waitForTimeout(300);
      assert.equal(await text(page, '#play'), '■ Stop');
      assert.ok((await meters(page)).l, 'the earlier file goes on');

      await page.click('#play');
      assert.equal(await text(page, '#play'), '▶ Play file', 'stopped with a file loaded');
      assert.deepEqual(errors, [], 'no console errors');
    } finally {
      await context.close();
    }
  });
});
