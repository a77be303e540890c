// Knob mappings, nudges and the parsing of typed values. Pure functions: no DOM.

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Position 0..1 (unclamped) of a value on a knob with { min, max, taper }. */
export function toNorm(o, v) {
  if (o.taper === 'log') return Math.log(v / o.min) / Math.log(o.max / o.min);
  return (v - o.min) / (o.max - o.min);
}

/** Value of a knob at position n (0..1). */
export function fromNorm(o, n) {
  if (o.taper === 'log') return o.min * Math.pow(o.max / o.min, n);
  return o.min + n * (o.max - o.min);
}

/** Clamped position of a value; a value that is not a number gives the minimum. */
export function normOf(o, v) {
  const n = toNorm(o, v);
  return Number.isFinite(n) ? clamp(n, 0, 1) : 0;
}

/** Position change of one pointer move of dy pixels (up positive). */
export const dragStep = (dy, shift) => dy * (shift ? 0.0012 : 0.006);

/** Position change of one wheel step. */
export const wheelStep = (deltaY, shift) => -Math.sign(deltaY) * (shift ? 0.005 : 0.025);

/** Position change of one arrow key; up is ArrowUp or ArrowRight. */
export const keyStep = (up, shift) => (up ? 1 : -1) * (shift ? 0.005 : 0.03);

/**
 * Reads a typed value for the knob { key, min, max }; returns the clamped value in the
 * knob's unit, or null when the text holds no number (the value then stays).
 */
export function parseTyped(o, text) {
  const t = String(text).trim().toLowerCase().replace(',', '.');
  let n = parseFloat(t.replace(/[^0-9.+\-]/g, ''));
  if (!Number.isFinite(n)) return null;
  if (o.key === 'time') {
    if (/\d\s*s$/.test(t) && !t.endsWith('ms')) n *= 1000;
  } else if (o.key === 'hp' || o.key === 'lp') {
    if (t.includes('k')) n *= 1000;
  } else if (o.max <= 1.2) {
    if (t.includes('%') || n > o.max) n /= 100;
  }
  if (o.key === 'pan' && t.includes('l')) n = -Math.abs(n);
  return clamp(n, o.min, o.max);
}

/** SVG path of an arc around (cx, cy), angles in degrees clockwise from three o'clock. */
export function arcPath(cx, cy, r, a0, a1) {
  const p = (a) => {
    const rad = (a * Math.PI) / 180;
    return (cx + r * Math.cos(rad)).toFixed(3) + ' ' + (cy + r * Math.sin(rad)).toFixed(3);
  };
  const large = a1 - a0 > 180 ? 1 : 0;
  return 'M ' + p(a0) + ' A ' + r + ' ' + r + ' 0 ' + large + ' 1 ' + p(a1);
}

/** Pointer rotation in degrees at position n: -135 at the minimum, 0 at the middle. */
export const pointerAngle = (n) => 270 * n - 135;
