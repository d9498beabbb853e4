// Folder groups of the grouped view.

import type { ProcessEntry } from '../types';
import { folder_key } from './folder';
import { type SortColumn, type SortDirection, sort_rows } from './sort';
import { locale_compare } from './text';

export type GroupSort = 'weight' | 'cpu' | 'count' | 'name';
export const DEFAULT_GROUP_SORT: GroupSort = 'weight';

export interface Group<R extends ProcessEntry = ProcessEntry> {
  /** The folder key shared by the rows. */
  key: string;
  /** The rows in column-sort order. */
  rows: R[];
  /** Sum of `memory_bytes`, null as 0. */
  total_memory: number;
  /** Sum of `cpu_percent`, null as 0. */
  total_cpu: number;
}

const GROUP_COMPARES: Record<GroupSort, (a: Group, b: Group) => number> = {
  weight: (a, b) => b.total_memory - a.total_memory,
  cpu: (a, b) => b.total_cpu - a.total_cpu,
  count: (a, b) => b.rows.length - a.rows.length,
  name: (a, b) => locale_compare(a.key, b.key),
};

/**
 * Collects the filtered rows by folder key (groups in order of first
 * occurrence), sorts each group's rows by the column sort, totals them, and
 * orders the groups stably by the group sort.
 */
export function build_groups<R extends ProcessEntry>(
  filtered: readonly R[],
  column: SortColumn,
  direction: SortDirection,
  group_sort: GroupSort,
): Group<R>[] {
  return groups_of_sorted(filtered, sort_rows(filtered, column, direction), group_sort);
}

/**
 * `build_groups` for a caller that already holds the filtered rows in
 * column-sort order (`sorted`, a stably sorted copy of `filtered`). Taking each
 * group's rows out of the sorted list in order gives the same result as
 * sorting each group by itself, since the sort is stable.
 */
export function groups_of_sorted<R extends ProcessEntry>(
  filtered: readonly R[],
  sorted: readonly R[],
  group_sort: GroupSort,
): Group<R>[] {
  const by_key = new Map<string, Group<R>>();
  for (const row of filtered) {
    const key = folder_key(row);
    if (!by_key.has(key)) by_key.set(key, { key, rows: [], total_memory: 0, total_cpu: 0 });
  }
  for (const row of sorted) {
    const group = by_key.get(folder_key(row)) as Group<R>;
    group.rows.push(row);
    group.total_memory += row.memory_bytes ?? 0;
    group.total_cpu += row.cpu_percent ?? 0;
  }
  return [...by_key.values()].sort(GROUP_COMPARES[group_sort]);
}

/**
 * The comparison of two groups by the group sort, groups that compare equal
 * ordered by `first`: where their rows first occur in the filtered list.
 * Sorting by it gives the order of `groups_of_sorted` from any order.
 */
export function group_compare(
  group_sort: GroupSort,
  first: ReadonlyMap<string, number>,
): (a: Group, b: Group) => number {
  const compare = GROUP_COMPARES[group_sort];
  return (a, b) => compare(a, b) || (first.get(a.key) ?? 0) - (first.get(b.key) ?? 0);
}

/** Whether the group sort reads the rows' cpu or memory. */
export function group_sort_reads_figures(group_sort: GroupSort): boolean {
  return group_sort === 'weight' || group_sort === 'cpu';
}
