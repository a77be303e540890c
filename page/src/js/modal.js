// The presets and skins windows as modal dialogs: while one is open everything else on the
// page is inert (no focus, no pointer, hidden from assistive technology) and Tab goes round
// the window's own controls.
const held = new Map();

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

/** The window's controls that Tab reaches, in order. */
function focusables(win) {
  return [...win.querySelectorAll(FOCUSABLE)].filter((e) => !e.disabled && !e.hidden && e.type !== 'hidden' &&
    e.getClientRects().length > 0);
}

/** Makes everything outside `win` inert (up to the body), remembering what it changed. */
export function holdModal(win) {
  if (held.has(win)) return;
  const changed = [];
  for (let node = win; node && node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sib of node.parentElement.children) {
      if (sib === node || sib.inert || sib.tagName === 'SCRIPT') continue;
      sib.inert = true;
      changed.push(sib);
    }
  }
  held.set(win, changed);
}

/** Gives back what `holdModal` made inert. */
export function releaseModal(win) {
  const changed = held.get(win);
  if (!changed) return;
  held.delete(win);
  for (const e of changed) e.inert = false;
}

/**
 * Wires a window's modality: `aria-modal`, and Tab and Shift+Tab wrapping from its last
 * control to its first and back (also when focus has fallen out of it, e.g. to the body).
 */
export function wireModal(win) {
  win.setAttribute('aria-modal', 'true');
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || win.hidden || e.defaultPrevented) return;
    const items = focusables(win);
    if (!items.length) return;
    const first = items[0];
    const last = items[items.length - 1];
    const at = document.activeElement;
    const inside = win.contains(at);
    if (!inside || (e.shiftKey ? at === first : at === last)) {
      e.preventDefault();
      (e.shiftKey ? last : first).focus();
    }
  }, true);
}
