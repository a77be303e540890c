// The bridge client of plug-in mode: applies the native `state`, keeps the last `meters` as
// `METER` and follows the host tempo, sends the page's parameters (one `params` per animation
// frame at most), `touch` while the user handles a control, `panic` from the stop control, and
// `ready` once everything listens. Message formats live in protocol.js; nothing here runs in
// browser mode.
import { P, VIEW, SOURCE, setState, onUpdate } from './page.js';
import { $, visualRect } from './dom.js';
import { PLUGIN, MODE, send, listen } from './bridge.js';
import { IN, OUT } from './messages.js';
import { knobs, knobValue } from './knob.js';
import { syncedTime, duckValue, showAll, showSync, showTempoField } from './controls.js';
import { setNeg, setTint } from './look.js';
import { setSkin } from './skinui.js';
import { skinByIndex, skinIndex } from './skins.js';
import { FDOTS } from './surfaces.js';
import { nearestDot } from './surfacemath.js';
import { runAll, reportFailure } from './hooks.js';
import { buildParams, readState, storeMeter, emptyMeter, tempoOf, touchKeyOf } from './protocol.js';

/**
 * Client flags: `GOT_STATE` once the first native state has been applied (no parameters go out
 * before), `sendQueued` while a `params` message waits for the next animation frame.
 */
export const CLIENT = { GOT_STATE: false, sendQueued: false };

/** The last meter message (fields l, r, gr, playing, time, bpm, wl, wr) and its arrival time `at` (page clock, ms). */
export const METER = emptyMeter();

/** The last update notice from the native side ({ name, version, url, notes }), or null. */
export const NOTICE = { info: null };

const noticeHooks = [];
const panicHooks = [];

/** Registers a routine for update notices; it gets a notice already held at once. */
export function onNotice(fn) {
  noticeHooks.push(fn);
  if (NOTICE.info) fn(NOTICE.info);
}

/** Registers a routine run when the user stops all echoes (before `panic` goes out). */
export function onPanic(fn) {
  panicHooks.push(fn);
}


//==============================================================================
// Parameters out

/**
 * Asks for a `params` message on the next animation frame (the `onUpdate` listener of plug-in mode);
 * a change the native side made is not sent back to it.
 */
export function requestParams(change) {
  if (!PLUGIN || !CLIENT.GOT_STATE || (change && change.source === SOURCE.NATIVE) || CLIENT.sendQueued) return;
  CLIENT.sendQueued = true;
  requestAnimationFrame(() => {
    CLIENT.sendQueued = false;
    send(OUT.params, buildParams(P));
  });
}

//==============================================================================
// Native state in

/** Runs each step of a state application on its own, so one failing step leaves the others (and is reported). */
function step(fn) {
  try {
    fn();
  } catch (err) {
    reportFailure(err);
  }
}

/** The changes of the page state that a native state `st` (as `readState` gives it) makes. */
function nativeChanges(st) {
  const changes = {};
  if (st.bpm !== undefined) changes.bpm = st.bpm;
  for (const [k, v] of Object.entries(st.knobs)) if (knobs[k]) changes[k] = knobValue(knobs[k].o, v);
  Object.assign(changes, st.switches);
  changes.sync = st.sync;
  changes.div = st.div;
  changes.satType = st.satType;
  changes.mode = st.mode;
  if (st.duck !== undefined) changes.duck = duckValue(st.duck);
  return { ...changes, ...syncedTime({ ...P, ...changes }) };
}

/** Applies a native `state` message; a payload that is not an object is ignored. */
export function applyState(msg) {
  const st = readState(msg, P);
  if (!st) return;
  try {
    MODE.standalone = st.standalone;
    step(() => setState(nativeChanges(st), SOURCE.NATIVE));
    step(showAll);
    step(() => { if (st.tint !== undefined) setTint(st.tint, false); });
    step(() => { if (st.version !== undefined) $('ver').textContent = 'v' + st.version; });
    step(() => { if (st.neg !== undefined) setNeg(st.neg, false); });
    step(() => {
      if (st.skin === undefined) return;
      if (st.skin >= 0) {
        const key = skinByIndex(st.skin).key;
        if (key !== VIEW.skin) setSkin(key, false);
      } else {
        // The native side holds no skin yet: it learns the page's own.
        send(OUT.ui, { skin: skinIndex(VIEW.skin) });
      }
    });
  } finally {
    CLIENT.GOT_STATE = true;
  }
}

