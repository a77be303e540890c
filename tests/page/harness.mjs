// Shared set-up of the browser tests: builds the page (or takes VELVIK_PAGE_HTML), finds
// chromium, and opens the document from disk with console errors collected.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, '..', '..');
const require = createRequire(path.join(REPO, 'page', 'package.json'));
const { chromium } = require('playwright-core');

let built = null;

/** Path of the built document: VELVIK_PAGE_HTML, or a fresh build into a temporary folder. */
export function pageFile() {
  if (process.env.VELVIK_PAGE_HTML) return path.resolve(process.env.VELVIK_PAGE_HTML);
  if (!built) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velvik-page-'));
    built = path.join(dir, 'index.html');
    execFileSync(process.execPath, [path.join(REPO, 'page', 'build.mjs'), '--out', built], { stdio: 'inherit' });
  }
  return built;
}

/** Folder for screenshots: VELVIK_ARTIFACTS, or build/page-artifacts under the repository. */
export function artifactsDir() {
  const dir = process.env.VELVIK_ARTIFACTS || path.join(REPO, 'build', 'page-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function chromiumPath() {
  if (process.env.VELVIK_CHROMIUM) return process.env.VELVIK_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('chromium not found: install it or set VELVIK_CHROMIUM');
}

/** Starts headless chromium, with any further command-line switches given. */
export function launch(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Chromium's sandbox cannot run as root; everyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync', ...extraArgs],
  });
}

/**
 * Opens the built page in a fresh context; `errors` collects console errors and uncaught
 * exceptions. `init` runs in the page before its own script (e.g. to break storage); `query`
 * is added to the page's address (e.g. "?demo"); `reducedMotion` ("reduce") is the system
 * setting the page opens under; `clock` installs a fake clock before the page starts.
 */
export async function openPage(browser, { init, storage, viewport, query, reducedMotion, clock } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 760, height: 1080 }, deviceScaleFactor: 1, ...(reducedMotion ? { reducedMotion } : {}) });
  // A fake clock (timers, animation frames and performance.now), moved on by `page.clock`.
  if (clock) await context.clock.install({ time: 0 });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  if (storage) {
    await page.addInitScript((items) => {
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, storage);
  }
  if (init) await page.addInitScript(init);
  await page.goto(pathToFileURL(pageFile()).href + (query || ''));
  await page.evaluate(() => document.fonts.ready);
  return { page, context, errors };
}

/** Centre of an element in viewport coordinates. */
export async function centreOf(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2, box: b };
}

/** Presses at `from`, moves by (dx, dy) in `steps` and releases, with Shift held when asked. */
export async function drag(page, from, dx, dy, { steps = 10, shift = false } = {}) {
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

const MODULE_ORIGIN = 'http://velvik.test';
const MIME_JS = 'text/javascript; charset=utf-8';

/**
 * Opens a blank page on a made-up origin that serves the page's source modules under /js/
 * and this folder's demo-probe.js as /probe.js, for tests that import modules in chromium.
 */
export async function openModules(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route(MODULE_ORIGIN + '/**', (route) => {
    const url = new URL(route.request().url());
    let file = null;
    if (url.pathname === '/') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>modules</title>' });
    if (url.pathname === '/probe.js') file = path.join(here, 'demo-probe.js');
    else if (url.pathname.startsWith('/js/')) file = path.join(REPO, 'page', 'src', url.pathname.slice(1));
    if (!file || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ contentType: MIME_JS, body: fs.readFileSync(file, 'utf8') });
  });
  await page.goto(MODULE_ORIGIN + '/');
  return { page, context, errors };
}

/** Opens the More panel and waits until its opening slide has ended, so that boxes read after it hold. */
export async function openMore(page) {
  await page.click('#moreBtn');
  await page.evaluate(() => Promise.all(document.querySelector('#moreBox > .more').getAnimations().map((a) => a.finished)));
}
