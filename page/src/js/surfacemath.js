// Echo-map and filter-dot gestures as pure arithmetic: no DOM.
import { clamp } from './knobmath.js';

/** Delay time after an echo-map drag of dx pixels from time t0 (equal distances, equal ratios). */
export function echoDragTime(t0, dx, shift) {
  return clamp(t0 * Math.exp(dx * (shift ? 0.0015 : 0.006)), 20, 2000);
}

/** Delay time after one wheel step over the echo map. */
export function echoWheelTime(t, deltaY) {
  return clamp(t * Math.exp(-Math.sign(deltaY) * 0.05), 20, 2000);
}

/** Frequency at x on the filter canvas: 20 Hz at the left edge to 20 kHz at the right. */
export function freqAt(x, left, width) {
  return 20 * Math.pow(1000, clamp((x - left) / width, 0, 1));
}

/** x of a frequency on a filter canvas of the given width. */
export function xOfFreq(f, width) {
  return (Math.log(f / 20) / Math.log(1000)) * width;
}

/** Low cut for a dot dragged to f: never above 2000 Hz nor 0.8 of the high cut. */
export function limitLowCut(f, lp) {
  return clamp(f, 20, Math.min(2000, lp * 0.8));
}

/** High cut for a dot dragged to f: never below 400 Hz nor 1.25 times the low cut. */
export function limitHighCut(f, hp) {
  return clamp(f, Math.max(400, hp * 1.25), 18000);
}

/** Key of the dot nearest to x among the dots [{ key, x }], or null without dots. */
export function nearestDot(dots, x) {
  let best = null;
  for (const d of dots) if (!best || Math.abs(d.x - x) < Math.abs(best.x - x)) best = d;
  return best ? best.key : null;
}
