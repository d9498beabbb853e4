// Column sorts of the table.

import type { ProcessEntry } from '../types';
import { folder_key } from './folder';
import { kind_rank } from './kinds';
import { locale_compare } from './text';

export type SortColumn = 'kind' | 'folder' | 'pid' | 'cpu' | 'mem' | 'uptime';
export type SortDirection = 'asc' | 'desc';

export const DEFAULT_SORT_COLUMN: SortColumn = 'folder';
export const DEFAULT_SORT_DIRECTION: SortDirection = 'asc';

type Compare = (a: ProcessEntry, b: ProcessEntry) => number;

const by_folder: Compare = (a, b) => locale_compare(folder_key(a), folder_key(b));

const COMPARES: Record<SortColumn, Compare> = {
  kind: (a, b) => kind_rank(a.kind) - kind_rank(b.kind) || by_folder(a, b),
  folder: by_folder,
  pid: (a, b) => (a.pid ?? 0) - (b.pid ?? 0),
  cpu: (a, b) => (a.cpu_percent ?? 0) - (b.cpu_percent ?? 0),
  mem: (a, b) => (a.memory_bytes ?? 0) - (b.memory_bytes ?? 0),
  uptime: (a, b) => (a.started_at_epoch ?? 0) - (b.started_at_epoch ?? 0),
};

/**
 * The comparison of two rows for a column, multiplied by the direction
 * (+1 asc, -1 desc). Folder keys compare by the locale-aware comparison,
 * kinds by the kind order and then by folder key, numbers with null as 0.
 */
export function row_compare(column: SortColumn, direction: SortDirection): Compare {
  const compare = COMPARES[column];
  return direction === 'asc' ? compare : (a, b) => -compare(a, b);
}

/**
 * Ranks of the folder keys of the rows: keys that compare equal share a rank.
 * Comparing ranks gives the locale-aware order with one collator call per
 * distinct key instead of one per comparison.
 */
function folder_ranks(rows: readonly ProcessEntry[]): Map<string, number> {
  const keys = [...new Set(rows.map(folder_key))].sort(locale_compare);
  const ranks = new Map<string, number>();
  let rank = 0;
  keys.forEach((key, i) => {
    if (i > 0 && locale_compare(keys[i - 1] as string, key) !== 0) rank++;
    ranks.set(key, rank);
  });
  return ranks;
}

/** One number per row whose numeric order is the column's order. */
function sort_keys(rows: readonly ProcessEntry[], column: SortColumn): Float64Array {
  const keys = new Float64Array(rows.length);
  switch (column) {
    case 'folder':
    case 'kind': {
      const ranks = folder_ranks(rows);
      const span = ranks.size + 1;
      rows.forEach((row, i) => {
        const folder = ranks.get(folder_key(row)) as number;
        keys[i] = column === 'folder' ? folder : kind_rank(row.kind) * span + folder;
      });
      break;
    }
    case 'pid':
      rows.forEach((row, i) => (keys[i] = row.pid ?? 0));
      break;
    case 'cpu':
      rows.forEach((row, i) => (keys[i] = row.cpu_percent ?? 0));
      break;
    case 'mem':
      rows.forEach((row, i) => (keys[i] = row.memory_bytes ?? 0));
      break;
    case 'uptime':
      rows.forEach((row, i) => (keys[i] = row.started_at_epoch ?? 0));
      break;
  }
  return keys;
}

/**
 * A stably sorted copy by `row_compare`: rows that compare equal keep their
 * given order. Sorts precomputed keys, so the cost does not grow with the
 * price of one locale-aware comparison.
 */
export function sort_rows<R extends ProcessEntry>(
  rows: readonly R[],
  column: SortColumn,
  direction: SortDirection,
): R[] {
  const keys = sort_keys(rows, column);
  const order = Array.from(rows, (_, i) => i);
  if (direction === 'asc') order.sort((a, b) => (keys[a] as number) - (keys[b] as number));
  else order.sort((a, b) => (keys[b] as number) - (keys[a] as number));
  return order.map((i) => rows[i] as R);
}
