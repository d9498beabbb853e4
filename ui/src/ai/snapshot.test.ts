import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import { build_snapshot, memory_mb } from './snapshot';

describe('snapshot', () => {
  it('describes every row with a pid, in list order, and no container', () => {
    const rows = [
      make_row({
        pid: 42, kind: 'python', folder: 'C:\\dev\\api', command: 'python manage.py runserver', ports: [8000, 8001],
        cpu_percent: 12.345, memory_bytes: 157_286_400, started_label: '2h', origin: 'registered',
      }),
      make_container(),
      make_row({ pid: 7, kind: 'node', folder: null, name: 'node.exe', cpu_percent: null, memory_bytes: null, started_label: null }),
    ];
    expect(build_snapshot(rows)).toEqual([
      {
        pid: 42, tipo: 'python', pasta: 'C:\\dev\\api', comando: 'python manage.py runserver', portas: [8000, 8001],
        cpu: 12.345, memoria_mb: 150, ativo: '2h', rastreado: true,
      },
      {
        pid: 7, tipo: 'node', pasta: 'node.exe', comando: 'node server.js', portas: [],
        cpu: 0, memoria_mb: 0, ativo: '', rastreado: false,
      },
    ]);
  });

  it.each([
    [null, 0],
    [0, 0],
    [524_287, 0],
    [524_288, 1], // half a mebibyte goes up
    [1_572_864, 2], // 1.5 MiB goes up
    [1_572_863, 1],
    [10_737_418_240, 10_240],
  ])('memory %s bytes is %i MB', (bytes, mb) => {
    expect(memory_mb(bytes)).toBe(mb);
  });
});
