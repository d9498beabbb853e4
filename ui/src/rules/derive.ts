// Everything the main screen draws from one list and its view settings, in
// one call. The screen recomputes it whenever an input changes.

import type { ProcessEntry } from '../types';
import { redundant_ids, redundant_in_view } from './duplicates';
import { filter_rows } from './filter';
import { type Group, type GroupSort, groups_of_sorted } from './groups';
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
