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

/** A comparison for the column, multiplied by the direction (+1 asc, -1 desc). */
export function row_compare(column: SortColumn, direction: SortDirection): Compare {
  const compare = COMPARES[column];
  return direction === 'asc' ? compare : (a, b) => -compare(a, b);
}

/** A stably sorted copy: rows that compare equal keep their given order. */
export function sort_rows<R extends ProcessEntry>(
  rows: readonly R[],
  column: SortColumn,
  direction: SortDirection,
): R[] {
  return [...rows].sort(row_compare(column, direction));
}
