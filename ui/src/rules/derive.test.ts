import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import type { ProcessEntry } from '../types';
import { derive_list_view, list_deriver, refresh_figures, type ViewSettings } from './derive';
import { redundant_ids } from './duplicates';
import type { GroupSort } from './groups';
import { keep_unchanged_rows, same_processes } from './reuse';
import type { SortColumn } from './sort';

// Twelve rows in four folders: trees, duplicates (same command twice in
// C:\dev\api), equal totals (two folders of the same memory), a container
// without figures and a row whose figures are null.
function machine(): ProcessEntry[] {
  return [
    make_row({ pid: 1, folder: 'C:\\dev\\web', command: 'npm run dev', cpu_percent: 1, memory_bytes: 100 }),
    make_row({ pid: 2, folder: 'C:\\dev\\web', command: 'vite', parent_pid: 1, cpu_percent: 9, memory_bytes: 300 }),
    make_row({ pid: 3, folder: 'C:\\dev\\web', command: 'esbuild', parent_pid: 2, cpu_percent: 4, memory_bytes: 50 }),
    make_row({ pid: 4, folder: 'C:\\dev\\api', command: 'node server.js', started_at_epoch: 10, memory_bytes: 200 }),
    make_row({ pid: 5, folder: 'C:\\dev\\api', command: 'node server.js', started_at_epoch: 20, memory_bytes: 200 }),
    make_row({ pid: 6, folder: 'C:\\dev\\api', command: 'node worker.js', cpu_percent: null, memory_bytes: null }),
    make_row({ pid: 7, folder: 'C:\\dev\\shop', kind: 'python', command: 'python manage.py', memory_bytes: 450 }),
    make_row({ pid: 8, folder: 'C:\\dev\\shop', kind: 'python', command: 'celery', parent_pid: 7, memory_bytes: 0 }),
    make_row({ pid: 9, folder: 'C:\\dev\\ml', kind: 'python', command: 'train.py', cpu_percent: 88, memory_bytes: 450 }),
    make_container({ container_id: 'abc' }),
    make_row({ pid: 10, folder: 'C:\\dev\\ml', kind: 'ai_agent', command: 'claude', parent_pid: 9, memory_bytes: 1 }),
    make_row({ pid: 11, folder: 'C:\\dev\\web', command: 'tsc --watch', cpu_percent: 0.5, memory_bytes: 70 }),
  ];
}

/** The same processes with new figures: `change(row, i)` gives each row's cpu and memory (undefined keeps the row's object). */
function refigured(
  list: readonly ProcessEntry[],
  change: (row: ProcessEntry, i: number) => Pick<ProcessEntry, 'cpu_percent' | 'memory_bytes'> | undefined,
): ProcessEntry[] {
  return keep_unchanged_rows(
    list,
    list.map((row, i) => ({ ...row, ports: [...row.ports], ...(change(row, i) ?? {}) })),
  );
}

const CHANGES: [string, (row: ProcessEntry, i: number) => Pick<ProcessEntry, 'cpu_percent' | 'memory_bytes'> | undefined][] = [
  ['one cpu', (_, i) => (i === 1 ? { cpu_percent: 12, memory_bytes: 300 } : undefined)],
  ['every memory a little', (row) => ({ cpu_percent: row.cpu_percent, memory_bytes: (row.memory_bytes ?? 0) + 3 })],
  ['folders change places', (row) => ({ cpu_percent: row.cpu_percent, memory_bytes: row.folder === 'C:\\dev\\ml' ? 5 : row.memory_bytes })],
  ['a tie broken and a new tie', (row) => ({ cpu_percent: 3, memory_bytes: row.folder === 'C:\\dev\\shop' ? 451 : 450 })],
  ['figures gone', () => ({ cpu_percent: null, memory_bytes: null })],
];

const SORTS: [SortColumn, GroupSort][] = [
  ['folder', 'weight'],
  ['kind', 'cpu'],
  ['pid', 'count'],
  ['uptime', 'name'],
  ['cpu', 'weight'],
  ['mem', 'cpu'],
];

const settings = (sort_column: SortColumn, group_sort: GroupSort, query = '', chips: string[] = []): ViewSettings => ({
  query,
  chips: new Set(chips),
  sort_column,
  sort_direction: 'desc',
  group_sort,
});

describe('refresh_figures', () => {
  for (const [column, group_sort] of SORTS) {
    it.each(CHANGES)(`gives the full derivation's view (sort by ${column}, groups by ${group_sort}) when %s`, (_, change) => {
      for (const view_settings of [settings(column, group_sort), settings(column, group_sort, 'dev', ['node', 'python'])]) {
        const before = machine();
        const after = refigured(before, change);
        expect(same_processes(before, after)).toBe(true);
        const redundant = redundant_ids(before);
        const previous = derive_list_view(before, view_settings, redundant);
        expect(refresh_figures(before, previous, after, view_settings)).toEqual(derive_list_view(after, view_settings, redundant));
      }
    });
  }

  it('keeps the group and tree objects of the folders whose rows did not change', () => {
    const before = machine();
    const after = refigured(before, (row, i) => (i === 1 ? { cpu_percent: 50, memory_bytes: row.memory_bytes } : undefined));
    const view_settings = settings('folder', 'name');
    const previous = derive_list_view(before, view_settings);
    const next = refresh_figures(before, previous, after, view_settings);
    const web = next.groups.findIndex((g) => g.key === 'C:\\dev\\web');
    next.groups.forEach((group, i) => {
      expect(group === previous.groups[i]).toBe(i !== web);
      expect(next.trees[i] === previous.trees[i]).toBe(i !== web);
    });
    expect(next.trees[web]?.map((e) => e.row)).toContain(after[1]);
    expect(refresh_figures(after, next, after, view_settings)).toBe(next);
  });
});

describe('list_deriver', () => {
  it('derives afresh when anything but the figures changed, and from the last view otherwise', () => {
    const derive = list_deriver<ProcessEntry>();
    const view_settings = settings('folder', 'weight');
    const before = machine();
    const redundant = redundant_ids(before);
    const first = derive(before, view_settings, redundant);
    expect(first).toEqual(derive_list_view(before, view_settings, redundant));

    // only figures: the untouched groups are the very same objects
    const figures = refigured(before, (_, i) => (i === 6 ? { cpu_percent: 1, memory_bytes: 451 } : undefined));
    const second = derive(figures, view_settings, redundant);
    expect(second).toEqual(derive_list_view(figures, view_settings, redundant));
    expect(second.groups.find((g) => g.key === 'C:\\dev\\web')).toBe(first.groups.find((g) => g.key === 'C:\\dev\\web'));

    // a row gone, a command changed, another setting: each gives the full derivation
    const cases: [ProcessEntry[], ViewSettings][] = [
      [figures.slice(1), view_settings],
      [figures.map((r, i) => (i === 4 ? { ...r, command: 'node other.js' } : r)), view_settings],
      [figures, settings('folder', 'count')],
      [figures, { ...view_settings, chips: new Set(['python']) }],
    ];
    for (const [list, next_settings] of cases) {
      const next_redundant = redundant_ids(list);
      expect(derive(list, next_settings, next_redundant)).toEqual(derive_list_view(list, next_settings, next_redundant));
    }
  });
});
