import { describe, expect, it, vi } from 'vitest';
import {
  AiSettingsStore,
  is_remote,
  parse_stored_settings,
  save_toast,
  SETTINGS_ITEM,
  text_without_moved_key,
  type SettingsStorage,
} from './settings';

describe('stored settings', () => {
  it.each([
    ['missing item', null, { provider: 'demo', model: '', plain_key: null }],
    ['not JSON', '{provider:', { provider: 'demo', model: '', plain_key: null }],
    ['an array', '["openai","gpt-4.1"]', { provider: 'demo', model: '', plain_key: null }],
    ['a number', '42', { provider: 'demo', model: '', plain_key: null }],
    ['JSON null', 'null', { provider: 'demo', model: '', plain_key: null }],
    ['provider and model', '{"provider":"openai","model":"gpt-4.1"}', { provider: 'openai', model: 'gpt-4.1', plain_key: null }],
    ['null provider and model', '{"provider":null,"model":null}', { provider: 'demo', model: '', plain_key: null }],
    ['local provider keeps its model', '{"provider":"demo","model":"o4-mini"}', { provider: 'demo', model: 'o4-mini', plain_key: null }],
    ['unknown provider', '{"provider":"anthropic","model":"x"}', { provider: 'demo', model: '', plain_key: null }],
    ['provider of the wrong type', '{"provider":7,"model":"x"}', { provider: 'demo', model: '', plain_key: null }],
    ['provider is case-sensitive', '{"provider":"OpenAI","model":"x"}', { provider: 'demo', model: '', plain_key: null }],
    ['model of the wrong type', '{"provider":"openrouter","model":["x"]}', { provider: 'openrouter', model: '', plain_key: null }],
    ['plain key', '{"provider":"openai","apiKey":" sk-1 ","model":""}', { provider: 'openai', model: '', plain_key: ' sk-1 ' }],
    ['empty plain key', '{"provider":"openai","apiKey":"","model":""}', { provider: 'openai', model: '', plain_key: null }],
    ['plain key beside an unknown provider', '{"provider":"x","apiKey":"k"}', { provider: 'demo', model: '', plain_key: 'k' }],
  ])('%s', (_name, text, expected) => {
    expect(parse_stored_settings(text)).toEqual(expected);
  });

  it('keeps only the provider and model of the item as it is now once its key has moved', () => {
    expect(text_without_moved_key('{"provider":"openai","apiKey":"k","model":"m","extra":1}', 'k')).toBe(
      '{"provider":"openai","model":"m"}',
    );
    expect(text_without_moved_key('{"extra":{"a":1},"model":"m","apiKey":"k","provider":"x"}', 'k')).toBe(
      '{"provider":"x","model":"m"}',
    );
    expect(text_without_moved_key('{"apiKey":"k","model":"m"}', 'k')).toBe('{"model":"m"}');
    expect(text_without_moved_key('{"provider":"openai","apiKey":"other","model":"m"}', 'k')).toBeNull();
    expect(text_without_moved_key('{"provider":"openai","model":"m"}', 'k')).toBeNull();
    expect(text_without_moved_key(null, 'k')).toBeNull();
    expect(text_without_moved_key('[]', 'k')).toBeNull();
  });

  it.each([
    ['demo', 'sk', false, 'usando análise local'],
    ['openai', '', false, 'usando análise local'],
    ['openai', '   ', false, 'consultor conectado'],
    ['openai', ' sk ', true, 'consultor conectado'],
    ['openrouter', 'sk', true, 'consultor conectado'],
  ] as const)('provider %s with key %j: remote %s, toast %s', (provider, apiKey, remote, toast) => {
    expect(is_remote({ provider, apiKey })).toBe(remote);
    expect(save_toast({ provider, apiKey })).toBe(toast);
  });
});

class MemoryStorage implements SettingsStorage {
  items = new Map<string, string>();
  fail_writes = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.fail_writes) throw new Error('QuotaExceededError');
    this.items.set(key, value);
  }
}

/** A key store whose answers the test settles by hand. */
function held_keys() {
  const loads: { resolve: (k: string | null) => void; reject: (t: string) => void }[] = [];
  const stores: { key: string; resolve: () => void; reject: (t: string) => void }[] = [];
  return {
    loads,
    stores,
    keys: {
      load_api_key: () => new Promise<string | null>((resolve, reject) => loads.push({ resolve, reject })),
      store_api_key: (key: string) => new Promise<void>((resolve, reject) => stores.push({ key, resolve, reject })),
    },
  };
}

/** Lets the promise callbacks waiting on the held answers run. */
const settle = () => vi.advanceTimersByTimeAsync(0);

function store_with(item: string | null) {
  const storage = new MemoryStorage();
  if (item !== null) storage.items.set(SETTINGS_ITEM, item);
  const held = held_keys();
  const store = new AiSettingsStore(() => storage, held.keys);
  return { storage, store, ...held };
}

