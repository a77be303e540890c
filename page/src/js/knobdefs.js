// The eleven knobs: ranges, steps (the smallest change a screen reader is told of), tapers,
// reset values, value texts and arc colours.
import { fmtPercent, fmtMs, fmtHz, fmtMix, fmtPan, fmtDb, fmtCrazy, fmtWidth } from './format.js';

/** Knob options in creation order; `box` names the container the knob goes into. */
export const KNOBS = [
  { key: 'time', label: 'TIME', box: 'kCenter', min: 20, max: 2000, step: 1, taper: 'log', reset: 250, fmt: fmtMs, color: 'var(--copper)', big: true },
  { key: 'fb', label: 'Feedback', box: 'kMain', min: 0, max: 1.1, step: 0.01, taper: 'lin', reset: 0.13, fmt: fmtPercent, color: 'var(--copper)', warn: (v) => v > 1 },
  { key: 'mix', label: 'Mix', box: 'kMain', min: 0, max: 1, step: 0.01, taper: 'lin', reset: 0.4, fmt: fmtMix, color: 'var(--copper)' },
  { key: 'pan', label: 'Pan', box: 'kMain', min: -1, max: 1, step: 0.01, taper: 'lin', reset: 0, fmt: fmtPan, color: 'var(--cyan)' },
  { key: 'hp', label: 'Low cut', box: 'kHidden', min: 20, max: 2000, step: 1, taper: 'log', reset: 120, fmt: fmtHz, color: 'var(--cyan)' },
  { key: 'lp', label: 'High cut', box: 'kHidden', min: 400, max: 18000, step: 1, taper: 'log', reset: 6000, fmt: fmtHz, color: 'var(--cyan)' },
  { key: 'res', label: 'Resonance', box: 'kMore', min: -6, max: 14, step: 0.1, taper: 'lin', reset: 0, fmt: fmtDb, color: 'var(--cyan)' },
  { key: 'drive', label: 'Heat', box: 'kMain', min: 0, max: 1, step: 0.01, taper: 'lin', reset: 0, fmt: fmtPercent, color: 'var(--copper)' },
  { key: 'crazy', label: 'Go Crazy', box: 'kMain', min: 0, max: 1, step: 0.01, taper: 'lin', reset: 0, fmt: fmtCrazy, color: '#ff3fa4' },
  { key: 'wob', label: 'Wobble', box: 'kMore', min: 0, max: 1, step: 0.01, taper: 'lin', reset: 0.2, fmt: fmtPercent, color: 'var(--copper)' },
  { key: 'width', label: 'Width', box: 'kMore', min: 0, max: 1, step: 0.01, taper: 'lin', reset: 1, fmt: fmtWidth, color: 'var(--cyan)' },
];

/** Knob options by key. */
export const KNOB = Object.fromEntries(KNOBS.map((o) => [o.key, o]));
