import { describe, expect, it } from 'vitest';
import { install_fake_bridge } from './fake-bridge';

describe('FakeBridge', () => {
  it('holds calls back until the test settles them, in any order', async () => {
    const bridge = install_fake_bridge().hold('list_processes');
    const settled: string[] = [];
    const first = window.__CORVANE__!.invoke('list_processes', {}).then((v) => settled.push(`first:${String(v)}`));
    const second = window.__CORVANE__!.invoke('list_processes', {}).then(
      () => undefined,
      (e: unknown) => settled.push(`second:${String(e)}`),
    );
    expect(bridge.pending('list_processes')).toHaveLength(2);
    bridge.pending()[1]!.reject('lento');
    await second;
    bridge.pending()[0]!.resolve('ok');
    await first;
    expect(settled).toEqual(['second:lento', 'first:ok']);
    expect(bridge.pending()).toEqual([]);
    expect(bridge.calls_of('list_processes').map((c) => c.state)).toEqual(['resolved', 'rejected']);
  });

  it('answers from handlers, rejects thrown texts and unknown names', async () => {
    const bridge = install_fake_bridge()
      .on('tail_log', async (args) => `lines=${String(args.lines)}`)
      .fail('open_folder', 'sem pasta');
    const t = window.__CORVANE__!;
    await expect(t.invoke('tail_log', { lines: 3 })).resolves.toBe('lines=3');
    await expect(t.invoke('open_folder', {})).rejects.toBe('sem pasta');
    await expect(t.invoke('window.set_always_on_top', {})).rejects.toMatch('window.set_always_on_top');
    expect(bridge.calls).toHaveLength(3);
  });

  it('hands each caller its own copy of a constant reply', async () => {
    install_fake_bridge().reply('get_protected', { folders: [], pids: [1] });
    const a = (await window.__CORVANE__!.invoke('get_protected', {})) as { pids: number[] };
    a.pids.push(2);
    await expect(window.__CORVANE__!.invoke('get_protected', {})).resolves.toEqual({ folders: [], pids: [1] });
  });
});