/** Stores a `meters` message as `METER` and follows the host tempo without sending parameters. */
export function takeMeters(msg) {
  if (!storeMeter(METER, msg, performance.now())) return;
  const bpm = tempoOf(METER.bpm);
  if (bpm == null || bpm === P.bpm) return;
  setState({ bpm, ...syncedTime({ ...P, bpm }) }, SOURCE.NATIVE);
  showTempoField();
  showSync();
}

//==============================================================================
// Touch gestures

/** The control being touched (`key`, or null), whether a held pointer touches it, and the wheel timer. */
export const TOUCH = { key: null, held: false, wheelTimer: 0 };

function touch(key) {
  clearTimeout(TOUCH.wheelTimer);
  TOUCH.wheelTimer = 0;
  if (TOUCH.key === key) return;
  if (TOUCH.key) release();
  TOUCH.key = key;
  send(OUT.touch, { key, on: true });
}

/** Forgets the touched key at once; its `touch` off goes out two frames later, after the gesture's last `params`. */
function release() {
  clearTimeout(TOUCH.wheelTimer);
  TOUCH.wheelTimer = 0;
  TOUCH.held = false;
  const key = TOUCH.key;
  if (!key) return;
  TOUCH.key = null;
  requestAnimationFrame(() => requestAnimationFrame(() => send(OUT.touch, { key, on: false })));
}

function keyAt(e) {
  const t = e.target;
  if (!(t instanceof Element)) return null;
  let dot = null;
  if (t.id === 'fcurve') {
    const r = visualRect(t);
    const scale = r.width && t.clientWidth ? t.clientWidth / r.width : 1;
    dot = nearestDot(FDOTS, (e.clientX - r.left) * scale);
  }
  return touchKeyOf(t, dot);
}

function wireTouch() {
  // Capturing on the window: the native side hears of the gesture before the control acts.
  window.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const key = keyAt(e);
    if (!key) return;
    touch(key);
    TOUCH.held = true;
  }, true);
  const up = () => release();
  window.addEventListener('pointerup', up, true);
  window.addEventListener('pointercancel', up, true);
  window.addEventListener('wheel', (e) => {
    const key = keyAt(e);
    if (!key) return;
    const held = TOUCH.held && TOUCH.key === key;
    touch(key);
    if (!held) TOUCH.wheelTimer = setTimeout(release, 400);
  }, { capture: true, passive: true });
}

//==============================================================================

/** Stops all echoes: runs the stop hooks and asks the native side to clear its delay lines. */
export function stopAllEchoes() {
  runAll(panicHooks);
  send(OUT.panic);
}

/** Registers the `update` handler: notices are held in `NOTICE` and handed to `onNotice` routines. */
export function listenForNotices() {
  listen(IN.update, (info) => {
    if (info === null || typeof info !== 'object' || Array.isArray(info)) return;
    NOTICE.info = info;
    runAll(noticeHooks, info);
  });
}

/**
 * Wires the stop control (both modes: its hooks run in either), then in plug-in mode registers
 * the `state` and `meters` handlers, the `params` sending and the touch gestures.
 */
export function startClient() {
  const stop = $('osdL');
  if (stop) stop.addEventListener('click', stopAllEchoes);
  if (!PLUGIN) return;
  onUpdate(requestParams);
  listen(IN.state, applyState);
  listen(IN.meters, takeMeters);
  wireTouch();
}

/** Tells the native side that the page listens (the last step of start-up). */
export function sendReady() {
  send(OUT.ready);
}
