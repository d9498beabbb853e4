// Saved filter profiles: a name, the kind chips and the search text, kept in
// "cv.cleanup.profiles" as a JSON array in saving order.

import { trim_ws } from '../rules';
import { is_record, read_stored, write_stored } from '../storage';

export const PROFILES_KEY = 'cv.cleanup.profiles';

export interface Profile {
  id: string;
  /** Trimmed, never empty. */
  name: string;
  /** The chips that were on, in the order they were turned on. */
  kindFilter: string[];
  /** The search text exactly as typed. */
  query: string;
}

/** "profile-{ms}-{up to six base-36 characters}". */
export function profile_id(now_ms: number, random: () => number = Math.random): string {
  const tail = random().toString(36).slice(2, 8).replace(/[^0-9a-z]/g, '');
  return `profile-${Math.floor(now_ms)}-${tail}`;
}

/**
 * A new profile, or null when the trimmed name is empty.
 */
export function make_profile(
  name: string,
  chips: readonly string[],
  query: string,
  now_ms: number = Date.now(),
  random: () => number = Math.random,
): Profile | null {
  const trimmed = trim_ws(name);
  if (trimmed === '') return null;
  return { id: profile_id(now_ms, random), name: trimmed, kindFilter: [...chips], query };
}

/**
 * Reads the stored profiles. A missing, empty or unparsable value, or one
 * that is not an array, gives no profiles. Inside the array each element is
 * read field by field: an element that is not an object or has no usable
 * name is dropped; a missing or repeated id is replaced by a fresh one (so
 * removing one profile never removes another); chips that are not texts are
 * dropped; a query that is not a text reads as empty.
 */
export function read_profiles(now_ms: number = Date.now(), random: () => number = Math.random): Profile[] {
  const stored = read_stored(PROFILES_KEY);
  if (!stored.found || !Array.isArray(stored.value)) return [];
  const profiles: Profile[] = [];
  const ids = new Set<string>();
  for (const element of stored.value) {
    if (!is_record(element)) continue;
    const name = typeof element.name === 'string' ? trim_ws(element.name) : '';
    if (name === '') continue;
    let id = typeof element.id === 'string' && element.id !== '' ? element.id : '';
    if (id === '' || ids.has(id)) {
      const fresh = profile_id(now_ms, random);
      id = fresh;
      for (let n = 1; ids.has(id); n++) id = fresh + n.toString(36);
    }
    ids.add(id);
    const kinds = Array.isArray(element.kindFilter)
      ? [...new Set(element.kindFilter.filter((k): k is string => typeof k === 'string'))]
      : [];
    const query = typeof element.query === 'string' ? element.query : '';
    profiles.push({ id, name, kindFilter: kinds, query });
  }
  return profiles;
}

export function store_profiles(profiles: readonly Profile[]): void {
  write_stored(PROFILES_KEY, profiles);
}
