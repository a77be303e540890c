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
  const fill = colour('--dotfill', '#fff');
  const glow = colour('--dotglow', 'rgba(255,255,255,.8)');
  const ring = colour('--dotring', '#7F00FF');
  const label = colour('--dotlabel', '#fff');
  for (const [key, tag] of [['hp', 'LC '], ['lp', 'HC ']]) {
    const x = xOfFreq(s[key], W);
    const y = clamp(yAt(s[key]), 7, H - 7);
    g.save();
    g.shadowColor = glow;
    g.shadowBlur = 8;
    g.fillStyle = fill;
    g.beginPath();
    g.arc(x, y, dragKey === key ? 6.5 : 5.5, 0, Math.PI * 2);
    g.fill();
    g.restore();
    g.lineWidth = 2;
    g.strokeStyle = ring;
    g.stroke();
    const text = tag + fmtHz(s[key]);
    g.fillStyle = label;
    const tw = g.measureText(text).width;
    g.textAlign = 'center';
    g.fillText(text, clamp(x, 1 + tw / 2, W - 1 - tw / 2), y < 18 ? y + 18 : y - 10);
    g.textAlign = 'start';
    dots.push({ key, x, w: W });
  }
  return dots;
}
