// The AI adviser panel in headless Chromium with a stub bridge: the local
// rule set, the remote analysis with its snapshot, verdicts matched by pid,
// errors, overlapping runs and the way into the kill flow.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, calls_of, chromium_suite, page_settled, screenshot, settle_held } from './support.mjs';
import { open_ai_page, open_panel, panel, section_pids } from './ai-support.mjs';
import { entry } from './rows.mjs';

const now_s = PAGE_NOW_S;
const MIB = 1_048_576;

const row = (fields) =>
  entry({ folder: 'C:\\dev\\web', command: 'node server.js', started_at_epoch: now_s - 600, memory_bytes: 100 * MIB, ...fields });

// Two instances of one app in one folder (the older is redundant), a busy
// registered python server, an AI agent and a container without a pid.
const ROWS = [
  row({ pid: 1001, command: 'node server.js --port 3000', ports: [], started_at_epoch: now_s - 7200, memory_bytes: 210 * MIB }),
  row({ pid: 1002, command: 'node server.js --port 3001', ports: [3001], cpu_percent: 1.25, started_label: 'há 1h' }),
  row({
    pid: 2001, kind: 'python', origin: 'registered', name: 'python.exe', folder: 'C:\\dev\\ml',
    command: 'python train.py', cpu_percent: 35, memory_bytes: 1.5 * MIB,
  }),
  row({ pid: 3001, kind: 'ai_agent', name: 'claude.exe', folder: 'C:\\dev\\web', command: 'claude', cpu_percent: 3 }),
  row({
    container_id: '0123456789abcdef', kind: 'docker', name: 'postgres-main', folder: null,
    command: 'docker-entrypoint.sh postgres', ports: [5432], started_at_epoch: null, started_label: 'Up 2 hours',
    cpu_percent: null, memory_bytes: null,
  }),
];

const BASE = {
  list_processes: { value: ROWS },
  get_protected: { value: { folders: [], pids: [] } },
  load_api_key: { value: null },
  store_api_key: { value: null },
  kill_processes: { stop_all: true },
  'app.version': { value: '0.2.0' },
};

const REMOTE = { 'cv.ai.settings': JSON.stringify({ provider: 'openai', model: '' }) };

