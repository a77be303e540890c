// What the page draws from its state and the live data: the echo map with its scope and
// output meters (drawn when what it shows changed), the readout line, the echo-limit bar, the
// OSD status and counter, the stop-all-echoes flash and the update banner.
import { P, onUpdate } from './page.js';
import { $, fitCanvas } from './dom.js';
import { PLUGIN, send, listen } from './bridge.js';
import { IN, OUT } from './messages.js';
import { METER, onNotice, onPanic, stopAllEchoes } from './client.js';
import { LIVE } from './live.js';
import { pageActive, onActivity } from './activity.js';
import { onSkinChange } from './skinui.js';
import { startMotion, motionSkinChanged } from './motion.js';
import { echoList, readouts, mapSpan, gridStep, meterFill, echoLimit, osdStatus, osdCounter, silentScope } from './displaymath.js';

/** `PANIC_UNTIL`: page-clock time until which the OSD shows the stop flash. */
export const DISPLAY = { PANIC_UNTIL: 0 };

/** Scope arrays of the native feed older than this are not drawn, unless they show silence. */
const SCOPE_MAX_AGE = 500;
/** At most this many scope points are drawn per path, whatever a reading holds. */
const SCOPE_MAX_POINTS = 2048;

/**
 * The live data of this moment, shaped like the native meter message, or null without any:
 * plug-in mode reads the last native meters (its scope only while fresh), browser mode asks the
 * reader registered with `setLiveSource`.
 */
function liveNow(now) {
  if (PLUGIN) {
    const fresh = METER.at > 0 && (now - METER.at < SCOPE_MAX_AGE || silentScope(METER.wl, METER.wr));
    return {
      l: METER.l, r: METER.r, gr: METER.gr, playing: METER.playing, time: METER.time,
      wl: fresh ? METER.wl : null, wr: fresh ? METER.wr : null, stride: 1,
    };
  }
  if (!LIVE.source) return null;
  try {
    const v = LIVE.source();
    return v !== null && typeof v === 'object' ? v : null;
  } catch {
    return null;
  }
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

//==============================================================================
// Echo map

function palette() {
  const cs = getComputedStyle(document.documentElement);
  const v = (name, fallback) => cs.getPropertyValue(name).trim() || fallback;
  return {
    grid: v('--grid', '#2a1450'), dim: v('--scr-dim', '#7d6aa3'), ink: v('--scr-ink', '#C9C9C9'),
    copper: v('--copper', '#7F00FF'), cyan: v('--cyan', '#C9C9C9'), warn: v('--warn', '#ff3d7f'),
    tap: v('--tap', '#ffffff'), tapglow: v('--tapglow', '#7F00FF'),
  };
}

/** One scope path: its points spread evenly over the plot, each `stride`-th sample drawn. */
function trace(g, samples, stride, centre, half, colour, left, width) {
  if (!samples || typeof samples.length !== 'number') return;
  const step = Math.max(1, Math.floor(num(stride)) || 1);
  const n = Math.min(SCOPE_MAX_POINTS, Math.floor(samples.length / step));
  if (n < 2) return;
  const k = half * 0.9;
  g.strokeStyle = colour;
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 0; i < n; i++) {
    let s = +samples[i * step];
    // Outside input: anything that is no number draws as silence, and wild values stay near the plot.
    if (!(s > -4 && s < 4)) s = s >= 4 ? 4 : s <= -4 ? -4 : 0;
    const x = left + (i / (n - 1)) * width;
    const y = centre + s * k;
    if (i) g.lineTo(x, y);
    else g.moveTo(x, y);
  }
  g.stroke();
}

/**
 * The echo map's still parts, drawn into canvases of their own whenever the state, palette or
 * size changes them, and copied on every other draw: under the scope the grid and its labels,
 * over it the dry impulse, the tap lines and the glowing echo bars (a canvas blurs each glow
 * again every time it draws one, and the live scope redraws the map with every meter reading).
 */
const STILL = { key: '', under: null, over: null };

function stillLayer(c, canvas, W, H) {
  c.width = canvas.width;
  c.height = canvas.height;
  const g = c.getContext('2d');
  g.setTransform(W ? canvas.width / W : 1, 0, 0, H ? canvas.height / H : 1, 0, 0);
  g.clearRect(0, 0, W, H);
  return g;
}

