// The page state and its one writer. Displays, the native bridge and the browser demo hook
// into changes through `onUpdate` instead of being called from here.
import { createState } from './state.js';
import { runAll } from './hooks.js';

/** The values themselves; only `setState` writes them. */
const state = createState();

/**
 * The page state: every setting the page shows, in real units. Read-only: each key is a getter
 * of the value `setState` holds, and the object is frozen, so an assignment anywhere else
 * throws (module code is strict) instead of changing the state behind the listeners' back.
 */
export const P = Object.freeze(Object.defineProperties({}, Object.fromEntries(
  Object.keys(state).map((k) => [k, { enumerable: true, get: () => state[k] }]),
)));

const listeners = [];

/** Registers a routine that `setState` runs after every change, in registration order, with what changed. */
export function onUpdate(fn) {
  listeners.push(fn);
}

/** Who changed the page state, as `setState` tells its listeners. */
export const SOURCE = Object.freeze({ USER: 'user', NATIVE: 'native', PAGE: 'page' });

/** Whether the listeners have heard of a change yet (the first one tells them of every key). */
let told = false;

/**
 * The one writer of the page state. Applies `changes` (key to new value; a key the state does
 * not have throws), then runs every listener with { keys, source, instant }: the keys whose
 * values it changed (all of them the first time), who changed them (`source`, one of SOURCE;
 * the user unless told), and whether the change wants no glide. The listeners run even when
 * nothing changed (an empty `changes` asks them to apply the state again). A listener that
 * fails is reported and the others still run.
 */
export function setState(changes, source = SOURCE.USER, { instant = false } = {}) {
  const keys = [];
  for (const k of Object.keys(changes)) {
    if (!Object.prototype.hasOwnProperty.call(state, k)) throw new TypeError('the page state has no key "' + k + '"');
  }
  for (const [k, v] of Object.entries(changes)) {
    if (Object.is(state[k], v)) continue;
    state[k] = v;
    keys.push(k);
  }
  runAll(listeners, { keys: told ? keys : Object.keys(state), source, instant: !!instant });
  told = true;
}

/** View values the rest of the page shares: `S` is the current page scale. */
export const VIEW = { S: 1, tint: 0, neg: false, skin: 'vhs' };
