// Page-wide input policies: no text selection outside text fields, and in plug-in mode a
// keyboard that belongs to the host.
import { PLUGIN, MODE, send, listen, unfocus, isTextField } from './bridge.js';
import { OUT, IN } from './messages.js';

const isSpaceOrEnter = (e) => e.key === ' ' || e.key === 'Spacebar' || e.key === 'Enter';
const typing = (t) => isTextField(t) && t.tagName !== 'SELECT';

function swallow(e) {
  e.preventDefault();
  e.stopPropagation();
}

/** Cancels selections and multi-click defaults that start outside text fields (both modes). */
export function wireSelection() {
  document.addEventListener('selectstart', (e) => {
    if (!isTextField(e.target instanceof Element ? e.target : e.target.parentElement)) e.preventDefault();
  });
  document.addEventListener('mousedown', (e) => {
    if (e.detail > 1 && !isTextField(e.target)) e.preventDefault();
  });
}

/**
 * How the last focus change came about: "pointer" from a press of the pointer until the next
 * key, "keyboard" otherwise (keys, and focus moved by assistive technology before any input).
 */
const INPUT = { by: 'keyboard', kept: null, last: null };

const TAB_STOPS = 'a[href], button, input, select, textarea, [tabindex]';

/** True while a page window or the More panel is open: Escape then closes it instead. */
function overlayOpen() {
  return !!document.querySelector('.win[role="dialog"]:not([hidden])') || !!document.querySelector('#unit.more-open');
}

/**
 * True when `t` holds focus that came by keyboard and is a control that Space and Enter press
 * (buttons, links, check boxes): those keys then stay with it. A slider has no use for them.
 */
function keyboardOwned(t) {
  return t instanceof Element && t !== document.body && t === document.activeElement && INPUT.kept === t
    && !t.matches('input[type="range"], [role="slider"]');
}

/**
 * The host's keyboard in plug-in mode. A click on a control hands the keyboard back to the host
 * at once (its Space bar starts and stops the transport), and Space and Enter go to the host
 * rather than pressing a page control that only a click focused. Focus that arrives by keyboard
 * (Tab, or a screen reader) stays on its control, and the keys that control uses stay with it;
 * Escape, with no page window open, hands the keyboard back. The standalone keeps its keyboard:
 * nothing here acts once the native side said it is one (`MODE.standalone`).
 */
export function wirePluginKeyboard() {
  if (!PLUGIN) return;
  const active = () => !MODE.standalone;
  window.addEventListener('pointerdown', (e) => {
    INPUT.by = 'pointer';
    INPUT.kept = null;
    const c = e.target instanceof Element ? e.target.closest(TAB_STOPS) : null;
    if (c) INPUT.last = c;
  }, true);
  window.addEventListener('keydown', (e) => {
    if (!active()) return;
    if (e.key !== 'Shift' && e.key !== 'Escape') INPUT.by = 'keyboard';
    if (typing(e.target)) return;
    if (e.key === 'Escape') {
      if (overlayOpen()) return;
      INPUT.kept = null;
      unfocus();
      return;
    }
    if (isSpaceOrEnter(e) && !keyboardOwned(e.target)) {
      swallow(e);
      unfocus();
    }
  }, true);
  window.addEventListener('keyup', (e) => {
    if (active() && isSpaceOrEnter(e) && !typing(e.target) && !keyboardOwned(e.target)) swallow(e);
  }, true);
  window.addEventListener('keypress', (e) => {
    if (active() && (e.key === ' ' || e.key === 'Spacebar') && !typing(e.target) && !keyboardOwned(e.target)) swallow(e);
  }, true);
  window.addEventListener('pointerup', (e) => {
    if (active() && !isTextField(e.target)) setTimeout(unfocus, 0);
  }, true);
  document.addEventListener('focusin', (e) => {
    const t = e.target;
    if (t instanceof Element && t !== document.body) INPUT.last = t;
    if (isTextField(t) || t === document.body) return;
    if (INPUT.by === 'keyboard') {
      INPUT.kept = t;
      return;
    }
    INPUT.kept = null;
    setTimeout(() => {
      if (active() && document.activeElement === t) t.blur();
    }, 0);
  });
  document.addEventListener('focusout', (e) => {
    if (INPUT.kept === e.target) INPUT.kept = null;
  });
  listen(IN.focusPage, (msg) => focusPage(msg && msg.back === true));
}

/** Controls the keyboard reaches, in page order. */
function tabStops() {
  const all = document.querySelectorAll(TAB_STOPS);
  return [...all].filter((n) => n.tabIndex >= 0 && !n.disabled && n.getClientRects().length > 0
    && getComputedStyle(n).visibility !== 'hidden' && !n.closest('[hidden], [inert]'));
}

/**
 * The keyboard comes back from the host (Tab or Shift+Tab pressed in the editor): focus goes to
 * the control after (or before) the one last pressed or focused, else to the first (or last).
 */
export function focusPage(back) {
  const stops = tabStops();
  if (!stops.length) return;
  const from = INPUT.last ? stops.indexOf(INPUT.last) : -1;
  const i = from < 0 ? (back ? stops.length - 1 : 0) : (from + (back ? stops.length - 1 : 1)) % stops.length;
  INPUT.by = 'keyboard';
  stops[i].focus();
}

/** In plug-in mode upgrade links open through the native side instead of being followed. */
export function wireLinks() {
  for (const a of document.querySelectorAll('a.getzestra')) {
    a.addEventListener('click', (e) => {
      if (!PLUGIN) return;
      e.preventDefault();
      send(OUT.openUrl, { url: a.href });
    });
  }
}
