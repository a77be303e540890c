// Defaults of the page state and the keys that preset data holds. Pure data: no DOM.

/** Default page state. */
export const DEF = Object.freeze({
  mode: 'pp',
  time: 250,
  fb: 0.13,
  hp: 120,
  lp: 6000,
  res: 0,
  sat: true,
  satType: 'tape',
  drive: 0,
  wob: 0.2,
  mix: 0.4,
  width: 1,
  pan: 0,
  duck: 0,
  crazy: 0,
  sync: true,
  bpm: 120,
  div: '1/8',
  dryKill: false,
  bypass: false,
  agc: false,
});

/** Keys of preset data, in order; Bypass is never part of a preset. */
export const KEYS = Object.freeze([
  'agc', 'mode', 'time', 'fb', 'hp', 'lp', 'res', 'sat', 'satType', 'drive',
  'wob', 'mix', 'width', 'pan', 'duck', 'crazy', 'sync', 'bpm', 'div', 'dryKill',
]);

/** A fresh page state from the defaults. */
export function createState() {
  return { ...DEF };
}
