// Redundant duplicate instances: rows of one folder that run the same
// command (after normalisation) as another row of that folder.

import type { ProcessEntry } from '../types';
import { duplicate_key, folder_key, identity } from './folder';

type Row = Pick<ProcessEntry, 'id' | 'folder' | 'name' | 'kind' | 'command' | 'started_at_epoch'>;

const start_of = (row: Row): number => row.started_at_epoch ?? 0;

/**
 * The row a group of same-identity rows keeps: the greatest start time (null
 * as 0) and, among equal ones, the last in the given order. Undefined for an
 * empty group.
 */
export function newest_of<R extends Row>(rows: readonly R[]): R | undefined {
  let kept: R | undefined;
  for (const row of rows) {
    if (kept === undefined || start_of(row) >= start_of(kept)) kept = row;
  }
  return kept;
}

/**
 * Ids of every row that repeats a command already running in its folder,
 * over the whole list. Rows are bucketed by identity; each bucket of two or
 * more keeps its newest row and contributes the others, ordered by start time
 * (stable). Buckets contribute in the order their identity first occurs.
 */
export function redundant_ids(list: readonly Row[]): Set<string> {
  // Identity = folder key + duplicate key; nested maps avoid building the
  // joined text for every row.
  const by_folder = new Map<string, Map<string, Row[]>>();
  const buckets: Row[][] = [];
  for (const row of list) {
    const folder = folder_key(row);
    let by_command = by_folder.get(folder);
    if (!by_command) by_folder.set(folder, (by_command = new Map()));
    const key = duplicate_key(row);
    const bucket = by_command.get(key);
    if (bucket) bucket.push(row);
    else {
      const created = [row];
      by_command.set(key, created);
      buckets.push(created);
    }
  }
  const redundant = new Set<string>();
  for (const bucket of buckets) {
    if (bucket.length < 2) continue;
    const kept = newest_of(bucket);
    const by_start = [...bucket].sort((a, b) => start_of(a) - start_of(b));
    for (const row of by_start) if (row !== kept) redundant.add(row.id);
  }
  return redundant;
}

/** The redundant ids of the rows that pass the filter, in the redundant set's order. */
export function redundant_in_view(
  redundant: ReadonlySet<string>,
  filtered: readonly Pick<ProcessEntry, 'id'>[],
): string[] {
  const shown = new Set(filtered.map((r) => r.id));
  return [...redundant].filter((id) => shown.has(id));
}

/**
 * Every row of the whole list with the row's folder key and duplicate key,
 * in list order; the row itself is included when it is listed.
 */
export function same_command_list<R extends Row>(row: Row, list: readonly R[]): R[] {
  const key = identity(row);
  return list.filter((other) => identity(other) === key);
}
