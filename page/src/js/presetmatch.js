// Which preset the current settings are: the preset bar names one only while the values in
// force are the ones it sets, whatever brought them (a load, a restored project or
// standalone session, a host's program change, the user's own turns). Pure functions: no DOM.
import { KEYS } from './state.js';
import { presetState } from './presets.js';
import { syncTime } from './tempo.js';

// A preset keeps the tempo and Kill dry it finds (factory presets never set them), so neither
// makes the settings another sound; nor does Bypass, which no preset holds.
const CARRIED = new Set(['bpm', 'dryKill']);

// Values that went through a knob's position, the host's 32-bit parameters or preset data's
// four decimals differ from the preset's own in the last digits only.
const near = (a, b) => Math.abs(a - b) <= 1e-4 * Math.max(1, Math.abs(a), Math.abs(b));

/**
 * Whether state `P` holds what loading preset data `source` at P's tempo gives: every preset
 * key but the tempo and Kill dry, the division only while sync is on, a synced time as the
 * division gives it at P's tempo.
 */
export function holdsPreset(P, source) {
  const want = presetState(P, source);
  if (want.sync && want.div) want.time = syncTime(P.bpm, want.div);
  for (const k of KEYS) {
    if (CARRIED.has(k) || (k === 'div' && !want.sync)) continue;
    const a = P[k];
    const b = want[k];
    if (typeof b === 'number' ? !(typeof a === 'number' && near(a, b)) : !Object.is(a, b)) return false;
  }
  return true;
}

/**
 * The drop-down value that names state `P`: `current` while P holds its preset, else the first
 * of `values` whose preset P holds; null when none does (the settings are the user's own).
 * `sourceOf` gives a value's preset data, or null for a value that names nothing.
 */
export function namingValue(P, current, values, sourceOf) {
  const holds = (v) => {
    const src = sourceOf(v);
    return !!src && holdsPreset(P, src);
  };
  if (values.includes(current) && holds(current)) return current;
  return values.find(holds) ?? null;
}
