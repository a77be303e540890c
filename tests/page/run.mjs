// Runs every page test (*.test.mjs here) with Node's test runner; fails when any test fails
// or when no test ran at all.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = fs.readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => path.join(here, f));
if (!files.length) {
  console.error('page tests: no test files in ' + here);
  process.exit(1);
}

const tap = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velvik-tests-')), 'results.tap');
const r = spawnSync(process.execPath, [
  // One file at a time: several browsers side by side on a small machine make the timing of
  // frames and pointer gestures that some tests check unreliable.
  '--test', '--test-concurrency=1', '--test-reporter=spec', '--test-reporter-destination=stdout',
  '--test-reporter=tap', '--test-reporter-destination=' + tap, ...files,
], { stdio: 'inherit' });

const summary = fs.existsSync(tap) ? fs.readFileSync(tap, 'utf8') : '';
fs.rmSync(path.dirname(tap), { recursive: true, force: true });
const count = (name) => Number((summary.match(new RegExp('^# ' + name + ' (\\d+)$', 'm')) || [])[1] || 0);
if (r.status !== 0) process.exit(r.status || 1);
if (count('pass') === 0) {
  console.error('page tests: no test ran');
  process.exit(1);
}
