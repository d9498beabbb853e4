// The AI adviser against the real back end: corvane-test-host serves the
// built page and answers through the real dispatcher. Local mode only: the
// page computes the verdicts for real node processes of a throw-away folder,
// and no analysis call leaves it.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch_browser, screenshot } from './support.mjs';
import { host_binary, past_the_second, start_host } from './host-support.mjs';
import { open_panel, section_pids } from './ai-support.mjs';

/**
 * A node process in `folder`, with a command line shared by its twins. Once
 * it has started it is stopped (SIGSTOP): the orphan rule wants no CPU at all,
 * and a busy machine can stretch node's start-up work into the list's sample.
 */
async function idle_node(folder) {
  const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000); console.log("ready")', 'corvane-ai-fixture'], {
    cwd: folder,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', resolve);
  });
  child.stdout.destroy();
  child.kill('SIGSTOP');
  return child;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/**
 * Records the names the page invokes: the host installs its transport in
 * the page's first script, and this wraps it as it is set.
 */
function record_invokes() {
  const names = [];
  Object.defineProperty(window, '__INVOKED__', { value: names });
  let transport;
  Object.defineProperty(window, '__CORVANE__', {
    configurable: true,
    get: () => transport,
    set: (value) => {
      transport = {
        invoke(name, args) {
          names.push(name);
          return value.invoke(name, args);
        },
      };
    },
  });
}

describe('AI adviser against corvane-test-host', () => {
  let home;
  let folder;
  let host;
  let browser;
  const children = [];

  before(async () => {
    const binary = host_binary();
    home = await mkdtemp(join(tmpdir(), 'corvane-ai-home-'));
    folder = await mkdtemp(join(tmpdir(), 'corvane-ai-app-'));
    children.push(await idle_node(folder));
    // The second child starts in a later second than the first: the first is the older.
    await past_the_second(Date.now());
    children.push(await idle_node(folder));
    host = await start_host(binary, home);
    browser = await launch_browser();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    if (home) await rm(home, { recursive: true, force: true });
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it('local mode: the older twin is redundant and cites the newer, the newer is an orphan; nothing is sent', async () => {
    const [older, newer] = children.map((c) => c.pid);
    const page = await browser.context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.addInitScript(record_invokes);
    await page.goto(host.url);
    // Wait for a list that holds both fixtures.
    await page.getByText(`${newer}`, { exact: true }).first().waitFor({ timeout: 20_000 });

    const p = await open_panel(page);
    await p.getByText('modo local · heurística embutida (sem chave configurada)').waitFor();
    await p.getByRole('button', { name: /^analisar \d+ processos$/ }).click();
    await p.locator('section').first().waitFor();

    const safe = await section_pids(page, 'safe');
    assert.ok(safe.includes(older) && safe.includes(newer), `safe: ${safe}`);
    const reason = async (pid) => p.locator(`li[data-pid="${pid}"] .ai-item-reason`).innerText();
    assert.equal(
      await reason(older),
      `Instância redundante do mesmo comando nesta pasta. A mais recente (PID ${newer}) já está servindo — esta só está prendendo porta e memória.`,
    );
    assert.equal(
      await reason(newer),
      'Processo auxiliar órfão: sem portas, sem CPU e fora de qualquer projeto do registry. Sobrou de uma sessão anterior.',
    );
    assert.match(await p.locator(`li[data-pid="${older}"] .ai-item-line`).innerText(), new RegExp(`^${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} · \\d+ MB · \\d+\\.\\d%$`));
    assert.equal(await p.getByRole('checkbox', { name: `PID ${older}` }).getAttribute('aria-checked'), 'true');
    await screenshot(page, 'ai-panel-host-local');

    const names = await page.evaluate(() => window.__INVOKED__);
    assert.ok(names.includes('list_processes') && names.includes('load_api_key'), `invoked: ${names}`);
    assert.ok(!names.includes('run_ai_analysis'), `invoked: ${names}`);

    // "matar" on the older twin goes through the kill flow to the real back end.
    await p.locator(`li[data-pid="${older}"]`).getByRole('button', { name: 'matar', exact: true }).click();
    await page.getByText('Matar processo recomendado?').waitFor();
    await page.getByTestId('confirm-dialog').getByRole('button', { name: 'matar 1', exact: true }).click();
    const deadline = Date.now() + 30_000;
    while (alive(older) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(alive(older), false, 'the older twin still runs');
    assert.equal(alive(newer), true, 'the newer twin was stopped too');
    await p.locator(`li[data-pid="${older}"]`).waitFor({ state: 'detached', timeout: 30_000 });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
