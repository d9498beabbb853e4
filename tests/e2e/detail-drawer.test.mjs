// The detail drawer in Chromium with a stub bridge.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, calls_of, chromium_suite, screenshot, set_answer, settle_held, still_clock, wait_calls } from './support.mjs';
import { dialog, machine, open_base_page, row } from './kill-support.mjs';

const drawer = (page) => page.getByTestId('detail-panel');

async function open_drawer(page, id) {
  await row(page, id).locator('.c-pid').click();
  await drawer(page).waitFor();
  return drawer(page);
}

describe('detail drawer in Chromium', () => {
  const site = chromium_suite();

  it('warns about a redundant instance and keeps only the newest through the dialog', async () => {
    const { page, problems } = await open_base_page(site.context, site.url, {
      list_processes: { value: machine(PAGE_NOW_S) },
      kill_processes: { hold: true },
    });
    await row(page, 'proc-5200').waitFor();
    const d = await open_drawer(page, 'proc-5200');
    const note = d.getByRole('note');
    assert.equal(await note.locator('.drawer-dup-heading').innerText(), '⚠ 3ª instância do mesmo comando nesta pasta');
    assert.equal(
      await note.locator('.drawer-dup-text').innerText(),
      'Há 3 processos rodando "node server.js --port 3000" em C:\\dev\\api. A mais recente é o PID 5202 na porta 3002.',
    );
    await screenshot(page, 'detail-drawer-duplicate');

    // The newest of the three gets no warning.
    await page.keyboard.press('Escape');
    await drawer(page).waitFor({ state: 'detached' });
    await open_drawer(page, 'proc-5202');
    assert.equal(await drawer(page).getByRole('note').count(), 0);
    await drawer(page).getByRole('button', { name: 'fechar' }).click();
    await drawer(page).waitFor({ state: 'detached' });

    await open_drawer(page, 'proc-5201');
    await drawer(page).getByRole('button', { name: 'manter só a mais recente' }).click();
    await dialog(page).waitFor();
    assert.equal(await dialog(page).getByRole('heading').innerText(), 'Manter só o mais recente em C:\\dev\\api?');
    await dialog(page).getByRole('button', { name: 'matar 2 duplicados' }).click();
    const [kill] = await calls_of(page, 'kill_processes');
    assert.deepEqual(kill.args.targets.map((t) => t.pid), [5200, 5201]);
    // The drawer stays until the back end has answered, then closes: its row was among the ids.
    assert.equal(await drawer(page).count(), 1);
    await settle_held(page, 'kill_processes', 0, {
      value: kill.args.targets.map((t) => ({ name: t.name, ok: true, error: null })),
    });
    await drawer(page).waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });

  it('shows the facts and ports, opens a port, and closes as it should', async () => {
    const { page } = await open_base_page(site.context, site.url, { list_processes: { value: machine(PAGE_NOW_S) } });
    await row(page, 'proc-4000').waitFor();
    const d = await open_drawer(page, 'proc-4000');
    const facts = await d.locator('.drawer-fact').evaluateAll((els) =>
      els.map((e) => [e.children[0].textContent, e.children[1].textContent, getComputedStyle(e.children[1]).color]),
    );
    assert.deepEqual(facts.map(([label, value]) => [label, value]), [
      ['pid', '4000'],
      ['cpu', '31.5%'],
      ['memória', '48 MB'],
      ['ativo há', '2h 1m'],
      ['log', '.dev-registry.log'],
    ]);
    assert.equal(facts[1][2], 'rgb(255, 128, 121)');
    assert.equal(facts[4][2], 'rgb(61, 219, 176)');
    assert.equal(await d.locator('.drawer-origin').innerText(), '· registrado no dev-registry');
    const ports = d.locator('.drawer-port');
    assert.deepEqual(await ports.allInnerTexts(), ['http://localhost:5173\nabrir ↗', 'http://localhost:24678\nabrir ↗']);
    await ports.nth(1).click();
    await wait_calls(page, 'opener.open_url', 1);
    assert.deepEqual((await calls_of(page, 'opener.open_url'))[0].args, { url: 'http://localhost:24678' });
    await d.getByRole('button', { name: 'abrir pasta' }).click();
    await d.getByRole('button', { name: 'terminal aqui' }).click();
    await wait_calls(page, 'open_terminal', 1);
    assert.deepEqual((await calls_of(page, 'open_folder'))[0].args, { path: 'C:\\dev\\web' });
    assert.deepEqual((await calls_of(page, 'open_terminal'))[0].args, { path: 'C:\\dev\\web' });
    await screenshot(page, 'detail-drawer-facts');

    // A click inside does not close it; a click on the overlay outside does.
    await d.locator('.drawer-title').click();
    assert.equal(await drawer(page).count(), 1);
    await page.mouse.click(100, 400);
    await drawer(page).waitFor({ state: 'detached' });

    // "ver log ao vivo" closes the drawer and opens the log view.
    await open_drawer(page, 'proc-4000');
    await drawer(page).getByRole('button', { name: 'ver log ao vivo' }).click();
    await page.getByTestId('log-terminal').waitFor();
    assert.equal(await drawer(page).count(), 0);
  });

  it('keeps counting the age of its captured row, also after the row has left the list', async () => {
    const start_ms = Date.UTC(2024, 0, 15, 12, 0, 0);
    const rows = machine(start_ms / 1000).map((r) => (r.id === 'proc-6100' ? { ...r, started_at_epoch: start_ms / 1000 - 10 } : r));
    const { page } = await open_base_page(
      site.context,
      site.url,
      { list_processes: { value: rows } },
      { before: still_clock(start_ms) },
    );
    await row(page, 'proc-6100').waitFor();
    const d = await open_drawer(page, 'proc-6100');
    const age = d.locator('.drawer-fact').filter({ hasText: 'ativo há' }).locator('.drawer-fact-value');
    assert.equal(await age.innerText(), '10s');
    await set_answer(page, 'list_processes', { value: rows.filter((r) => r.id !== 'proc-6100') });
    await page.clock.runFor(5_000);
    await row(page, 'proc-6100').waitFor({ state: 'detached' });
    assert.equal(await age.innerText(), '15s');
    assert.equal(await d.locator('.drawer-title').innerText(), 'C:\\dev\\ml');
  });

  it('shows a container with its whole id and no log or folder buttons', async () => {
    const { page } = await open_base_page(site.context, site.url, { list_processes: { value: machine(PAGE_NOW_S) } });
    await row(page, 'docker-0123456789abcdef').waitFor();
    const d = await open_drawer(page, 'docker-0123456789abcdef');
    assert.equal(await d.locator('.drawer-title').innerText(), 'postgres-main');
    assert.equal(await d.locator('.drawer-folder').innerText(), '—');
    assert.equal(await d.locator('.drawer-fact-value').first().innerText(), '0123456789abcdef');
    assert.equal(await d.getByRole('button', { name: 'ver log ao vivo' }).count(), 0);
    assert.equal(await d.getByRole('button', { name: 'abrir pasta' }).count(), 0);
    await d.getByRole('button', { name: 'matar processo 0123456789abcdef' }).click();
    assert.equal(await dialog(page).getByRole('heading').innerText(), 'Matar processo 0123456789abcdef?');
    // Escape closes the dialog first, then the drawer.
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    assert.equal(await drawer(page).count(), 1);
    await page.keyboard.press('Escape');
    await drawer(page).waitFor({ state: 'detached' });
  });
});
