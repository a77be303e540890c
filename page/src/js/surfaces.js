// The two direct-manipulation surfaces: the echo map (delay time) and the filter dots (cuts).
import { P } from './page.js';
import { $, cssVar, fitCanvas, visualRect } from './dom.js';
import { knobs } from './knob.js';
import { drawFilterCurve } from './filtercurve.js';
import { echoDragTime, echoWheelTime, freqAt, limitLowCut, limitHighCut, nearestDot } from './surfacemath.js';

/** The two filter dots as last drawn: { key, x, w }. */
export const FDOTS = [];

let dragKey = null;

/**
 * The filter curve at rest is shown as a picture: once nothing has drawn it for `REST_MS`, its
 * drawing becomes the canvas's own background image and the canvas's backing store is emptied
 * (class `resting`). In chromium painted without a GPU, a live canvas in the open More panel
 * made every frame of the page's motion cost half as much again. A draw shows the live canvas
 * at once; where the picture cannot be made, the canvas simply stays live.
 */
const REST_MS = 300;
const REST = { timer: 0, drawn: 0, url: '' };

function liveCurve(c) {
  REST.drawn++;
  clearTimeout(REST.timer);
  if (!REST.url) return;
  c.classList.remove('resting');
  for (const k of ['backgroundImage', 'backgroundSize', 'backgroundOrigin', 'backgroundClip', 'backgroundRepeat']) c.style[k] = '';
  URL.revokeObjectURL(REST.url);
  REST.url = '';
}

function restCurve(c) {
  const drawn = REST.drawn;
  const stale = () => drawn !== REST.drawn;
  REST.timer = setTimeout(() => {
    if (stale() || !c.width || !c.height) return;
    try {
      c.toBlob((blob) => {
        if (!blob || stale()) return;
        const url = URL.createObjectURL(blob);
        const shown = new Image();
        // Swapped in once decoded, so that the curve never goes missing in between.
        shown.onload = () => {
          if (stale()) {
            URL.revokeObjectURL(url);
            return;
          }
          REST.url = url;
          // The picture fills the content box and is clipped like the canvas's content; the
          // style sheet's background colour stays under it as before.
          Object.assign(c.style, {
            backgroundImage: `url("${url}"), none`, backgroundSize: '100% 100%, auto', backgroundOrigin: 'content-box, padding-box',
            backgroundClip: 'content-box, border-box', backgroundRepeat: 'no-repeat, repeat',
          });
          c.width = 0;
          c.height = 0;
          c.classList.add('resting');
        };
        shown.onerror = () => URL.revokeObjectURL(url);
        shown.src = url;
      }, 'image/png');
    } catch {
      /* the canvas stays live */
    }
  }, REST_MS);
}

/** Draws the filter curve from the state and the palette, and keeps its dots as `FDOTS`. */
export function drawFilter() {
  const c = $('fcurve');
  if (!c) return;
  liveCurve(c);
  const { g, W, H } = fitCanvas(c);
  g.clearRect(0, 0, W, H);
  FDOTS.length = 0;
  if (!W || !H) return;
  for (const d of drawFilterCurve(g, W, H, P, dragKey, cssVar)) FDOTS.push(d);
  restCurve(c);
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
    knobs.time.set(echoDragTime(t0, e.clientX - x0, e.shiftKey));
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
    if (e.deltaY) knobs.time.set(echoWheelTime(P.time, e.deltaY));
  }, { passive: false });
}

function wireFilterDots() {
  const c = $('fcurve');
  const applyAt = (e) => {
    const r = visualRect(c);
    const f = freqAt(e.clientX, r.left, r.width);
    if (dragKey === 'hp') knobs.hp.set(limitLowCut(f, P.lp));
    else knobs.lp.set(limitHighCut(f, P.hp));
  };
  const dotNear = (e) => {
    const r = visualRect(c);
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
    if (key === 'hp') knobs.hp.set(120);
    else if (key === 'lp') knobs.lp.set(6000);
  });
}

/** Wires the echo-map and filter-dot gestures. */
export function buildSurfaces() {
  wireEchoMap();
  wireFilterDots();
}
