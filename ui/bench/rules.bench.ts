// @vitest-environment node
// The list rules over 5,000 rows. A full derivation (redundant set, filter,
// column sort, groups and every group's tree) runs on each refresh and each
// keystroke in the search box; the aim is under 16 ms, one frame.

import { bench, describe } from 'vitest';
import {
  build_groups,
  build_tree,
  derive_list_view,
  filter_rows,
  redundant_ids,
  same_processes,
  sort_rows,
  type ViewSettings,
} from '../src/rules';
import { refresh_figures } from '../src/rules/derive';
import { forget_normalized_commands } from '../src/rules/command';
import { make_rows } from './rows';

const ROWS = make_rows(5_000);
const DEFAULT_VIEW: ViewSettings = {
  query: '',
  chips: new Set(),
  sort_column: 'folder',
  sort_direction: 'asc',
  group_sort: 'weight',
};
const groups = build_groups(ROWS, 'folder', 'asc', 'weight');

describe('full derivation, 5,000 rows (target < 16 ms per run)', () => {
  bench('default view (sort by folder, groups by weight)', () => {
    derive_list_view(ROWS, DEFAULT_VIEW);
  });
  bench('query "300" and two chips, sort by cpu desc, groups by name', () => {
    derive_list_view(ROWS, { ...DEFAULT_VIEW, query: '300', chips: new Set(['node', 'python']), sort_column: 'cpu', sort_direction: 'desc', group_sort: 'name' });
  });
  bench('sort by kind, groups by count', () => {
    derive_list_view(ROWS, { ...DEFAULT_VIEW, sort_column: 'kind', group_sort: 'count' });
  });
  bench('default view, every command new (first list of a run)', () => {
    forget_normalized_commands();
    derive_list_view(ROWS, DEFAULT_VIEW);
  });
});

describe('single steps, 5,000 rows', () => {
  bench('redundant set (commands seen before, as on every refresh)', () => {
    redundant_ids(ROWS);
  });
  bench('redundant set (every command new)', () => {
    forget_normalized_commands();
    redundant_ids(ROWS);
  });
  bench('filter by query', () => {
    filter_rows(ROWS, 'project-1', new Set());
  });
  bench('sort by folder', () => {
    sort_rows(ROWS, 'folder', 'asc');
  });
  bench('sort by memory', () => {
    sort_rows(ROWS, 'mem', 'desc');
  });
  bench('groups', () => {
    build_groups(ROWS, 'folder', 'asc', 'weight');
  });
  bench('trees of every group', () => {
    for (const g of groups) build_tree(g.rows);
  });
});

// A refresh of a live machine: the same processes, every cpu figure new.
const REFIGURED = ROWS.map((row) => ({ ...row, cpu_percent: (row.cpu_percent ?? 0) + 0.1 }));
const LAST_VIEW = derive_list_view(ROWS, DEFAULT_VIEW);

describe('a refresh that changed only cpu and memory, 5,000 rows', () => {
  bench('worked out afresh (redundant set and full derivation)', () => {
    derive_list_view(REFIGURED, DEFAULT_VIEW, redundant_ids(REFIGURED));
  });
  bench('worked out from the last view (same_processes and refresh_figures)', () => {
    if (same_processes(ROWS, REFIGURED)) refresh_figures(ROWS, LAST_VIEW, REFIGURED, DEFAULT_VIEW);
  });
});
