// The page's size. Plug-in mode: the panel sits in a 750-px stage zoomed to fill the window,
// the page reports its content height (`fit`) and asks for window sizes (`resize`), never
// resizing itself. Browser mode: the panel zooms by the scale, which the size buttons, the grip
// and browser storage set.
import { VIEW } from './page.js';
import { $, press } from './dom.js';
import { PLUGIN, send } from './bridge.js';
import { OUT } from './messages.js';
import { STORE, load, save } from './storage.js';
import { drawFilter } from './surfaces.js';
import { onSkinChange } from './skinui.js';
import { redrawEchoMap } from './displays.js';
import { refreshBaked } from './baked.js';
import {
  STAGE_WIDTH, fitHeight, fitStage, heightChanged, pluginGripScale, largestScale, browserScale,
  browserGripScale, scaleFromStore, sizeMatches,
} from './fitmath.js';

/** Fit state: the stage element (plug-in mode) and `lastFit`, the content height last reported. */
export const FIT = { stage: null, lastFit: 0 };

const sizeButtons = () => document.querySelectorAll('.sizes button[data-s]');

function showSizes(S, tol) {
  for (const b of sizeButtons()) press(b, sizeMatches(Number(b.dataset.s), S, tol));
}

function redrawSoon() {
  requestAnimationFrame(drawFilter);
  // The echo map's backing store and the knob's baked shadows follow their on-screen size.
  redrawEchoMap();
  refreshBaked();
}

//==============================================================================
// Plug-in mode

function makeStage() {
  const unit = $('unit');
  const stage = document.createElement('div');
  stage.id = 'stage';
  stage.className = 'stage';
  const s = stage.style;
  s.position = 'absolute';
  s.left = '0';
  s.top = '0';
  s.width = STAGE_WIDTH + 'px';
  s.boxSizing = 'border-box';
  s.padding = '12px 39px';
  unit.parentNode.insertBefore(stage, unit);
  stage.append(unit);
  return stage;
}

/**
 * The stage's height laid out at scale 1, its zoom and height pin lifted while it is measured
 * (laid out at its shown size, text makes the stage a few pixels more or less than the scale
 * times that height).
 */
function naturalHeight(st) {
  const s = st.style;
  const kept = [s.zoom, s.minHeight, s.maxHeight];
  s.zoom = '1';
  s.minHeight = '';
  s.maxHeight = '';
  const h = st.offsetHeight;
  [s.zoom, s.minHeight, s.maxHeight] = kept;
  return h;
}

/**
 * Scales and centres the stage in the window (created at the first call); plug-in mode. Once a
 * height is reported the stage is held at it, so that it fills the window the native side
 * sized for that height exactly at any scale.
 */
export function fitPlugin() {
  if (!PLUGIN) return;
  if (!FIT.stage) FIT.stage = makeStage();
  const st = FIT.stage;
  const h = FIT.lastFit > 0 ? FIT.lastFit : fitHeight(naturalHeight(st), 0);
  const { S, left, top } = fitStage(window.innerWidth, window.innerHeight, h);
  // Zoomed, not transformed: text is then laid out at the size it is shown (WebKit places the
  // glyphs of scaled text, hinted at their unscaled size, on whole pixels, which opens gaps
  // inside words). The stage's own offsets and height are zoomed with it, so they are given
  // unzoomed.
  const z = Number(S.toFixed(4));
  st.style.zoom = String(z);
  st.style.left = left / z + 'px';
  st.style.top = top / z + 'px';
  st.style.minHeight = st.style.maxHeight = FIT.lastFit > 0 ? FIT.lastFit + 'px' : '';
  VIEW.S = S;
  showSizes(S, 0.03);
  redrawSoon();
}

/** On the next frame measures the stage at scale 1 and, when its height moved by more than 1 px, reports it; then refits. */
export function reportFit() {
  if (!PLUGIN) return;
  requestAnimationFrame(() => {
    if (!FIT.stage) FIT.stage = makeStage();
    const h = naturalHeight(FIT.stage);
    if (h > 0 && heightChanged(h, FIT.lastFit)) {
      FIT.lastFit = h;
      send(OUT.fit, { h });
    }
    fitPlugin();
  });
}

