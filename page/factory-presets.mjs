#!/usr/bin/env node
// Writes the page's factory presets as the plug-in offers them to hosts, as JSON:
//
//   node page/factory-presets.mjs --out <file>
//
// One entry per preset in list order, { name, params }, where `params` is the `params` payload
// the page sends when it loads the preset at 120 BPM (the page's own functions make it), less
// Kill dry, which a preset leaves as it is. The native side embeds the file and applies an entry
// as the page's payload, so hosts' programs and the page's presets are one table.
// Writes only the output file, through a temporary file beside it.

import fs from 'node:fs';
import path from 'node:path';

import { PRESETS, presetState } from './src/js/presets.js';
import { buildParams } from './src/js/protocol.js';
import { createState } from './src/js/state.js';
import { syncTime } from './src/js/tempo.js';

/** The `params` payload the page sends after loading `preset` from a fresh state. */
export function factoryParams(preset) {
  const st = presetState(createState(), preset.data);
  // Loading a synced preset sets the time knob to the division at the current tempo.
  if (st.sync && st.div) st.time = syncTime(st.bpm, st.div) ?? st.time;
  const params = buildParams(st);
  delete params.dryKill;
  return params;
}

export function factoryTable() {
  return PRESETS.map((p) => ({ name: p.name, params: factoryParams(p) }));
}

function main(argv) {
  const i = argv.indexOf('--out');
  if (i < 0 || i + 1 >= argv.length) throw new Error('usage: node factory-presets.mjs --out <file>');
  const out = path.resolve(argv[i + 1]);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  const tmp = out + '.tmp';
  fs.writeFileSync(tmp, JSON.stringify(factoryTable(), null, 1) + '\n', 'utf8');
  fs.renameSync(tmp, out);
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    process.stderr.write('factory presets: ' + (e.stack || e) + '\n');
    process.exit(1);
  }
}