function drawStill(canvas, m) {
  const { W, H, col, top, bottom, mid, half, echoes, span, step, x } = m;
  if (!STILL.under) {
    STILL.under = document.createElement('canvas');
    STILL.over = document.createElement('canvas');
  }
  const within = (e) => e.t <= span + 1e-9;

  const g = stillLayer(STILL.under, canvas, W, H);
  g.strokeStyle = col.grid;
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 0; i * step <= span + 1e-9 && i <= 400; i++) {
    const gx = Math.floor(x(i * step)) + 0.5;
    g.moveTo(gx, top);
    g.lineTo(gx, bottom);
  }
  const gy = Math.floor(mid) + 0.5;
  g.moveTo(18, gy);
  g.lineTo(W - 30, gy);
  g.stroke();

  g.font = '10px "IBM Plex Mono", monospace';
  g.fillStyle = col.dim;
  g.fillText('L', 2, top + 10);
  g.fillText('R', 2, bottom - 2);
  g.fillText(span.toFixed(1) + 's', W - 60, bottom + 13);
  g.fillText('0', 16, bottom + 13);

  const o = stillLayer(STILL.over, canvas, W, H);
  o.fillStyle = col.ink;
  o.fillRect(x(0) - 1.5, mid - half, 3, 2 * half);

  const height = (e) => Math.max(1.5, e.a * half);
  const tip = (e) => (e.side === 'R' ? mid + height(e) : mid - height(e));
  if (P.mode !== 'normal') {
    o.strokeStyle = col.tap;
    o.lineWidth = 1;
    for (let i = 0; i + 1 < echoes.length && within(echoes[i + 1]); i++) {
      const a = echoes[i];
      const b = echoes[i + 1];
      o.globalAlpha = 0.35 * a.a + 0.08;
      o.beginPath();
      o.moveTo(x(a.t), tip(a));
      o.lineTo(x(b.t), tip(b));
      o.stroke();
    }
    o.globalAlpha = 1;
  }
  o.fillStyle = col.tap;
  o.shadowColor = col.tapglow;
  for (const e of echoes) {
    if (!within(e)) break;
    const h = height(e);
    o.shadowBlur = 8 * e.a;
    const y = e.side === 'L' ? mid - h : e.side === 'R' ? mid : mid - h;
    o.fillRect(x(e.t) - 2, y, 4, e.side === 'LR' ? 2 * h : h);
  }
}

/**
 * What a draw of the live parts needs from the layout, the palette and the state: measured
 * again (with the still layers checked) only on a forced draw, as everything it depends on
 * changes through one (`redrawMap`); the live frames in between read no layout or style.
 */
const GEOMETRY = { valid: false, W: 0, H: 0, col: null, top: 0, bottom: 0, mid: 0, half: 0, plotW: 0 };

function measureMap(canvas) {
  const { W, H } = fitCanvas(canvas);
  const col = palette();
  const top = 6;
  const bottom = H - 14;
  Object.assign(GEOMETRY, { valid: true, W, H, col, top, bottom, mid: (top + bottom) / 2, half: (bottom - top) / 2 - 4, plotW: W - 48 });
  if (W < 60 || H < 24) return;
  const { mid, half, plotW } = GEOMETRY;
  const echoes = echoList(P);
  const span = mapSpan(echoes, P.time);
  const x = (t) => 18 + (t / span) * plotW;
  const step = gridStep(P, span);
  const key = JSON.stringify([canvas.width, canvas.height, W, H, col, echoes, span, step, P.mode]);
  if (key !== STILL.key) {
    STILL.key = '';
    drawStill(canvas, { W, H, col, top, bottom, mid, half, echoes, span, step, x });
    STILL.key = key;
  }
}

