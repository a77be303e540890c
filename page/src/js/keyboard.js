// Page-wide input policies: no text selection outside text fields, and in plug-in mode a
// keyboard that belongs to the host.
import { PLUGIN, send, unfocus, isTextField } from './bridge.js';
import { OUT } from './messages.js';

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

/** Keeps Space and Enter for the host and hands the keyboard back after pointer use (plug-in mode). */
export function wirePluginKeyboard() {
  if (!PLUGIN) return;
  window.addEventListener('keydown', (e) => {
    if (typing(e.target)) return;
    if (isSpaceOrEnter(e)) {
      swallow(e);
      unfocus();
    }
  }, true);
  window.addEventListener('keyup', (e) => {
    if (isSpaceOrEnter(e) && !typing(e.target)) swallow(e);
  }, true);
  window.addEventListener('keypress', (e) => {
    if ((e.key === ' ' || e.key === 'Spacebar') && !typing(e.target)) swallow(e);
  }, true);
  window.addEventListener('pointerup', (e) => {
    if (!isTextField(e.target)) setTimeout(unfocus, 0);
  }, true);
  document.addEventListener('focusin', (e) => {
    const t = e.target;
    if (isTextField(t) || t === document.body) return;
    setTimeout(() => {
      if (document.activeElement === t) t.blur();
    }, 0);
  });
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
