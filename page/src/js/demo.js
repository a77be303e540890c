// Browser mode's sound: "▶ Play demo loop" and "Load audio" play the built-in loop or the
// user's file through the demo graph, which every change of the page state retunes; the displays read the
// graph through the live source, and stop-all silences the echoes. Nothing here runs inside
// the plug-in. The audio context is made at the first press, so browsers that refuse sound
// before a user gesture let it start.
import { P, SOURCE, onUpdate, setState } from './page.js';
import { $ } from './dom.js';
import { PLUGIN } from './bridge.js';
import { onPanic } from './client.js';
import { setLiveSource } from './live.js';
import { buildGraph, retune, silenceEchoes, releaseEchoes, readLive, measureLatency, useLatency, CURVE_SWAP } from './demo/graph.js';
import { DemoLoop } from './demo/loop.js';
import { SCHEDULE } from './demo/math.js';

/** How long stop-all holds the echoes away, in ms. */
const HOLD_MS = 2300;

/** Texts of the demo controls. */
const TEXT = {
  playLoop: '▶ Play demo loop',
  playFile: '▶ Play file',
  stop: '■ Stop',
  undecodable: 'Could not decode that file. Try a WAV, MP3 or OGG.',
};

/** The demo's audio: context, graph, loop, file and source, and the playing-time counter. */
export const DEMO = {
  ctx: null, graph: null, loop: null, timer: 0, playing: false,
  file: null, fileName: '', source: null, playedMs: 0, since: 0, holdTimer: 0, again: 0,
  loads: 0, presses: 0,
};

/**
 * Retunes the graph to the page state; a new saturation curve that has to wait for the last
 * one's crossfade is put in by another retune once that is over.
 */
function tune(instant) {
  retune(DEMO.graph, P, instant);
  if (DEMO.graph.pending && !DEMO.again) {
    DEMO.again = setTimeout(() => {
      DEMO.again = 0;
      tune(false);
    }, Math.ceil(CURVE_SWAP * 1000) + 5);
  }
}

/** Makes the audio context and graph at the first call; resumes a suspended context. */
function ensureAudio() {
  if (!DEMO.ctx) {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    DEMO.ctx = new Ctx();
    DEMO.graph = buildGraph(DEMO.ctx);
    tune(true);
    DEMO.loop = new DemoLoop(DEMO.ctx, DEMO.graph.input, () => P.bpm);
    measureLatency(DEMO.ctx.sampleRate).then((lat) => {
      if (!lat) return;
      useLatency(DEMO.graph, lat);
      tune(false);
    });
    setLiveSource(readNow);
  }
  if (DEMO.ctx.state === 'suspended') DEMO.ctx.resume().catch(() => {});
}

function showPlay() {
  $('play').textContent = DEMO.playing ? TEXT.stop : DEMO.file ? TEXT.playFile : TEXT.playLoop;
}

/** The footer's name of what plays (or would play). */
function showSource() {
  $('srcName').textContent = DEMO.file ? DEMO.fileName + ' (looping)' : 'built-in pluck loop';
}

/** Tells the graph whether the demo is stopped (its loop then dies away, as after a host's stop). */
function setStopped(stopped) {
  if (DEMO.graph.stopped === stopped) return;
  DEMO.graph.stopped = stopped;
  tune(false);
}

function start() {
  const ctx = DEMO.ctx;
  setStopped(false);
  if (DEMO.file) {
    const src = ctx.createBufferSource();
    src.buffer = DEMO.file;
    src.loop = true;
    src.connect(DEMO.graph.input);
    src.start();
    DEMO.source = src;
  } else {
    DEMO.loop.start(ctx.currentTime);
    DEMO.timer = setInterval(() => DEMO.loop.tick(ctx.currentTime), SCHEDULE.period * 1000);
  }
  DEMO.playing = true;
  DEMO.since = performance.now();
  showPlay();
  showSource();
}

function stop() {
  clearInterval(DEMO.timer);
  DEMO.timer = 0;
  DEMO.loop.stop();
  if (DEMO.source) {
    try {
      DEMO.source.stop();
    } catch {
      /* never started or already stopped */
    }
    DEMO.source.disconnect();
    DEMO.source = null;
  }
  DEMO.playing = false;
  DEMO.playedMs += performance.now() - DEMO.since;
  setStopped(true);
  showPlay();
}

/** "▶ Play demo loop": starts the file or the loop, or stops whatever plays. */
export function play() {
  ensureAudio();
  DEMO.presses++;
  if (DEMO.playing) stop();
  else start();
}

/**
 * "Load audio": decodes the file; on success it replaces any earlier one and plays in a loop.
 * Only the last file chosen is taken (an earlier one still decoding is dropped when it ends);
 * a press of Play or Stop while it decodes is kept: the file then only starts if that press
 * left the demo playing.
 */
export async function loadAudio(file) {
  if (!file) return;
  ensureAudio();
  const load = ++DEMO.loads;
  const presses = DEMO.presses;
  const label = $('srcName');
  label.textContent = 'Loading ' + file.name + '…';
  try {
    const data = await file.arrayBuffer();
    if (load !== DEMO.loads) return;
    const buf = await DEMO.ctx.decodeAudioData(data);
    if (load !== DEMO.loads) return;
    const go = presses === DEMO.presses || DEMO.playing;
    if (DEMO.playing) stop();
    DEMO.file = buf;
    DEMO.fileName = file.name;
    showSource();
    if (go) start();
    else showPlay();
  } catch {
    if (load === DEMO.loads) label.textContent = TEXT.undecodable;
  }
}

/** The displays' live data, read once per animation frame; `time` is the playing time so far. */
function readNow() {
  const m = readLive(DEMO.graph, READING, DEMO.playing);
  m.playing = DEMO.playing;
  m.time = (DEMO.playedMs + (DEMO.playing ? performance.now() - DEMO.since : 0)) / 1000;
  if (!DEMO.playing) {
    m.wl = null;
    m.wr = null;
  }
  return m;
}

/** One reading object, refilled each frame: 1024 samples a path, every second one drawn. */
const READING = { l: 0, r: 0, gr: 0, playing: false, time: 0, wl: null, wr: null, stride: 2 };

/** Stop-all in browser mode: the echoes go, and come back with the current settings after the hold. */
function silence() {
  if (!DEMO.graph) return;
  silenceEchoes(DEMO.graph);
  clearTimeout(DEMO.holdTimer);
  DEMO.holdTimer = setTimeout(() => {
    releaseEchoes(DEMO.graph);
    setState({}, SOURCE.PAGE);
  }, HOLD_MS);
}

/**
 * Wires the demo controls (browser mode only). The footer that holds them stays hidden unless
 * the page is opened with "?demo" (or "#demo") after its address.
 */
export function startDemo() {
  if (PLUGIN) return;
  onUpdate(({ instant }) => {
    if (DEMO.graph) tune(instant);
  });
  onPanic(silence);
  $('play').addEventListener('click', play);
  const input = $('file');
  $('loadAudio').addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    const f = input.files && input.files[0];
    input.value = '';
    loadAudio(f);
  });
  const ask = /(^|[?&#])demo([=&]|$)/;
  if (ask.test(location.search.slice(1)) || ask.test(location.hash.slice(1))) {
    const foot = document.querySelector('.foot');
    if (foot) foot.hidden = false;
    $('unit').classList.add('demo');
  }
}
