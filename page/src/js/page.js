// The page state and its one change routine. Displays, the native bridge and the browser demo
// hook into `update` through `onUpdate` instead of being called from here.
import { createState } from './state.js';
import { runAll } from './hooks.js';

/** The page state: every setting the page shows, in real units. */
export const P = createState();

const listeners = [];

/** Registers a routine that `update` runs after every change, in registration order, with what changed. */
export function onUpdate(fn) {
  listeners.push(fn);
}

/** Who changed the page state, as `update` tells its listeners. */
export const SOURCE = Object.freeze({ USER: 'user', NATIVE: 'native', PAGE: 'page' });

/** The state as the listeners last heard of it (empty before the first `update`). */
let heard = {};

/**
 * The change routine every control runs after writing `P`. Each listener gets
 * { keys, source, instant }: the keys whose values differ from what the listeners last heard
 * (all of them the first time), who changed them (`source`, one of SOURCE; the user unless
 * told), and whether the change wants no glide. A listener that fails is reported and the
 * others still run.
 */
export function update(instant, source = SOURCE.USER) {
  const keys = Object.keys(P).filter((k) => !Object.is(P[k], heard[k]));
  heard = { ...P };
  runAll(listeners, { keys, source, instant: !!instant });
}

/** View values other Parts of the page share: `S` is the current page scale. */
export const VIEW = { S: 1, tint: 0, neg: false, skin: 'vhs' };
