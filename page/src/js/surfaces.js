// The two direct-manipulation surfaces: the echo map (delay time) and the filter dots (cuts).
import { P } from './page.js';
import { $, cssVar, fitCanvas } from './dom.js';
import { knobs } from './knob.js';
import { fmtHz } from './format.js';
import { echoDragTime, echoWheelTime, freqAt, xOfFreq, limitLowCut, limitHighCut, nearestDot } from './surfacemath.js';

/** The two filter dots as last drawn: { key, x, w }. */
export const FDOTS = [];

let dragKey = null;

/**
 * Draws the filter canvas. Until the response curve is drawn, the dots sit on the 0 dB line
 * at their cut frequencies, over the grid.
 */
export function drawFilter() {
  const c = $('fcurve');
  if (!c) return;
  const { g, W, H } = fitCanvas(c);
  g.clearRect(0, 0, W, H);
  if (!W || !H) {
    FDOTS.length = 0;
    return;
  }
  g.strokeStyle = cssVar('--grid', '#2a1450');
  g.lineWidth = 1;
  g.beginPath();
  for (const f of [100, 1000, 10000]) {
    const x = Math.round(xOfFreq(f, W)) + 0.5;
    g.moveTo(x, 0);
    g.lineTo(x, H);
  }
  const y0 = Math.round(0.18 * H) + 0.5;
  g.moveTo(0, y0);
  g.lineTo(W, y0);
  g.stroke();

  g.font = '9px "IBM Plex Mono", monospace';
  g.fillStyle = cssVar('--scr-dim', '#7d6aa3');
  for (const [f, t] of [[100, '100'], [1000, '1k'], [10000, '10k']]) g.fillText(t, xOfFreq(f, W) + 3, H - 4);

  FDOTS.length = 0;
  for (const [key, tag] of [['hp', 'LC '], ['lp', 'HC ']]) {
    const x = xOfFreq(P[key], W);
    const y = Math.min(H - 7, Math.max(7, 0.18 * H));
    g.save();
    g.shadowColor = cssVar('--dotglow', 'rgba(255,255,255,.8)');
    g.shadowBlur = 8;
    g.fillStyle = cssVar('--dotfill', '#fff');
    g.beginPath();
    g.arc(x, y, dragKey === key ? 6.5 : 5.5, 0, Math.PI * 2);
    g.fill();
    g.restore();
    g.lineWidth = 2;
    g.strokeStyle = cssVar('--dotring', '#7F00FF');
    g.stroke();
    const text = tag + fmtHz(P[key]);
    g.fillStyle = cssVar('--dotlabel', '#fff');
    const tw = g.measureText(text).width;
    const tx = Math.min(W - 1 - tw / 2, Math.max(1 + tw / 2, x));
    g.textAlign = 'center';
    g.fillText(text, tx, y < 18 ? y + 18 : y - 10);
    g.textAlign = 'start';
    FDOTS.push({ key, x, w: W });
  }
}

function wireEchoMap() {
  const map = $('map');
  map.title = 'Drag left or right to change the delay time';
  let x0 = null;
  let t0 = 0;
  map.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    x0 = e.clientX;
    t0 = P.time;
    try { map.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
    map.classList.add('grabbing');
  });
  map.addEventListener('pointermove', (e) => {
    if (x0 == null) return;
    knobs.time.set(echoDragTime(t0, e.clientX - x0, e.shiftKey), false);
  });
  const end = () => {
    x0 = null;
    map.classList.remove('grabbing');
  };
  map.addEventListener('pointerup', end);
  map.addEventListener('pointercancel', end);
  map.addEventListener('lostpointercapture', end);
  map.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (e.deltaY) knobs.time.set(echoWheelTime(P.time, e.deltaY), false);
  }, { passive: false });
}

function wireFilterDots() {
  const c = $('fcurve');
  const applyAt = (e) => {
    const r = c.getBoundingClientRect();
    const f = freqAt(e.clientX, r.left, r.width);
    if (dragKey === 'hp') knobs.hp.set(limitLowCut(f, P.lp), false);
    else knobs.lp.set(limitHighCut(f, P.hp), false);
  };
  const dotNear = (e) => {
    const r = c.getBoundingClientRect();
    const scale = r.width && c.clientWidth ? c.clientWidth / r.width : 1;
    return nearestDot(FDOTS, (e.clientX - r.left) * scale);
  };
  c.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    if (!FDOTS.length) drawFilter();
    dragKey = dotNear(e);
    if (!dragKey) return;
    try { c.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
    applyAt(e);
  });
  c.addEventListener('pointermove', (e) => {
    if (dragKey) applyAt(e);
  });
  const end = () => {
    if (!dragKey) return;
    dragKey = null;
    drawFilter();
  };
  c.addEventListener('pointerup', end);
  c.addEventListener('pointercancel', end);
  c.addEventListener('lostpointercapture', end);
  c.addEventListener('dblclick', (e) => {
    if (!FDOTS.length) drawFilter();
    const key = dotNear(e);
    if (key === 'hp') knobs.hp.set(120, false);
    else if (key === 'lp') knobs.lp.set(6000, false);
  });
}

/** Wires the echo-map and filter-dot gestures. */
export function buildSurfaces() {
  wireEchoMap();
  wireFilterDots();
}
