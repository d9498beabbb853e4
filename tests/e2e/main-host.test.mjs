// The main screen against the real back end: corvane-test-host serves the
// built page and answers through the real dispatcher, so the table shows this
// machine's own node, python and agent processes. Two node servers started
// here in a throw-away folder give rows whose values the test knows. Nothing
// is stopped; protection changes go to a throw-away HOME.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { launch_browser, record_toasts, screenshot, wait_toast } from './support.mjs';
import { host_binary, past_the_second, start_host } from './host-support.mjs';

/** A node HTTP server on a free loopback port, started in `folder`; resolves with { child, port }. */
async function node_server(folder) {
  const script =
    "const s=require('http').createServer((q,r)=>r.end('ok'));s.listen(0,'127.0.0.1',()=>console.log(s.address().port))";
  const child = spawn(process.execPath, ['-e', script, 'corvane-main-fixture'], { cwd: folder, stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    child.once('error', reject);
    createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)));
  });
  return { child, port };
}

describe('main screen against corvane-test-host', () => {
  let home;
  let folder;
  let host;
  let browser;
  const servers = [];

  before(async () => {
    const binary = host_binary();
    home = await mkdtemp(join(tmpdir(), 'corvane-main-home-'));
    // the program never creates its data folder itself
    await mkdir(join(home, 'claude-memory'));
    folder = await mkdtemp(join(tmpdir(), 'corvane-main-app-'));
    servers.push(await node_server(folder));
    // the second server starts in a later second than the first: the first is the older
    await past_the_second(Date.now());
    servers.push(await node_server(folder));
    host = await start_host(binary, home);
    browser = await launch_browser();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    for (const { child } of servers) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    if (home) await rm(home, { recursive: true, force: true });
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("shows this machine's processes, its own servers grouped with their ports and duplicate", async () => {
    const [older, newer] = servers;
    const page = await browser.context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.addInitScript(record_toasts);
    await page.goto(host.url);
    const card = page.locator(`.group-card[data-key="${folder}"]`);
    await card.waitFor({ timeout: 20_000 });
    assert.equal(await page.locator('.brand-version').innerText(), 'v0.2.0');

    // the real version of each server: its pid, its listening port, its kind
    for (const { child, port } of servers) {
      const row = card.locator(`.process-row[data-id="proc-${child.pid}"]`);
      await row.locator('.port-chip').first().waitFor({ timeout: 20_000 });
      assert.equal(await row.locator('.pid').innerText(), String(child.pid));
      assert.deepEqual(await row.locator('.port-chip').allInnerTexts(), [String(port)]);
      assert.equal(await row.locator('.kind-label').innerText(), 'Node');
    }
    // both run "node -e … corvane-main-fixture": the older one is the redundant twin
    assert.match(await card.locator(`[data-id="proc-${older.child.pid}"]`).getAttribute('class'), /redundant/);
    assert.doesNotMatch(await card.locator(`[data-id="proc-${newer.child.pid}"]`).getAttribute('class'), /redundant/);
    assert.ok(await card.getByRole('button', { name: '⚠ 1 duplicada(s)' }).isVisible());

    // the status bar counts the whole real list
    const status = await page.locator('.status-bar').innerText();
    const count = Number(/^(\d+) processos/.exec(status)?.[1]);
    assert.ok(count >= 2, status);
    assert.equal(await page.locator('.process-row').count(), count);

    // a port chip goes to the opener, which the host records
    await card.locator(`[data-id="proc-${newer.child.pid}"] .port-chip`).click();
    const deadline = Date.now() + 30_000;
    let shell = [];
    while (Date.now() < deadline) {
      shell = await (await fetch(new URL('/__host/shell-calls', host.url))).json();
      if (JSON.stringify(shell).includes('opener.open_url')) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(JSON.stringify(shell).includes(`http://localhost:${newer.port}`), JSON.stringify(shell));

    // protecting the folder goes through the real protected list
    await card.locator('.group-head').getByRole('button', { name: 'proteger pasta (nunca matar)' }).click();
    await card.locator('.group-head').getByRole('button', { name: 'remover proteção da pasta' }).waitFor();
    await wait_toast(page, 'pasta protegida');
    assert.ok(await card.locator(`[data-id="proc-${newer.child.pid}"] .act.kill`).isDisabled());
    const stored = JSON.parse(await readFile(join(home, 'claude-memory', 'corvane-protected.json'), 'utf8'));
    assert.ok(JSON.stringify(stored).includes(JSON.stringify(folder).slice(1, -1)), JSON.stringify(stored));
    await screenshot(page, 'main-host-grouped');

    await page.locator('.seg', { hasText: 'lista plana' }).click();
    await page.locator('.flat-view .process-row').first().waitFor();
    await screenshot(page, 'main-host-flat');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
