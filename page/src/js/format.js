// Value texts of the page's knobs and sliders. Pure functions: no DOM, safe to import from Node.

/** A fraction as a rounded percentage: 0.13 -> "13%". */
export function fmtPercent(v) {
  return Math.round(v * 100) + '%';
}

/**
 * A delay time in milliseconds: "250 ms" below one second, "1.50 s" from there up. The unit
 * follows the value as shown, so 999.7 ms, which shows as 1000, reads "1.00 s".
 */
export function fmtMs(v) {
  return Math.round(v) >= 1000 ? (v / 1000).toFixed(2) + ' s' : Math.round(v) + ' ms';
}

/** A frequency in hertz: "120 Hz", "1.20 kHz", "16.0 kHz"; the unit follows the value as shown (999.7 Hz reads "1.00 kHz"). */
export function fmtHz(v) {
  if (v >= 10000) return (v / 1000).toFixed(1) + ' kHz';
  if (Math.round(v) >= 1000) return (v / 1000).toFixed(2) + ' kHz';
  return Math.round(v) + ' Hz';
}

/** Dry/wet mix: "DRY", "WET" at the ends, else "40% wet". */
export function fmtMix(v) {
  if (v < 0.005) return 'DRY';
  if (v > 0.995) return 'WET';
  return fmtPercent(v) + ' wet';
}

/** Pan of the echoes: "C" near the middle, else "L 50" or "R 50". */
export function fmtPan(v) {
  const m = Math.abs(v);
  if (m < 0.02) return 'C';
  return (v < 0 ? 'L ' : 'R ') + Math.round(m * 100);
}

/** Resonance in decibels with one decimal: "+6.0 dB", "0.0 dB", "-3.5 dB". */
export function fmtDb(v) {
  return (v > 0 ? '+' : '') + v.toFixed(1) + ' dB';
}

/** Go Crazy: "OFF" at zero, else a percentage. */
export function fmtCrazy(v) {
  return v < 0.005 ? 'OFF' : fmtPercent(v);
}

/** Stereo width: "MONO" near zero, else a percentage. */
export function fmtWidth(v) {
  return v < 0.02 ? 'MONO' : fmtPercent(v);
}

/** Ducking amount: "OFF" at zero, else a percentage. */
export function fmtDuck(v) {
  return v < 0.005 ? 'OFF' : fmtPercent(v);
}
