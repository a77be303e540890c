// Skin switching and the skins window.
import { VIEW } from './page.js';
import { $, press, el } from './dom.js';
import { PLUGIN, send, unfocus } from './bridge.js';
import { OUT } from './messages.js';
import { STORE, load, save } from './storage.js';
import { SKINS, skinByKey, skinIndex } from './skins.js';
import { drawFilter } from './surfaces.js';
import { holdModal, releaseModal, wireModal } from './modal.js';

const afterSkin = [];

/** Registers a routine run on the animation frame after each skin change (e.g. refitting). */
export function onSkinChange(fn) {
  afterSkin.push(fn);
}

/** Applies a skin by key (unknown keys give Late Night); with `save` stores it and tells the native side. */
export function setSkin(name, saveIt) {
  const s = skinByKey(name);
  const root = document.documentElement;
  if (s.skin) root.setAttribute('data-skin', s.skin);
  else root.removeAttribute('data-skin');
  if (s.tone) root.setAttribute('data-tone', s.tone);
  else root.removeAttribute('data-tone');
  VIEW.skin = s.key;
  for (const c of document.querySelectorAll('#swin .scard')) press(c, c.dataset.key === s.key);
  requestAnimationFrame(() => {
    drawFilter();
    for (const fn of afterSkin) fn();
  });
  if (saveIt) {
    save(STORE.skin, s.key);
    if (PLUGIN) send(OUT.ui, { skin: skinIndex(s.key) });
  }
}

function openSkins() {
  const w = $('swin');
  w.hidden = false;
  holdModal(w);
  const on = w.querySelector('.scard[aria-pressed="true"]') || $('swClose');
  on.focus();
}

function closeSkins() {
  const w = $('swin');
  if (w.hidden) return;
  w.hidden = true;
  releaseModal(w);
  $('skinBtn').focus();
  unfocus();
}

/** Builds the skin cards, wires the skins window, and applies the stored skin without saving. */
export function buildSkins() {
  const list = $('swList');
  for (const s of SKINS) {
    const c = el('button', 'scard');
    c.type = 'button';
    // Not data-skin: the skin rules key on that attribute and would restyle the card itself.
    c.dataset.key = s.key;
    const pv = el('span', 'spv spv-' + s.key);
    pv.setAttribute('aria-hidden', 'true');
    pv.append(el('i', 'pv-title'), el('i', 'pv-knob'), el('i', 'pv-row'));
    c.append(pv, el('span', 'stitle', s.title), el('span', 'sdesc', s.desc));
    c.addEventListener('click', () => setSkin(s.key, true));
    list.append(c);
  }
  const w = $('swin');
  wireModal(w);
  $('skinBtn').addEventListener('click', openSkins);
  $('swClose').addEventListener('click', closeSkins);
  w.addEventListener('pointerdown', (e) => {
    e.stopPropagation();
    if (e.target !== w) return;
    // Without this the press's own default would move focus off "Skin" after closing.
    e.preventDefault();
    closeSkins();
  });
  w.addEventListener('keydown', (e) => e.stopPropagation());
  // Escape closes the window wherever focus is, before any page-wide Escape handling sees it.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || w.hidden) return;
    e.preventDefault();
    e.stopPropagation();
    closeSkins();
  }, true);
  w.addEventListener('wheel', (e) => e.stopPropagation());
  setSkin(load(STORE.skin), false);
}
