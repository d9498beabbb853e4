// The AI settings in headless Chromium with a stub bridge: the modal, its
// save paths and toasts, what local storage keeps, and the move of a plain
// key out of local storage into the back end's key store.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { calls_of, chromium_suite, screenshot, settle_held } from './support.mjs';
import { open_ai_page, open_panel, open_settings } from './ai-support.mjs';

const ROWS = [
  {
    id: 'proc-501', kind: 'node', origin: 'registered', pid: 501, container_id: null, name: 'node.exe',
    folder: '/home/dev/web', command: 'node vite', ports: [5173], started_at_epoch: 1_700_000_000,
    started_label: null, log_path: null, registry_key: null, cpu_percent: 1, memory_bytes: 1_048_576,
    parent_pid: null,
  },
  {
    id: 'docker-abc', kind: 'docker', origin: 'untracked', pid: null, container_id: 'abc', name: 'db',
    folder: null, command: 'postgres', ports: [], started_at_epoch: null, started_label: 'Up 1 hour',
    log_path: null, registry_key: null, cpu_percent: null, memory_bytes: null, parent_pid: null,
  },
];

const BASE = {
  list_processes: { value: ROWS },
  get_protected: { value: { folders: [], pids: [] } },
  load_api_key: { value: null },
  store_api_key: { value: null },
  'app.version': { value: '0.2.0' },
};

const ITEM = 'cv.ai.settings';
const item = (page) => page.evaluate((key) => localStorage.getItem(key), ITEM);
const toast = (page) => page.getByRole('status').filter({ hasText: /consultor conectado|usando análise local/ });
const stored_keys = async (page) => (await calls_of(page, 'store_api_key')).map((c) => c.args.key);

