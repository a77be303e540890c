// Toggles, choices, division chips, tempo field, tap tempo and the ducking slider.
import { P, setState } from './page.js';
import { $, press, el } from './dom.js';
import { knobs, knobValue } from './knob.js';
import { DIVS, syncTime, bpmFromField, TapTempo } from './tempo.js';
import { clamp } from './knobmath.js';
import { fmtDuck } from './format.js';
import { runAll } from './hooks.js';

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
  setState({ mode: m === 'normal' ? 'normal' : 'pp' });
  showChoices();
}

/** Chooses the saturation type ("tape", "tube" or "fuzz"). */
export function setSat(t) {
  setState({ satType: t === 'tube' || t === 'fuzz' ? t : 'tape' });
  showChoices();
}

/**
 * The delay time that state `st` (the page state with changes over it) follows from the tempo:
 * `{ time }` as the Time knob holds it while synced to a division, else nothing. Writers add it
 * to their changes.
 */
export function syncedTime(st) {
  if (!st.sync || !st.div || !knobs.time) return {};
  const t = syncTime(st.bpm, st.div);
  return t == null ? {} : { time: knobValue(knobs.time.o, t) };
}

/** Shows sync, the chosen chip and the tempo, and while synced the Time knob's value. */
export function showSync() {
  press($('sync'), P.sync);
  $('divs').classList.toggle('off', !P.sync);
  for (const c of $('divs').children) press(c, c.dataset.div === P.div);
  if (P.sync && P.div && knobs.time) knobs.time.draw();
  $('bpmTag').textContent = P.bpm + ' bpm';
}

/** Sets the delay time by hand; while synced the division is unchosen (the time is free while sync stays on). */
export function setFreeTime(v) {
  const free = P.sync;
  setState(free ? { time: v, div: null } : { time: v });
  if (free) for (const c of $('divs').children) press(c, false);
}

/** The ducking amount (0..1) a value gives; anything that is not a number gives none. */
export const duckValue = (v) => clamp(Number(v) || 0, 0, 1);

/** Shows the ducking amount on its slider. */
export function showDuck() {
  const x = P.duck;
  const pct = Math.round(x * 100);
  const s = $('duck');
  s.value = String(pct);
  s.style.setProperty('--p', pct + '%');
  $('duckVal').textContent = fmtDuck(x);
  // What a screen reader says of the slider: the amount with its unit.
  const spoken = pct === 0 ? '0%, off' : pct + '%';
  if (s.getAttribute('aria-valuetext') !== spoken) s.setAttribute('aria-valuetext', spoken);
}

/** Sets the ducking amount (0..1) as the user's change, and its slider. */
export function setDuck(v) {
  setState({ duck: duckValue(v) });
  showDuck();
}

/** Shows the state of every toggle (Bypass, Saturation, Auto gain, Kill dry). */
export function showToggles() {
  press($('bypass'), P.bypass);
  press($('satOn'), P.sat);
  press($('agc'), P.agc);
  press($('dryKill'), P.dryKill);
}

/** Shows the tempo in its field (left alone while it already reads so). */
export function showTempoField() {
  const bpm = $('bpm');
  if (bpm && bpm.value !== String(P.bpm)) bpm.value = String(P.bpm);
}

/**
 * Shows every setting of the page state on its control: knobs, tempo, toggles, choices, sync,
 * ducking. Each part is shown on its own, so one that fails (and is reported) leaves the others.
 */
export function showAll() {
  runAll([...Object.values(knobs).map((k) => () => k.draw()), showTempoField, showToggles, showChoices, showSync, showDuck]);
}

function toggle(id, key, after) {
  $(id).addEventListener('click', () => {
    setState({ [key]: !P[key] });
    press($(id), P[key]);
    if (after) after();
  });
}

/** Sets the tempo as the user's change (the field, tap tempo); while synced the time follows. */
function setBpm(bpm) {
  setState({ bpm, ...syncedTime({ ...P, bpm }) });
  $('bpm').value = String(bpm);
  showSync();
}

/** Builds the division chips and wires every toggle, choice, tempo control and the slider. */
export function buildControls() {
  const row = $('divs');
  for (const d of DIVS) {
    const b = el('button', 'chip', d.text);
    b.type = 'button';
    b.dataset.div = d.text;
    b.addEventListener('click', () => {
      const pick = { div: d.text, sync: true };
      setState({ ...pick, ...syncedTime({ ...P, ...pick }) });
      showSync();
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
    const sync = !P.sync;
    const pick = { sync, div: sync && !P.div ? '1/8' : P.div };
    setState({ ...pick, ...syncedTime({ ...P, ...pick }) });
    showSync();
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
  showChoices();
  showDuck();
  showSync();
}
