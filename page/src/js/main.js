// Start-up. In plug-in mode the order matters to the native side: the update-notice handler
// first, then mode flags, controls, the preset handlers, looks from storage, the stage fitted,
// the OSD timer and echo-map loop, the state, meter, touch and keyboard handlers, and only
// then `ready`; the height follows once fonts are in.
import { P, SOURCE, setState, onUpdate } from './page.js';
import { $ } from './dom.js';
import { PLUGIN } from './bridge.js';
import { KNOBS } from './knobdefs.js';
import { makeKnob } from './knob.js';
import { bakeBackground, bakeVignette } from './baked.js';
import { buildControls, setFreeTime, syncedTime, showSync } from './controls.js';
import { buildSurfaces, drawFilter } from './surfaces.js';
import { buildLook, applyStoredTint } from './look.js';
import { buildSkins, setSkin } from './skinui.js';
import { wireSelection, wirePluginKeyboard, wireLinks } from './keyboard.js';
import { startFit, reportFit } from './fit.js';
import { listenForNotices, startClient, sendReady } from './client.js';
import { buildPresets } from './presetui.js';
import { startDisplays } from './displays.js';
import { startDemo } from './demo.js';

function markMode() {
  const root = document.documentElement;
  if (!PLUGIN) return;
  root.classList.add('in-plugin');
  const platform = navigator.platform || navigator.userAgent || '';
  if (platform.includes('Mac')) root.classList.add('mac');
  // Linux shows the grip too: the web view's window covers the framework's own corner resizer there.
  else if (platform.includes('Linux')) root.classList.add('linux');
}

function buildKnobs() {
  for (const o of KNOBS) {
    const change = o.key === 'time' ? setFreeTime : (v) => setState({ [o.key]: v });
    makeKnob($(o.box), o, change);
  }
}

function start() {
  listenForNotices();
  markMode();
  onUpdate(drawFilter);
  buildKnobs();
  bakeBackground(document.body);
  bakeBackground($('unit'));
  bakeVignette(document.querySelector('#unit > .vignette'), $('unit'));
  buildControls();
  buildSurfaces();
  buildPresets();
  buildLook();
  buildSkins();
  applyStoredTint();
  window.setSkin = setSkin;
  // The first change tells every listener of every key; while synced the time follows the tempo.
  setState(syncedTime(P), SOURCE.PAGE, { instant: true });
  showSync();
  startFit();
  startDisplays();
  startClient();
  startDemo();
  wireSelection();
  wirePluginKeyboard();
  wireLinks();
  sendReady();
  const refit = () => {
    drawFilter();
    reportFit();
  };
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(refit, () => {});
  setTimeout(reportFit, 300);
  window.addEventListener('resize', drawFilter);
}

start();
