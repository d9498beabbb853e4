// Everything the main screen draws from one list and its view settings, in
// one call. The screen recomputes it whenever an input changes.

import type { ProcessEntry } from '../types';
import { redundant_ids, redundant_in_view } from './duplicates';
import { filter_rows } from './filter';
import { folder_key } from './folder';
import { type Group, type GroupSort, group_compare, group_sort_reads_figures, groups_of_sorted } from './groups';
import { same_processes } from './reuse';
import { type SortColumn, type SortDirection, sort_rows } from './sort';
import { type TreeEntry, build_tree } from './tree';

export interface ViewSettings {
  query: string;
  chips: ReadonlySet<string>;
  sort_column: SortColumn;
  sort_direction: SortDirection;
  group_sort: GroupSort;
}

export interface ListView<R extends ProcessEntry = ProcessEntry> {
  /** Rows that pass the query and the chips, in list order. */
  filtered: R[];
  /** Redundant ids over the whole list. */
  redundant: ReadonlySet<string>;
  /** The redundant ids among the filtered rows, in the redundant set's order. */
  redundant_in_view: string[];
  /** The filtered rows in column-sort order (the flat view). */
  flat: R[];
  /** Folder groups in group-sort order (the grouped view). */
  groups: Group<R>[];
  /** Each group's process tree, parallel to `groups`. */
  trees: TreeEntry<R>[][];
}

export function derive_list_view<R extends ProcessEntry>(
  list: readonly R[],
  view: ViewSettings,
  /** `redundant_ids(list)` when the caller has it already. */
  known_redundant?: ReadonlySet<string>,
): ListView<R> {
  const filtered = filter_rows(list, view.query, view.chips);
  const redundant = known_redundant ?? redundant_ids(list);
  const flat = sort_rows(filtered, view.sort_column, view.sort_direction);
  const groups = groups_of_sorted(filtered, flat, view.group_sort);
  return {
    filtered,
    redundant,
    redundant_in_view: redundant_in_view(redundant, filtered),
    flat,
    groups,
    trees: groups.map((g) => build_tree(g.rows)),
  };
}

function same_settings(a: ViewSettings, b: ViewSettings): boolean {
  return (
    a.query === b.query &&
    a.chips === b.chips &&
    a.sort_column === b.sort_column &&
    a.sort_direction === b.sort_direction &&
    a.group_sort === b.group_sort
  );
}

/** Totals of a group's rows, as `groups_of_sorted` sums them. */
function with_totals<R extends ProcessEntry>(key: string, rows: R[]): Group<R> {
  let total_memory = 0;
  let total_cpu = 0;
  for (const row of rows) {
    total_memory += row.memory_bytes ?? 0;
    total_cpu += row.cpu_percent ?? 0;
  }
  return { key, rows, total_memory, total_cpu };
}

/**
 * `derive_list_view(list, …)` from the view of `previous`, a list of the same
 * processes in the same order that differs from `list` at most in cpu and
 * memory (`same_processes`), derived with the same settings and redundant
 * set. The filter, the redundant rows in view, and (unless the column sort
 * reads cpu or memory) the row order, each group's rows and its tree stay as
 * they were with the new rows put in; only the totals are summed again and
 * the groups ordered again. A group whose rows are all the same objects
 * keeps its group and tree objects.
 */
export function refresh_figures<R extends ProcessEntry>(
  previous: readonly R[],
  view: ListView<R>,
  list: readonly R[],
  settings: ViewSettings,
): ListView<R> {
  if (previous === list) return view;
  const renewed = new Map<R, R>();
  previous.forEach((row, i) => {
    if (list[i] !== row) renewed.set(row, list[i] as R);
  });
  const now = (row: R): R => renewed.get(row) ?? row;
  const filtered = view.filtered.map(now);
  const figures_sort = settings.sort_column === 'cpu' || settings.sort_column === 'mem';
  if (figures_sort) {
    const flat = sort_rows(filtered, settings.sort_column, settings.sort_direction);
    const groups = groups_of_sorted(filtered, flat, settings.group_sort);
    return { ...view, filtered, flat, groups, trees: groups.map((g) => build_tree(g.rows)) };
  }
  const flat = view.flat.map(now);
  const pairs = view.groups.map((group, i): [Group<R>, TreeEntry<R>[]] => {
    const tree = view.trees[i] as TreeEntry<R>[];
    if (!group.rows.some((row) => renewed.has(row))) return [group, tree];
    return [
      with_totals(group.key, group.rows.map(now)),
      tree.map((entry) => ({ row: now(entry.row), depth: entry.depth, child_count: entry.child_count })),
    ];
  });
  if (group_sort_reads_figures(settings.group_sort)) {
    const first = new Map<string, number>();
    filtered.forEach((row, i) => {
      const key = folder_key(row);
      if (!first.has(key)) first.set(key, i);
    });
    const compare = group_compare(settings.group_sort, first);
    pairs.sort((a, b) => compare(a[0], b[0]));
  }
  return { ...view, filtered, flat, groups: pairs.map((p) => p[0]), trees: pairs.map((p) => p[1]) };
}

/**
 * `derive_list_view` that remembers its last call: a list of the same
 * processes as the last one, with the same settings and redundant set, is
 * worked out from the last view (`refresh_figures`). Each screen keeps one.
 */
export function list_deriver<R extends ProcessEntry>(): (
  list: readonly R[],
  settings: ViewSettings,
  redundant: ReadonlySet<string>,
) => ListView<R> {
  let last: { list: readonly R[]; settings: ViewSettings; redundant: ReadonlySet<string>; view: ListView<R> } | null =
    null;
  return (list, settings, redundant) => {
    const view =
      last !== null &&
      last.redundant === redundant &&
      same_settings(last.settings, settings) &&
      same_processes(last.list, list)
        ? refresh_figures(last.list, last.view, list, settings)
        : derive_list_view(list, settings, redundant);
    last = { list, settings, redundant, view };
    return view;
  };
}