function drawMap(canvas, live, forced) {
  showLimit(live);
  if (forced || !GEOMETRY.valid) measureMap(canvas);
  const { W, H, col, top, bottom, mid, half, plotW } = GEOMETRY;
  const g = canvas.getContext('2d');
  g.setTransform(W ? canvas.width / W : 1, 0, 0, H ? canvas.height / H : 1, 0, 0);
  g.clearRect(0, 0, W, H);
  if (W < 60 || H < 24) return;
  g.drawImage(STILL.under, 0, 0, W, H);

  if (live) {
    g.globalAlpha = 0.35;
    trace(g, live.wl, live.stride, mid - half / 2, half, col.copper, 18, plotW);
    trace(g, live.wr, live.stride, mid + half / 2, half, col.cyan, 18, plotW);
    g.globalAlpha = 1;
  }

  g.drawImage(STILL.over, 0, 0, W, H);

  const meterH = bottom - top;
  for (const [mx, peak] of [[W - 16, live ? live.l : 0], [W - 8, live ? live.r : 0]]) {
    g.fillStyle = col.grid;
    g.fillRect(mx, top, 4, meterH);
    const m = meterFill(num(peak));
    if (m.fill > 0) {
      g.fillStyle = m.hot ? col.warn : col.ink;
      g.fillRect(mx, bottom - m.fill * meterH, 4, m.fill * meterH);
    }
  }
}

//==============================================================================
// Echo limit, readouts, OSD

const shown = { limit: '', width: '', osd: '', counter: '' };

function showLimit(live) {
  const e = echoLimit(live ? num(live.gr) : 0);
  if (e.text !== shown.limit) {
    shown.limit = e.text;
    $('grVal').textContent = e.text;
  }
  const w = (e.fraction * 100).toFixed(2) + '%';
  if (w !== shown.width) {
    shown.width = w;
    $('grBar').style.width = w;
  }
}

/** Refreshes the readout line from the state (an `onUpdate` listener; the host tempo reaches it through `setState` too). */
export function showReadouts() {
  const r = readouts(P);
  $('rMode').textContent = r.mode;
  $('rTime').textContent = r.time;
  $('rRep').textContent = r.repeats;
  $('rTail').textContent = r.tail;
}

function refreshOsd() {
  const now = performance.now();
  const live = liveNow(now);
  const st = osdStatus({ now, panicUntil: DISPLAY.PANIC_UNTIL, running: !!(live && live.playing === true), bypass: P.bypass });
  const key = st.blink ? 'blink' + st.blinkOn : st.text;
  if (key !== shown.osd) {
    const osd = $('osdL');
    if (st.blink) {
      if (!shown.osd.startsWith('blink')) {
        const bars = document.createElement('span');
        bars.className = 'osdblink';
        bars.textContent = st.blink;
        osd.replaceChildren(bars, st.text);
      }
      osd.firstChild.style.visibility = st.blinkOn ? 'visible' : 'hidden';
    } else {
      osd.textContent = st.text;
    }
    shown.osd = key;
  }
  const counter = osdCounter(live ? num(live.time) : 0);
  if (counter !== shown.counter) {
    shown.counter = counter;
    $('osdR').textContent = counter;
  }
}

//==============================================================================
// Update banner

let notice = null;

/** Shows the update banner for a notice { version, url, notes }; a notice without a version is ignored. */
export function showUpdate(info) {
  if (info === null || typeof info !== 'object' || !info.version) return;
  notice = info;
  $('updText').textContent = 'Update ' + String(info.version) + ' is out';
  const bar = $('updBar');
  bar.title = typeof info.notes === 'string' ? info.notes : '';
  bar.hidden = false;
}

function wireBanner() {
  $('updGet').addEventListener('click', () => {
    if (!notice) return;
    const url = typeof notice.url === 'string' ? notice.url : '';
    if (PLUGIN) send(OUT.openUrl, { url });
    else if (/^https?:\/\//i.test(url)) window.open(url, '_blank', 'noopener');
  });
  $('updX').addEventListener('click', () => {
    $('updBar').hidden = true;
    if (PLUGIN && notice) send(OUT.updateDismiss, { version: String(notice.version) });
  });
  window.showUpdate = showUpdate;
  onNotice(showUpdate);
}

//==============================================================================
// When the echo map draws
//
// Nothing is drawn on a frame where the picture would not change. A draw is asked for by a
// state change (`setState`), a skin change, a size change, the fonts coming in, a native meter
// message whose values differ from the ones on screen, and the moment its scope ages out. In
// browser mode the demo's reader is followed on every frame while it reports sound and left
// alone once it is quiet (the OSD's 250-ms check picks it up again). While the page is not
// active nothing is drawn; it draws what is current when it becomes active again.

const MAP = { canvas: null, frame: 0, dirty: true, following: false, drawn: null, ageTimer: 0 };

function sameSamples(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !(a[i] !== a[i] && b[i] !== b[i])) return false;
  return true;
}

