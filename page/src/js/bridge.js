// The native bridge, when the page runs inside the plug-in. The page's mode is decided once here.
import { OUT, TO_NATIVE, FROM_NATIVE } from './messages.js';

/** The framework's bridge object, or null in an ordinary browser. */
export const JB = (globalThis.window && window.__JUCE__ && window.__JUCE__.backend) || null;

/** True inside the plug-in (a bridge object exists at start), false in browser mode. */
export const PLUGIN = !!JB;

/** What the native side said of itself: `standalone` once it said it is the application. */
export const MODE = { standalone: false };

/**
 * Sends one named message to the native side; nothing in browser mode or for a name the native
 * side does not know; a failing send is ignored.
 */
export function send(name, payload) {
  if (!JB || !TO_NATIVE.includes(name)) return;
  try {
    JB.emitEvent(name, payload || {});
  } catch {
    /* the native side is gone or refused: nothing to do */
  }
}

/**
 * Registers a handler for one named native message (plug-in mode only). The handler gets the
 * payload; whatever it throws stays here, so a malformed message cannot break the page.
 */
export function listen(name, handler) {
  if (!JB || !FROM_NATIVE.includes(name)) return;
  try {
    JB.addEventListener(name, (payload) => {
      try {
        handler(payload);
      } catch {
        /* a payload the handler could not use: the page carries on */
      }
    });
  } catch {
    /* no such event on this bridge: nothing arrives */
  }
}

/**
 * Hands the keyboard back to the host: blurs the focused control and tells the native side.
 * The standalone has no host to hand it to: nothing happens there.
 */
export function unfocus() {
  if (!PLUGIN || MODE.standalone) return;
  const a = document.activeElement;
  if (a && isTextField(a) && a.tagName !== 'SELECT') return;
  if (a && a !== document.body && a.blur) a.blur();
  send(OUT.unfocus);
}

/** Input types that take typing; sliders, check boxes and buttons do not. */
const TYPED = new Set(['text', 'search', 'number', 'email', 'url', 'tel', 'password']);

/** True for elements that take typing: text inputs, text areas, drop-downs and editable elements. */
export function isTextField(el) {
  if (!el || el.nodeType !== 1) return false;
  const tag = el.tagName;
  if (tag === 'INPUT') return TYPED.has(el.type);
  return tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
}
