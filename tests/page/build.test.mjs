// The page build: one self-contained document, written only where asked, failing loudly.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { REPO } from './harness.mjs';

const BUILD = path.join(REPO, 'page', 'build.mjs');

function runBuild(args, cwd, script = BUILD) {
  return spawnSync(process.execPath, [script, ...args], { cwd, encoding: 'utf8' });
}

const tempDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'velvik-build-'));

test('builds one self-contained document from any folder', () => {
  const dir = tempDir();
  const out = path.join(dir, 'nested', 'index.html');
  const r = runBuild(['--out', out, '--maker-host', 'shop.kestrova.example'], os.tmpdir());
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'nested')), ['index.html'], 'no temporary file is left');
  const html = fs.readFileSync(out, 'utf8');
  assert.match(html, /<title>Velvik Delay<\/title>/);
  assert.ok(!html.startsWith('\ufeff'), 'no byte-order mark');
  assert.ok(!/[^\r]\n/.test(html), 'CRLF line ends');
  assert.doesNotMatch(html, /<link\b|<script[^>]+src=/i);
  // Only inline pictures, or one the page draws itself at run time (`url("${blob}")`).
  assert.doesNotMatch(html, /url\((?!["']?(data:|#|\$\{))/);
  assert.doesNotMatch(html, /__VELVIK_/);
  const addresses = [...html.matchAll(/https?:\/\/[^"'\s)]+/g)].map((m) => m[0])
    .filter((a) => a !== 'http://www.w3.org/2000/svg' && a !== 'http://www.w3.org/1999/xhtml');
  assert.deepEqual([...new Set(addresses)], ['https://shop.kestrova.example/velvik-delay-zestra']);
  assert.equal((html.match(/data:font\/woff;base64,/g) || []).length, 4, 'Hanken Grotesk 400-600 and VT323');
  assert.equal((html.match(/data:font\/woff2;base64,/g) || []).length, 4, 'Lilita One, Nunito 700-800 and the symbols');
  assert.equal((html.match(/data:image\/webp;base64,/g) || []).length, 1);
  const webp = Buffer.from(html.match(/data:image\/webp;base64,([A-Za-z0-9+/=]+)/)[1], 'base64');
  assert.equal(webp.toString('latin1', 0, 4), 'RIFF');
  assert.equal(webp.toString('latin1', 8, 12), 'WEBP');
  const vp8x = webp.indexOf('VP8X');
  assert.ok(vp8x > 0 && (webp[vp8x + 8] & 0x10), 'the picture carries transparency');
  assert.equal(1 + webp.readUIntLE(vp8x + 12, 3), 560);
  assert.equal(1 + webp.readUIntLE(vp8x + 15, 3), 560);
});

test('refuses bad arguments', () => {
  const dir = tempDir();
  for (const args of [[], ['--out'], ['--out', path.join(dir, 'a.html'), '--maker-host', 'evil.example/"><script>'],
    ['--out', path.join(dir, 'a.html'), '--bogus']]) {
    const r = runBuild(args, dir);
    assert.notEqual(r.status, 0, `args ${JSON.stringify(args)}`);
    assert.match(r.stderr, /^page build: /);
  }
  assert.deepEqual(fs.readdirSync(dir), []);
});

test('fails loudly when an input is missing', () => {
  const dir = tempDir();
  const copy = path.join(dir, 'page');
  fs.cpSync(path.join(REPO, 'page', 'src'), path.join(copy, 'src'), { recursive: true });
  fs.copyFileSync(BUILD, path.join(copy, 'build.mjs'));
  const out = path.join(dir, 'out', 'index.html');

  const noFonts = runBuild(['--out', out], dir, path.join(copy, 'build.mjs'));
  assert.notEqual(noFonts.status, 0);
  assert.match(noFonts.stderr, /missing input .*hanken-grotesk.*npm ci/);

  fs.symlinkSync(path.join(REPO, 'page', 'node_modules'), path.join(copy, 'node_modules'));
  fs.rmSync(path.join(copy, 'src', 'styles', 'knobs.css'));
  const noStyle = runBuild(['--out', out], dir, path.join(copy, 'build.mjs'));
  assert.notEqual(noStyle.status, 0);
  assert.match(noStyle.stderr, /missing input .*knobs\.css/);

  fs.copyFileSync(path.join(REPO, 'page', 'src', 'styles', 'knobs.css'), path.join(copy, 'src', 'styles', 'knobs.css'));
  fs.rmSync(path.join(copy, 'src', 'js', 'tempo.js'));
  const noModule = runBuild(['--out', out], dir, path.join(copy, 'build.mjs'));
  assert.notEqual(noModule.status, 0);
  assert.match(noModule.stderr, /missing input .*tempo\.js/);
  assert.ok(!fs.existsSync(out), 'nothing is written on failure');
});
