import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import type { ProcessEntry } from '../types';
import { keep_unchanged_rows } from './reuse';

const a = make_row({ pid: 1, ports: [3000], cpu_percent: 1.5, memory_bytes: 100 });
const b = make_row({ pid: 2, folder: 'C:\\dev\\b' });
const c = make_container({ container_id: 'abc', id: 'docker-abc' });
const copy = (row: ProcessEntry, change: Partial<ProcessEntry> = {}): ProcessEntry => ({
  ...row,
  ports: [...row.ports],
  ...change,
});

describe('keep_unchanged_rows', () => {
  it('gives the earlier list itself when every row is equal and in its place', () => {
    const previous = [a, b, c];
    expect(keep_unchanged_rows(previous, [copy(a), copy(b), copy(c)])).toBe(previous);
  });

  it.each([
    ['cpu', { cpu_percent: 1.6 }],
    ['memory by one byte', { memory_bytes: 101 }],
    ['ports', { ports: [3001] }],
    ['one more port', { ports: [3000, 3001] }],
    ['command', { command: 'node other.js' }],
    ['parent', { parent_pid: 77 }],
  ])('keeps the other rows and takes the new one when %s changed', (_, change) => {
    const changed = copy(a, change);
    const out = keep_unchanged_rows([a, b, c], [changed, copy(b), copy(c)]);
    expect(out[0]).toBe(changed);
    expect(out[1]).toBe(b);
    expect(out[2]).toBe(c);
  });

  it('follows the new order, rows coming and going', () => {
    const d = make_row({ pid: 4 });
    const out = keep_unchanged_rows([a, b, c], [copy(c), d, copy(a)]);
    expect(out).toEqual([c, d, a]);
    expect(out[0]).toBe(c);
    expect(out[1]).toBe(d);
    expect(out[2]).toBe(a);
    const previous = [a, b, c];
    const fewer = keep_unchanged_rows(previous, [copy(a), copy(b)]);
    expect(fewer).not.toBe(previous);
    expect(fewer[0]).toBe(a);
    expect(fewer[1]).toBe(b);
    expect(fewer).toHaveLength(2);
  });

  it('takes the first list as it is', () => {
    const next = [copy(a)];
    expect(keep_unchanged_rows([], next)).toBe(next);
  });
});
