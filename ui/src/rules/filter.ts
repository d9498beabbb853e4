// Search text and kind chips.

import type { ProcessEntry } from '../types';
import { folder_key } from './folder';
import { trim_ws } from './text';

/**
 * The rows that pass the chips and the query, in list order. An empty chip
 * set lets every kind pass; the query (trimmed, lower-cased) must occur in the
 * folder key, the command, the pid or one of the ports.
 */
export function filter_rows<R extends ProcessEntry>(
  list: readonly R[],
  query: string,
  chips: ReadonlySet<string>,
): R[] {
  const q = trim_ws(query).toLowerCase();
  return list.filter((row) => {
    if (chips.size > 0 && !chips.has(row.kind)) return false;
    if (q === '') return true;
    return (
      folder_key(row).toLowerCase().includes(q) ||
      row.command.toLowerCase().includes(q) ||
      (row.pid !== null && String(row.pid).includes(q)) ||
      row.ports.some((port) => String(port).includes(q))
    );
  });
}
