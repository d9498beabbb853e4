// Process trees inside one folder group.

import type { ProcessEntry } from '../types';

export interface TreeEntry<R extends ProcessEntry = ProcessEntry> {
  row: R;
  /** 0 for a root. */
  depth: number;
  /** Rows of the group whose parent is this row (direct children only). */
  child_count: number;
}

/**
 * The group's rows as a depth-first tree. A row's parent is the row of the
 * same group whose pid is its `parent_pid`; other rows are roots. Roots and
 * children keep the group's order. Rows no root reaches (cycles, a row that is
 * its own parent, and what hangs below them) follow at depth 0 with child
 * count 0. Every row appears exactly once.
 */
export function build_tree<R extends ProcessEntry>(rows: readonly R[]): TreeEntry<R>[] {
  const pids = new Set<number>();
  for (const row of rows) if (row.pid !== null) pids.add(row.pid);

  const children = new Map<number, R[]>();
  const roots: R[] = [];
  for (const row of rows) {
    const parent = row.parent_pid;
    if (parent !== null && pids.has(parent)) {
      const list = children.get(parent);
      if (list) list.push(row);
      else children.set(parent, [row]);
    } else {
      roots.push(row);
    }
  }
  const child_count = (row: R): number =>
    row.pid === null ? 0 : (children.get(row.pid)?.length ?? 0);

  const entries: TreeEntry<R>[] = [];
  const emitted = new Set<R>();
  // Explicit stack: a long parent chain must not exhaust the call stack.
  const stack: { row: R; depth: number }[] = [];
  for (let r = roots.length - 1; r >= 0; r--) stack.push({ row: roots[r] as R, depth: 0 });
  while (stack.length > 0) {
    const { row, depth } = stack.pop() as { row: R; depth: number };
    if (emitted.has(row)) continue;
    emitted.add(row);
    entries.push({ row, depth, child_count: child_count(row) });
    const kids = row.pid === null ? undefined : children.get(row.pid);
    if (kids) for (let k = kids.length - 1; k >= 0; k--) stack.push({ row: kids[k] as R, depth: depth + 1 });
  }
  for (const row of rows) {
    if (emitted.has(row)) continue;
    emitted.add(row);
    entries.push({ row, depth: 0, child_count: 0 });
  }
  return entries;
}
