import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import type { AiVerdict } from '../types';
import { item_line, marked_memory, panel_view, safe_pids } from './view';

const v = (pid: number, verdict: AiVerdict['verdict'], reason = ''): AiVerdict => ({ pid, verdict, reason });

describe('panel view', () => {
  const rows = [
    make_row({ pid: 1, memory_bytes: 100 }),
    make_container(),
    make_row({ pid: 2, memory_bytes: null }),
    make_row({ pid: 3, memory_bytes: 1000 }),
  ];

  it('matches verdicts to rows by pid, in style order, counting unlisted verdicts in the tallies only', () => {
    const verdicts = [v(3, 'keep'), v(99, 'safe'), v(1, 'safe'), v(2, 'careful'), v(98, 'keep')];
    const view = panel_view(verdicts, rows);
    expect(view.tallies.map((t) => [t.style.verdict, t.count])).toEqual([['safe', 2], ['careful', 1], ['keep', 2]]);
    expect(view.sections.map((s) => [s.style.verdict, s.items.map((i) => [i.index, i.row.pid])])).toEqual([
      ['safe', [[2, 1]]],
      ['careful', [[3, 2]]],
      ['keep', [[0, 3]]],
    ]);
    expect(view.any_listed).toBe(true);
  });

  it('shows nothing when no verdict names a listed row, and omits empty sections', () => {
    const none = panel_view([v(99, 'safe'), v(98, 'keep')], rows);
    expect(none.any_listed).toBe(false);
    expect(none.sections).toEqual([]);
    expect(none.tallies.map((t) => t.count)).toEqual([1, 0, 1]);
    expect(panel_view([v(1, 'keep')], rows).sections.map((s) => s.style.section)).toEqual(['não matar']);
  });

  it('keeps a pid the model repeats as two items', () => {
    const view = panel_view([v(1, 'safe', 'a'), v(1, 'safe', 'b')], rows);
    expect(view.sections[0]?.items.map((i) => [i.index, i.verdict.reason])).toEqual([[0, 'a'], [1, 'b']]);
  });

  it('sums memory of listed marked rows only', () => {
    expect(marked_memory(new Set([1, 2, 3, 77]), rows)).toBe(1100);
    expect(marked_memory(new Set(), rows)).toBe(0);
  });

  it('marks the safe pids in verdict order', () => {
    expect([...safe_pids([v(5, 'safe'), v(1, 'keep'), v(3, 'safe')])]).toEqual([5, 3]);
  });

  it.each([
    [{ folder: 'api', memory_bytes: 222_298_112, cpu_percent: 0.25, ports: [3000, 3001] }, 'api · 212 MB · 0.3% · :3000 :3001'],
    [{ folder: null, name: 'node.exe', memory_bytes: null, cpu_percent: null, ports: [] }, 'node.exe · — · 0.0%'],
  ])('item line %#', (fields, line) => {
    expect(item_line(make_row(fields))).toBe(line);
  });
});
