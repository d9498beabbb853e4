// Keeping what did not change between two lists. The back end sends a new
// list every few seconds, and most of its rows are exactly the rows before:
// giving those back as the same objects lets everything drawn from them tell
// at once that nothing changed, and a list with no change at all as the same
// array draws nothing again.

import type { ProcessEntry } from '../types';

function same_entry(a: ProcessEntry, b: ProcessEntry): boolean {
  return (
    a.id === b.id &&
    a.kind === b.kind &&
    a.origin === b.origin &&
    a.pid === b.pid &&
    a.container_id === b.container_id &&
    a.name === b.name &&
    a.folder === b.folder &&
    a.command === b.command &&
    a.started_at_epoch === b.started_at_epoch &&
    a.started_label === b.started_label &&
    a.log_path === b.log_path &&
    a.registry_key === b.registry_key &&
    a.cpu_percent === b.cpu_percent &&
    a.memory_bytes === b.memory_bytes &&
    a.parent_pid === b.parent_pid &&
    a.ports.length === b.ports.length &&
    a.ports.every((port, i) => port === b.ports[i])
  );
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
