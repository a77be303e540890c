// Where the displays take their live data from in browser mode. The demo audio, once it
// exists, registers a reader here; plug-in mode reads the native meter feed instead.

/** The registered reader of browser-mode live data, or null while there is none. */
export const LIVE = { source: null };

/**
 * Registers (or with null removes) the reader the displays call once per animation frame. It
 * returns null while there is no audio, else a reading shaped like the native meter message:
 * `l`, `r` output peaks (linear), `gr` the echo limiter's reduction in dB (zero or negative),
 * `playing`, `time` the playing time in seconds, and `wl`, `wr` the recent wet signal of each
 * echo path (arrays or typed arrays, or null for no scope) with `stride` the step between drawn
 * points (1 when absent).
 */
export function setLiveSource(read) {
  LIVE.source = typeof read === 'function' ? read : null;
}
