// Background tint: colour mixing and the drag and wheel gestures. Pure functions: no DOM.
import { clamp } from './knobmath.js';

/** Colour sets at tint 0 and tint 1; pg1/pg2 go on the root, bg1..bg3 on the panel. */
export const TINT_STOPS = {
  bg1: [[0x22, 0x10, 0x4a], [0x9a, 0x4a, 0x7c]],
  bg2: [[0x1a, 0x0a, 0x33], [0x80, 0x38, 0x68]],
  bg3: [[0x12, 0x07, 0x2a], [0x58, 0x24, 0x4a]],
  pg1: [[0x1e, 0x0a, 0x3d], [255, 244, 248]],
  pg2: [[0x0e, 0x06, 0x1c], [252, 236, 243]],
};

/** The five gradient colours at tint t (0..1), as "rgb(r,g,b)" texts keyed bg1..pg2. */
export function tintColours(t) {
  const k = clamp(Number(t) || 0, 0, 1);
  const out = {};
  for (const [name, [a, b]] of Object.entries(TINT_STOPS)) {
    const c = a.map((x, i) => Math.round(x + (b[i] - x) * k));
    out[name] = 'rgb(' + c.join(',') + ')';
  }
  return out;
}

/** Tint during a drag that started at `start`, after moving dx right and dy down at page scale s. */
export function tintFromDrag(start, dx, dy, s) {
  return clamp(start + (dx - dy) / (320 * (s || 1)), 0, 1);
}

/** Tint after one wheel step; deltaMode 1 means the wheel reports lines. */
export function tintFromWheel(t, deltaX, deltaY, deltaMode) {
  const m = deltaMode === 1 ? 16 : 1;
  return clamp(t - (deltaY * m + deltaX * m) * 0.0012, 0, 1);
}

/** The tint stored as text: the number, or 0 when absent or unreadable. */
export function tintFromStore(text) {
  if (text == null || String(text).trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? clamp(n, 0, 1) : 0;
}
