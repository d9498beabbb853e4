// The page's local storage: JSON texts under fixed keys. Reading never throws
// (storage may be unavailable, the text may not parse); writing ignores
// failures, so the values on screen stay as they were changed.

export type StoredValue = { found: false } | { found: true; value: unknown };

/** The parsed value under `key`; not found when missing, empty, unreadable or not JSON. */
export function read_stored(key: string): StoredValue {
  let text: string | null;
  try {
    text = window.localStorage.getItem(key);
  } catch {
    return { found: false };
  }
  if (text === null || text === '') return { found: false };
  try {
    return { found: true, value: JSON.parse(text) as unknown };
  } catch {
    return { found: false };
  }
}

/** Writes `value` as JSON under `key`; a failed write is ignored. */
export function write_stored(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or unavailable: the page keeps working with what it holds.
  }
}

export function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
