// The page's ambient motion: the tracking band that sweeps down the Late Night panel, the
// centre knob's breathing halo, and the cartoon skins' turning portal ring.
//
// Each of them changes one thing that costs little to repaint (the position of a thin strip, the
// opacity of a layer, the turn of a ring), and they are stepped from here at a few frames a
// second instead of by CSS animations, which make the browser produce a frame sixty times a
// second for as long as they run: painted in software that alone keeps a core busy. The band
// steps faster while it travels and not at all while it rests above the panel; the portal
// changes so slowly that a few steps a second look the same, and the halo steps only when its
// opacity has moved by a level too small to see as a step. Nothing moves while the page is not
// shown or the system asks for reduced motion; the layers then hold the look of the still page.
import { pageActive, onActivity } from './activity.js';
import { refreshBaked } from './baked.js';

/** Seconds of one sweep of the band, and the part of it spent resting above the panel. */
const BAND_PERIOD = 9000;
/** Pixels of the band's height (the style sheet's), which it starts above the panel by. */
const BAND_HEIGHT = 46;
const BAND_REST = 0.7;
/** Seconds of one breath of the halo (opacity 0.85 to 1 and back), of one turn of the portal. */
const HALO_PERIOD = 4000;
const PORTAL_PERIOD = 16000;
/** Steps per second: the travelling band, the portal. */
const BAND_HZ = 8;
const PORTAL_HZ = 4;
/**
 * The halo shows four levels of opacity (0.85, 0.9, 0.95, 1) and steps to the next one when its
 * breath passes half way between them: six steps a breath, none larger than 0.05, where steps
 * at an even rate would need eight for the same smoothness (most of them too small to see near
 * the breath's turns).
 */
const HALO_LOW = 0.85;
const HALO_MID = 0.925;
const HALO_SWING = 0.075;
const HALO_LEVEL = 0.05;
const HALO_LEVELS = 3; // steps from the lowest level to the highest
/** Times within a breath (ms) where the shown level changes. */
const HALO_CHANGES = (() => {
  const at = [];
  for (let k = 0; k < HALO_LEVELS; k++) {
    const phase = Math.acos((HALO_MID - (HALO_LOW + (k + 0.5) * HALO_LEVEL)) / HALO_SWING);
    at.push(phase, 2 * Math.PI - phase);
  }
  return at.map((phase) => (phase / (2 * Math.PI)) * HALO_PERIOD).sort((a, b) => a - b);
})();

const MOTION = { timer: 0, t0: 0, reduced: false, shown: { band: null, halo: null, portal: null } };

const root = () => document.documentElement;
const cartoon = () => root().hasAttribute('data-skin');

/** Band offset (0 resting above the panel, 1 past its bottom) at time t. */
export function bandAt(t) {
  const p = (t % BAND_PERIOD) / BAND_PERIOD;
  return p < BAND_REST ? 0 : (p - BAND_REST) / (1 - BAND_REST);
}

/** Halo opacity at time t: the level nearest its breath (0.85 at the start of each, 1 half way). */
export function haloAt(t) {
  const breath = HALO_MID - HALO_SWING * Math.cos((2 * Math.PI * (t % HALO_PERIOD)) / HALO_PERIOD);
  const k = Math.min(HALO_LEVELS, Math.max(0, Math.round((breath - HALO_LOW) / HALO_LEVEL)));
  return HALO_LOW + k * HALO_LEVEL;
}

/** Milliseconds from t until the halo's level changes (landing just past the change). */
export function haloChangeIn(t) {
  const p = t % HALO_PERIOD;
  const next = HALO_CHANGES.find((c) => c > p + 0.5);
  return (next === undefined ? HALO_CHANGES[0] + HALO_PERIOD : next) - p + 1;
}

/** Portal angle in degrees at time t. */
export function portalAt(t) {
  return (360 * (t % PORTAL_PERIOD)) / PORTAL_PERIOD;
}

function put(name, el, prop, value) {
  if (!el || MOTION.shown[name] === value) return;
  MOTION.shown[name] = value;
  el.style.setProperty(prop, value);
}

/**
 * The band moves by a translation of its own, from just above the panel to 105 % of the
 * panel's height (whatever that height is): only that one element changes. A browser that
 * composites layers moves it without painting anything again; one that paints in software
 * repaints the strip where it was and where it is.
 */
function setBand(b) {
  // Any way into the sweep moves it, so the sweep starts on time.
  const v = b > 0 ? Math.max(1, Math.round(b * 1000)) : 0;
  const el = document.querySelector('#unit > .band');
  if (!el || MOTION.shown.band === v) return;
  MOTION.shown.band = v;
  const travel = 1.05 * el.parentElement.clientHeight + BAND_HEIGHT;
  el.style.transform = v === 0 ? '' : `translateY(${((travel * v) / 1000).toFixed(1)}px)`;
}
const halo = () => document.querySelector('.knob.big .khalo');
const portal = () => document.querySelector('.knob.big .kportal');
const turned = (deg) => (deg === 0 ? '' : `rotate(${deg.toFixed(1)}deg)`);

/** Puts every layer where it belongs at time t; returns the delay to the next step (ms). */
function step(t) {
  if (cartoon()) {
    put('portal', portal(), 'transform', turned(portalAt(t)));
    return 1000 / PORTAL_HZ;
  }
  const b = bandAt(t);
  setBand(b);
  put('halo', halo(), 'opacity', haloAt(t).toFixed(3));
  const haloNext = haloChangeIn(t);
  if (b > 0) {
    // Also wake as the sweep ends, so the band is back above the panel on time.
    const toRest = BAND_PERIOD - (t % BAND_PERIOD);
    return Math.min(haloNext, 1000 / BAND_HZ, toRest + 1);
  }
  // Resting: wake for the halo, or when the next sweep begins.
  const p = (t % BAND_PERIOD) / BAND_PERIOD;
  const toSweep = (BAND_REST - p) * BAND_PERIOD;
  return Math.max(1, Math.min(haloNext, toSweep));
}

/** The still look: band above the panel, halo at full strength, portal unturned. */
function still() {
  setBand(0);
  put('halo', halo(), 'opacity', '1');
  put('portal', portal(), 'transform', turned(0));
}

function tick() {
  MOTION.timer = 0;
  if (MOTION.reduced || !pageActive()) return;
  const wait = step(performance.now() - MOTION.t0);
  MOTION.timer = setTimeout(tick, wait);
}

function restart() {
  clearTimeout(MOTION.timer);
  MOTION.timer = 0;
  // A skin change may show the knob's baked shadows for the first time.
  refreshBaked();
  if (MOTION.reduced) {
    still();
    return;
  }
  if (pageActive()) tick();
}

/** Re-reads the skin at once (otherwise its motion starts at the next step). */
export function motionSkinChanged() {
  restart();
}

/** Starts the motion; it follows the page's activity and the reduced-motion setting from then on. */
export function startMotion() {
  MOTION.t0 = performance.now();
  const mq = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  MOTION.reduced = !!(mq && mq.matches);
  if (mq && mq.addEventListener) {
    mq.addEventListener('change', () => {
      MOTION.reduced = mq.matches;
      restart();
    });
  }
  onActivity(restart);
  restart();
}
