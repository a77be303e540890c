// Whether the page is being looked at. It is active while the document is visible and the
// native side has not parked it (kept it alive in a window that is not shown). While inactive
// the page's motion stops: the root element carries the class `idle`, which pauses every CSS
// animation, and the drawing loops ask `pageActive()` before they draw and pick up again from
// `onActivity` with what is current by then.

import { runAll } from './hooks.js';

const state = { parked: false, active: true };
const hooks = [];

function visible() {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

function refresh() {
  const now = !state.parked && visible();
  if (now === state.active) return;
  state.active = now;
  if (typeof document !== 'undefined') document.documentElement.classList.toggle('idle', !now);
  // One failing routine must not keep the others from resuming; it is reported.
  runAll(hooks, now);
}

/** True while the page is shown: visible and not parked. */
export function pageActive() {
  return state.active;
}

/** Registers a routine run with the new value each time the page becomes active or inactive. */
export function onActivity(fn) {
  hooks.push(fn);
}

/** Parks the page (on) while it is kept alive but not shown, or takes it back (off). */
export function setParked(on) {
  state.parked = !!on;
  refresh();
}

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', refresh);
  state.active = visible();
  document.documentElement.classList.toggle('idle', !state.active);
  // Reachable from the native side's script calls, like the page's other published routines.
  window.setParked = setParked;
}
