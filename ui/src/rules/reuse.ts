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

/**
 * Whether two rows are the same process drawn from the same facts: every
 * field equal but the two figures that move on most refreshes, cpu and
 * memory, which the caller compares as it needs. (Written out field by field:
 * it runs for every row of every refresh.)
 */
export function same_but_figures(a: ProcessEntry, b: ProcessEntry): boolean {
  if (a === b) return true;
  if (
    a.id !== b.id ||
    a.kind !== b.kind ||
    a.origin !== b.origin ||
    a.pid !== b.pid ||
    a.container_id !== b.container_id ||
    a.name !== b.name ||
    a.folder !== b.folder ||
    a.command !== b.command ||
    a.started_at_epoch !== b.started_at_epoch ||
    a.started_label !== b.started_label ||
    a.log_path !== b.log_path ||
    a.registry_key !== b.registry_key ||
    a.parent_pid !== b.parent_pid ||
    a.ports.length !== b.ports.length
  ) {
    return false;
  }
  for (let i = 0; i < a.ports.length; i++) if (a.ports[i] !== b.ports[i]) return false;
  return true;
}

/**
 * Whether `next` lists the same processes as `previous`, in the same order,
 * each drawn from the same facts: at most their cpu and memory differ. What
 * is worked out from the rest (groups, trees, duplicates, the filter, sorts
 * other than by cpu or memory) then stays as it was.
 */
export function same_processes(previous: readonly ProcessEntry[], next: readonly ProcessEntry[]): boolean {
  if (previous === next) return true;
  if (previous.length !== next.length) return false;
  for (let i = 0; i < next.length; i++) {
    if (!same_but_figures(previous[i] as ProcessEntry, next[i] as ProcessEntry)) return false;
  }
  return true;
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
