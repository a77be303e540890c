// Blurred shadows drawn once. A blur in live SVG or CSS is computed again each time its area is
// repainted, and a web view painted in software repaints everything in a changed area: the
// centre knob's halo breathing over its shadows re-ran both blurs a few times a second, and
// every change anywhere in the Late Night panel (a meter, a step of the band) blurred the
// panel's inner shadow again. Drawn into a canvas they are only copied. The live look stays on
// screen until the canvas holds its picture, and for good where the picture cannot be made; the
// picture is made again when its on-screen pixel size changes.
//
// Large gradient backgrounds (the page's, the panel's) are drawn once the same way: painted in
// software, a gradient is computed again under every repaint, however small, and in the darker
// skins that was a third of what each step of the motion cost.
import { canvasScale, screenScale } from './dom.js';

const SVGNS = 'http://www.w3.org/2000/svg';

/** Units of the SVG's 200-unit box the picture reaches beyond it on each side (its shadows). */
const MARGIN = 20;

const BAKED = [];

/**
 * Shows `source` (an <svg> of viewBox 0 0 200 200 whose look needs no style sheet) as a canvas
 * `canvas`, placed by the style sheet over the same box grown by a tenth on each side.
 */
export function bake(source, canvas) {
  BAKED.push({ source, canvas, size: '', loading: '', draw: drawSvg });
}

/** Backing size of a canvas for its on-screen size, or null while it is not laid out. */
function pixelSize(canvas) {
  const W = canvas.clientWidth;
  const H = canvas.clientHeight;
  if (!W || !H) return null;
  const k = canvasScale(canvas);
  return { W, H, bw: Math.round(W * k), bh: Math.round(H * k) };
}

/**
 * The panel's inner shadow (the style sheet's `inset 0 0 90px` in the colour `--vignette`, `none` for a look without it) drawn
 * into `canvas`, which the style sheet lays over the panel's padding box under its content. Once
 * drawn, the panel carries the class `vignetted`, which takes the live shadow away.
 */
export function bakeVignette(canvas, panel) {
  BAKED.push({ canvas, panel, size: '', draw: drawVignette });
}

function drawVignette(entry) {
  const { canvas, panel } = entry;
  const px = pixelSize(canvas);
  if (!px) return;
  const cs = getComputedStyle(panel);
  const value = cs.getPropertyValue('--vignette').trim();
  const colour = value === 'none' ? '' : value;
  const radius = parseFloat(cs.borderTopLeftRadius) - parseFloat(cs.borderTopWidth);
  const key = `${px.bw}x${px.bh} ${colour} ${radius}`;
  if (key === entry.size) return;
  if (!colour) {
    // A look without the shadow: neither the canvas nor the class.
    entry.size = key;
    canvas.style.visibility = 'hidden';
    panel.classList.remove('vignetted');
    return;
  }
  const { W, H, bw, bh } = px;
  canvas.width = bw;
  canvas.height = bh;
  const g = canvas.getContext('2d');
  g.setTransform(bw / W, 0, 0, bh / H, 0, 0);
  g.clearRect(0, 0, W, H);
  const r = Math.max(0, Math.min(radius || 0, W / 2, H / 2));
  // The padding box as a clip; a frame around it casts the shadow in (a blur of 90 px is a
  // standard deviation of 45, which a canvas asks for as twice that, in device pixels).
  const inner = new Path2D();
  inner.roundRect(0, 0, W, H, r);
  g.save();
  g.clip(inner);
  const frame = new Path2D();
  frame.rect(-400, -400, W + 800, H + 800);
  frame.addPath(inner);
  g.shadowColor = colour;
  g.shadowBlur = 90 * (bw / W);
  g.fillStyle = '#000';
  g.fill(frame, 'evenodd');
  g.restore();
  entry.size = key;
  canvas.style.visibility = 'visible';
  panel.classList.add('vignetted');
}

/**
 * The background of `box` (the page's body, or the panel) as one picture: drawn once from the
 * style sheet's own rules and then shown as the box's background image, so the border and an
 * inset shadow still lie over it as before. Only a background made of gradients is drawn (a
 * plain colour costs nothing); once it shows, the box carries the class `bgbaked`. When the
 * background changes (a skin, the tint) the live one shows again at once and the new picture
 * follows a moment later.
 */
export function bakeBackground(box) {
  BAKED.push({ box, size: '', loading: '', url: '', draw: drawBackground, check: checkBackground });
  if (BAKED.filter((e) => e.box).length === 1) window.addEventListener('resize', refreshBaked);
}

/**
 * What the box's style sheet paints as its background, and the size and scale it is shown at;
 * `look` is '' without a gradient. The page's background is fixed: it covers the viewport.
 */
