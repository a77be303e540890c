// Toggles, choices, division chips, tempo field, tap tempo and the ducking slider.
import { P, update } from './page.js';
import { $, press, el } from './dom.js';
import { knobs } from './knob.js';
import { DIVS, syncTime, bpmFromField, TapTempo } from './tempo.js';
import { clamp } from './knobmath.js';
import { fmtDuck } from './format.js';

/** Shows the chosen delay mode and saturation type. */
export function showChoices() {
  press($('mNormal'), P.mode === 'normal');
  press($('mPP'), P.mode === 'pp');
  press($('stTape'), P.satType === 'tape');
  press($('stTube'), P.satType === 'tube');
  press($('stFuzz'), P.satType === 'fuzz');
}

/** Chooses the delay mode ("pp" or "normal"). */
export function setMode(m) {
  P.mode = m === 'normal' ? 'normal' : 'pp';
  showChoices();
  update();
}

/** Chooses the saturation type ("tape", "tube" or "fuzz"). */
export function setSat(t) {
  P.satType = t === 'tube' || t === 'fuzz' ? t : 'tape';
  showChoices();
  update();
}

/** Shows sync and the chosen chip, and while synced sets the Time knob silently from the tempo. */
export function applySync() {
  press($('sync'), P.sync);
  $('divs').classList.toggle('off', !P.sync);
  for (const c of $('divs').children) press(c, c.dataset.div === P.div);
  if (P.sync && P.div) {
    const t = syncTime(P.bpm, P.div);
    if (t != null && knobs.time) knobs.time.set(t, true);
  }
  $('bpmTag').textContent = P.bpm + ' bpm';
}

/** Unchooses the division: the time is free while sync stays on. */
export function clearDiv() {
  P.div = null;
  for (const c of $('divs').children) press(c, false);
}

/** Sets the ducking amount (0..1) and its slider; unless silent runs `update`. */
export function setDuck(v, silent) {
  const x = clamp(Number(v) || 0, 0, 1);
  P.duck = x;
  const pct = Math.round(x * 100);
  const s = $('duck');
  s.value = String(pct);
  s.style.setProperty('--p', pct + '%');
  $('duckVal').textContent = fmtDuck(x);
  // What a screen reader says of the slider: the amount with its unit.
  const spoken = pct === 0 ? '0%, off' : pct + '%';
  if (s.getAttribute('aria-valuetext') !== spoken) s.setAttribute('aria-valuetext', spoken);
  if (!silent) update();
}

/** Shows the state of every toggle (Bypass, Saturation, Auto gain, Kill dry). */
export function showToggles() {
  press($('bypass'), P.bypass);
  press($('satOn'), P.sat);
  press($('agc'), P.agc);
  press($('dryKill'), P.dryKill);
}

function toggle(id, key, after) {
  $(id).addEventListener('click', () => {
    P[key] = !P[key];
    press($(id), P[key]);
    if (after) after();
    update();
  });
}

function setBpm(bpm) {
  P.bpm = bpm;
  $('bpm').value = String(bpm);
  applySync();
  update();
}

/** Builds the division chips and wires every toggle, choice, tempo control and the slider. */
export function buildControls() {
  const row = $('divs');
  for (const d of DIVS) {
    const b = el('button', 'chip', d.text);
    b.type = 'button';
    b.dataset.div = d.text;
    b.addEventListener('click', () => {
      P.div = d.text;
      P.sync = true;
      applySync();
      update();
    });
    row.append(b);
  }

  $('mNormal').addEventListener('click', () => setMode('normal'));
  $('mPP').addEventListener('click', () => setMode('pp'));
  $('stTape').addEventListener('click', () => setSat('tape'));
  $('stTube').addEventListener('click', () => setSat('tube'));
  $('stFuzz').addEventListener('click', () => setSat('fuzz'));
  toggle('bypass', 'bypass');
  toggle('satOn', 'sat', () => knobs.fb && knobs.fb.draw());
  toggle('agc', 'agc', () => knobs.fb && knobs.fb.draw());
  toggle('dryKill', 'dryKill');
  $('sync').addEventListener('click', () => {
    P.sync = !P.sync;
    if (P.sync && !P.div) P.div = '1/8';
    applySync();
    update();
  });

  const bpm = $('bpm');
  bpm.value = String(P.bpm);
  bpm.addEventListener('change', () => setBpm(bpmFromField(bpm.value)));

  const taps = new TapTempo();
  $('tap').addEventListener('click', () => {
    const b = taps.tap(performance.now());
    if (b != null) setBpm(b);
  });

  const duck = $('duck');
  duck.addEventListener('input', () => setDuck(Number(duck.value) / 100));
  duck.addEventListener('dblclick', () => setDuck(0));

  showToggles();
  press($('mNormal'), P.mode === 'normal');
  press($('mPP'), P.mode === 'pp');
  setSat(P.satType);
  setDuck(P.duck, true);
  applySync();
}
