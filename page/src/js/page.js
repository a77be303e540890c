// The page state and its one change routine. Displays, the native bridge and the browser demo
// hook into `update` through `onUpdate` instead of being called from here.
import { createState } from './state.js';
import { runAll } from './hooks.js';

/** The page state: every setting the page shows, in real units. */
export const P = createState();

const listeners = [];

/** Registers a routine that `update` runs after every change, in registration order. */
export function onUpdate(fn) {
  listeners.push(fn);
}

/**
 * The change routine every control runs after writing `P`; `instant` asks for no glide. A
 * listener that fails is reported and the others still run.
 */
export function update(instant) {
  runAll(listeners, !!instant);
}

/** View values other Parts of the page share: `S` is the current page scale. */
export const VIEW = { S: 1, tint: 0, neg: false, skin: 'vhs' };
