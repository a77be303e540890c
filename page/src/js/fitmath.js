// Page scale arithmetic for both modes: fitting the stage into the plug-in window, and the
// browser-mode zoom with its grip. Pure functions: no DOM.
import { clamp } from './knobmath.js';

/** Stage width at scale 1 in plug-in mode (the window is this times the scale wide). */
export const STAGE_WIDTH = 750;
/** Browser-mode panel width that scale 1 stands for. */
export const BROWSER_BASE = 720;
/** Content height assumed before the page has measured or reported one. */
export const FIRST_HEIGHT = 878;
/** Window scales the user can ask for. */
export const MIN_SCALE = 0.6;
export const MAX_SCALE = 1.8;

/** The content height to fit: the measured one, else the last reported, else `FIRST_HEIGHT`. */
export function fitHeight(measured, lastReported) {
  return measured > 0 ? measured : lastReported > 0 ? lastReported : FIRST_HEIGHT;
}

/**
 * Scale and position of the stage (height h at scale 1) in a window of w x wh: as large as
 * fits both ways (never below 0.3), centred, never cut at the top or left.
 */
export function fitStage(w, wh, h) {
  const S = Math.max(0.3, Math.min(w / STAGE_WIDTH, wh / h));
  return { S, left: Math.max(0, (w - STAGE_WIDTH * S) / 2), top: Math.max(0, (wh - h * S) / 2) };
}

/** True when a height report is due: it differs from the last one by more than 1 px. */
export function heightChanged(h, lastFit) {
  return Math.abs(h - lastFit) > 1;
}

/** Window scale while dragging the grip in plug-in mode: the window's right edge follows the pointer. */
export function pluginGripScale(s0, dx) {
  return clamp(s0 + dx / STAGE_WIDTH, MIN_SCALE, MAX_SCALE);
}

/** Largest browser-mode scale that fits a window w px wide (16 px page padding each side). */
export function largestScale(w) {
  return Math.max(MIN_SCALE, Math.min(MAX_SCALE, (w - 32) / BROWSER_BASE));
}

/** A browser-mode scale as shown in a window w px wide; a value that is not a number gives 1. */
export function browserScale(s, w) {
  const n = Number(s);
  return clamp(Number.isFinite(n) ? n : 1, MIN_SCALE, largestScale(w));
}

/** Browser-mode scale while dragging the grip: it stays under the pointer of a centred panel. */
export function browserGripScale(s0, dx) {
  return (BROWSER_BASE * s0 + 2 * dx) / BROWSER_BASE;
}

/** The stored browser-mode scale: its number, or 1 when absent or unreadable. */
export function scaleFromStore(text) {
  if (text == null || String(text).trim() === '') return 1;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

/** True when a size button for scale b shows pressed at scale S (within `tol`). */
export function sizeMatches(b, S, tol) {
  return Math.abs(b - S) <= tol;
}