describe('AI adviser panel in Chromium', () => {
  const site = chromium_suite();

  /** A page in remote mode whose analyses wait for the test: its panel open, the model shown. */
  async function open_remote_panel() {
    const { page } = await open_ai_page(
      site.context,
      site.url,
      { ...BASE, load_api_key: { value: 'sk-1' }, run_ai_analysis: { hold: true } },
      REMOTE,
    );
    const p = await open_panel(page);
    await p.getByText('OpenAI · gpt-4.1-mini').waitFor();
    return { page, p };
  }

  it('local mode: the seven rules after the pause, no call leaves the page, marked pids go to the kill flow', async () => {
    const { page, problems } = await open_ai_page(site.context, site.url, BASE);
    const p = await open_panel(page);
    await p.getByText('modo local · heurística embutida (sem chave configurada)').waitFor();
    await p.getByText('Sem chave de API, a análise roda por heurística local', { exact: false }).waitFor();
    await p.getByRole('button', { name: 'analisar 5 processos' }).click();
    await p.getByText('cruzando duplicados, portas e tempo ativo…').waitFor();
    await page.clock.runFor(699);
    assert.equal(await p.locator('section').count(), 0, 'verdicts shown before the pause ended');
    await page.clock.runFor(1);
    await p.locator('section').first().waitFor();
    assert.equal(await p.getByText('cruzando duplicados, portas e tempo ativo…').count(), 0);

    assert.deepEqual(await section_pids(page, 'safe'), [1001]);
    assert.deepEqual(await section_pids(page, 'careful'), [1002, 3001]);
    assert.deepEqual(await section_pids(page, 'keep'), [2001]);
    await p.getByText(
      'Instância redundante do mesmo comando nesta pasta. A mais recente (PID 1002) já está servindo — esta só está prendendo porta e memória.',
    ).waitFor();
    await p.getByText('Consumindo 35.0% de CPU: está trabalhando de verdade agora, não é sobra de sessão.').waitFor();
    assert.deepEqual(await p.locator('.ai-section-head').allTextContents(), ['pode matar1', 'cuidado2', 'não matar1']);
    assert.deepEqual(await p.locator('.ai-tally').allTextContents(), ['1seguro', '2cuidado', '1manter']);
    await p.getByText('C:\\dev\\web · 100 MB · 1.3% · :3001').waitFor();
    await p.getByText('1 processo marcado').waitFor();
    await p.getByText('libera 210 MB').waitFor();
    await p.getByRole('button', { name: 'analisar de novo' }).waitFor();
    await screenshot(page, 'ai-panel-local');

    const names = (await calls_of(page)).map((c) => c.name);
    assert.ok(!names.includes('run_ai_analysis'), `calls: ${names}`);

    await p.getByRole('checkbox', { name: 'PID 2001' }).click();
    await p.getByText('2 processos marcados').waitFor();
    await p.getByRole('button', { name: 'matar marcados' }).click();
    const dialog = page.getByText('Matar 2 processos recomendados?');
    await dialog.waitFor();
    await page.getByTestId('confirm-dialog').getByRole('button', { name: 'matar 2', exact: true }).click();
    await page.waitForFunction(() => window.__STUB_CALLS__.some((c) => c.name === 'kill_processes'));
    const [kill] = await calls_of(page, 'kill_processes');
    assert.deepEqual(kill.args.targets.map((t) => t.pid), [1001, 2001]);
    // The panel stays open with its verdicts.
    await p.getByRole('button', { name: 'analisar de novo' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('remote mode: sends the snapshot of every row with a pid and the key as entered, and matches verdicts by pid', async () => {
    const { page, problems } = await open_ai_page(
      site.context,
      site.url,
      {
        ...BASE,
        load_api_key: { value: '  sk-test ' },
        run_ai_analysis: {
          value: [
            { pid: 2001, verdict: 'keep', reason: 'treinando <img src=x onerror="document.title=\'owned\'">' },
            { pid: 4242, verdict: 'safe', reason: 'não listado' },
            { pid: 1001, verdict: 'safe', reason: 'duplicado <b>antigo</b>' },
            { pid: 3001, verdict: 'careful', reason: 'agente' },
          ],
        },
      },
      REMOTE,
    );
    const p = await open_panel(page);
    await p.getByText('OpenAI · gpt-4.1-mini').waitFor();
    await p.getByText('Manda o inventário de processos', { exact: false }).waitFor();
    assert.equal(await p.getByRole('button', { name: 'configurar chave de API' }).count(), 0);
    await p.getByRole('button', { name: 'analisar 5 processos' }).click();
    await p.locator('section').first().waitFor();

    const [call] = await calls_of(page, 'run_ai_analysis');
    assert.deepEqual(Object.keys(call.args), ['provider', 'apiKey', 'model', 'snapshot']);
    assert.equal(call.args.provider, 'openai');
    assert.equal(call.args.apiKey, '  sk-test ');
    assert.equal(call.args.model, '');
    assert.deepEqual(call.args.snapshot, [
      { pid: 1001, tipo: 'node', pasta: 'C:\\dev\\web', comando: 'node server.js --port 3000', portas: [], cpu: 0, memoria_mb: 210, ativo: '', rastreado: false },
      { pid: 1002, tipo: 'node', pasta: 'C:\\dev\\web', comando: 'node server.js --port 3001', portas: [3001], cpu: 1.25, memoria_mb: 100, ativo: 'há 1h', rastreado: false },
      { pid: 2001, tipo: 'python', pasta: 'C:\\dev\\ml', comando: 'python train.py', portas: [], cpu: 35, memoria_mb: 2, ativo: '', rastreado: true },
      { pid: 3001, tipo: 'ai_agent', pasta: 'C:\\dev\\web', comando: 'claude', portas: [], cpu: 3, memoria_mb: 100, ativo: '', rastreado: false },
    ]);

    assert.deepEqual(await section_pids(page, 'safe'), [1001]);
    assert.deepEqual(await section_pids(page, 'careful'), [3001]);
    assert.deepEqual(await section_pids(page, 'keep'), [2001]);
    // The unlisted pid counts in its tally and in the marks, not in the sections.
    assert.deepEqual(await p.locator('.ai-tally-count').allTextContents(), ['2', '1', '1']);
    await p.getByText('2 processos marcados').waitFor();
    await p.getByText('libera 210 MB').waitFor();
    await p.getByText('não listado').waitFor({ state: 'detached' });
    // Reasons are text, never markup.
    await p.getByText('treinando <img src=x onerror="document.title=\'owned\'">').waitFor();
    await p.getByText('duplicado <b>antigo</b>').waitFor();
    assert.equal(await p.locator('.ai-item img, .ai-item b').count(), 0);
    assert.notEqual(await page.title(), 'owned');
    await screenshot(page, 'ai-panel-remote');

    await p.getByRole('button', { name: 'matar', exact: true }).nth(1).click();
    await page.getByText('Matar processo recomendado?').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('remote mode: a failure shows the back end text as text; the next success replaces it', async () => {
    const { page, p } = await open_remote_panel();
    await p.getByRole('button', { name: 'analisar 5 processos' }).click();
    await p.getByText('consultando …').waitFor();
    await settle_held(page, 'run_ai_analysis', 0, { value: [{ pid: 1002, verdict: 'keep', reason: 'ok' }] });
    await p.locator('section[data-verdict="keep"]').waitFor();

    await p.getByRole('button', { name: 'analisar de novo' }).click();
    const text = 'resposta do provedor: 401 Unauthorized <script>document.title="owned"</script>';
    await settle_held(page, 'run_ai_analysis', 1, { error: text });
    const box = p.getByRole('alert');
    await box.waitFor();
    assert.equal(await box.innerText(), text);
    assert.equal(await p.locator('section').count(), 0);
    assert.equal(await p.locator('script').count(), 0);
    await p.getByRole('button', { name: 'analisar de novo' }).waitFor();
    await screenshot(page, 'ai-panel-error');

    await p.getByRole('button', { name: 'analisar de novo' }).click();
    await settle_held(page, 'run_ai_analysis', 2, { value: [{ pid: 2001, verdict: 'safe', reason: 'agora sim' }] });
    await p.getByText('agora sim').waitFor();
    assert.equal(await p.getByRole('alert').count(), 0);
    await page.close();
  });

  it('an answer after a newer run started, or after the panel closed, does not fill the panel', async () => {
    const { page, p } = await open_remote_panel();
    const run = p.getByRole('button', { name: 'analisar 5 processos' });
    await run.click();
    await run.click();
    await settle_held(page, 'run_ai_analysis', 1, { value: [{ pid: 1002, verdict: 'keep', reason: 'segunda' }] });
    await p.getByText('segunda').waitFor();
    await settle_held(page, 'run_ai_analysis', 0, { value: [{ pid: 1001, verdict: 'safe', reason: 'primeira' }] });
    await page_settled(page);
    assert.equal(await p.getByText('primeira').count(), 0);
    assert.deepEqual(await section_pids(page, 'keep'), [1002]);

    await p.getByRole('button', { name: 'analisar de novo' }).click();
    await p.getByRole('button', { name: '✕' }).click();
    await panel(page).waitFor({ state: 'detached' });
    const again = await open_panel(page);
    await settle_held(page, 'run_ai_analysis', 2, { value: [{ pid: 1001, verdict: 'safe', reason: 'tardia' }] });
    await page_settled(page);
    assert.equal(await again.getByText('tardia').count(), 0);
    await again.getByRole('button', { name: 'analisar 5 processos' }).waitFor();
    await page.close();
  });

  it('a key of blanks keeps the local mode; saving a key in the settings switches the open panel to remote', async () => {
    const { page } = await open_ai_page(
      site.context,
      site.url,
      { ...BASE, load_api_key: { value: '   ' }, run_ai_analysis: { value: [] } },
      { 'cv.ai.settings': JSON.stringify({ provider: 'openrouter', model: 'openai/gpt-4.1-mini' }) },
    );
    const p = await open_panel(page);
    await p.getByText('modo local · heurística embutida (sem chave configurada)').waitFor();
    await p.getByRole('button', { name: 'configurar chave de API' }).click();
    const m = page.getByTestId('settings-modal');
    await m.getByLabel('chave de api').fill('sk-or-new');
    await m.getByRole('button', { name: 'salvar' }).click();
    await p.getByText('OpenRouter · openai/gpt-4.1-mini').waitFor();
    await p.getByRole('button', { name: 'analisar 5 processos' }).click();
    await page.waitForFunction(() => window.__STUB_CALLS__.some((c) => c.name === 'run_ai_analysis'));
    const [call] = await calls_of(page, 'run_ai_analysis');
    assert.equal(call.args.apiKey, 'sk-or-new');
    assert.equal(call.args.provider, 'openrouter');
    await page.close();
  });
});
