import { describe, expect, it } from 'vitest';
import {
  app_version,
  close_window,
  invoke,
  minimize_window,
  open_url,
  rejection_text,
  start_dragging,
  toggle_maximize_window,
} from './bridge';
import { install_fake_bridge } from './test/fake-bridge';

describe('invoke', () => {
  it('passes the name and the arguments to the host and hands back its reply', async () => {
    const bridge = install_fake_bridge().on('tail_log', (args) => `tail of ${String(args.path)}`);
    await expect(invoke('tail_log', { path: 'a.log', lines: 300 })).resolves.toBe('tail of a.log');
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([['tail_log', { path: 'a.log', lines: 300 }]]);
  });

  it('sends an empty argument object by default', async () => {
    const bridge = install_fake_bridge().reply('list_processes', []);
    await invoke('list_processes');
    expect(bridge.calls[0]?.args).toEqual({});
  });

  it('rejects with the back end text as a string', async () => {
    install_fake_bridge().fail('list_processes', 'falha ao listar: acesso negado (os error 5)');
    await expect(invoke('list_processes')).rejects.toBe('falha ao listar: acesso negado (os error 5)');
  });

  it('rejects with a text when no host transport is installed', async () => {
    await expect(invoke('get_protected')).rejects.toBe('ponte com o programa indisponível');
  });

  it('turns a transport that throws synchronously into a rejection', async () => {
    window.__CORVANE__ = {
      invoke() {
        throw new Error('bridge gone');
      },
    };
    await expect(invoke('get_protected')).rejects.toBe('bridge gone');
  });
});

describe('rejection_text', () => {
  it.each([
    ['plain text', 'plain text'],
    [new Error('boom'), 'boom'],
    [{ message: 'from object' }, 'from object'],
    [{ code: 5 }, '{"code":5}'],
    [42, '42'],
    [null, ''],
    [undefined, ''],
  ])('%j -> %j', (reason, text) => {
    expect(rejection_text(reason)).toBe(text);
  });
});

describe('shell services', () => {
  it('go through the bridge under their dotted names', async () => {
    const bridge = install_fake_bridge();
    for (const name of ['window.minimize', 'window.toggle_maximize', 'window.close', 'window.start_dragging', 'opener.open_url']) {
      bridge.reply(name, null);
    }
    bridge.reply('app.version', '0.2.0');
    await minimize_window();
    await toggle_maximize_window();
    await close_window();
    await start_dragging();
    await open_url('http://localhost:3000');
    await expect(app_version()).resolves.toBe('0.2.0');
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ['window.minimize', {}],
      ['window.toggle_maximize', {}],
      ['window.close', {}],
      ['window.start_dragging', {}],
      ['opener.open_url', { url: 'http://localhost:3000' }],
      ['app.version', {}],
    ]);
  });

  it('rejects a version that is not a text', async () => {
    install_fake_bridge().reply('app.version', 2);
    await expect(app_version()).rejects.toBe('resposta inválida de app.version');
  });
});
