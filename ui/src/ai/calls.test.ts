import { describe, expect, it } from 'vitest';
import { install_fake_bridge } from '../test/fake-bridge';
import { load_api_key, read_verdicts, run_ai_analysis, store_api_key } from './calls';

describe('adviser commands', () => {
  it('reads verdicts, turning unknown verdicts into careful and dropping elements without a pid', () => {
    expect(
      read_verdicts([
        { pid: 1, verdict: 'safe', reason: 'r1' },
        { pid: 2, verdict: 'maybe', reason: 'r2' },
        { pid: 3, verdict: 'keep', reason: 7 },
        { pid: -1, verdict: 'safe', reason: 'x' },
        { pid: 1.5, verdict: 'safe', reason: 'x' },
        { verdict: 'safe' },
        'nonsense',
        null,
      ]),
    ).toEqual([
      { pid: 1, verdict: 'safe', reason: 'r1' },
      { pid: 2, verdict: 'careful', reason: 'r2' },
      { pid: 3, verdict: 'keep', reason: '' },
    ]);
    expect(() => read_verdicts({ itens: [] })).toThrow();
  });

  it('sends the four arguments and passes a failure text through', async () => {
    const bridge = install_fake_bridge().reply('run_ai_analysis', [{ pid: 4, verdict: 'keep', reason: 'ok' }]);
    const request = { provider: 'openai', apiKey: ' sk-x ', model: '', snapshot: [] };
    await expect(run_ai_analysis(request)).resolves.toEqual([{ pid: 4, verdict: 'keep', reason: 'ok' }]);
    expect(bridge.calls_of('run_ai_analysis')[0]?.args).toEqual(request);
    bridge.fail('run_ai_analysis', 'chave de API vazia');
    await expect(run_ai_analysis(request)).rejects.toBe('chave de API vazia');
  });

  it('reads the stored key as text or null, and stores a key under "key"', async () => {
    const bridge = install_fake_bridge().reply('load_api_key', ' k ').reply('store_api_key', null);
    await expect(load_api_key()).resolves.toBe(' k ');
    bridge.reply('load_api_key', null);
    await expect(load_api_key()).resolves.toBeNull();
    await store_api_key('');
    expect(bridge.calls_of('store_api_key')[0]?.args).toEqual({ key: '' });
  });
});