let gripFrame = 0;
let gripScale = null;

function wirePluginGrip(grip) {
  let drag = null;
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    drag = { x: e.clientX, s0: window.innerWidth / STAGE_WIDTH, id: e.pointerId };
    gripScale = null;
    try { grip.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
  });
  grip.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    gripScale = pluginGripScale(drag.s0, e.clientX - drag.x);
    if (!gripFrame) {
      gripFrame = requestAnimationFrame(() => {
        gripFrame = 0;
        if (gripScale != null) send(OUT.resize, { s: gripScale });
      });
    }
  });
  const end = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    drag = null;
    if (gripFrame) cancelAnimationFrame(gripFrame);
    gripFrame = 0;
    if (gripScale != null) send(OUT.resize, { s: gripScale });
    gripScale = null;
  };
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

//==============================================================================
// Browser mode

function wireBrowserGrip(grip) {
  let drag = null;
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    drag = { x: e.clientX, s0: VIEW.S, id: e.pointerId };
    try { grip.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
  });
  grip.addEventListener('pointermove', (e) => {
    if (drag && e.pointerId === drag.id) setScale(browserGripScale(drag.s0, e.clientX - drag.x), false);
  });
  const end = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    drag = null;
    save(STORE.size, String(VIEW.S));
  };
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

//==============================================================================

/**
 * Asks for scale `s`. Plug-in mode: with `save`, sends `resize` (the window follows, and the
 * page refits when it does). Browser mode: zooms the panel to s held to what the window fits,
 * and with `save` stores it.
 */
export function setScale(s, saveIt) {
  if (PLUGIN) {
    const n = Number(s);
    if (saveIt && Number.isFinite(n)) send(OUT.resize, { s: n });
    return;
  }
  const S = browserScale(s, window.innerWidth);
  VIEW.S = S;
  document.documentElement.style.setProperty('--s', S.toFixed(3));
  showSizes(S, 0.02);
  const grip = $('grip');
  if (grip) {
    const pct = Math.round(S * 100);
    grip.setAttribute('aria-valuenow', String(pct));
    grip.setAttribute('aria-valuetext', pct + '%');
  }
  redrawSoon();
  if (saveIt) save(STORE.size, String(S));
}

function onWindowResize() {
  if (PLUGIN) fitPlugin();
  else if (VIEW.S > largestScale(window.innerWidth)) setScale(largestScale(window.innerWidth), false);
}

/**
 * Sizes the page at start and wires the size buttons, the grip and window resizes. Plug-in
 * mode creates and fits the stage and refits after each skin change's height report; browser
 * mode starts from the stored scale without saving it.
 */
export function startFit() {
  for (const b of sizeButtons()) b.addEventListener('click', () => setScale(Number(b.dataset.s), true));
  const grip = $('grip');
  if (grip) {
    if (PLUGIN) wirePluginGrip(grip);
    else wireBrowserGrip(grip);
    grip.addEventListener('dblclick', () => setScale(1, true));
    grip.addEventListener('keydown', (e) => {
      const up = e.key === 'ArrowUp' || e.key === 'ArrowRight';
      const down = e.key === 'ArrowDown' || e.key === 'ArrowLeft';
      if (!up && !down) return;
      e.preventDefault();
      setScale(VIEW.S + (up ? 0.05 : -0.05), true);
    });
  }
  window.addEventListener('resize', onWindowResize);
  if (PLUGIN) {
    fitPlugin();
    onSkinChange(() => {
      // A skin's own fonts may still be loading: laying out now makes the browser ask for
      // them, and the height is reported once they are in (a fallback font can differ by a
      // pixel, which a later report would not correct).
      void document.body.offsetHeight;
      if (document.fonts && document.fonts.status === 'loading') document.fonts.ready.then(reportFit, reportFit);
      else reportFit();
    });
  } else {
    setScale(scaleFromStore(load(STORE.size)), false);
  }
}
