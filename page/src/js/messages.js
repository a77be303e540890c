// Names of the bridge messages, in the order the native editor lists them. Every send and
// every handler on the page takes its name from here. Pure data: no DOM.

/** Messages the page sends to the native side. */
export const TO_NATIVE = Object.freeze([
  'ready', 'updateDismiss', 'presetSave', 'presetLoad', 'presetDelete', 'params', 'panic',
  'unfocus', 'touch', 'ui', 'openUrl', 'fit', 'resize',
]);

/** Messages the native side sends to the page. */
export const FROM_NATIVE = Object.freeze(['state', 'meters', 'update', 'presetList', 'presetLoaded', 'presetSaved', 'focusPage']);

const byName = (names) => Object.freeze(Object.fromEntries(names.map((n) => [n, n])));

/** The page-to-native names by name, e.g. `OUT.params`. */
export const OUT = byName(TO_NATIVE);

/** The native-to-page names by name, e.g. `IN.state`. */
export const IN = byName(FROM_NATIVE);