/** What the live part of a draw showed, to tell whether the next reading changes anything. */
function liveKey(live) {
  if (!live) return null;
  return {
    l: live.l, r: live.r, gr: live.gr,
    wl: live.wl ? Array.from(live.wl) : null, wr: live.wr ? Array.from(live.wr) : null,
  };
}

function sameLive(a, b) {
  if (a === null || b === null) return a === b;
  return a.l === b.l && a.r === b.r && a.gr === b.gr && sameSamples(a.wl, b.wl) && sameSamples(a.wr, b.wr);
}

/** Sound in a browser-mode reading: the demo plays, or its meters or limiter still move. */
function audible(live) {
  return !!live && (live.playing === true || num(live.l) > 1e-5 || num(live.r) > 1e-5 || num(live.gr) < -0.01);
}

function mapFrame(now) {
  MAP.frame = 0;
  if (!pageActive()) return;
  const live = liveNow(now);
  const key = liveKey(live);
  if (MAP.dirty || MAP.drawn === undefined || !sameLive(key, MAP.drawn)) {
    const forced = MAP.dirty;
    MAP.dirty = false;
    MAP.drawn = key;
    try {
      drawMap(MAP.canvas, live, forced);
    } catch {
      /* one bad draw must not stop the next */
    }
  }
  if (!PLUGIN) {
    MAP.following = audible(live);
    if (MAP.following) askMap();
  }
}

/** Asks for the echo map to be checked on the next frame; `changed` forces a draw there. */
function askMap(changed) {
  if (changed) MAP.dirty = true;
  if (MAP.frame || !MAP.canvas || !pageActive()) return;
  MAP.frame = requestAnimationFrame(mapFrame);
}

/** A forced redraw (state, skin, size, fonts) draws the still parts again too. */
const redrawMap = () => {
  STILL.key = '';
  askMap(true);
};

/** A native meter message: drawn when it changes the picture, and again once its scope is too old. */
function meterArrived() {
  askMap(false);
  clearTimeout(MAP.ageTimer);
  MAP.ageTimer = setTimeout(() => askMap(false), SCOPE_MAX_AGE + 20);
}

/** Redraws the echo map on the next frame (e.g. after its on-screen size changed). */
export function redrawEchoMap() {
  redrawMap();
}

//==============================================================================

let osdTimer = 0;

function runOsd(on) {
  clearInterval(osdTimer);
  osdTimer = 0;
  if (!on) return;
  refreshOsd();
  osdTimer = setInterval(() => {
    refreshOsd();
    // Browser mode: sound from the demo starts the echo map following it again.
    if (!PLUGIN && !MAP.following && audible(liveNow(performance.now()))) askMap(false);
  }, 250);
}

/**
 * Starts the displays: the readouts as an `onUpdate` listener, the OSD every 250 ms while the page is
 * active, the stop flash (and in browser mode Enter or Space on the status label), the update
 * banner, the echo map drawn whenever what it shows changes, and the ambient motion.
 */
export function startDisplays() {
  onUpdate(showReadouts);
  showReadouts();
  onPanic(() => {
    DISPLAY.PANIC_UNTIL = performance.now() + 700;
    refreshOsd();
    // The flash ends on time, not at the next 250-ms refresh.
    setTimeout(refreshOsd, 701);
  });
  if (!PLUGIN) {
    $('osdL').addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      stopAllEchoes();
    });
  }
  wireBanner();
  runOsd(pageActive());
  if (!pageActive()) refreshOsd();
  MAP.canvas = $('map');
  MAP.drawn = undefined;
  onUpdate(redrawMap);
  onSkinChange(redrawMap);
  listen(IN.meters, meterArrived);
  window.addEventListener('resize', redrawMap);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(redrawMap, () => {});
  onActivity((on) => {
    runOsd(on);
    if (on) redrawMap();
  });
  redrawMap();
  startMotion();
  onSkinChange(motionSkinChanged);
}
