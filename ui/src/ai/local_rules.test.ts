import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import { AI_LOCAL_REASONS as R } from '../texts';
import type { ProcessEntry } from '../types';
import { local_verdicts } from './local_rules';

type Case = [name: string, row: Partial<ProcessEntry>, verdict: string, reason: string];

// One row alone in its folder, so rule 1 never holds here.
const single: Case[] = [
  ['idle untracked node without ports is an orphan', { kind: 'node', cpu_percent: 0.49, ports: [], origin: 'untracked' }, 'safe', R.orphan],
  ['null cpu counts as 0 for the orphan rule', { kind: 'node', cpu_percent: null, ports: [], origin: 'untracked' }, 'safe', R.orphan],
  ['node at 0.5% is not idle', { kind: 'node', cpu_percent: 0.5, ports: [], origin: 'untracked' }, 'careful', R.untracked],
  ['node with a port is no orphan', { kind: 'node', cpu_percent: 0, ports: [3000], origin: 'untracked' }, 'careful', R.untracked],
  ['registered idle node is the only one', { kind: 'node', cpu_percent: 0, ports: [], origin: 'registered' }, 'careful', R.only_one],
  ['an AI agent is careful', { kind: 'ai_agent', cpu_percent: 90, origin: 'untracked' }, 'careful', R.agent],
  ['a docker row with a pid is kept', { kind: 'docker', cpu_percent: 50, origin: 'untracked' }, 'keep', R.container],
  ['busy untracked python is kept', { kind: 'python', cpu_percent: 35, origin: 'untracked' }, 'keep', R.busy('35.0')],
  ['busy cpu is written to one decimal', { kind: 'python', cpu_percent: 20.04, origin: 'registered' }, 'keep', R.busy('20.0')],
  ['exactly 20% is not busy', { kind: 'python', cpu_percent: 20, origin: 'registered' }, 'careful', R.only_one],
  ['busy node outranks the untracked rule', { kind: 'node', cpu_percent: 21, ports: [3000], origin: 'untracked' }, 'keep', R.busy('21.0')],
  ['quiet untracked python', { kind: 'python', cpu_percent: 5, origin: 'untracked' }, 'careful', R.untracked],
  ['quiet registered python', { kind: 'python', cpu_percent: 5, origin: 'registered' }, 'careful', R.only_one],
  ['unknown kind falls through to the last rules', { kind: 'deno', cpu_percent: 0, origin: 'registered' }, 'careful', R.only_one],
];

describe('local rule set', () => {
  it.each(single)('%s', (_name, fields, verdict, reason) => {
    const row = make_row({ pid: 500, ...fields });
    expect(local_verdicts([row])).toEqual([{ pid: 500, verdict, reason }]);
  });

  it('marks the older of two same-command nodes redundant, citing the newer, and the newer an orphan', () => {
    const older = make_row({ pid: 11, command: 'node server.js --port 3000', started_at_epoch: 100 });
    const newer = make_row({ pid: 22, command: 'node server.js --port 3001', started_at_epoch: 200 });
    expect(local_verdicts([newer, older])).toEqual([
      { pid: 22, verdict: 'safe', reason: R.orphan },
      { pid: 11, verdict: 'safe', reason: R.redundant('22') },
    ]);
  });

  it('puts redundancy before every other rule and cites the newest of the bucket', () => {
    const rows = [
      make_row({ pid: 1, kind: 'ai_agent', command: 'claude', folder: '/w', started_at_epoch: 10 }),
      make_row({ pid: 2, kind: 'ai_agent', command: 'claude', folder: '/w', started_at_epoch: 30 }),
      make_row({ pid: 3, kind: 'ai_agent', command: 'claude', folder: '/w', started_at_epoch: 20 }),
      make_row({ pid: 4, kind: 'python', command: 'python app.py', folder: '/w', cpu_percent: 80, started_at_epoch: 5 }),
      make_row({ pid: 5, kind: 'python', command: 'python app.py', folder: '/w', cpu_percent: 80, started_at_epoch: 5 }),
    ];
    expect(local_verdicts(rows).map((v) => [v.pid, v.verdict, v.reason])).toEqual([
      [1, 'safe', R.redundant('2')],
      [2, 'careful', R.agent],
      [3, 'safe', R.redundant('2')],
      // Equal start times: the later row in list order is the one kept.
      [4, 'safe', R.redundant('5')],
      [5, 'keep', R.busy('80.0')],
    ]);
  });

  it('does not treat the same command in other folders or of another kind as a duplicate', () => {
    const rows = [
      make_row({ pid: 1, folder: '/a', command: 'node x.js', origin: 'registered' }),
      make_row({ pid: 2, folder: '/b', command: 'node x.js', origin: 'registered' }),
      make_row({ pid: 3, folder: '/a', kind: 'python', command: 'node x.js', origin: 'registered' }),
    ];
    expect(local_verdicts(rows).map((v) => v.reason)).toEqual([R.only_one, R.only_one, R.only_one]);
  });

  it('gives containers without a pid no verdict, yet counts them for redundancy', () => {
    const rows = [
      make_container({ container_id: 'aaa', name: 'db', command: 'postgres' }),
      make_container({ container_id: 'bbb', name: 'cache', command: 'redis' }),
      make_row({ pid: 9, kind: 'python', origin: 'registered' }),
    ];
    expect(local_verdicts(rows)).toEqual([{ pid: 9, verdict: 'careful', reason: R.only_one }]);
    expect(local_verdicts([make_container()])).toEqual([]);
    expect(local_verdicts([])).toEqual([]);
  });

  it('keeps list order and covers every row with a pid once', () => {
    const rows = [5, 3, 9, 1].map((pid) => make_row({ pid, folder: `/f${pid}` }));
    expect(local_verdicts(rows).map((v) => v.pid)).toEqual([5, 3, 9, 1]);
  });
});
