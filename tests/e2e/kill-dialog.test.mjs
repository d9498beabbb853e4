// The kill flow in Chromium with a stub bridge: every caller's dialog, the
// protected rows, the targets sent, the report and the refresh.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, calls_of, chromium_suite, page_settled, screenshot, set_answer, settle_held, wait_calls } from './support.mjs';
import { dialog, machine, open_base_page, row, toast } from './kill-support.mjs';
import { entry } from './rows.mjs';

const MACHINE = machine(PAGE_NOW_S);

async function dialog_texts(page) {
  const d = dialog(page);
  await d.waitFor();
  const buttons = d.locator('.confirm-foot button');
  return {
    title: await d.getByRole('heading').innerText(),
    body: await d.locator('.confirm-body').innerText(),
    items: await d.locator('.confirm-item').evaluateAll((items) => items.map((i) => i.innerText.replace(/\n+/g, ' | '))),
    more: (await d.locator('.confirm-more').count()) ? await d.locator('.confirm-more').innerText() : null,
    button: await buttons.nth(1).innerText(),
  };
}

const cancel = async (page) => {
  await dialog(page).getByRole('button', { name: 'cancelar' }).click();
  await dialog(page).waitFor({ state: 'detached' });
};

const group = (page, key) => page.locator(`.group-card[data-key="${key.replace(/\\/g, '\\\\')}"]`);
const select_row = (page, id) => row(page, id).getByRole('button', { name: 'selecionar', exact: true }).click();
const kill_button = (page, id) => row(page, id).getByRole('button', { name: 'matar', exact: true });

