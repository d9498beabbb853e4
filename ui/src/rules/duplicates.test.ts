import { describe, expect, it } from 'vitest';
import { ids, make_row } from '../test/rows';
import { newest_of, redundant_ids, redundant_in_view, same_command_list } from './duplicates';

const A = 'C:\\dev\\a';
const B = 'C:\\dev\\b';

describe('redundant_ids', () => {
  it.each([
    {
      case: 'port option differs: older instance is redundant',
      rows: [
        { id: 'p1', command: 'node server.js --port 3000', started_at_epoch: 200 },
        { id: 'p2', command: 'node server.js --port 3001', started_at_epoch: 100 },
      ],
      expected: ['p2'],
    },
    {
      case: 'equal start: the later row in list order is kept',
      rows: [
        { id: 'p1', started_at_epoch: 100 },
        { id: 'p2', started_at_epoch: 100 },
      ],
      expected: ['p1'],
    },
    {
      case: 'null start counts as 0 and loses to a real start',
      rows: [
        { id: 'p1', started_at_epoch: 100 },
        { id: 'p2', started_at_epoch: null },
      ],
      expected: ['p2'],
    },
    {
      case: 'a start of 0 (process not opened) ties with null; later row kept',
      rows: [
        { id: 'p1', started_at_epoch: null },
        { id: 'p2', started_at_epoch: 0 },
      ],
      expected: ['p1'],
    },
    {
      case: 'same command in two folders is not a duplicate',
      rows: [
        { id: 'p1', folder: A },
        { id: 'p2', folder: B },
      ],
      expected: [],
    },
    {
      case: 'same command and folder but different kinds is not a duplicate',
      rows: [
        { id: 'p1', kind: 'node' },
        { id: 'p2', kind: 'python' },
      ],
      expected: [],
    },
    {
      case: 'folder key falls back to the name',
      rows: [
        { id: 'c1', folder: null, name: 'db', started_at_epoch: 5 },
        { id: 'c2', folder: null, name: 'db', started_at_epoch: 1 },
        { id: 'c3', folder: null, name: 'cache', started_at_epoch: 1 },
      ],
      expected: ['c2'],
    },
    {
      case: 'buckets in order of first occurrence, members by start time',
      rows: [
        { id: 'b1', folder: B, started_at_epoch: 30 },
        { id: 'a1', folder: A, started_at_epoch: 50 },
        { id: 'b2', folder: B, started_at_epoch: 10 },
        { id: 'a2', folder: A, started_at_epoch: 60 },
        { id: 'b3', folder: B, started_at_epoch: 20 },
        { id: 'a3', folder: A, started_at_epoch: 40 },
      ],
      expected: ['b2', 'b3', 'a3', 'a1'],
    },
  ])('$case', ({ rows, expected }) => {
    const list = rows.map((r) => make_row({ folder: A, command: 'node server.js', ...r }));
    expect([...redundant_ids(list)]).toEqual(expected);
  });

  it('is computed over the whole list, not the rows in view', () => {
    const list = [
      make_row({ id: 'old', started_at_epoch: 1 }),
      make_row({ id: 'new', started_at_epoch: 2 }),
    ];
    const redundant = redundant_ids(list);
    expect(redundant_in_view(redundant, [list[1]!])).toEqual([]);
    expect(redundant_in_view(redundant, list)).toEqual(['old']);
  });
});

describe('same-command list and its newest', () => {
  const list = [
    make_row({ id: 'x', folder: A, command: 'node api.js', started_at_epoch: 100 }),
    make_row({ id: 'p1', folder: A, command: 'node server.js --port 3000', started_at_epoch: 300 }),
    make_row({ id: 'p2', folder: B, command: 'node server.js', started_at_epoch: 900 }),
    make_row({ id: 'p3', folder: A, command: 'NODE server.js', started_at_epoch: 300 }),
    make_row({ id: 'p4', folder: A, command: 'node server.js', started_at_epoch: 200 }),
  ];

  it('takes every row of the whole list with the same identity, in list order', () => {
    expect(ids(same_command_list(list[3]!, list))).toEqual(['p1', 'p3', 'p4']);
    expect(ids(same_command_list(list[0]!, list))).toEqual(['x']);
  });

  it('agrees with the redundant set: the newest is the one row kept', () => {
    const same = same_command_list(list[1]!, list);
    const newest = newest_of(same);
    expect(newest?.id).toBe('p3');
    const redundant = redundant_ids(list);
    for (const row of same) expect(redundant.has(row.id)).toBe(row !== newest);
  });

  it('has no newest for an empty list', () => {
    expect(newest_of([])).toBeUndefined();
  });
});
