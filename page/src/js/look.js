// Negative mode, background tint and the More panel.
import { refreshBaked } from './baked.js';
import { VIEW } from './page.js';
import { $, press } from './dom.js';
import { PLUGIN, send } from './bridge.js';
import { OUT } from './messages.js';
import { STORE, load, save } from './storage.js';
import { drawFilter } from './surfaces.js';
import { tintColours, tintFromDrag, tintFromWheel, tintFromStore } from './tint.js';

/** Presses that land on one of these never start a tint drag. */
const CONTROLS = [
  'button', 'select', 'input', 'textarea', 'label', 'a', '.knob', '.kval', '.chip',
  '#grip', '.sizes', '.pbar', '#map', '.more', '#osdL', '.win', '#updBar', '[role=slider]',
].join(',');

/** Turns negative mode on or off; with `save` stores it and tells the native side. */
export function setNeg(on, saveIt) {
  VIEW.neg = !!on;
  document.documentElement.classList.toggle('neg', VIEW.neg);
  press($('negBtn'), VIEW.neg);
  // The panel's baked inner shadow is lighter in negative mode.
  refreshBaked();
  if (saveIt) {
    save(STORE.neg, VIEW.neg ? '1' : '0');
    if (PLUGIN) send(OUT.ui, { neg: VIEW.neg });
  }
}

/** Sets the background tint (0..1); with `save` stores it and tells the native side. */
export function setTint(t, saveIt) {
  VIEW.tint = Math.min(1, Math.max(0, Number(t) || 0));
  const c = tintColours(VIEW.tint);
  const root = document.documentElement.style;
  root.setProperty('--pg1', c.pg1);
  root.setProperty('--pg2', c.pg2);
  const panel = $('unit').style;
  panel.setProperty('--bg1', c.bg1);
  panel.setProperty('--bg2', c.bg2);
  panel.setProperty('--bg3', c.bg3);
  // The backgrounds drawn once show live while the tint moves, and are drawn again after.
  refreshBaked();
  if (saveIt) saveTint();
}

function saveTint() {
  save(STORE.tint, String(VIEW.tint));
  if (PLUGIN) send(OUT.ui, { tint: VIEW.tint });
}

function wireTint() {
  const panel = $('unit');
  let drag = null;
  panel.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || e.target.closest(CONTROLS)) return;
    const sel = window.getSelection && window.getSelection();
    if (sel) sel.removeAllRanges();
    drag = { x: e.clientX, y: e.clientY, t: VIEW.tint, id: e.pointerId };
    try { panel.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
    panel.classList.add('tinting');
  });
  panel.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    setTint(tintFromDrag(drag.t, e.clientX - drag.x, e.clientY - drag.y, VIEW.S), false);
  });
  const end = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    drag = null;
    panel.classList.remove('tinting');
    saveTint();
  };
  panel.addEventListener('pointerup', end);
  panel.addEventListener('pointercancel', end);

  let wheelTimer = 0;
  panel.addEventListener('wheel', (e) => {
    if (!(e.target instanceof Element) || e.target.closest(CONTROLS + ',#moreBox[open]')) return;
    setTint(tintFromWheel(VIEW.tint, e.deltaX, e.deltaY, e.deltaMode), false);
    clearTimeout(wheelTimer);
    wheelTimer = setTimeout(saveTint, 300);
  });
}

/** Whether the More panel is open. */
export const moreOpen = () => $('moreBox').hasAttribute('open');

/** Opens or closes the More panel: the box's `open`, its button's state and the unit's class. */
export function setMore(open) {
  const more = $('moreBox');
  if (moreOpen() === open) return;
  more.toggleAttribute('open', open);
  $('moreBtn').setAttribute('aria-expanded', String(open));
  $('unit').classList.toggle('more-open', open);
  // The filter canvas has no size while the panel is closed: draw it once it shows.
  if (open) drawFilter();
}

function wireMore() {
  const button = $('moreBtn');
  button.addEventListener('click', () => setMore(!moreOpen()));
  $('moreClose').addEventListener('click', () => {
    setMore(false);
    button.focus();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !moreOpen()) return;
    const pw = $('pwin');
    if (pw && !pw.hidden) return;
    setMore(false);
  });
}

/** Wires Negative, tint and the More panel, and applies the stored negative mode and tint. */
export function buildLook() {
  $('negBtn').addEventListener('click', () => setNeg(!VIEW.neg, true));
  wireTint();
  wireMore();
  if (!PLUGIN && load(STORE.neg) === '1') setNeg(true, false);
  else setNeg(false, false);
}

/** Applies the stored tint without saving it (both modes). */
export function applyStoredTint() {
  setTint(tintFromStore(load(STORE.tint)), false);
}
