// Start-up: mode flags, controls, looks from storage, then the first draw.
import { P, update, onUpdate } from './page.js';
import { $ } from './dom.js';
import { PLUGIN } from './bridge.js';
import { KNOBS } from './knobdefs.js';
import { makeKnob } from './knob.js';
import { buildControls, clearDiv, setDuck } from './controls.js';
import { buildSurfaces, drawFilter } from './surfaces.js';
import { buildLook, applyStoredTint, setNeg } from './look.js';
import { buildSkins, setSkin } from './skinui.js';
import { wireSelection, wirePluginKeyboard, wireLinks } from './keyboard.js';

function markMode() {
  const root = document.documentElement;
  if (!PLUGIN) return;
  root.classList.add('in-plugin');
  const platform = navigator.platform || navigator.userAgent || '';
  if (platform.includes('Mac')) root.classList.add('mac');
}

function buildKnobs() {
  for (const o of KNOBS) {
    const change = o.key === 'time'
      ? () => {
          if (P.sync) clearDiv();
          update();
        }
      : () => update();
    makeKnob($(o.box), o, change);
  }
}

function start() {
  markMode();
  onUpdate(drawFilter);
  buildKnobs();
  buildControls();
  buildSurfaces();
  wireSelection();
  wirePluginKeyboard();
  wireLinks();
  buildLook();
  buildSkins();
  applyStoredTint();
  window.setNeg = setNeg;
  window.setSkin = setSkin;
  window.setDuck = setDuck;
  update(true);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(drawFilter, () => {});
  window.addEventListener('resize', drawFilter);
}

start();
