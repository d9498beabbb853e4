import { describe, expect, it } from 'vitest';
import { get_protected, list_processes, toggle_protected } from './api';
import { install_fake_bridge } from './test/fake-bridge';
import { make_row } from './test/rows';

describe('command calls', () => {
  it('list_processes reads the rows of the reply', async () => {
    install_fake_bridge().reply('list_processes', [make_row({ id: 'proc-1', pid: 1 }), { id: 'proc-2', pid: 2, command: null }]);
    const rows = await list_processes();
    expect(rows.map((r) => [r.id, r.command])).toEqual([
      ['proc-1', 'node server.js'],
      ['proc-2', ''],
    ]);
  });

  it('get_protected and toggle_protected send their keys and read the list', async () => {
    const bridge = install_fake_bridge()
      .reply('get_protected', { folders: ['C:\\a'], pids: [] })
      .on('toggle_protected', (args) => ({ folders: [], pids: args.pid === null ? [] : [args.pid] }));
    await expect(get_protected()).resolves.toEqual({ folders: ['C:\\a'], pids: [] });
    await expect(toggle_protected(null, 42)).resolves.toEqual({ folders: [], pids: [42] });
    await expect(toggle_protected('C:\\b', null)).resolves.toEqual({ folders: [], pids: [] });
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ['get_protected', {}],
      ['toggle_protected', { folder: null, pid: 42 }],
      ['toggle_protected', { folder: 'C:\\b', pid: null }],
    ]);
  });

  it('passes the back end text of a failure through', async () => {
    install_fake_bridge().fail('toggle_protected', 'falha ao gravar: disco cheio');
    await expect(toggle_protected('C:\\a', null)).rejects.toBe('falha ao gravar: disco cheio');
  });
});
