#!/usr/bin/env node
// Builds the page into one self-contained HTML document: styles, script, fonts and the centre
// picture are inlined, fonts and picture as base64 data URLs.
//
//   node page/build.mjs --out <file> [--maker-host <host>]
//
// Exits non-zero with a message when an input is missing or the result would still refer to
// anything outside itself. Writes only the output file, through temporary files beside it.

import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const PAGE = path.dirname(fileURLToPath(import.meta.url));
const SRC = path.join(PAGE, 'src');
const MODULES = path.join(PAGE, 'node_modules');
const DEFAULT_HOST = 'kestrova.example';

class BuildError extends Error {}

const fail = (msg) => {
  throw new BuildError(msg);
};

function readArgs(argv) {
  const args = { out: null, host: DEFAULT_HOST };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => (i + 1 < argv.length ? argv[++i] : fail(a + ' needs a value'));
    if (a === '--out') args.out = value();
    else if (a === '--maker-host') args.host = value();
    else fail('unknown argument ' + a);
  }
  if (!args.out) fail('usage: node build.mjs --out <file> [--maker-host <host>]');
  // A host name only: letters, digits, dots and hyphens (an optional port), nothing that could
  // leave the attribute or the address it is placed in.
  if (!/^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*(:\d{1,5})?$/i.test(args.host)) {
    fail('--maker-host must be a plain host name, got "' + args.host + '"');
  }
  args.host = args.host.toLowerCase();
  return args;
}

function readText(file) {
  if (!fs.existsSync(file)) fail('missing input ' + path.relative(process.cwd(), file));
  return fs.readFileSync(file, 'utf8');
}

//==============================================================================
// Styles: url() references to files (relative paths, or package paths resolved in
// node_modules) become data URLs.

const MIME = { woff: 'font/woff', woff2: 'font/woff2', webp: 'image/webp', png: 'image/png', svg: 'image/svg+xml' };

function dataUrl(file) {
  if (!fs.existsSync(file)) {
    const hint = file.startsWith(MODULES) ? ' (run "npm ci" in page/)' : '';
    fail('missing input ' + path.relative(process.cwd(), file) + hint);
  }
  const ext = path.extname(file).slice(1).toLowerCase();
  if (!MIME[ext]) fail('no data URL type for ' + file);
  return 'data:' + MIME[ext] + ';base64,' + fs.readFileSync(file).toString('base64');
}

function inlineCss(file) {
  const css = readText(file);
  return css.replace(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g, (whole, q, ref) => {
    if (ref.startsWith('data:') || ref.startsWith('#')) return whole;
    if (/^[a-z]+:/i.test(ref) || ref.startsWith('//')) fail(path.basename(file) + ' refers outside the page: ' + ref);
    const target = ref.startsWith('.') ? path.resolve(path.dirname(file), ref) : path.join(MODULES, ref);
    return 'url("' + dataUrl(target) + '")';
  });
}

//==============================================================================
// Script: the ES modules under src/js are joined into one classic script. Each module becomes
// a function whose exports the importers destructure; modules are emitted dependencies first.
// Exports are read once, so modules share changing state through objects (P, VIEW, knobs),
// never through exported bindings that are reassigned. Imports must be single-line named
// imports of relative paths.

const IMPORT_RE = /^import\s*\{([^}]*)\}\s*from\s*['"](\.\/[^'"]+)['"];?[ \t]*$/gm;
const EXPORT_DECL_RE = /^export\s+(?:async\s+)?(function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*)/gm;

