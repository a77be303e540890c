// The knob widget: drawing, pointer, wheel and key gestures, and typing a value.
import { clamp, normOf, fromNorm, dragStep, wheelStep, keyStep, parseTyped, arcPath, pointerAngle } from './knobmath.js';
import { P } from './page.js';
import { el, svg } from './dom.js';
import { CENTER_PICTURE } from './assets.js';
import { unfocus } from './bridge.js';
import { bake } from './baked.js';

/** Every knob by its key. */
export const knobs = {};

const SWEEP = 270;
const START = 135;

/** A canvas for a baked layer, out of sight until its picture is drawn. */
function bakedCanvas(cls) {
  const c = document.createElement('canvas');
  c.className = 'kbaked' + (cls ? ' ' + cls : '');
  c.setAttribute('aria-hidden', 'true');
  c.style.visibility = 'hidden';
  return c;
}

function buildSmall(dial) {
  const s = svg('svg', { viewBox: '0 0 64 64', 'aria-hidden': 'true', focusable: 'false' });
  s.append(
    svg('path', { class: 'kt', d: arcPath(32, 32, 27, START, START + SWEEP) }),
    svg('path', { class: 'kv' }),
  );
  const turn = svg('g', { class: 'kturn' });
  turn.append(
    svg('circle', { class: 'kbody', cx: 32, cy: 32, r: 20 }),
    svg('line', { class: 'kptr', x1: 32, y1: 24, x2: 32, y2: 15 }),
  );
  s.append(turn);
  dial.append(s);
  return { svg: s, arc: s.querySelector('.kv'), turn, r: 27, c: 32 };
}

/**
 * The centre knob is three layers, so that its halo can breathe without anything being painted
 * again: underneath, the violet shadow of the disc; then the halo ring with its own shadow, in
 * an element whose opacity alone is animated; on top, the disc, the track, the value arc and
 * the turning picture. The two blurred shadows are drawn once into canvases (baked.js), so a
 * step of the halo copies them instead of blurring them again.
 */
function buildLarge(dial) {
  const box = { viewBox: '0 0 200 200', 'aria-hidden': 'true', focusable: 'false' };
  // Shadow of the disc only (the source itself is not drawn).
  const under = svg('svg', box);
  const discShadow = svg('filter', { id: 'kDiscShadow', x: '-20%', y: '-20%', width: '140%', height: '140%' });
  discShadow.append(
    svg('feGaussianBlur', { in: 'SourceAlpha', stdDeviation: 2.5 }),
    svg('feOffset', { dx: 0, dy: 4, result: 'a' }),
    svg('feFlood', { 'flood-color': '#7F00FF', 'flood-opacity': 0.55 }),
    svg('feComposite', { in2: 'a', operator: 'in' }),
  );
  const underDefs = svg('defs');
  underDefs.append(discShadow);
  under.append(svg('circle', { class: 'kshadow', cx: 105, cy: 106, r: 86 }));
  // The disc's blurred shadow, drawn once into a canvas (baked.js); the skins that show no such
  // shadow hide both by their class.
  const shade = svg('svg', { ...box, class: 'kbase klayer' });
  const base = svg('g', { filter: 'url(#kDiscShadow)' });
  base.append(svg('circle', { cx: 100, cy: 100, r: 83.5 }));
  shade.append(underDefs, base);
  const shadeCanvas = bakedCanvas('kbase');

  // The halo: the ring outside the disc (the disc covers the rest) with its shadow.
  const haloBox = document.createElement('div');
  haloBox.className = 'khalo klayer';
  const haloSvg = svg('svg', box);
  const defs = svg('defs');
  const halo = svg('radialGradient', { id: 'kHalo', gradientUnits: 'userSpaceOnUse', cx: 100, cy: 100, r: 96 });
  halo.append(
    svg('stop', { offset: '74%', 'stop-color': '#fff8ee' }),
    svg('stop', { offset: '88%', 'stop-color': '#ecdcff', 'stop-opacity': '0.9' }),
    svg('stop', { offset: '100%', 'stop-color': '#9a5cff', 'stop-opacity': '0' }),
  );
  const shadow = svg('filter', { id: 'kBaseShadow', x: '-20%', y: '-20%', width: '140%', height: '140%' });
  shadow.append(svg('feDropShadow', { dx: 0, dy: 4, stdDeviation: 2.5, 'flood-color': '#7F00FF', 'flood-opacity': 0.55 }));
  defs.append(halo, shadow);
  const ring = 'M4 100a96 96 0 1 0 192 0a96 96 0 1 0 -192 0ZM18 100a82 82 0 1 1 164 0a82 82 0 1 1 -164 0Z';
  const haloGroup = svg('g', { filter: 'url(#kBaseShadow)' });
  haloGroup.append(svg('path', { d: ring, fill: 'url(#kHalo)', 'fill-rule': 'evenodd' }));
  haloSvg.append(defs, haloGroup);
  const haloCanvas = bakedCanvas('');
  haloBox.append(haloSvg, haloCanvas);

  const s = svg('svg', { ...box, class: 'klayer' });
  const clip = svg('clipPath', { id: 'kPicClip' });
  clip.append(svg('circle', { cx: 100, cy: 100, r: 84 }));
  const topDefs = svg('defs');
  topDefs.append(clip);
  const turn = svg('g', { class: 'kturn' });
  const pic = svg('image', {
    class: 'kpic', href: CENTER_PICTURE, x: 12, y: 12, width: 176, height: 176,
    'clip-path': 'url(#kPicClip)', preserveAspectRatio: 'xMidYMid slice',
  });
  turn.append(
    pic,
    svg('circle', { class: 'krim', cx: 100, cy: 100, r: 85 }),
    svg('circle', { class: 'kdot', cx: 100, cy: 28, r: 5 }),
  );
  s.append(
    topDefs,
    svg('circle', { class: 'kdisc', cx: 100, cy: 100, r: 83.5 }),
    svg('path', { class: 'kt', d: arcPath(100, 100, 96, START, START + SWEEP) }),
    svg('path', { class: 'kv' }),
    turn,
  );
  // The cartoon skins' portal ring, turned by motion.js; hidden in the others.
  const portal = document.createElement('div');
  portal.className = 'kportal';
  dial.append(portal, under, shade, shadeCanvas, haloBox, s);
  bake(shade, shadeCanvas);
  bake(haloSvg, haloCanvas);
  return { svg: s, arc: s.querySelector('.kv'), turn, r: 96, c: 100 };
}

