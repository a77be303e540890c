// Running a list of registered routines: each runs even when one before it fails, and a failure
// is reported (as an uncaught error would be: the console, the page's error event and the
// browser tests hear of it), never swallowed.

/** Reports an error a routine threw, without stopping the caller. */
export function reportFailure(err) {
  if (typeof globalThis.reportError === 'function') globalThis.reportError(err);
  else if (typeof console !== 'undefined') console.error(err);
}

/** Runs every routine of `list` (a copy of it, so one may unregister) with `args`, reporting failures. */
export function runAll(list, ...args) {
  for (const fn of list.slice()) {
    try {
      fn(...args);
    } catch (err) {
      reportFailure(err);
    }
  }
}
