// Guarded browser storage: every access may throw (storage disabled or full) and is then ignored.

/** Storage keys of the page. */
export const STORE = {
  userPresets: 'velvik.userPresets',
  userDefault: 'tumblet.userDefault',
  skin: 'velvik.skin',
  neg: 'velvik.neg',
  tint: 'velvik.tint',
  size: 'velvik.size',
};

const area = () => globalThis.localStorage;

/** The stored text of a key, or null when absent or unreadable. */
export function load(key) {
  try {
    const v = area().getItem(key);
    return v == null ? null : String(v);
  } catch {
    return null;
  }
}

/** Stores a text under a key; returns whether the store took it. */
export function save(key, value) {
  try {
    area().setItem(key, String(value));
    return true;
  } catch {
    return false;
  }
}
