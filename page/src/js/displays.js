// What the page draws from its state and the live data: the echo map with its scope and
// output meters (drawn when what it shows changed), the readout line, the echo-limit bar, the
// OSD status and counter, the stop-all-echoes flash and the update banner.
import { P, onUpdate } from './page.js';
import { $, visualRect, screenScale, canvasScale } from './dom.js';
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

/**
 * The points of one scope path as drawn: every `stride`-th sample, at most SCOPE_MAX_POINTS,
 * held to the plot (anything that is no number draws as silence, wild values stay near the
 * plot), written into `out` (grown when too short). Returns how many there are: 0 for no path.
 */
function tracePoints(samples, stride, out) {
  if (!samples || typeof samples.length !== 'number') return { n: 0, out };
  const step = Math.max(1, Math.floor(num(stride)) || 1);
  const n = Math.min(SCOPE_MAX_POINTS, Math.floor(samples.length / step));
  if (n < 2) return { n: 0, out };
  if (out.length < n) out = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const s = +samples[i * step];
    out[i] = s > -4 && s < 4 ? s : s >= 4 ? 4 : s <= -4 ? -4 : 0;
  }
  return { n, out };
}

/** One scope path through `n` points spread evenly over the plot. */
function trace(g, pts, n, centre, half, colour, left, width) {
  if (n < 2) return;
  const k = half * 0.9;
  g.strokeStyle = colour;
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 0; i < n; i++) {
    const x = left + (i / (n - 1)) * width;
    const y = centre + pts[i] * k;
    if (i) g.lineTo(x, y);
    else g.moveTo(x, y);
  }
  g.stroke();
}

/**
 * How far a path of `n` points (as `trace` draws it) can reach, in CSS pixels: { top, bottom,
 * reach }, its points' highest and lowest rows grown by the reach of its 1-px line (miter joins
 * included: a join reaches half the line's width over the sine of half its angle, or half the
 * width where the miter limit of 10 bevels it), which its ends may reach sideways as well;
 * null for no path.
 */
function traceExtent(pts, n, centre, half, width) {
  if (n < 2) return null;
  const k = half * 0.9;
  const dx = width / (n - 1);
  let lo = Infinity;
  let hi = -Infinity;
  // The smallest (1 + cos) / 2 over the joins, where cos is that of the turn between segments.
  let sharpest = 1;
  let py = 0;
  let plen = 0;
  for (let i = 0; i < n; i++) {
    const y = centre + pts[i] * k;
    if (y < lo) lo = y;
    if (y > hi) hi = y;
    if (i) {
      const vy = y - (centre + pts[i - 1] * k);
      const len = Math.sqrt(dx * dx + vy * vy);
      if (i > 1) {
        const c = (1 + (dx * dx + py * vy) / (plen * len)) / 2;
        // Past the miter limit (a ratio of 10, c below 0.01) the join is bevelled.
        if (c < sharpest && c >= 0.01) sharpest = c;
      }
      py = vy;
      plen = len;
    }
  }
  const reach = 0.5 / Math.sqrt(sharpest);
  return { top: lo - reach, bottom: hi + reach, reach };
}

/**
 * The echo map's still parts, drawn into canvases of their own whenever the state, palette or
 * size changes them, and copied on every other draw: under the scope the grid and its labels,
 * over it the dry impulse, the tap lines and the glowing echo bars (a canvas blurs each glow
 * again every time it draws one, and the live parts are drawn among them with every meter
 * reading).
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

/**
 * Sizes the map's backing store to the device pixels it is shown on, where they can be known:
 * the box's edges in the window (`visualRect`) rounded as the browser rounds a picture's box
 * for painting. A backing store of any other size is scaled again on every repaint of the map,
 * and the whole picture blurred by a pixel's fraction (at 1.5 a 923-pixel store was shown 922
 * pixels wide). Below one device pixel per CSS pixel the store keeps one pixel per CSS pixel,
 * as every canvas of the page does (`canvasScale`), and is scaled down when painted.
 */
function fitMap(c) {
  const W = c.clientWidth;
  const H = c.clientHeight;
  const dpr = window.devicePixelRatio || 1;
  const k = canvasScale(c);
  let bw = Math.round(W * k);
  let bh = Math.round(H * k);
  if (screenScale(c) >= k) {
    const r = visualRect(c);
    const sw = Math.round(r.right * dpr) - Math.round(r.left * dpr);
    const sh = Math.round(r.bottom * dpr) - Math.round(r.top * dpr);
    if (sw > 0 && sh > 0 && Math.abs(sw - bw) <= 2 && Math.abs(sh - bh) <= 2) {
      bw = sw;
      bh = sh;
    }
  }
  bw = Math.max(1, bw);
  bh = Math.max(1, bh);
  if (c.width !== bw || c.height !== bh) {
    c.width = bw;
    c.height = bh;
  }
  return { W, H };
}

