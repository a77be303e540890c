// Note divisions, synced delay times and tap tempo. Pure functions: no DOM.
import { clamp } from './knobmath.js';

/** Division chips in order, with their length in quarter notes. */
export const DIVS = [
  { text: '1/16', beats: 0.25 },
  { text: '1/8T', beats: 1 / 3 },
  { text: '1/8', beats: 0.5 },
  { text: '1/4T', beats: 2 / 3 },
  { text: '1/8D', beats: 0.75 },
  { text: '1/4', beats: 1 },
  { text: '1/4D', beats: 1.5 },
  { text: '1/2', beats: 2 },
];

/** Delay time in ms of a division text at a tempo, held to 20..2000; null for an unknown division. */
export function syncTime(bpm, div) {
  const d = DIVS.find((x) => x.text === div);
  if (!d) return null;
  return clamp((60 / bpm) * d.beats * 1000, 20, 2000);
}

/** Tempo of a committed BPM field text: empty, zero or not a number gives 120; held to 40..240. */
export function bpmFromField(text) {
  const n = parseFloat(text);
  return clamp(Number.isFinite(n) && n !== 0 ? n : 120, 40, 240);
}

/** Tap tempo: keeps the taps of the last 2.5 s and derives a whole tempo from two or more. */
export class TapTempo {
  constructor() {
    this.taps = [];
  }

  /** Records a tap at `now` (ms); returns the new tempo, or null while there is only one tap. */
  tap(now) {
    this.taps = this.taps.filter((t) => now - t < 2500);
    this.taps.push(now);
    const n = this.taps.length;
    if (n < 2) return null;
    const interval = (this.taps[n - 1] - this.taps[0]) / (n - 1);
    return Math.round(clamp(60000 / interval, 40, 240));
  }
}