/** The value a knob with options `o` holds for `v`: clamped through its position, as `set` would take it. */
export function knobValue(o, v) {
  return fromNorm(o, normOf(o, Number(v)));
}

/**
 * Builds a knob into a container from its options ({ key, label, min, max, taper, reset, fmt,
 * color, warn, big }) and a change action; returns the knob. Its value lives in P[key], which
 * the knob only reads: a gesture hands the new value to `change(value, knob)`, which writes it
 * through the page's writer, and the knob then draws what the state holds. A value set from
 * elsewhere (a preset, the native state) is shown by `draw`.
 */
export function makeKnob(container, o, change) {
  const root = el('div', 'knob' + (o.big ? ' big' : ''));
  root.dataset.k = o.key;
  const dial = el('div', 'kdial');
  const parts = o.big ? buildLarge(dial) : buildSmall(dial);
  // What the keyboard and assistive technology reach: a native slider out of sight, in the
  // knob's own unit and range, which a screen reader can also set (an ARIA slider it cannot).
  const acc = el('input', 'kacc');
  acc.type = 'range';
  acc.min = String(o.min);
  acc.max = String(o.max);
  acc.step = String(o.step);
  acc.setAttribute('aria-label', o.label);
  const label = el('div', 'klabel', o.label);
  label.setAttribute('aria-hidden', 'true');
  const val = el('div', 'kval');
  val.title = 'Click to type a value';
  val.setAttribute('aria-hidden', 'true');
  root.append(acc, dial, label, val);
  container.append(root);

  const k = {
    o,
    n: normOf(o, P[o.key]),
    el: root,
    dial,
    input: acc,
    valueEl: val,
    editing: false,

    /** Sets a value (clamped through the position) as the user's change, and draws. */
    set(v) {
      k.take(normOf(o, Number(v)));
    },

    /** Moves the position by dn (clamped) as the user's change, and draws. */
    nudge(dn) {
      k.take(clamp(k.n + dn, 0, 1));
    },

    /** Takes position n; `exact`, when given, is the value itself (a value typed or set, kept as it is). */
    take(n, exact) {
      k.n = n;
      change(exact === undefined ? fromNorm(o, n) : clamp(exact, o.min, o.max), k);
      k.draw();
    },

    /** Redraws arc, pointer, value text and accessibility values from the state. */
    draw() {
      const v = P[o.key];
      k.n = normOf(o, v);
      const n = k.n;
      if (n <= 0.002) {
        parts.arc.setAttribute('d', '');
        parts.arc.style.display = 'none';
      } else {
        parts.arc.style.display = '';
        parts.arc.setAttribute('d', arcPath(parts.c, parts.c, parts.r, START, START + SWEEP * n));
      }
      parts.arc.style.stroke = o.warn && o.warn(v) ? 'var(--warn)' : o.color;
      root.classList.toggle('over', !!(o.warn && o.warn(v)));
      parts.turn.setAttribute('transform', 'rotate(' + pointerAngle(n).toFixed(2) + ' ' + parts.c + ' ' + parts.c + ')');
      const text = o.fmt(v);
      if (!k.editing) val.textContent = text;
      // Each change of the slider is an event for a screen reader: only a new value is set.
      if (acc.getAttribute('aria-valuetext') !== text) acc.setAttribute('aria-valuetext', text);
      const now = String(v);
      if (acc.value !== now && Math.abs(Number(acc.value) - v) >= o.step / 2) acc.value = now;
    },
  };
  knobs[o.key] = k;

  // Drag: up raises; Shift for fine steps. The pointer stays captured until release.
  let lastY = null;
  dial.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    lastY = e.clientY;
    try { dial.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
    root.classList.add('drag');
  });
  dial.addEventListener('pointermove', (e) => {
    if (lastY == null) return;
    const dy = lastY - e.clientY;
    lastY = e.clientY;
    if (dy) k.nudge(dragStep(dy, e.shiftKey));
  });
  const end = () => {
    lastY = null;
    root.classList.remove('drag');
  };
  dial.addEventListener('pointerup', end);
  dial.addEventListener('pointercancel', end);
  dial.addEventListener('lostpointercapture', end);

  dial.addEventListener('wheel', (e) => {
    e.preventDefault();
    // With Shift held some platforms turn a vertical wheel into a horizontal one.
    const d = e.deltaY || (e.shiftKey ? e.deltaX : 0);
    if (d) k.nudge(wheelStep(d, e.shiftKey));
  }, { passive: false });

  dial.addEventListener('dblclick', () => k.set(o.reset));

  // Arrow keys move the knob by its own steps (even in its tapered part), not the slider's.
  acc.addEventListener('keydown', (e) => {
    const up = e.key === 'ArrowUp' || e.key === 'ArrowRight';
    const down = e.key === 'ArrowDown' || e.key === 'ArrowLeft';
    if (!up && !down) return;
    e.preventDefault();
    k.nudge(keyStep(up, e.shiftKey));
  });
  // A value set from outside: a screen reader's, or the slider's own keys (Home, End, Page).
  acc.addEventListener('input', () => {
    const v = Number(acc.value);
    if (Number.isFinite(v)) k.take(normOf(o, v), v);
  });
  // A press on the dial focuses its slider, as a press on a native control would.
  dial.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    acc.focus({ preventScroll: true });
  });

  val.addEventListener('click', (e) => {
    e.stopPropagation();
    if (!k.editing) startTyping(k);
  });

  k.draw();
  return k;
}

function startTyping(k) {
  const val = k.valueEl;
  const w = Math.max(60, val.offsetWidth);
  const h = val.offsetHeight;
  k.editing = true;
  val.style.width = w + 'px';
  val.style.height = h + 'px';
  const box = el('input', 'kin');
  box.type = 'text';
  box.spellcheck = false;
  box.autocomplete = 'off';
  box.setAttribute('aria-label', k.o.label + ' value');
  box.value = val.textContent;
  val.textContent = '';
  val.append(box);
  let done = false;
  const finish = (apply) => {
    if (done) return;
    done = true;
    const text = box.value;
    k.editing = false;
    box.remove();
    val.style.width = '';
    val.style.height = '';
    if (apply) {
      const v = parseTyped(k.o, text);
      if (v != null) k.set(v);
    }
    k.draw();
  };
  box.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      finish(e.key === 'Enter');
      unfocus();
    }
  });
  box.addEventListener('pointerdown', (e) => e.stopPropagation());
  box.addEventListener('click', (e) => e.stopPropagation());
  box.addEventListener('blur', () => finish(true));
  box.focus();
  box.select();
}