function bundle(entry) {
  const order = [];
  const seen = new Map();
  const visit = (file, chain) => {
    if (seen.get(file) === 'done') return;
    if (seen.get(file) === 'busy') fail('import cycle: ' + [...chain, file].map((f) => path.basename(f)).join(' -> '));
    seen.set(file, 'busy');
    const text = readText(file);
    for (const m of text.matchAll(IMPORT_RE)) visit(path.resolve(path.dirname(file), m[2]), [...chain, file]);
    seen.set(file, 'done');
    order.push({ file, text });
  };
  visit(entry, []);

  const id = (file) => path.relative(SRC, file).split(path.sep).join('/');
  const parts = ['(function () {', "'use strict';", 'const M = {};'];
  for (const { file, text } of order) {
    if (/^\s*export\s+(default|\{|\*)/m.test(text)) fail(id(file) + ': only named declarations may be exported');
    if (/^\s*import\s/m.test(text.replace(IMPORT_RE, ''))) fail(id(file) + ': unsupported import form');
    const names = [...text.matchAll(EXPORT_DECL_RE)].map((m) => m[2]);
    let body = text.replace(IMPORT_RE, (w, list, ref) => {
      const from = id(path.resolve(path.dirname(file), ref));
      const binds = list.split(',').map((s) => s.trim()).filter(Boolean)
        .map((s) => s.replace(/^([\w$]+)\s+as\s+([\w$]+)$/, '$1: $2'));
      return 'const { ' + binds.join(', ') + ' } = M[' + JSON.stringify(from) + '];';
    });
    body = body.replace(/^export\s+/gm, '');
    parts.push('M[' + JSON.stringify(id(file)) + '] = (function () {', body, 'return { ' + names.join(', ') + ' };', '})();');
  }
  parts.push('})();');
  const script = parts.join('\n');
  try {
    new vm.Script(script, { filename: 'page-script.js' });
  } catch (e) {
    fail('the joined script does not compile: ' + e.message);
  }
  return script;
}

//==============================================================================
// Centre picture: the SVG artwork rendered to a 560 x 560 WebP with transparency.

function centrePicture(outFile) {
  const svg = path.join(SRC, 'assets', 'center.svg');
  if (!fs.existsSync(svg)) fail('missing input ' + path.relative(process.cwd(), svg));
  const png = outFile + '.center.tmp.png';
  const webp = outFile + '.center.tmp.webp';
  try {
    run('rsvg-convert', ['--width', '560', '--height', '560', '--format', 'png', '--output', png, svg]);
    run('cwebp', ['-quiet', '-q', '88', '-alpha_q', '100', '-m', '6', png, '-o', webp]);
    return 'data:image/webp;base64,' + fs.readFileSync(webp).toString('base64');
  } finally {
    fs.rmSync(png, { force: true });
    fs.rmSync(webp, { force: true });
  }
}

function run(tool, args) {
  try {
    execFileSync(tool, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    const why = e.code === 'ENOENT' ? 'not installed (scripts/setup.sh installs it)' : String(e.stderr || e.message).trim();
    fail(tool + ' failed: ' + why);
  }
}

//==============================================================================

function build(args) {
  const out = path.resolve(args.out);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  let html = readText(path.join(SRC, 'index.html'));

  html = html.replace(/<link rel="stylesheet" href="([^"]+)">\n?/g, (w, href) =>
    '<style>\n' + inlineCss(path.join(SRC, href)) + '</style>\n');

  let script = null;
  html = html.replace(/<script type="module" src="([^"]+)"><\/script>/, (w, src) => {
    script = bundle(path.join(SRC, src));
    return '__VELVIK_SCRIPT__';
  });
  if (script == null) fail('index.html has no module script');

  const picture = centrePicture(out);
  if (!script.includes('__VELVIK_CENTER_PICTURE__')) fail('the script has no place for the centre picture');
  script = script.replace('__VELVIK_CENTER_PICTURE__', picture);
  html = html.replaceAll('__VELVIK_MAKER_HOST__', args.host);
  // A closing script tag inside the script would end it early.
  if (/<\/script/i.test(script)) fail('the script contains a closing script tag');
  html = html.replace('__VELVIK_SCRIPT__', () => '<script>\n' + script + '\n</script>');

  checkSelfContained(html);

  const text = html.replace(/\r?\n/g, '\r\n');
  const tmp = out + '.tmp';
  fs.writeFileSync(tmp, text, 'utf8');
  fs.renameSync(tmp, out);
}

function checkSelfContained(html) {
  const bad = [];
  if (/<link\b/i.test(html)) bad.push('a <link> element');
  if (/<script[^>]*\bsrc=/i.test(html)) bad.push('an external script');
  for (const m of html.matchAll(/\b(?:src|href)\s*=\s*"([^"]*)"/gi)) {
    const ref = m[1];
    const isLink = /^https:\/\//.test(ref) && /<a\b[^>]*$/i.test(html.slice(Math.max(0, m.index - 400), m.index));
    if (!ref.startsWith('data:') && !ref.startsWith('#') && !isLink) bad.push('reference ' + ref.slice(0, 60));
  }
  for (const m of html.matchAll(/url\(\s*['"]?([^'")]{0,40})/g)) {
    // `url("${...}")` is made at run time, for a picture the page has drawn itself (a blob).
    if (!m[1].startsWith('data:') && !m[1].startsWith('#') && !m[1].startsWith('${')) bad.push('url(' + m[1] + ')');
  }
  if (/__VELVIK_[A-Z_]+__/.test(html)) bad.push('an unfilled placeholder');
  if (bad.length) fail('the built page is not self-contained: ' + bad.join(', '));
}

try {
  build(readArgs(process.argv.slice(2)));
} catch (e) {
  process.stderr.write('page build: ' + (e instanceof BuildError ? e.message : e.stack || e) + '\n');
  process.exit(1);
}