describe('kill flow in Chromium', () => {
  const site = chromium_suite();

  it("opens the one dialog with each caller's title and button", async () => {
    const { page, problems } = await open_base_page(site.context, site.url, { list_processes: { value: MACHINE } });
    await row(page, 'proc-4000').waitFor();

    const cases = [
      {
        name: 'row ✕',
        open: () => kill_button(page, 'proc-4000').click(),
        title: 'Matar npm run dev?',
        button: 'matar PID 4000',
        items: ['npm run dev | PID 4000 · C:\\dev\\web'],
        body: 'SIGKILL em 1 processo · 1 pasta · libera 48 MB. Trabalho não salvo nesses terminais é perdido.',
      },
      {
        name: 'container row ✕',
        open: () => kill_button(page, 'docker-0123456789abcdef').click(),
        title: 'Matar docker-entrypoint.sh postgres?',
        button: 'matar PID 0123456789abcdef',
        items: ['docker-entrypoint.sh postgres | PID 0123456789abcdef · postgres-main'],
      },
      {
        name: '"matar todos"',
        open: () => page.getByRole('button', { name: 'matar todos (6)' }).click(),
        title: 'Matar 6 processos?',
        button: 'matar 6',
        body: 'SIGKILL em 6 processos · 4 pastas · libera 1.5 GB. Trabalho não salvo nesses terminais é perdido.',
      },
      {
        name: 'duplicate banner',
        open: () => page.locator('.dup-banner').getByRole('button', { name: 'matar 2' }).click(),
        title: 'Matar 2 instâncias redundantes?',
        button: 'matar duplicados',
        items: ['node server.js --port 3000 | PID 5200 · C:\\dev\\api', 'node server.js --port 3001 | PID 5201 · C:\\dev\\api'],
      },
      {
        name: 'group "matar {n} da pasta"',
        open: () => group(page, 'C:\\dev\\api').getByRole('button', { name: 'matar 3 da pasta' }).click(),
        title: 'Matar tudo em C:\\dev\\api?',
        button: 'matar 3 processos',
      },
      {
        name: 'group of one',
        open: () => group(page, 'C:\\dev\\web').getByRole('button', { name: 'matar 1 da pasta' }).click(),
        title: 'Matar tudo em C:\\dev\\web?',
        button: 'matar 1 processo',
      },
      {
        name: 'group "manter só a mais recente"',
        open: () => group(page, 'C:\\dev\\api').getByRole('button', { name: 'manter só a mais recente' }).click(),
        title: 'Manter só a instância mais recente de C:\\dev\\api?',
        button: 'matar 2 duplicados',
      },
      {
        name: 'drawer kill',
        open: async () => {
          await row(page, 'proc-5201').locator('.c-pid').click();
          await page.getByTestId('detail-panel').getByRole('button', { name: 'matar processo 5201' }).click();
        },
        title: 'Matar processo 5201?',
        button: 'matar PID 5201',
      },
      {
        name: 'drawer "manter só a mais recente"',
        open: () => page.getByTestId('detail-panel').getByRole('button', { name: 'manter só a mais recente' }).click(),
        title: 'Manter só o mais recente em C:\\dev\\api?',
        button: 'matar 2 duplicados',
        items: ['node server.js --port 3000 | PID 5200 · C:\\dev\\api', 'node server.js --port 3001 | PID 5201 · C:\\dev\\api'],
      },
    ];
    for (const c of cases) {
      await c.open();
      const got = await dialog_texts(page);
      assert.equal(got.title, c.title, c.name);
      assert.equal(got.button, c.button, c.name);
      if (c.items) assert.deepEqual(got.items, c.items, c.name);
      if (c.body) assert.equal(got.body, c.body, c.name);
      assert.equal(await dialog(page).count(), 1, `${c.name}: one dialog`);
      if (c.name === 'row ✕') await screenshot(page, 'kill-dialog-row');
      await cancel(page);
    }
    await page.keyboard.press('Escape'); // the drawer
    await page.getByTestId('detail-panel').waitFor({ state: 'detached' });

    // The selection: the pill's "matar" and the Delete key, singular then plural.
    await select_row(page, 'proc-6100');
    await page.locator('.selection-pill .pill-kill').click();
    assert.deepEqual(
      (({ title, button }) => ({ title, button }))(await dialog_texts(page)),
      { title: 'Matar o processo selecionado?', button: 'matar selecionados' },
    );
    await cancel(page);
    await select_row(page, 'proc-4000');
    await page.locator('body').press('Delete');
    assert.equal((await dialog_texts(page)).title, 'Matar 2 selecionados?');
    // Escape closes the dialog without sending anything.
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    // A filter: the button reads "matar filtrados" and the dialog counts the filtered rows.
    await page.getByPlaceholder('pasta, comando, porta ou PID').fill('train');
    await page.getByRole('button', { name: 'matar filtrados (1)' }).click();
    assert.deepEqual(
      (({ title, button }) => ({ title, button }))(await dialog_texts(page)),
      { title: 'Matar 1 processo?', button: 'matar 1' },
    );
    await cancel(page);

    assert.equal((await calls_of(page, 'kill_processes')).length, 0);
    assert.deepEqual(problems, []);
  });

  it('uses the singular for one redundant instance and lists 8 rows and "+ {n} outros"', async () => {
    const rows = [
      entry({ pid: 1, folder: 'C:\\a', command: 'node s.js --port 1', started_at_epoch: 1 }),
      entry({ pid: 2, folder: 'C:\\a', command: 'node s.js --port 2', started_at_epoch: 2 }),
      ...Array.from({ length: 7 }, (_, i) => entry({ pid: 100 + i, folder: `C:\\f${i}`, command: `node f${i}.js` })),
    ];
    const { page } = await open_base_page(site.context, site.url, { list_processes: { value: rows } });
    await row(page, 'proc-1').waitFor();
    await page.locator('.dup-banner').getByRole('button', { name: 'matar 1' }).click();
    const one = await dialog_texts(page);
    assert.equal(one.title, 'Matar 1 instância redundante?');
    assert.equal(one.button, 'matar duplicados');
    await cancel(page);

    await page.getByRole('button', { name: 'matar todos (9)' }).click();
    const nine = await dialog_texts(page);
    assert.equal(nine.items.length, 8);
    assert.equal(nine.more, '+ 1 outros');
    assert.match(nine.body, /^SIGKILL em 9 processos · 8 pastas · libera 0 MB\./);
    await screenshot(page, 'kill-dialog-nine');
  });

  it('drops protected rows with a toast each, and says "nada a matar aqui" when none is left', async () => {
    const { page } = await open_base_page(site.context, site.url, {
      list_processes: { value: MACHINE },
      get_protected: { value: { folders: ['c:\\DEV\\api\\'], pids: [4000] } },
    });
    await row(page, 'proc-4000').waitFor();
    await page.getByRole('button', { name: 'selecionar todos' }).click();
    await page.locator('.selection-pill .pill-kill').click();
    const got = await dialog_texts(page);
    // The title counts the selection; the dialog lists only the unprotected rows.
    assert.equal(got.title, 'Matar 6 selecionados?');
    assert.deepEqual(got.items, [
      'python train.py | PID 6100 · C:\\dev\\ml',
      'docker-entrypoint.sh postgres | PID 0123456789abcdef · postgres-main',
    ]);
    // The api rows came after the protected pid: the last toast names their folder.
    assert.equal(await toast(page).innerText(), 'C:\\dev\\api está protegido — remova a proteção para matar');
    await screenshot(page, 'kill-dialog-protected');
    await cancel(page);

    // In the flat view a row protected through its folder keeps an enabled ✕.
    await page.getByRole('button', { name: 'lista plana' }).click();
    await kill_button(page, 'proc-5201').click();
    await page.waitForFunction(() => document.querySelector('.toast')?.textContent === 'nada a matar aqui');
    assert.equal(await dialog(page).count(), 0);
    assert.equal((await calls_of(page, 'kill_processes')).length, 0);
  });

  it('sends the eight-key targets of the rows still listed, then reports what the back end stopped and refreshes', async () => {
    const { page } = await open_base_page(site.context, site.url, {
      list_processes: { value: MACHINE },
      kill_processes: { hold: true },
    });
    await row(page, 'proc-4000').waitFor();
    for (const id of ['proc-4000', 'proc-5201', 'docker-0123456789abcdef']) await select_row(page, id);
    await page.locator('.selection-pill .pill-kill').click();
    assert.equal((await dialog_texts(page)).title, 'Matar 3 selecionados?');

    // proc-5201 ends while the dialog is open; the next refresh drops it.
    const lists = (await calls_of(page, 'list_processes')).length;
    await set_answer(page, 'list_processes', { value: MACHINE.filter((r) => r.id !== 'proc-5201') });
    await page.clock.runFor(4_000);
    await wait_calls(page, 'list_processes', lists + 1);
    await row(page, 'proc-5201').waitFor({ state: 'detached' });

    await dialog(page).getByRole('button', { name: 'matar selecionados' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    const [kill] = await calls_of(page, 'kill_processes');
    assert.deepEqual(kill.args, {
      targets: [
        {
          kind: 'node', pid: 4000, container_id: null, registry_key: 'C:\\dev\\web', folder: 'C:\\dev\\web',
          name: 'node.exe', memory_bytes: 48 * 1_048_576, started_at_epoch: PAGE_NOW_S - 7300,
        },
        {
          kind: 'docker', pid: null, container_id: '0123456789abcdef', registry_key: null, folder: null,
          name: 'postgres-main', memory_bytes: 0, started_at_epoch: null,
        },
      ],
    });
    for (const target of kill.args.targets) assert.equal(Object.keys(target).length, 8);
    // Until the answer, nothing is reported and the selection stays.
    assert.equal(await toast(page).count(), 0);
    assert.equal(await page.locator('.selection-pill').count(), 1);

    // The back end stops the web server and fails on the container, which stays listed.
    await set_answer(page, 'list_processes', { value: MACHINE.filter((r) => ['proc-6100', 'docker-0123456789abcdef'].includes(r.id)) });
    const before_answer = (await calls_of(page, 'list_processes')).length;
    await settle_held(page, 'kill_processes', 0, {
      value: [
        { name: 'node.exe', ok: true, error: null },
        { name: 'postgres-main', ok: false, error: 'Error response from daemon: cannot stop container\n' },
      ],
    });
    const failed = '1 de 2 não encerrado: Error response from daemon: cannot stop container';
    await page.waitForFunction((text) => document.querySelector('.toast')?.textContent === text, failed);
    assert.equal(await toast(page).getAttribute('class'), 'toast toast-error');
    assert.equal(await toast(page).getAttribute('title'), 'postgres-main (PID 0123456789abcdef): Error response from daemon: cannot stop container');
    await wait_calls(page, 'list_processes', before_answer + 1);
    await row(page, 'proc-4000').waitFor({ state: 'detached' });
    // The container was not stopped: it stays selected.
    assert.match(await page.locator('.selection-pill').innerText(), /^1 selecionados/);
    assert.equal(await row(page, 'docker-0123456789abcdef').getAttribute('aria-selected'), 'true');
    await screenshot(page, 'kill-dialog-answered');
  });

  it('shows nothing and keeps the selection when the call is refused', async () => {
    const { page } = await open_base_page(site.context, site.url, {
      list_processes: { value: MACHINE },
      kill_processes: { error: 'invalid args `targets` for command `kill_processes`' },
    });
    await row(page, 'proc-6100').waitFor();
    await select_row(page, 'proc-6100');
    await page.locator('.selection-pill .pill-kill').click();
    // A click on the backdrop does nothing.
    await page.mouse.click(20, 20);
    assert.equal(await dialog(page).count(), 1);
    await dialog(page).getByRole('button', { name: 'matar selecionados' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await wait_calls(page, 'kill_processes', 1);
    await page_settled(page);
    assert.equal(await toast(page).count(), 0);
    assert.equal(await page.locator('.selection-pill').count(), 1);
  });

  it('offers the adviser verdicts through the same dialog', async () => {
    const { page } = await open_base_page(site.context, site.url, { list_processes: { value: MACHINE } });
    await row(page, 'proc-4000').waitFor();
    await page.getByRole('button', { name: 'analisar com IA' }).click();
    const panel = page.getByTestId('ai-panel');
    await panel.getByRole('button', { name: /^analisar \d+ processos$/ }).click();
    // the local rule set answers after a short pause of the page's clock
    await page.clock.runFor(700);
    const item = panel.locator('.ai-item[data-pid="5200"]');
    await item.getByRole('button', { name: 'matar', exact: true }).click();
    const one = await dialog_texts(page);
    assert.deepEqual({ title: one.title, button: one.button }, { title: 'Matar processo recomendado?', button: 'matar 1' });
    assert.deepEqual(one.items, ['node server.js --port 3000 | PID 5200 · C:\\dev\\api']);
    await cancel(page);

    await panel.getByRole('button', { name: 'matar marcados' }).click();
    const marked = await dialog_texts(page);
    assert.match(marked.title, /^Matar \d+ processos recomendados\?$/);
    const p = Number(/^Matar (\d+)/.exec(marked.title)[1]);
    assert.equal(marked.button, `matar ${p}`);
  });
});