describe('AI settings in Chromium', () => {
  const site = chromium_suite();

  it('moves a plain key out of local storage at start, keeping only provider and model, and uses it', async () => {
    const { page, problems } = await open_ai_page(site.context, site.url, BASE, {
      [ITEM]: JSON.stringify({ provider: 'openrouter', apiKey: ' sk-or-plain ', model: 'google/gemini-2.5-flash', extra: 1 }),
    });
    await page.waitForFunction((key) => !localStorage.getItem(key).includes('apiKey'), ITEM);
    assert.equal(await item(page), '{"provider":"openrouter","model":"google/gemini-2.5-flash"}');
    assert.deepEqual(await stored_keys(page), [' sk-or-plain ']);
    assert.equal((await calls_of(page, 'load_api_key')).length, 0);
    const p = await open_panel(page);
    await p.getByText('OpenRouter · google/gemini-2.5-flash').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('leaves a plain key in place when the move fails, and removes only that field once it succeeds', async () => {
    const plain = JSON.stringify({ provider: 'openai', apiKey: 'sk-1', model: 'o4-mini' });
    const failed = await open_ai_page(
      site.context,
      site.url,
      { ...BASE, store_api_key: { error: 'falha ao gravar a chave' } },
      { [ITEM]: plain },
    );
    await failed.page.waitForFunction(() => window.__STUB_CALLS__.some((c) => c.name === 'store_api_key'));
    await open_panel(failed.page);
    await failed.page.getByText('OpenAI · o4-mini').waitFor();
    assert.equal(await item(failed.page), plain);
    await failed.page.close();

    // The move answers late, after "salvar" changed the model: the newer model stays.
    const { page } = await open_ai_page(site.context, site.url, { ...BASE, store_api_key: { hold: true } }, { [ITEM]: plain });
    const m = await open_settings(page);
    assert.equal(await m.getByLabel('chave de api').inputValue(), 'sk-1');
    await m.getByRole('button', { name: 'gpt-4.1', exact: true }).click();
    await m.getByRole('button', { name: 'salvar' }).click();
    await toast(page).getByText('consultor conectado').waitFor();
    assert.equal(await item(page), '{"provider":"openai","model":"gpt-4.1","apiKey":"sk-1"}');
    await settle_held(page, 'store_api_key', 0, { value: null });
    await page.waitForFunction((key) => !localStorage.getItem(key).includes('apiKey'), ITEM);
    assert.equal(await item(page), '{"provider":"openai","model":"gpt-4.1"}');
    assert.deepEqual(await stored_keys(page), ['sk-1']);
    await page.close();
  });

  it('saves an edited key as typed and keeps provider and model only in local storage', async () => {
    const { page } = await open_ai_page(site.context, site.url, BASE);
    const m = await open_settings(page);
    await m.getByText('2 linhas de inventário por análise').waitFor();
    await m.getByText('Nunca é enviado: conteúdo de arquivos, código-fonte, variáveis de ambiente ou o corpo dos logs.').waitFor();
    assert.equal(await m.getByLabel('chave de api').count(), 0);
    await m.getByRole('radio', { name: /OpenAI/ }).click();
    assert.equal(await m.getByLabel('modelo').inputValue(), 'gpt-4.1-mini');
    assert.equal(await m.getByLabel('chave de api').getAttribute('type'), 'password');
    await m.getByLabel('chave de api').fill(' sk-typed  ');
    await m.getByRole('button', { name: 'o4-mini' }).click();
    await screenshot(page, 'ai-settings');
    await m.getByRole('button', { name: 'salvar' }).click();
    await toast(page).getByText('consultor conectado').waitFor();
    await m.waitFor({ state: 'detached' });
    await page.waitForFunction(() => window.__STUB_CALLS__.some((c) => c.name === 'store_api_key'));
    assert.deepEqual(await stored_keys(page), [' sk-typed  ']);
    assert.equal(await item(page), '{"provider":"openai","model":"o4-mini"}');
    const p = await open_panel(page);
    await p.getByText('OpenAI · o4-mini').waitFor();
    await page.close();
  });

  it('does not erase the stored key when the key field was not touched (load pending or failed)', async () => {
    for (const load of [{ hold: true }, { error: 'Secret Service indisponível' }]) {
      const { page } = await open_ai_page(
        site.context,
        site.url,
        { ...BASE, load_api_key: load },
        { [ITEM]: JSON.stringify({ provider: 'openai', model: 'gpt-4.1' }) },
      );
      const m = await open_settings(page);
      await m.getByRole('button', { name: 'o4-mini' }).click();
      await m.getByRole('button', { name: 'salvar' }).click();
      await toast(page).getByText('usando análise local').waitFor();
      assert.deepEqual(await stored_keys(page), [], JSON.stringify(load));
      assert.equal(await item(page), '{"provider":"openai","model":"o4-mini"}');
      if (load.hold) {
        // The key that arrives later still serves the page.
        await settle_held(page, 'load_api_key', 0, { value: 'sk-late' });
        const p = await open_panel(page);
        await p.getByText('OpenAI · o4-mini').waitFor();
      }
      await page.close();
    }
  });

  it('"apagar chave" then "cancelar" changes nothing; then "salvar" removes the key and keeps the model', async () => {
    const { page } = await open_ai_page(
      site.context,
      site.url,
      { ...BASE, load_api_key: { value: 'sk-stored' } },
      { [ITEM]: JSON.stringify({ provider: 'openai', model: 'gpt-4.1' }) },
    );
    let m = await open_settings(page);
    assert.equal(await m.getByLabel('chave de api').inputValue(), 'sk-stored');
    await m.getByRole('button', { name: 'apagar chave' }).click();
    assert.equal(await m.getByRole('radio', { name: /Modo local/ }).getAttribute('aria-checked'), 'true');
    await m.getByRole('button', { name: 'cancelar' }).click();
    await m.waitFor({ state: 'detached' });
    assert.deepEqual(await stored_keys(page), []);

    m = await open_settings(page);
    assert.equal(await m.getByRole('radio', { name: /OpenAI/ }).getAttribute('aria-checked'), 'true');
    await m.getByRole('button', { name: 'apagar chave' }).click();
    await m.getByRole('button', { name: 'salvar' }).click();
    await toast(page).getByText('usando análise local').waitFor();
    await page.waitForFunction(() => window.__STUB_CALLS__.some((c) => c.name === 'store_api_key'));
    assert.deepEqual(await stored_keys(page), ['']);
    assert.equal(await item(page), '{"provider":"demo","model":"gpt-4.1"}');
    const p = await open_panel(page);
    await p.getByText('modo local · heurística embutida (sem chave configurada)').waitFor();
    await page.close();
  });

  it('Escape closes the modal like "cancelar"; a click outside it does not', async () => {
    const { page } = await open_ai_page(site.context, site.url, BASE);
    const m = await open_settings(page);
    await page.mouse.click(10, 400);
    await m.waitFor();
    await m.getByRole('radio', { name: /OpenAI/ }).click();
    await page.keyboard.press('Escape');
    await m.waitFor({ state: 'detached' });
    assert.equal(await item(page), null);
    assert.deepEqual(await stored_keys(page), []);
    await page.close();
  });

  it('falls back to the local mode for a stored item of the wrong shape', async () => {
    for (const bad of ['[1,2,3]', '"openai"', '{"provider":"anthropic","model":"x"}', '{"provider":', 'null']) {
      const { page, problems } = await open_ai_page(site.context, site.url, BASE, { [ITEM]: bad });
      const p = await open_panel(page);
      await p.getByText('modo local · heurística embutida (sem chave configurada)').waitFor();
      await p.getByRole('button', { name: 'analisar 2 processos' }).waitFor();
      assert.deepEqual(problems, [], bad);
      await page.close();
    }
  });
});
