// The kill flow against the real back end: corvane-test-host serves the built
// page and answers with the real dispatcher. The tests start node children of
// their own and stop them through the page: one alone, found afterwards in
// the kill history panel; then two in one request, one of them protected
// behind the page's back, which the page reports as not stopped.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch_browser, record_toasts, screenshot, wait_toast } from './support.mjs';
import { host_binary, start_host } from './host-support.mjs';
import { dialog, row } from './kill-support.mjs';

describe('kill flow against the real back end', () => {
  let home;
  let project;
  let host;
  let browser;
  let victim;
  let victim_exit;
  /** Children the tests start besides the victim; each one still running is ended after. */
  const children = [];

  before(async () => {
    const binary = host_binary();
    home = await mkdtemp(join(tmpdir(), 'corvane-home-'));
    await mkdir(join(home, 'claude-memory'));
    project = join(home, 'project-kill-e2e');
    await mkdir(project);
    // A node process of the test's own that waits forever in its project folder.
    victim = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { cwd: project, stdio: 'ignore' });
    victim_exit = new Promise((done) => victim.once('exit', (code, signal) => done({ code, signal })));
    host = await start_host(binary, home);
    browser = await launch_browser({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo' });
  });

  after(async () => {
    for (const child of [victim, ...children]) {
      if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    await browser?.close();
    await host?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it('stops a child process and then finds it in the kill history', async () => {
    const page = await browser.context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.addInitScript(record_toasts);
    await page.goto(host.url);

    const id = `proc-${victim.pid}`;
    // Only this test's child: the machine runs other node processes.
    await page.getByPlaceholder('pasta, comando, porta ou PID').fill(String(victim.pid));
    const victim_row = row(page, id);
    await victim_row.waitFor({ timeout: 30_000 });
    assert.match(await victim_row.innerText(), new RegExp(String(victim.pid)));

    await victim_row.getByRole('button', { name: 'matar', exact: true }).click();
    await dialog(page).waitFor();
    assert.match(await dialog(page).getByRole('heading').innerText(), /^Matar .*setInterval.*\?$/);
    assert.equal(
      await dialog(page).locator('.confirm-item .confirm-detail').innerText(),
      `PID ${victim.pid} · ${project}`,
    );
    await screenshot(page, 'kill-host-dialog');
    await dialog(page).getByRole('button', { name: `matar PID ${victim.pid}` }).click();

    await wait_toast(page, '1 processo encerrado', { timeout: 30_000 });
    const { signal } = await victim_exit;
    assert.equal(signal, 'SIGKILL');
    // The refresh after the answer drops the row.
    await victim_row.waitFor({ state: 'detached', timeout: 30_000 });

    const stored = JSON.parse(await readFile(join(home, 'claude-memory', 'corvane-kill-history.json'), 'utf8'));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].pid, victim.pid);

    await page.getByRole('button', { name: 'histórico de kills' }).click();
    const panel = page.getByTestId('history-panel');
    await panel.locator('.history-entry').first().waitFor();
    assert.match(await panel.locator('.history-summary').innerText(), /^1 entradas · \d+ MB liberados no total$/);
    const entry = panel.locator('.history-entry').first();
    assert.equal(await entry.locator('.history-command').innerText(), 'node');
    assert.match(await entry.locator('.history-detail').innerText(), new RegExp(`^${project.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} · PID ${victim.pid} · \\d+ MB$`));
    assert.match(await entry.locator('.history-time').innerText(), /^\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2}:\d{2}$/);
    await screenshot(page, 'kill-host-history');
    assert.deepEqual(problems, []);
  });

  it('reports a protected target as not stopped beside a stopped one, and leaves its row selected', async () => {
    const pair = join(home, 'kill-e2e-pair');
    const stop_dir = `${pair}-stop`;
    const keep_dir = `${pair}-keep`;
    await mkdir(stop_dir);
    await mkdir(keep_dir);
    const start = (cwd) => {
      const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { cwd, stdio: 'ignore' });
      children.push(child);
      return { child, exit: new Promise((done) => child.once('exit', (code, signal) => done({ code, signal }))) };
    };
    const stopped = start(stop_dir);
    const kept = start(keep_dir);

    const page = await browser.context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.addInitScript(record_toasts);
    await page.goto(host.url);
    // Only this test's two children: both folders hold the search text.
    await page.getByPlaceholder('pasta, comando, porta ou PID').fill('kill-e2e-pair-');
    const stop_row = row(page, `proc-${stopped.child.pid}`);
    const keep_row = row(page, `proc-${kept.child.pid}`);
    await stop_row.waitFor({ timeout: 30_000 });
    await keep_row.waitFor({ timeout: 30_000 });
    for (const r of [stop_row, keep_row]) await r.getByRole('button', { name: 'selecionar', exact: true }).click();
    await page.locator('.selection-pill .pill-kill').click();
    await dialog(page).waitFor();
    assert.equal(await dialog(page).locator('.confirm-item').count(), 2);

    // The keeper's folder is protected while the dialog is open (by another
    // window, as the page sees it): the page's copy does not know, so it
    // sends both; the back end refuses the keeper.
    const toggled = await fetch(new URL('invoke/toggle_protected', host.url), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ folder: keep_dir, pid: null }),
    });
    assert.deepEqual(await toggled.json(), { ok: true, value: { folders: [keep_dir], pids: [] } });
    await dialog(page).getByRole('button', { name: 'matar selecionados' }).click();

    const refused = '1 de 2 não encerrado: recusado: processo ou pasta marcados como protegidos';
    await wait_toast(page, refused, { timeout: 30_000 });
    const look = await page.evaluate((text) => window.__TOAST_LOOKS__.find((t) => t.text === text), refused);
    assert.deepEqual(look, {
      text: refused,
      error: true,
      title: `node (PID ${kept.child.pid}): recusado: processo ou pasta marcados como protegidos`,
    });
    assert.ok(!(await page.evaluate(() => window.__TOASTS__)).some((t) => /^\d+ processos? encerrados?$/.test(t)));
    assert.equal((await stopped.exit).signal, 'SIGKILL');
    // The refresh drops the stopped row; the refused one stays listed and selected.
    await stop_row.waitFor({ state: 'detached', timeout: 30_000 });
    assert.equal(kept.child.exitCode, null);
    assert.equal(kept.child.signalCode, null);
    await keep_row.waitFor();
    assert.equal(await keep_row.getAttribute('aria-selected'), 'true');
    assert.match(await page.locator('.selection-pill').innerText(), /^1 selecionados/);
    await screenshot(page, 'kill-host-refused');

    const stored = JSON.parse(await readFile(join(home, 'claude-memory', 'corvane-kill-history.json'), 'utf8'));
    assert.deepEqual(stored.map((e) => e.pid).filter((pid) => pid !== victim.pid), [stopped.child.pid]);
    assert.deepEqual(problems, []);
  });
});
