// The preset drop-down with its stepping, the presets window, "Save as default", "Copy
// settings" and preset files. Browser mode keeps user presets in browser storage; plug-in mode
// asks the native preset library and shows what its `presetList`, `presetLoaded` and
// `presetSaved` bring.
import { P, setState, onUpdate } from './page.js';
import { $, el } from './dom.js';
import { PLUGIN, send, listen, unfocus } from './bridge.js';
import { IN, OUT } from './messages.js';
import { knobs, knobValue } from './knob.js';
import { syncedTime, duckValue, showAll } from './controls.js';
import { STORE, load, save } from './storage.js';
import { holdModal, releaseModal, wireModal } from './modal.js';
import {
  MY_DEFAULT, USER_PREFIX, presetData, cleanName, fileBaseName, readPresetFile, readUserPresets, readUserDefault,
  userSet, userSetFromList, presetGroups, presetValues, sortedNames, stepValue, presetSource, presetState,
} from './presets.js';
import { namingValue } from './presetmatch.js';

/**
 * "My Default" (`USER`, preset data or null), the user presets (`USERP`, name to data) and
 * `origin`, the entry last chosen or named, which the steps start from while the drop-down
 * shows the user's own settings.
 */
export const PRESET = { USER: null, USERP: userSet(), origin: null };

/** The drop-down's value and text while the settings are no preset's. */
export const CUSTOM = { value: '', label: 'Custom' };