describe('settings store', () => {
  it('reads provider and model at once and the key from load_api_key, called once', async () => {
    const { store, loads, stores } = store_with('{"provider":"openai","model":"o4-mini"}');
    expect(store.get()).toEqual({ provider: 'openai', apiKey: '', model: 'o4-mini' });
    const listener = vi.fn();
    store.subscribe(listener);
    store.start();
    store.start();
    expect(loads).toHaveLength(1);
    loads[0]?.resolve(' sk-9 ');
    await settle();
    expect(store.get().apiKey).toBe(' sk-9 ');
    expect(is_remote(store.get())).toBe(true);
    expect(listener).toHaveBeenCalled();
    expect(stores).toHaveLength(0);
  });

  it.each([
    ['fails', (load: { reject: (t: string) => void }) => load.reject('sem acesso')],
    ['answers null', (load: { resolve: (k: null) => void }) => load.resolve(null)],
  ] as const)('stays local when load_api_key %s', async (_name, answer) => {
    const { store, loads } = store_with('{"provider":"openai","model":""}');
    store.start();
    answer(loads[0]!);
    await settle();
    expect(store.get().apiKey).toBe('');
    expect(is_remote(store.get())).toBe(false);
  });

  it('moves a plain key to the key store, then removes only that field from the item as it is then', async () => {
    const { store, storage, loads, stores } = store_with('{"provider":"openrouter","apiKey":"sk-or-1","model":"m1"}');
    expect(store.get()).toEqual({ provider: 'openrouter', apiKey: 'sk-or-1', model: 'm1' });
    store.start();
    expect(loads).toHaveLength(0);
    expect(stores.map((s) => s.key)).toEqual(['sk-or-1']);
    // Settings written meanwhile (another window of the page) must survive the move.
    storage.items.set(SETTINGS_ITEM, '{"provider":"openai","apiKey":"sk-or-1","model":"gpt-4.1"}');
    stores[0]?.resolve();
    await settle();
    expect(storage.getItem(SETTINGS_ITEM)).toBe('{"provider":"openai","model":"gpt-4.1"}');
    expect(store.get().apiKey).toBe('sk-or-1');
  });

  it('keeps the plain key in the item when the move fails, and still uses it', async () => {
    const item = '{"provider":"openai","apiKey":"sk-1","model":""}';
    const { store, storage, stores } = store_with(item);
    store.start();
    stores[0]?.reject('falha ao gravar');
    await settle();
    expect(storage.getItem(SETTINGS_ITEM)).toBe(item);
    expect(is_remote(store.get())).toBe(true);
  });

  it('saving with an untouched key field leaves the stored key alone, even while load_api_key is pending', async () => {
    const { store, storage, loads, stores } = store_with('{"provider":"demo","model":""}');
    store.start();
    const toast = store.save({ provider: 'openai', apiKey: null, model: 'gpt-4.1' });
    expect(stores).toHaveLength(0);
    expect(storage.getItem(SETTINGS_ITEM)).toBe('{"provider":"openai","model":"gpt-4.1"}');
    expect(toast).toBe('usando análise local');
    // The late answer still fills in the key the user never touched.
    loads[0]?.resolve('sk-stored');
    await settle();
    expect(store.get()).toEqual({ provider: 'openai', apiKey: 'sk-stored', model: 'gpt-4.1' });
  });

  it('saving with an untouched key keeps the page key and a plain key that has not moved yet', async () => {
    const { store, storage, stores } = store_with('{"provider":"openai","apiKey":"sk-1","model":""}');
    store.start();
    expect(store.save({ provider: 'openrouter', apiKey: null, model: 'x' })).toBe('consultor conectado');
    expect(stores.map((s) => s.key)).toEqual(['sk-1']);
    expect(storage.getItem(SETTINGS_ITEM)).toBe('{"provider":"openrouter","model":"x","apiKey":"sk-1"}');
    stores[0]?.resolve();
    await settle();
    expect(storage.getItem(SETTINGS_ITEM)).toBe('{"provider":"openrouter","model":"x"}');
  });

  it('an edited key is stored as typed and wins over a late load answer', async () => {
    const { store, storage, loads, stores } = store_with(null);
    store.start();
    expect(store.save({ provider: 'openai', apiKey: ' sk-new ', model: '' })).toBe('consultor conectado');
    expect(stores.map((s) => s.key)).toEqual([' sk-new ']);
    expect(storage.getItem(SETTINGS_ITEM)).toBe('{"provider":"openai","model":""}');
    loads[0]?.resolve('sk-old');
    await settle();
    expect(store.get().apiKey).toBe(' sk-new ');
  });

  it('a cleared key removes the stored key and drops a plain key still in the item', async () => {
    const { store, storage, stores } = store_with('{"provider":"openai","apiKey":"sk-1","model":"gpt-4.1"}');
    store.start();
    expect(store.save({ provider: 'demo', apiKey: '', model: 'gpt-4.1' })).toBe('usando análise local');
    expect(stores.map((s) => s.key)).toEqual(['sk-1', '']);
    expect(storage.getItem(SETTINGS_ITEM)).toBe('{"provider":"demo","model":"gpt-4.1"}');
    stores[0]?.reject('x');
    stores[1]?.reject('y');
    await settle();
    expect(store.get()).toEqual({ provider: 'demo', apiKey: '', model: 'gpt-4.1' });
  });

  it('survives a storage that cannot be read or written', () => {
    const keys = held_keys().keys;
    const broken = new AiSettingsStore(() => {
      throw new Error('SecurityError');
    }, keys);
    expect(broken.get()).toEqual({ provider: 'demo', apiKey: '', model: '' });
    expect(broken.save({ provider: 'openai', apiKey: 'k', model: 'm' })).toBe('consultor conectado');
    const storage = new MemoryStorage();
    storage.fail_writes = true;
    const failing = new AiSettingsStore(() => storage, keys);
    failing.save({ provider: 'openai', apiKey: 'k', model: 'm' });
    expect(failing.get()).toEqual({ provider: 'openai', apiKey: 'k', model: 'm' });
  });
});
