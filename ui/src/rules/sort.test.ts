import { describe, expect, it } from 'vitest';
import { ids, make_container, make_row } from '../test/rows';
import { make_rows } from '../../bench/rows';
import { build_groups, groups_of_sorted } from './groups';
import { row_compare, sort_rows, type SortColumn } from './sort';

// Arrival order matters: equal rows must keep it.
const rows = [
  make_row({ id: 'n-b', kind: 'node', folder: 'b', pid: 30, cpu_percent: 5, memory_bytes: 300, started_at_epoch: 20 }),
  make_row({ id: 'p-a', kind: 'python', folder: 'a', pid: 10, cpu_percent: null, memory_bytes: 100, started_at_epoch: 30 }),
  make_container({ id: 'd-c', folder: null, name: 'c' }),
  make_row({ id: 'n-a', kind: 'node', folder: 'a', pid: 20, cpu_percent: 5, memory_bytes: null, started_at_epoch: 10 }),
  make_row({ id: 'g-a', kind: 'ai_agent', folder: 'A', pid: 40, cpu_percent: 0.5, memory_bytes: 100, started_at_epoch: 0 }),
  make_row({ id: 'x-a', kind: 'mystery', folder: 'a', pid: 5, cpu_percent: 1, memory_bytes: 50, started_at_epoch: 5 }),
];

describe('sort_rows', () => {
  it.each<[SortColumn, string[], string[]]>([
    // kind order docker, node, python, ai_agent, then unknown kinds; ties by folder key
    ['kind', ['d-c', 'n-a', 'n-b', 'p-a', 'g-a', 'x-a'], ['x-a', 'g-a', 'p-a', 'n-b', 'n-a', 'd-c']],
    // locale-aware: "a" and "A" sort together, ahead of "b" and "c"
    ['folder', ['p-a', 'n-a', 'x-a', 'g-a', 'n-b', 'd-c'], ['d-c', 'n-b', 'g-a', 'p-a', 'n-a', 'x-a']],
    // null pid (container) as 0
    ['pid', ['d-c', 'x-a', 'p-a', 'n-a', 'n-b', 'g-a'], ['g-a', 'n-b', 'n-a', 'p-a', 'x-a', 'd-c']],
    // nulls as 0; equal values keep arrival order in both directions
    ['cpu', ['p-a', 'd-c', 'g-a', 'x-a', 'n-b', 'n-a'], ['n-b', 'n-a', 'x-a', 'g-a', 'p-a', 'd-c']],
    ['mem', ['d-c', 'n-a', 'x-a', 'p-a', 'g-a', 'n-b'], ['n-b', 'p-a', 'g-a', 'x-a', 'd-c', 'n-a']],
    // ascending: earliest start (longest running) first; null as 0
    ['uptime', ['d-c', 'g-a', 'x-a', 'n-a', 'n-b', 'p-a'], ['p-a', 'n-b', 'n-a', 'x-a', 'd-c', 'g-a']],
  ])('%s', (column, asc, desc) => {
    expect(ids(sort_rows(rows, column, 'asc'))).toEqual(asc);
    expect(ids(sort_rows(rows, column, 'desc'))).toEqual(desc);
  });

  it('does not reorder its input', () => {
    const before = ids(rows);
    sort_rows(rows, 'pid', 'desc');
    expect(ids(rows)).toEqual(before);
  });
});

describe('build_groups', () => {
  const list = [
    make_row({ id: 'w1', folder: 'C:\\dev\\web', pid: 3, memory_bytes: 100, cpu_percent: 1 }),
    make_row({ id: 'a1', folder: 'C:\\dev\\api', pid: 2, memory_bytes: 500, cpu_percent: null }),
    make_row({ id: 'w2', folder: 'C:\\dev\\web', pid: 1, memory_bytes: null, cpu_percent: 2.5 }),
    make_container({ id: 'db', name: 'db' }),
    make_row({ id: 'z1', folder: 'C:\\dev\\Zeta', pid: 9, memory_bytes: 100, cpu_percent: 9 }),
  ];

  it('collects by folder key with totals, nulls as 0, rows in column-sort order', () => {
    const groups = build_groups(list, 'pid', 'asc', 'name');
    expect(groups.map((g) => [g.key, ids(g.rows), g.total_memory, g.total_cpu])).toEqual([
      ['C:\\dev\\api', ['a1'], 500, 0],
      ['C:\\dev\\web', ['w2', 'w1'], 100, 3.5],
      ['C:\\dev\\Zeta', ['z1'], 100, 9],
      ['db', ['db'], 0, 0],
    ]);
  });

  it.each([
    // web and Zeta tie on memory: first occurrence decides
    ['weight', ['C:\\dev\\api', 'C:\\dev\\web', 'C:\\dev\\Zeta', 'db']],
    ['cpu', ['C:\\dev\\Zeta', 'C:\\dev\\web', 'C:\\dev\\api', 'db']],
    ['count', ['C:\\dev\\web', 'C:\\dev\\api', 'db', 'C:\\dev\\Zeta']],
    ['name', ['C:\\dev\\api', 'C:\\dev\\web', 'C:\\dev\\Zeta', 'db']],
  ] as const)('group sort %s', (group_sort, keys) => {
    expect(build_groups(list, 'folder', 'asc', group_sort).map((g) => g.key)).toEqual(keys);
  });
});

describe('sort_rows agrees with the plain comparison', () => {
  // A larger mixed list: nulls, containers, an unknown kind, folder keys that
  // differ only in case or accents, and two keys that are canonically
  // equivalent (composed and decomposed é), which must tie.
  const odd_folders = ['a', 'A', 'á', 'b', 'caf\u00e9', 'cafe\u0301', 'Zeta', 'zeta'];
  const list = [
    ...make_rows(400),
    ...odd_folders.flatMap((folder, i) => [
      make_row({ id: `odd-${i}-1`, folder, pid: i, cpu_percent: null }),
      make_row({ id: `odd-${i}-2`, folder, pid: 100 - i, kind: i % 2 ? 'python' : 'mystery' }),
    ]),
  ];

  it.each(['kind', 'folder', 'pid', 'cpu', 'mem', 'uptime'] as const)('%s', (column) => {
    for (const direction of ['asc', 'desc'] as const) {
      expect(ids(sort_rows(list, column, direction))).toEqual(ids([...list].sort(row_compare(column, direction))));
    }
  });

  it('groups taken from the sorted list equal groups sorted one by one', () => {
    const sorted = sort_rows(list, 'cpu', 'desc');
    const direct = groups_of_sorted(list, sorted, 'count');
    const separate = build_groups(list, 'cpu', 'desc', 'count');
    expect(direct.map((g) => [g.key, ids(g.rows)])).toEqual(separate.map((g) => [g.key, ids(g.rows)]));
    for (const g of separate) {
      const own = list.filter((r) => (r.folder ?? r.name) === g.key);
      expect(ids(g.rows)).toEqual(ids([...own].sort(row_compare('cpu', 'desc'))));
    }
  });
});
