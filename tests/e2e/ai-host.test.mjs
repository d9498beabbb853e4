// The AI adviser against the real back end: corvane-test-host serves the
// built page and answers through the real dispatcher. Local mode only: the
// page computes the verdicts for real node processes of a throw-away folder,
// and no analysis call leaves it.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { dist_dir, launch_browser, repo_root } from './support.mjs';
import { open_panel, screenshot, section_pids } from './ai-support.mjs';

const build_dir = process.env.CORVANE_BUILD_DIR ?? join(repo_root, 'build', 'dev');
const host_binary = join(build_dir, 'tests', 'host', 'corvane-test-host');
const missing = existsSync(host_binary)
  ? false
  : `corvane-test-host not built at ${host_binary} (set CORVANE_BUILD_DIR or build the dev preset)`;

/** Starts the host on a free port; resolves with { url, stop }. */
async function start_host(home) {
  const env = { ...process.env, HOME: home };
  const child = spawn(host_binary, ['--port', '0', '--dist', dist_dir], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`corvane-test-host ended with ${code}`)));
    lines.once('line', (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(`${match[1]}/`);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  child.removeAllListeners('exit');
  return {
    url,
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', done);
        child.kill('SIGTERM');
      }),
  };
}

/** A node process that idles in `folder`, with a command line shared by its twins. */
function idle_node(folder) {
  return spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)', 'corvane-ai-fixture'], {
    cwd: folder,
    stdio: 'ignore',
  });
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

describe('AI adviser against corvane-test-host', { skip: missing }, () => {
  let home;
  let folder;
  let host;
  let browser;
  const children = [];

  before(async () => {
    home = await mkdtemp(join(tmpdir(), 'corvane-ai-home-'));
    folder = await mkdtemp(join(tmpdir(), 'corvane-ai-app-'));
    children.push(idle_node(folder));
    // Start times are whole seconds: more than one apart makes the first the older.
    await new Promise((r) => setTimeout(r, 1_200));
    children.push(idle_node(folder));
    host = await start_host(home);
    browser = await launch_browser();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await rm(home, { recursive: true, force: true });
    await rm(folder, { recursive: true, force: true });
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
    const deadline = Date.now() + 10_000;
    while (alive(older) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(alive(older), false, 'the older twin still runs');
    assert.equal(alive(newer), true, 'the newer twin was stopped too');
    await p.locator(`li[data-pid="${older}"]`).waitFor({ state: 'detached', timeout: 10_000 });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