function measureMap(canvas) {
  const { W, H } = fitMap(canvas);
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

/**
 * What the map's live parts show, as the last draw left them on the canvas: the points of each
 * scope path (`n` 0 for none) and how far it reaches (`traceExtent`), and each meter's fill (CSS pixels
 * from the bottom) and colour. A live frame draws again only the parts of the canvas whose
 * picture changes, so the browser repaints those and not the map.
 */
const SHOWN = {
  valid: false,
  paths: [{ pts: new Float32Array(256), n: 0, extent: null }, { pts: new Float32Array(256), n: 0, extent: null }],
  meters: [{ h: 0, hot: false }, { h: 0, hot: false }],
};
const NEXT = { pts: [new Float32Array(256), new Float32Array(256)] };

function samePath(a, an, b, bn) {
  if (an !== bn) return false;
  for (let i = 0; i < an; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** The map's live parts of a reading: its two paths and its two meters (see `SHOWN`). */
function liveParts(live) {
  const { col, top, bottom, mid, half, plotW } = GEOMETRY;
  const paths = [[live && live.wl, mid - half / 2], [live && live.wr, mid + half / 2]].map(([samples, centre], i) => {
    const { n, out } = tracePoints(live ? samples : null, live ? live.stride : 1, NEXT.pts[i]);
    NEXT.pts[i] = out;
    return { pts: out, n, centre, extent: traceExtent(out, n, centre, half, plotW) };
  });
  const meterH = bottom - top;
  const meters = [live ? live.l : 0, live ? live.r : 0].map((peak) => {
    const m = meterFill(num(peak));
    return { h: m.fill > 0 ? m.fill * meterH : 0, hot: m.hot, colour: m.hot ? col.warn : col.ink };
  });
  return { paths, meters };
}

/**
 * Draws the map from its still layers and the live parts, all of it or (in backing pixels) the
 * rectangle `clip` only: what lies outside the rectangle is left as it is. Every drawing call
 * keeps to the rectangle by itself, with no clipping path (the browser repaints what each call
 * may have touched, whatever the clip, and a clipped path can be antialiased differently from
 * the same path drawn whole): the layers are copied in part, a meter's bars filled within it,
 * and a scope path, which the rectangle holds whole wherever it meets it (`changedRects`), is
 * drawn only there.
 */
function paintMap(g, canvas, parts, clip) {
  const { W, H, col, top, bottom, half, plotW } = GEOMETRY;
  const cw = canvas.width;
  const ch = canvas.height;
  const [x0, y0, x1, y1] = clip || [0, 0, cw, ch];
  const sx = W ? cw / W : 1;
  const sy = H ? ch / H : 1;
  g.save();
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(x0, y0, x1 - x0, y1 - y0);
  g.drawImage(STILL.under, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
  g.setTransform(sx, 0, 0, sy, 0, 0);
  g.globalAlpha = 0.35;
  for (const [p, colour] of [[parts.paths[0], col.copper], [parts.paths[1], col.cyan]]) {
    if (!clip || (p.extent && meets(clip, traceRect(canvas, p.extent))))
      trace(g, p.pts, p.n, p.centre, half, colour, 18, plotW);
  }
  g.globalAlpha = 1;
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.drawImage(STILL.over, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
  g.setTransform(sx, 0, 0, sy, 0, 0);

  // In CSS pixels, the part of the rectangle a meter's bars are filled in.
  const [cx0, cy0, cx1, cy1] = [x0 / sx, y0 / sy, x1 / sx, y1 / sy];
  const fill = (x, y, w, h) => {
    const l = Math.max(x, cx0);
    const t = Math.max(y, cy0);
    const r = Math.min(x + w, cx1);
    const b = Math.min(y + h, cy1);
    if (r > l && b > t) g.fillRect(l, t, r - l, b - t);
  };
  const meterH = bottom - top;
  parts.meters.forEach((m, i) => {
    const mx = W - 16 + 8 * i;
    g.fillStyle = col.grid;
    fill(mx, top, 4, meterH);
    if (m.h > 0) {
      g.fillStyle = m.colour;
      fill(mx, bottom - m.h, 4, m.h);
    }
  });
  g.restore();
}

const meets = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

/** A rectangle of CSS pixels as the backing pixels it touches, with one to spare around. */
function backingRect(canvas, x0, y0, x1, y1) {
  const { W, H } = GEOMETRY;
  const sx = W ? canvas.width / W : 1;
  const sy = H ? canvas.height / H : 1;
  return [
    Math.max(0, Math.floor(x0 * sx) - 1), Math.max(0, Math.floor(y0 * sy) - 1),
    Math.min(canvas.width, Math.ceil(x1 * sx) + 1), Math.min(canvas.height, Math.ceil(y1 * sy) + 1),
  ];
}

/** The backing pixels a path of the given extent can touch. */
function traceRect(canvas, e) {
  const { plotW } = GEOMETRY;
  return backingRect(canvas, 18 - e.reach, e.top, 18 + plotW + e.reach, e.bottom);
}

/**
 * The rectangles of the canvas whose picture changes from what `SHOWN` holds to `parts`: where
 * the paths were and are, when either changed, and the meters' column between the old and the
 * new fills (all of the taller fill where its colour changes).
 */
function changedRects(canvas, parts) {
  const { W, bottom } = GEOMETRY;
  const rects = [];
  const [a, b] = SHOWN.paths;
  const [c, d] = parts.paths;
  if (!samePath(a.pts, a.n, c.pts, c.n) || !samePath(b.pts, b.n, d.pts, d.n)) {
    const boxes = [a, b, c, d].filter((p) => p.extent).map((p) => traceRect(canvas, p.extent));
    if (boxes.length) rects.push(unite(boxes));
  }
  const meters = [];
  parts.meters.forEach((m, i) => {
    const was = SHOWN.meters[i];
    if (m.h === was.h && m.hot === was.hot) return;
    const mx = W - 16 + 8 * i;
    const y0 = bottom - Math.max(m.h, was.h);
    const y1 = m.hot === was.hot ? bottom - Math.min(m.h, was.h) : bottom;
    meters.push(backingRect(canvas, mx, y0, mx + 4, y1));
  });
  // The two bars stand side by side: one rectangle for both.
  if (meters.length) rects.push(unite(meters));
  return rects;
}

const unite = (rs) => [Math.min(...rs.map((r) => r[0])), Math.min(...rs.map((r) => r[1])), Math.max(...rs.map((r) => r[2])), Math.max(...rs.map((r) => r[3]))];

function keepShown(parts) {
  parts.paths.forEach((p, i) => {
    const held = SHOWN.paths[i];
    if (held.pts.length < p.n) held.pts = new Float32Array(p.n);
    held.pts.set(p.pts.subarray(0, p.n));
    held.n = p.n;
    held.extent = p.extent;
  });
  parts.meters.forEach((m, i) => Object.assign(SHOWN.meters[i], { h: m.h, hot: m.hot }));
  SHOWN.valid = true;
}

function drawMap(canvas, live, forced) {
  showLimit(live);
  const full = forced || !GEOMETRY.valid || !SHOWN.valid;
  if (forced || !GEOMETRY.valid) measureMap(canvas);
  const { W, H } = GEOMETRY;
  const g = canvas.getContext('2d');
  if (W < 60 || H < 24) {
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, canvas.width, canvas.height);
    SHOWN.valid = false;
    return;
  }
  const parts = liveParts(live);
  if (full) {
    paintMap(g, canvas, parts, null);
  } else {
    for (const rect of changedRects(canvas, parts)) if (rect[2] > rect[0] && rect[3] > rect[1]) paintMap(g, canvas, parts, rect);
  }
  keepShown(parts);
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

const MAP = { canvas: null, frame: 0, dirty: true, following: false, drawn: false, ageTimer: 0 };

/** Sound in a browser-mode reading: the demo plays, or its meters or limiter still move. */
function audible(live) {
  return !!live && (live.playing === true || num(live.l) > 1e-5 || num(live.r) > 1e-5 || num(live.gr) < -0.01);
}

function mapFrame(now) {
  MAP.frame = 0;
  if (!pageActive()) return;
  const live = liveNow(now);
  // A frame draws what changed since the last draw (nothing when nothing did); a forced one all of it.
  const forced = MAP.dirty || !MAP.drawn;
  MAP.dirty = false;
  MAP.drawn = true;
  try {
    drawMap(MAP.canvas, live, forced);
  } catch {
    /* one bad draw must not stop the next, which draws all of the map again */
    SHOWN.valid = false;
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

/**
 * A native meter message: drawn when it changes the picture, and again once its scope is too
 * old. One timer follows the last message's age (set again when it finds a newer one), rather
 * than one cleared and set for each of thirty messages a second.
 */
function meterArrived() {
  askMap(false);
  if (!MAP.ageTimer) MAP.ageTimer = setTimeout(ageCheck, SCOPE_MAX_AGE + 20);
}

function ageCheck() {
  MAP.ageTimer = 0;
  const left = METER.at + SCOPE_MAX_AGE + 20 - performance.now();
  if (left > 1) MAP.ageTimer = setTimeout(ageCheck, left);
  else askMap(false);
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
  MAP.drawn = false;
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
