import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import type { ProcessEntry } from '../types';
import { build_tree } from './tree';

const p = (pid: number, parent_pid: number | null): ProcessEntry =>
  make_row({ id: `p${pid}`, pid, parent_pid });

const shape = (rows: ProcessEntry[]) =>
  build_tree(rows).map((e) => `${e.row.id}@${e.depth}+${e.child_count}`);

describe('build_tree', () => {
  it.each([
    {
      case: 'children nest depth first under their parent, in group order',
      rows: [p(1, null), p(3, 1), p(2, 1), p(4, 3), p(5, 99)],
      expected: ['p1@0+2', 'p3@1+1', 'p4@2+0', 'p2@1+0', 'p5@0+0'],
    },
    {
      case: 'a child listed before its parent still nests',
      rows: [p(4, 3), p(3, 1), p(1, null)],
      expected: ['p1@0+1', 'p3@1+1', 'p4@2+0'],
    },
    {
      case: 'a parent outside the group makes a root',
      rows: [p(10, 7), p(11, 10)],
      expected: ['p10@0+1', 'p11@1+0'],
    },
    {
      case: 'two rows naming each other come last at depth 0 with no children',
      rows: [p(1, 2), p(2, 1), p(3, null)],
      expected: ['p3@0+0', 'p1@0+0', 'p2@0+0'],
    },
    {
      case: 'a row that is its own parent, and what hangs below it, come last',
      rows: [p(5, 5), p(6, 5), p(7, null)],
      expected: ['p7@0+0', 'p5@0+0', 'p6@0+0'],
    },
  ])('$case', ({ rows, expected }) => {
    expect(shape(rows)).toEqual(expected);
  });

  it('gives rows without a pid no children', () => {
    const rows = [make_container({ id: 'c', parent_pid: null }), make_row({ id: 'k', pid: 8, parent_pid: null })];
    expect(shape(rows)).toEqual(['c@0+0', 'k@0+0']);
  });

  it('emits every row once, even with a repeated pid', () => {
    const rows = [
      make_row({ id: 'a', pid: 1, parent_pid: null }),
      make_row({ id: 'b', pid: 1, parent_pid: null }),
      make_row({ id: 'c', pid: 2, parent_pid: 1 }),
    ];
    const entries = build_tree(rows);
    expect(entries.map((e) => e.row.id).sort()).toEqual(['a', 'b', 'c']);
  });

  it('walks a very long parent chain without exhausting the stack', () => {
    const rows = Array.from({ length: 20_000 }, (_, i) => p(i + 1, i === 0 ? null : i));
    const entries = build_tree(rows);
    expect(entries).toHaveLength(20_000);
    expect(entries[19_999]).toMatchObject({ depth: 19_999, child_count: 0 });
  });
});
