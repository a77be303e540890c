// Small DOM helpers shared by the page's views.

/** The element with an id. */
export const $ = (id) => document.getElementById(id);

/** Sets the pressed state of a toggle or choice button. */
export function press(el, on) {
  if (el) el.setAttribute('aria-pressed', on ? 'true' : 'false');
}

/** Creates an element with a class and optional text. */
export function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
}

const SVGNS = 'http://www.w3.org/2000/svg';

/** Creates an SVG element with attributes. */
export function svg(tag, attrs) {
  const e = document.createElementNS(SVGNS, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  return e;
}

/** A palette property of the root element, or the fallback when it is not set. */
export function cssVar(name, fallback) {
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

/**
 * The zoom `el` is shown at: the product of its own and its ancestors' CSS zoom (the stage's in
 * plug-in mode, the panel's in browser mode).
 */
export function effectiveZoom(el) {
  if (el && typeof el.currentCSSZoom === 'number') return el.currentCSSZoom || 1;
  let z = 1;
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) z *= parseFloat(getComputedStyle(e).zoom) || 1;
  return z;
}

/**
 * A box's rectangle in the window's CSS pixels, where pointer events place the pointer:
 * chromium reports a box inside a zoomed one zoomed, WebKit divides it by the zoom again.
 */
export function visualRect(el) {
  const r = el.getBoundingClientRect();
  const z = effectiveZoom(el);
  const w = el.offsetWidth;
  if (z === 1 || !w || Math.abs(r.width - w * z) <= Math.abs(r.width - w)) return r;
  return { left: r.left * z, top: r.top * z, right: r.right * z, bottom: r.bottom * z, width: r.width * z, height: r.height * z, x: r.x * z, y: r.y * z };
}

/**
 * Device pixels per CSS pixel where `el` is shown: the screen's, times the page's scale. A
 * canvas or picture of any other size is scaled again on every repaint. The scale is a zoom in
 * both modes (the stage's in plug-in mode, the panel's in browser mode), read from the zoom
 * itself, as chromium reports a zoomed box's rectangle zoomed and WebKit does not; a transform,
 * which a box's rectangle shows, counts as well.
 */
export function screenScale(el) {
  const zoom = effectiveZoom(el);
  const dpr = window.devicePixelRatio || 1;
  if (zoom !== 1) return dpr * zoom;
  const w = el.offsetWidth;
  return dpr * (w ? el.getBoundingClientRect().width / w : 1);
}

/**
 * Backing pixels per CSS pixel for a canvas shown as `el` is: its screen scale, never below one
 * pixel per CSS pixel (what the page reads back off a canvas, and its tests, count in those).
 */
export function canvasScale(el) {
  return Math.max(window.devicePixelRatio || 1, screenScale(el));
}

/** Sizes a canvas's backing store for its on-screen size; returns its CSS width and height. */
export function fitCanvas(c) {
  const W = c.clientWidth;
  const H = c.clientHeight;
  const k = canvasScale(c);
  const bw = Math.round(W * k);
  const bh = Math.round(H * k);
  if (c.width !== bw || c.height !== bh) {
    c.width = bw;
    c.height = bh;
  }
  const g = c.getContext('2d');
  g.setTransform(W ? bw / W : 1, 0, 0, H ? bh / H : 1, 0, 0);
  return { g, W, H };
}
