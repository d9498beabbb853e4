import { describe, expect, it } from 'vitest';
import { read_kill_results, read_process_entry, read_process_list, read_protected_list } from './read';
import {
  derive_list_view,
  folder_key,
  format_cpu,
  format_memory,
  kind_style,
  pid_text,
  short_command,
  uptime_text,
} from './rules';

const full_row = {
  id: 'proc-4321',
  kind: 'node',
  origin: 'registered',
  pid: 4321,
  container_id: null,
  name: 'node.exe',
  folder: 'C:\\dev\\web',
  command: 'node vite.js --port 5173',
  ports: [5173],
  started_at_epoch: 1_700_000_000,
  started_label: '2024-01-01T10:00:00Z',
  log_path: 'C:\\dev\\web\\.dev.log',
  registry_key: 'C:\\dev\\web',
  cpu_percent: 1.25,
  memory_bytes: 104_857_600,
  parent_pid: 100,
};

describe('read_process_entry', () => {
  it('keeps a well-formed row as it is', () => {
    expect(read_process_entry(full_row)).toEqual(full_row);
  });

  it.each([
    { case: 'null texts become empty', input: { command: null, name: null, kind: null }, expected: { command: '', name: '', kind: '' } },
    { case: 'ports null or mixed keep only valid ports', input: { ports: [80, -1, 70000, 1.5, '3000', null, 443] }, expected: { ports: [80, 443] } },
    { case: 'ports missing', input: { ports: null }, expected: { ports: [] } },
    { case: 'numbers of the wrong type become null', input: { pid: '12', cpu_percent: 'x', memory_bytes: -4, started_at_epoch: 1.5, parent_pid: -1 }, expected: { pid: null, cpu_percent: null, memory_bytes: null, started_at_epoch: null, parent_pid: null } },
    { case: 'non-finite cpu becomes null', input: { cpu_percent: Number.NaN }, expected: { cpu_percent: null } },
    { case: 'a start of 0 is kept (the rules show it as unknown)', input: { started_at_epoch: 0 }, expected: { started_at_epoch: 0 } },
    { case: 'an unknown kind is kept as written', input: { kind: 'bun' }, expected: { kind: 'bun' } },
    { case: 'an unknown origin reads as untracked', input: { origin: 'weird' }, expected: { origin: 'untracked' } },
    { case: 'a missing id is rebuilt from the pid', input: { id: null, pid: 7 }, expected: { id: 'proc-7' } },
    { case: 'a missing id is rebuilt from the container id', input: { id: '', pid: null, container_id: 'abc' }, expected: { id: 'docker-abc' } },
  ])('$case', ({ input, expected }) => {
    expect(read_process_entry({ ...full_row, ...input })).toMatchObject(expected);
  });

  it.each([null, 5, 'row', [], { id: null, pid: null, container_id: null }])('drops %j', (value) => {
    expect(read_process_entry(value)).toBeNull();
  });
});

describe('read_process_list', () => {
  it('drops unreadable rows and later rows with a repeated id', () => {
    const rows = read_process_list([full_row, null, { ...full_row, command: 'again' }, { ...full_row, id: 'proc-1' }]);
    expect(rows.map((r) => [r.id, r.command])).toEqual([
      ['proc-4321', full_row.command],
      ['proc-1', full_row.command],
    ]);
  });

  it('rejects a reply that is not an array with a text', () => {
    expect(() => read_process_list({ rows: [] })).toThrow('resposta inválida de list_processes');
    expect(() => read_process_list(null)).toThrow();
  });

  it('gives rows on which every rule and format runs without absurd values', () => {
    const raw = [
      { id: 'a', kind: 'bun', pid: 1, command: null, ports: null, started_at_epoch: 0, folder: null, name: null },
      { id: 'b', kind: null, pid: null, container_id: null, command: 'x', started_at_epoch: null, memory_bytes: 'lots' },
      { id: 'c', kind: 'node', pid: 3, parent_pid: 3, command: 'node a', started_at_epoch: 0, cpu_percent: null },
      { id: 'd', kind: 'node', pid: 4, parent_pid: 3, command: 'node a', started_at_epoch: 0 },
    ];
    const rows = read_process_list(raw);
    const view = derive_list_view(rows, {
      query: '1',
      chips: new Set(),
      sort_column: 'uptime',
      sort_direction: 'desc',
      group_sort: 'name',
    });
    expect(view.filtered.map((r) => r.id)).toEqual(['a']);
    const all = derive_list_view(rows, { query: '', chips: new Set(), sort_column: 'kind', sort_direction: 'asc', group_sort: 'weight' });
    // c and d share an identity and a start of 0: the later one is kept
    expect([...all.redundant]).toEqual(['c']);
    expect(all.trees.flat()).toHaveLength(4);
    const now = 1_700_000_000_000;
    const texts = rows.flatMap((r) => [
      kind_style(r.kind).label,
      folder_key(r),
      short_command(r.command).short,
      pid_text(r),
      format_cpu(r.cpu_percent),
      format_memory(r.memory_bytes),
      uptime_text(r, now),
    ]);
    expect(texts).toEqual([
      'bun', '', '', '1', '—', '—', '—',
      '?', '', 'x', '—', '—', '—', '—',
      'Node', '', 'node a', '3', '—', '—', '—',
      'Node', '', 'node a', '4', '—', '—', '—',
    ]);
  });
});

describe('read_protected_list', () => {
  it.each([
    [{ folders: ['C:\\a', 3, null], pids: [1, -1, 2.5, '4', 4_294_967_295, 4_294_967_296] }, { folders: ['C:\\a'], pids: [1, 4_294_967_295] }],
    [{}, { folders: [], pids: [] }],
    [{ folders: null, pids: null }, { folders: [], pids: [] }],
  ])('%j', (input, expected) => {
    expect(read_protected_list(input)).toEqual(expected);
  });

  it('rejects a reply that is not an object, naming the command', () => {
    expect(() => read_protected_list([], 'toggle_protected')).toThrow('resposta inválida de toggle_protected');
  });
});

describe('read_kill_results', () => {
  it('reads one result per target; only ok true is a stop, anything else is a target not stopped', () => {
    expect(
      read_kill_results(
        [
          { name: 'node', ok: true, error: null },
          { name: 'python', ok: false, error: 'recusado' },
          { name: 'x', ok: 'true', error: 3 },
          null,
        ],
        4,
      ),
    ).toEqual([
      { name: 'node', ok: true, error: null },
      { name: 'python', ok: false, error: 'recusado' },
      { name: 'x', ok: false, error: null },
      { name: '', ok: false, error: null },
    ]);
  });

  it.each([[{}], [null], [[]], [[{ name: 'a', ok: true, error: null }, { name: 'b', ok: true, error: null }]]])(
    'rejects %j for one target: it says nothing sure about it',
    (reply) => {
      expect(() => read_kill_results(reply, 1)).toThrow('resposta inválida de kill_processes');
    },
  );
});
