// The kill flow against the real back end: corvane-test-host serves the built
// page and answers with the real dispatcher. The test starts a node child of
// its own, stops it through the page and finds it in the kill history panel.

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
    if (victim && victim.exitCode === null && victim.signalCode === null) victim.kill('SIGKILL');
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
});
