// Drawing of the loop-filter curve: grid, response, axis labels and the two cut dots with
// their labels. The caller sizes the canvas and keeps the dots it returns.
import { clamp } from './knobmath.js';
import { fmtHz } from './format.js';
import { xOfFreq } from './surfacemath.js';
import { filterLevel, filterY } from './displaymath.js';

const AXIS = [[100, '100'], [1000, '1k'], [10000, '10k']];

/**
 * Draws the curve of state `s` (hp, lp, res) on a W x H canvas context in CSS pixels, with
 * `colour(name, fallback)` reading the palette; the dot `dragKey` is drawn larger. Returns the
 * dots as drawn: [{ key, x, w }].
 */
export function drawFilterCurve(g, W, H, s, dragKey, colour) {
  g.strokeStyle = colour('--grid', '#2a1450');
  g.lineWidth = 1;
  g.beginPath();
  for (const [f] of AXIS) {
    const x = Math.floor(xOfFreq(f, W)) + 0.5;
    g.moveTo(x, 0);
    g.lineTo(x, H);
  }
  g.stroke();

  const yAt = (f) => clamp(filterY(filterLevel(f, s.hp, s.lp, s.res), H), 0, H + 2);
  g.beginPath();
  for (let i = 0; i <= W; i++) {
    const y = yAt(20 * Math.pow(1000, i / W));
    if (i) g.lineTo(i, y);
    else g.moveTo(i, y);
  }
  g.strokeStyle = colour('--cyan', '#C9C9C9');
  g.lineWidth = 1.8;
  g.lineJoin = 'round';
  g.stroke();
  g.lineTo(W, H + 2);
  g.lineTo(0, H + 2);
  g.closePath();
  g.fillStyle = colour('--ffill', 'rgba(127,0,255,.16)');
  g.fill();

  g.font = '9px "IBM Plex Mono", monospace';
  g.fillStyle = colour('--scr-dim', '#7d6aa3');
  for (const [f, t] of AXIS) g.fillText(t, xOfFreq(f, W) + 3, H - 4);

  const dots = [];
  const labels = [];
  const fill = colour('--dotfill', '#fff');
  const glow = colour('--dotglow', 'rgba(255,255,255,.8)');
  const ring = colour('--dotring', '#7F00FF');
  const label = colour('--dotlabel', '#fff');
  for (const [key, tag] of [['hp', 'LC '], ['lp', 'HC ']]) {
    const r = dragKey === key ? 6.5 : 5.5;
    // Held inside the canvas with its ring (a dot at 20 Hz or 18 kHz sat half off it).
    const x = clamp(xOfFreq(s[key], W), r + 1, W - r - 1);
    const y = clamp(yAt(s[key]), 7, H - 7);
    g.save();
    g.shadowColor = glow;
    g.shadowBlur = 8;
    g.fillStyle = fill;
    g.beginPath();
    g.arc(x, y, r, 0, Math.PI * 2);
    g.fill();
    g.restore();
    g.lineWidth = 2;
    g.strokeStyle = ring;
    g.stroke();
    const text = tag + fmtHz(s[key]);
    labels.push({ text, x, y: y < 18 ? y + 18 : y - 10, w: g.measureText(text).width });
    dots.push({ key, x, w: W });
  }
  g.fillStyle = label;
  g.textAlign = 'center';
  for (const l of spreadLabels(labels, W)) g.fillText(l.text, l.x, l.y);
  g.textAlign = 'start';
  return dots;
}

/** Least room between two dot labels side by side, in CSS pixels. */
export const LABEL_GAP = 8;

/**
 * Places the two dot labels [{ text, x, y, w }] (x the centre each would have over its dot):
 * each inside the canvas, and when they would print over each other (on lines less than a text
 * height apart), pushed apart to either side of their middle with LABEL_GAP between them.
 * Returns the labels with their x as drawn.
 */
export function spreadLabels(labels, W) {
  const inside = (l, x) => clamp(x, 1 + l.w / 2, W - 1 - l.w / 2);
  const out = labels.map((l) => ({ ...l, x: inside(l, l.x) }));
  if (out.length !== 2) return out;
  const [a, b] = out[0].x <= out[1].x ? out : [out[1], out[0]];
  const need = (a.w + b.w) / 2 + LABEL_GAP;
  if (Math.abs(a.y - b.y) >= 10 || b.x - a.x >= need) return out;
  // Both about their middle, then moved in as one where an edge would cut one of them.
  let mid = (a.x + b.x) / 2;
  mid = clamp(mid, 1 + a.w + LABEL_GAP / 2, W - 1 - b.w - LABEL_GAP / 2);
  a.x = mid - LABEL_GAP / 2 - a.w / 2;
  b.x = mid + LABEL_GAP / 2 + b.w / 2;
  return out;
}