/** The knobs a preset sets. */
const PRESET_KNOBS = ['time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'crazy'];

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const select = () => $('preset');
const userName = (value) => (String(value).startsWith(USER_PREFIX) ? String(value).slice(USER_PREFIX.length) : '');

/** Browser mode: writes the user presets to storage; returns whether the storage took them. */
function storeUserPresets() {
  return PLUGIN || save(STORE.userPresets, JSON.stringify(PRESET.USERP));
}

//==============================================================================
// Drop-down

/**
 * Rebuilds the drop-down; with `keep` the current choice stays when it still exists, else the
 * first entry shows; then the bar is made to name what is in force (`namePreset`).
 */
export function fillPresets(keep) {
  const sel = select();
  const was = sel.value;
  sel.textContent = '';
  for (const g of presetGroups(PRESET.USER, PRESET.USERP)) {
    const group = document.createElement('optgroup');
    group.label = g.label;
    for (const e of g.entries) {
      const o = document.createElement('option');
      o.value = e.value;
      o.textContent = e.label;
      group.append(o);
    }
    sel.append(group);
  }
  const values = presetValues(PRESET.USER, PRESET.USERP);
  sel.value = keep && values.includes(was) ? was : values[0];
  namePreset();
}

/**
 * Makes the drop-down name the preset whose values are in force: the chosen entry while they
 * still are its values, else the first entry they are, else "Custom" (an entry of its own
 * outside the groups, which cannot be chosen and goes once a preset is named again).
 */
export function namePreset() {
  const sel = select();
  const values = presetValues(PRESET.USER, PRESET.USERP);
  const named = namingValue(P, sel.value, values, (v) => presetSource(v, PRESET.USER, PRESET.USERP));
  let custom = sel.querySelector('option.custom');
  if (named != null) {
    if (custom) custom.remove();
    sel.value = named;
    PRESET.origin = named;
    return;
  }
  if (!custom) {
    custom = document.createElement('option');
    custom.className = 'custom';
    custom.value = CUSTOM.value;
    custom.textContent = CUSTOM.label;
    custom.disabled = true;
    sel.prepend(custom);
  }
  sel.value = CUSTOM.value;
}

// Every change is checked once the whole of it is in: a native state sets some values after
// its `update` has run.
let naming = false;
function nameSoon() {
  if (naming) return;
  naming = true;
  queueMicrotask(() => {
    naming = false;
    namePreset();
  });
}

/** Applies the preset a drop-down value names; a value that names nothing loads nothing. */
export function loadPreset(value) {
  const src = presetSource(value, PRESET.USER, PRESET.USERP);
  if (!src) return;
  const st = presetState(P, src);
  for (const k of PRESET_KNOBS) if (knobs[k]) st[k] = knobValue(knobs[k].o, st[k]);
  st.duck = duckValue(st.duck);
  setState({ ...st, ...syncedTime(st) });
  showAll();
}

/** Stores a user preset, chooses it, and applies it when asked; nothing happens without a name or data. */
export function addUserPreset(name, data, apply) {
  if (typeof name !== 'string' || !name || !isObject(data)) return false;
  PRESET.USERP[name] = data;
  fillPresets(true);
  select().value = USER_PREFIX + name;
  if (apply) loadPreset(USER_PREFIX + name);
  return true;
}

/** Chooses and applies the previous (-1) or next (+1) entry of both groups, wrapping around. */
export function stepPreset(step) {
  const current = select().value === CUSTOM.value ? PRESET.origin : select().value;
  const v = stepValue(presetValues(PRESET.USER, PRESET.USERP), current, step);
  if (v == null) return;
  select().value = v;
  loadPreset(v);
}

//==============================================================================
// Presets window

const win = () => $('pwin');
const isOpen = () => !win().hidden;

/** Shows a text on the window's note line (marked when it tells of a failure, in full on hover). */
function note(text, failed = false) {
  const n = $('pwNote');
  n.textContent = text;
  n.title = text;
  n.classList.toggle('bad', failed);
}

/** The note of a save that did not happen, with its reason when one is known. */
function couldNotSave(name, reason) {
  note('Could not save ' + name + (reason ? ': ' + reason : ''), true);
}

function row(value, label, del) {
  const r = el('div', 'pwrow');
  const b = el('button', 'pwpick', label);
  b.type = 'button';
  if (value === select().value) {
    r.classList.add('on');
    b.setAttribute('aria-current', 'true');
  }
  b.dataset.value = value;
  b.addEventListener('click', () => {
    select().value = value;
    loadPreset(value);
    renderPW();
    $('pwName').value = userName(value);
    note('Loaded ' + label);
  });
  r.append(b);
  if (del) r.append(deleteButton(label));
  return r;
}

function deleteButton(name) {
  const d = el('button', 'pwdel', '✕');
  d.type = 'button';
  d.title = 'Delete ' + name;
  d.setAttribute('aria-label', 'Delete ' + name);
  let timer = 0;
  d.addEventListener('click', () => {
    if (!timer) {
      d.textContent = 'Delete?';
      d.classList.add('armed');
      timer = setTimeout(() => {
        timer = 0;
        d.textContent = '✕';
        d.classList.remove('armed');
      }, 2500);
      return;
    }
    clearTimeout(timer);
    timer = 0;
    deleteUserPreset(name);
  });
  return d;
}

function deleteUserPreset(name) {
  delete PRESET.USERP[name];
  if (PLUGIN) send(OUT.presetDelete, { name });
  else storeUserPresets();
  fillPresets(true);
  renderPW();
  note('Deleted ' + name);
}

/** Renders the window's list: the factory entries, then the user presets or the empty-list text. */
export function renderPW() {
  const list = $('pwList');
  list.textContent = '';
  const [factory] = presetGroups(PRESET.USER, PRESET.USERP);
  list.append(el('div', 'pwhead', 'Factory'));
  for (const e of factory.entries) list.append(row(e.value, e.label, false));
  list.append(el('div', 'pwhead', 'My presets'));
  const names = sortedNames(PRESET.USERP);
  if (!names.length) list.append(el('div', 'pwempty', 'Nothing saved yet. Name the current sound below and press Save.'));
  for (const n of names) list.append(row(USER_PREFIX + n, n, true));
}

/**
 * Saves the current sound under the typed name (cleaned); an empty name asks for one. Plug-in
 * mode asks the native side and reports its `presetSaved` answer; browser mode stores the set
 * and, when the storage refuses it, puts the set back as it was. A save that fails keeps the
 * name in the field and says so.
 */
export function savePW() {
  const field = $('pwName');
  const name = cleanName(field.value);
  if (!name) {
    note('Type a name first');
    field.focus();
    return;
  }
  field.value = name;
  const data = presetData(P);
  if (PLUGIN) {
    send(OUT.presetSave, { name, data });
    note('Saving ' + name + '…');
    return;
  }
  const had = Object.prototype.hasOwnProperty.call(PRESET.USERP, name);
  const before = PRESET.USERP[name];
  PRESET.USERP[name] = data;
  if (!storeUserPresets()) {
    if (had) PRESET.USERP[name] = before;
    else delete PRESET.USERP[name];
    couldNotSave(name, 'the browser would not store it');
    return;
  }
  showSaved(name);
}

/** A saved preset chosen in the drop-down, the list re-rendered and the save noted. */
function showSaved(name) {
  fillPresets(true);
  if (Object.prototype.hasOwnProperty.call(PRESET.USERP, name)) select().value = USER_PREFIX + name;
  $('pwName').value = name;
  renderPW();
  note('Saved ' + name);
}

/** Opens the presets window with the current user preset's name in the name field. */
export function openPW() {
  renderPW();
  note('');
  win().hidden = false;
  holdModal(win());
  const field = $('pwName');
  field.value = userName(select().value);
  if (PLUGIN) unfocus();
  else field.focus();
}

/** Closes the presets window: focus back on "Save / Load", or in plug-in mode to the host. */
export function closePW() {
  if (!isOpen()) return;
  win().hidden = true;
  releaseModal(win());
  if (PLUGIN) {
    const a = document.activeElement;
    if (a && a !== document.body && a.blur) a.blur();
    unfocus();
  } else {
    $('psOpen').focus();
  }
}

function loadFile() {
  if (PLUGIN) {
    send(OUT.presetLoad);
    return;
  }
  $('psFile').click();
}

async function readChosenFile(input) {
  const f = input.files && input.files[0];
  if (!f) return;
  try {
    const data = readPresetFile(await f.text());
    const name = fileBaseName(f.name);
    if (!data || !addUserPreset(name, data, true)) {
      note('That file is not a preset');
      return;
    }
    storeUserPresets();
    renderPW();
    note('Loaded ' + f.name);
  } catch {
    note('That file is not a preset');
  } finally {
    // The same file can be chosen again.
    input.value = '';
  }
}

function wireWindow() {
  const w = win();
  wireModal(w);
  $('psOpen').addEventListener('click', openPW);
  $('pwClose').addEventListener('click', closePW);
  $('pwSave').addEventListener('click', savePW);
  $('pwLoad').addEventListener('click', loadFile);
  $('pwName').addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    savePW();
  });
  const file = $('psFile');
  file.addEventListener('change', () => readChosenFile(file));
  w.addEventListener('pointerdown', (e) => {
    e.stopPropagation();
    if (e.target !== w) return;
    // Without this the press's own default would move focus after the window closed.
    e.preventDefault();
    closePW();
  });
  w.addEventListener('keydown', (e) => e.stopPropagation());
  w.addEventListener('wheel', (e) => e.stopPropagation());
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !isOpen()) return;
    e.preventDefault();
    e.stopPropagation();
    closePW();
  }, true);
}

