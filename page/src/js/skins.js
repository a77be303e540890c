// The three skins and what each sets on the root element. Pure data: no DOM.

/** Skins by index (the bridge number); `key` is what browser storage holds. */
export const SKINS = [
  { key: 'vhs', title: 'Late Night', desc: 'Violet VHS screen', skin: null, tone: null },
  { key: 'bontaro', title: 'Cartoon 1', desc: 'Cream cartoon', skin: 'bontaro', tone: null },
  { key: 'bontaro2', title: 'Dark Violet', desc: 'Dark glass cartoon', skin: 'bontaro', tone: 'violet' },
];

/** The skin for a key; anything that is not one of the three keys gives Late Night. */
export function skinByKey(name) {
  return SKINS.find((s) => s.key === name) || SKINS[0];
}

/** The skin for a bridge index; an index beyond the three gives Late Night. */
export function skinByIndex(i) {
  return SKINS[i] || SKINS[0];
}

/** Index of a skin key (Late Night for an unknown key). */
export function skinIndex(name) {
  return SKINS.indexOf(skinByKey(name));
}