function backgroundOf(box) {
  const baked = box.classList.contains('bgbaked');
  if (baked) box.classList.remove('bgbaked');
  const cs = getComputedStyle(box);
  const image = cs.backgroundImage;
  const page = box === document.body;
  const W = page ? document.documentElement.clientWidth : box.offsetWidth;
  const H = page ? document.documentElement.clientHeight : box.offsetHeight;
  const k = screenScale(box);
  const edge = page ? '' : `box-sizing:border-box;border-style:solid;border-color:transparent;border-width:${cs.borderTopWidth} ${cs.borderRightWidth} ${cs.borderBottomWidth} ${cs.borderLeftWidth};border-radius:${cs.borderTopLeftRadius} ${cs.borderTopRightRadius} ${cs.borderBottomRightRadius} ${cs.borderBottomLeftRadius};`;
  const look = /gradient\(/.test(image) && !/url\(/.test(image)
    ? edge + [
        `background-color:${cs.backgroundColor}`,
        `background-image:${image}`,
        `background-size:${cs.backgroundSize}`,
        `background-position:${cs.backgroundPosition}`,
        `background-repeat:${cs.backgroundRepeat}`,
        `background-origin:${page ? 'padding-box' : cs.backgroundOrigin}`,
        `background-clip:${page ? 'border-box' : cs.backgroundClip}`,
      ].join(';')
    : '';
  if (baked) box.classList.add('bgbaked');
  const bw = Math.round(W * k);
  const bh = Math.round(H * k);
  return { W, H, bw, bh, look, key: !look ? 'none' : bw && bh ? `${bw}x${bh} ${W}x${H} ${look}` : 'unsized' };
}

function liftBackground(entry) {
  entry.size = '';
  entry.box.classList.remove('bgbaked');
}

/** At once: a picture that no longer shows the live background gives way to it. */
function checkBackground(entry) {
  if (entry.size && backgroundOf(entry.box).key !== entry.size) liftBackground(entry);
}

const xml = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function drawBackground(entry) {
  const { box } = entry;
  const { W, H, bw, bh, look, key } = backgroundOf(box);
  if (key === entry.size || key === entry.loading) return;
  if (entry.size) liftBackground(entry);
  entry.loading = '';
  if (!look) entry.size = key;
  if (!look || !bw || !bh) return;
  entry.loading = key;
  const svgText = `<svg xmlns="${SVGNS}" width="${bw}" height="${bh}" viewBox="0 0 ${W} ${H}">`
    + `<foreignObject x="0" y="0" width="${W}" height="${H}">`
    + `<div xmlns="http://www.w3.org/1999/xhtml" style="${xml(`width:${W}px;height:${H}px;${look}`)}"></div>`
    + '</foreignObject></svg>';
  const stale = () => entry.loading !== key;
  const img = new Image();
  img.onload = () => {
    if (stale()) return;
    const canvas = document.createElement('canvas');
    canvas.width = bw;
    canvas.height = bh;
    try {
      canvas.getContext('2d').drawImage(img, 0, 0, bw, bh);
      canvas.toBlob((blob) => {
        if (stale()) return;
        entry.loading = '';
        if (!blob) return; // the live background stays
        const url = URL.createObjectURL(blob);
        const shown = new Image();
        // Shown once decoded, so that the box never goes without a background in between.
        shown.onload = () => {
          if (entry.size || entry.loading) {
            URL.revokeObjectURL(url);
            return;
          }
          if (entry.url) URL.revokeObjectURL(entry.url);
          entry.url = url;
          box.style.setProperty('--baked-bg', `url("${url}")`);
          box.classList.add('bgbaked');
          entry.size = key;
        };
        shown.onerror = () => URL.revokeObjectURL(url);
        shown.src = url;
      }, 'image/png');
    } catch {
      entry.loading = ''; // the live background stays
    }
  };
  img.onerror = () => {
    if (entry.loading === key) entry.loading = '';
  };
  img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svgText);
}

function drawSvg(entry) {
  const { source, canvas } = entry;
  const px = pixelSize(canvas);
  // Not laid out (a skin that hides it): drawn when it shows.
  if (!px) return;
  const { bw, bh } = px;
  const size = bw + 'x' + bh;
  if (size === entry.size || size === entry.loading) return;
  entry.loading = size;
  const copy = source.cloneNode(true);
  copy.setAttribute('xmlns', SVGNS);
  copy.setAttribute('viewBox', `${-MARGIN} ${-MARGIN} ${200 + 2 * MARGIN} ${200 + 2 * MARGIN}`);
  copy.setAttribute('width', String(bw));
  copy.setAttribute('height', String(bh));
  copy.removeAttribute('style');
  copy.removeAttribute('class');
  const img = new Image();
  img.onload = () => {
    if (entry.loading !== size) return;
    entry.loading = '';
    try {
      canvas.width = bw;
      canvas.height = bh;
      const g = canvas.getContext('2d');
      g.clearRect(0, 0, bw, bh);
      g.drawImage(img, 0, 0, bw, bh);
    } catch {
      return; // the SVG stays
    }
    entry.size = size;
    source.style.display = 'none';
    canvas.style.visibility = 'visible';
  };
  img.onerror = () => {
    if (entry.loading === size) entry.loading = '';
  };
  img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(copy));
}

let timer = 0;

/**
 * Draws again, a moment later, every baked picture whose on-screen pixel size (or look) changed
 * since it was drawn (a burst of size changes, as from the grip, draws once at the end). A
 * background that changed shows live at once.
 */
export function refreshBaked() {
  for (const entry of BAKED) {
    try {
      if (entry.check) entry.check(entry);
    } catch {
      /* checked again when drawn */
    }
  }
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = 0;
    for (const entry of BAKED) {
      try {
        entry.draw(entry);
      } catch {
        /* the live look stays */
      }
    }
  }, 100);
}