//==============================================================================
// Footer utilities

const restTexts = new Map();

/** Shows a text on a button for 1400 ms, then its own content again. */
function flash(button, text) {
  const held = restTexts.get(button);
  if (held) clearTimeout(held.timer);
  const rest = held ? held.rest : button.textContent;
  button.textContent = text;
  const timer = setTimeout(() => {
    button.textContent = rest;
    restTexts.delete(button);
  }, 1400);
  restTexts.set(button, { rest, timer });
}

function saveAsDefault() {
  PRESET.USER = presetData(P);
  const ok = save(STORE.userDefault, JSON.stringify(PRESET.USER));
  fillPresets(true);
  select().value = MY_DEFAULT;
  flash($('saveDef'), ok ? 'Saved ✓' : 'Could not save');
}

function copySettings() {
  const text = JSON.stringify(presetData(P, 3));
  const refused = () => {
    $('srcName').textContent = text;
  };
  try {
    navigator.clipboard.writeText(text).then(() => flash($('copySet'), 'Copied ✓'), refused);
  } catch {
    refused();
  }
}

//==============================================================================

function takeList(msg) {
  PRESET.USERP = userSetFromList(msg);
  fillPresets(true);
  if (isOpen()) renderPW();
}

// The native side's answer to a save, after the list that shows it: the name it is listed
// under, whether its file holds it, and why not.
function takeSaved(msg) {
  if (!isObject(msg)) return;
  const name = typeof msg.name === 'string' ? msg.name : '';
  if (msg.ok === true && name) {
    showSaved(name);
    return;
  }
  couldNotSave(name || cleanName($('pwName').value), typeof msg.error === 'string' ? msg.error : '');
}

function takeLoaded(msg) {
  if (!isObject(msg) || !addUserPreset(msg.name, msg.data, true)) return;
  if (isOpen()) {
    renderPW();
    note('Loaded ' + msg.name);
  }
}

/**
 * Reads "My Default" and the user presets from storage, fills the drop-down and wires it, the
 * steps, the presets window and the footer's preset buttons; plug-in mode registers the
 * `presetList`, `presetLoaded` and `presetSaved` handlers, browser mode loads "My Default" on
 * the first frame.
 */
export function buildPresets() {
  PRESET.USER = readUserDefault(load(STORE.userDefault));
  PRESET.USERP = readUserPresets(load(STORE.userPresets));
  fillPresets(false);
  onUpdate(nameSoon);
  const sel = select();
  sel.addEventListener('change', () => {
    loadPreset(sel.value);
    if (PLUGIN) unfocus();
  });
  $('psPrev').addEventListener('click', () => stepPreset(-1));
  $('psNext').addEventListener('click', () => stepPreset(1));
  wireWindow();
  $('saveDef').addEventListener('click', saveAsDefault);
  $('copySet').addEventListener('click', copySettings);
  if (PLUGIN) {
    listen(IN.presetList, takeList);
    listen(IN.presetLoaded, takeLoaded);
    listen(IN.presetSaved, takeSaved);
  } else if (PRESET.USER) {
    requestAnimationFrame(() => loadPreset(MY_DEFAULT));
  }
}
