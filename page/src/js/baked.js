// Filtered SVG drawn once. A blurred shadow in live SVG is filtered again each time its area is
// repainted, and a web view painted in software repaints everything in a changed area: the
// centre knob's halo breathing over its shadows re-ran both blurs a few times a second. Drawn
// into a canvas they are only copied. The SVG stays on screen until the canvas holds its
// picture, and for good where the picture cannot be made; the picture is made again when its
// on-screen pixel size changes.

const SVGNS = 'http://www.w3.org/2000/svg';

/** Units of the SVG's 200-unit box the picture reaches beyond it on each side (its shadows). */
const MARGIN = 20;

const BAKED = [];

/**
 * Shows `source` (an <svg> of viewBox 0 0 200 200 whose look needs no style sheet) as a canvas
 * `canvas`, placed by the style sheet over the same box grown by a tenth on each side.
 */
export function bake(source, canvas) {
  BAKED.push({ source, canvas, size: '', loading: '' });
}

function draw(entry) {
  const { source, canvas } = entry;
  const W = canvas.clientWidth;
  const H = canvas.clientHeight;
  // Not laid out (a skin that hides it): drawn when it shows.
  if (!W || !H) return;
  const r = canvas.getBoundingClientRect();
  const k = (window.devicePixelRatio || 1) * Math.max(1, r.width / W);
  const bw = Math.round(W * k);
  const bh = Math.round(H * k);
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
 * Draws again, a moment later, every baked picture whose on-screen pixel size changed since it
 * was drawn (a burst of size changes, as from the grip, draws once at the end).
 */
export function refreshBaked() {
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = 0;
    for (const entry of BAKED) {
      try {
        draw(entry);
      } catch {
        /* the SVG stays */
      }
    }
  }, 100);
}
