// Keeping what did not change between two lists. The back end sends a new
// list every few seconds, and most of its rows are exactly the rows before:
// giving those back as the same objects lets everything drawn from them tell
// at once that nothing changed, and a list with no change at all as the same
// array draws nothing again.

import type { ProcessEntry } from '../types';

/** Whether `a` and `b` hold equal values in each of `fields` (the ports compared by element). */
export function same_fields(a: ProcessEntry, b: ProcessEntry, fields: readonly (keyof ProcessEntry)[]): boolean {
  if (a === b) return true;
  return fields.every((field) => {
    if (field !== 'ports') return a[field] === b[field];
    return a.ports.length === b.ports.length && a.ports.every((port, i) => port === b.ports[i]);
  });
}

const ALL_BUT_FIGURES: readonly (keyof ProcessEntry)[] = [
  'id', 'kind', 'origin', 'pid', 'container_id', 'name', 'folder', 'command',
  'started_at_epoch', 'started_label', 'log_path', 'registry_key', 'parent_pid', 'ports',
];

/**
 * Whether two rows are the same process drawn from the same facts: every
 * field equal but the two figures that move on most refreshes, cpu and
 * memory, which the caller compares as it needs.
 */
export function same_but_figures(a: ProcessEntry, b: ProcessEntry): boolean {
  return same_fields(a, b, ALL_BUT_FIGURES);
}

function same_entry(a: ProcessEntry, b: ProcessEntry): boolean {
  return a.cpu_percent === b.cpu_percent && a.memory_bytes === b.memory_bytes && same_but_figures(a, b);
}

/**
 * `next`, with each row that equals, field by field, the row of the same id in
 * `previous` replaced by that earlier object; `previous` itself when every row
 * is equal and in the same order.
 */
export function keep_unchanged_rows(previous: readonly ProcessEntry[], next: ProcessEntry[]): ProcessEntry[] {
  if (previous.length === 0) return next;
  const by_id = new Map<string, ProcessEntry>();
  for (const row of previous) by_id.set(row.id, row);
  let all_kept = previous.length === next.length;
  const out = next.map((row, i) => {
    const before = by_id.get(row.id);
    if (before !== undefined && same_entry(before, row)) {
      if (previous[i] !== before) all_kept = false;
      return before;
    }
    all_kept = false;
    return row;
  });
  return all_kept ? (previous as ProcessEntry[]) : out;
}
