// The main screen and the process table in headless Chromium with a stub
// bridge: both views over a realistic list, overlapping refreshes, profiles
// and column widths across a reload, and a long virtualised flat view.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  PAGE_NOW_S,
  calls_of,
  chromium_suite,
  held_count,
  open_page,
  resolve_held,
  screenshot,
  set_answer,
  still_clock,
} from './support.mjs';
import { PROTECTED, many_rows, realistic_rows } from './main-rows.mjs';


const base_answers = (rows) => ({
  list_processes: { value: rows },
  get_protected: { value: PROTECTED },
  'app.version': { value: '0.2.0' },
  'opener.open_url': { value: null },
  open_folder: { value: null },
  open_terminal: { value: null },
});

describe('main screen in Chromium', () => {
  const site = chromium_suite();

  it('shows the grouped view with trees, duplicates, a container and protected rows', async () => {
    const { page, problems } = await open_page(site.context, site.url, base_answers(realistic_rows(PAGE_NOW_S)), {
      before: still_clock(),
    });
    await page.locator('.group-card').first().waitFor();
    assert.equal(await page.locator('.brand-version').innerText(), 'v0.2.0');

    // groups by memory, largest first
    assert.deepEqual(await page.locator('.group-card').evaluateAll((els) => els.map((e) => e.dataset.key)), [
      'C:\\dev\\ml',
      'C:\\dev\\notes',
      'C:\\dev\\web',
      'C:\\dev\\api',
      'C:\\dev\\shop',
      'postgres-main',
    ]);

    const web = page.locator('.group-card[data-key="C:\\\\dev\\\\web"]');
    const web_ids = await web.locator('.process-row').evaluateAll((els) => els.map((e) => e.dataset.id));
    assert.deepEqual(web_ids, ['proc-4000', 'proc-4100', 'proc-4101']);
    assert.equal(await web.locator('[data-id="proc-4000"] .child-count').innerText(), '+1');
    assert.equal((await web.locator('[data-id="proc-4101"] .indent').textContent()).trim(), '└');
    assert.equal(await web.locator('.badges .badge').first().innerText(), '3× Node');

    const api = page.locator('.group-card[data-key="C:\\\\dev\\\\api"]');
    assert.ok(await api.getByRole('button', { name: '⚠ 1 duplicada(s)' }).isVisible());
    assert.ok(await api.getByRole('button', { name: 'manter só a mais recente' }).isVisible());
    assert.match(await api.locator('[data-id="proc-5200"]').getAttribute('class'), /redundant/);

    // protected folder (stored in another case, with a trailing separator) and protected pid
    const notes = page.locator('.group-card[data-key="C:\\\\dev\\\\notes"]');
    assert.ok(await notes.getByRole('button', { name: 'remover proteção da pasta' }).isVisible());
    assert.ok(await notes.locator('[data-id="proc-6100"] .act.kill').isDisabled());
    assert.ok(await page.locator('[data-id="proc-5300"] .act.kill').isDisabled());
    assert.equal(
      await page.locator('[data-id="proc-5300"] .act.kill').getAttribute('title'),
      'protegido — remova a proteção para matar',
    );

    // the container's group carries its name; an unreadable start shows no age
    assert.ok(await page.locator('.group-card[data-key="postgres-main"] [data-id="docker-0123456789abcdef"]').isVisible());
    assert.equal(await page.locator('[data-id="proc-7000"] .age').innerText(), '—');

    assert.equal(
      await page.locator('.dup-banner .dup-title').innerText(),
      '1 pasta com instâncias duplicadas da mesma app',
    );
    assert.equal(await page.locator('.status-bar').innerText().then((t) => t.replace(/\s+/g, ' ')),
      '10 processos · 6 pastas · 3.8 GB 3 registrados · 7 órfãos · 1 duplicados atualizado agora');

    // the group's folder button passes the key; a port chip opens the local address
    await web.locator('.group-head').getByRole('button', { name: 'abrir pasta' }).click();
    await web.locator('[data-id="proc-4100"]').getByRole('button', { name: '5173' }).click();
    assert.deepEqual((await calls_of(page, 'open_folder')).map((c) => c.args), [{ path: 'C:\\dev\\web' }]);
    assert.deepEqual((await calls_of(page, 'opener.open_url')).map((c) => c.args), [{ url: 'http://localhost:5173' }]);

    await screenshot(page, 'main-grouped');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the flat view sorted by column, marking protected pids only', async () => {
    const { page, problems } = await open_page(site.context, site.url, base_answers(realistic_rows(PAGE_NOW_S)), {
      before: still_clock(),
    });
    await page.locator('.group-card').first().waitFor();
    await page.locator('.seg', { hasText: 'lista plana' }).click();
    const rows = page.locator('.flat-view .process-row');
    assert.equal(await rows.count(), 10);
    assert.equal(await page.locator('.flat-view [data-sort="folder"]').innerText(), 'PROJETO / COMANDO ↑');

    const mem = page.locator('.flat-view [data-sort="mem"]');
    await mem.click();
    await mem.click();
    assert.equal(await mem.innerText(), 'MEMÓRIA ↓');
    const ids = await rows.evaluateAll((els) => els.map((e) => e.dataset.id));
    assert.deepEqual(ids.slice(0, 3), ['proc-7000', 'proc-6100', 'proc-4100']);
    assert.equal(ids.at(-1), 'docker-0123456789abcdef');

    // folder protection is not shown here: the notes agent is open and killable
    assert.ok(await page.locator('[data-id="proc-6100"] .act.kill').isEnabled());
    assert.ok(await page.locator('[data-id="proc-5300"] .act.kill').isDisabled());

    // "ativo" does not sort in this view
    await page.locator('.flat-view .column-head .c-uptime').click();
    assert.equal(await mem.innerText(), 'MEMÓRIA ↓');

    await screenshot(page, 'main-flat');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the list of the refresh that answered last when two overlap', async () => {
    const answers = { ...base_answers([]), list_processes: { hold: true } };
    const { page, problems } = await open_page(site.context, site.url, answers, { before: still_clock() });
    await page.locator('.titlebar').waitFor();
    assert.equal(await held_count(page), 1);
    await page.clock.runFor(4_000);
    assert.equal(await held_count(page), 2);

    const now = 1_700_000_000;
    const later = many_rows(2, { now_s: now, pid_from: 900 }).map((r) => ({ ...r, folder: 'C:\\dev\\later' }));
    const earlier = many_rows(3, { now_s: now, pid_from: 100 }).map((r) => ({ ...r, folder: 'C:\\dev\\earlier' }));
    // the second call answers first
    await resolve_held(page, 1, later);
    await page.locator('.group-card[data-key="C:\\\\dev\\\\later"]').waitFor();
    // the first call answers afterwards: its list is the one shown
    await resolve_held(page, 0, earlier);
    await page.locator('.group-card[data-key="C:\\\\dev\\\\earlier"]').waitFor();
    assert.equal(await page.locator('.group-card').count(), 1);
    assert.equal(await page.locator('.process-row').count(), 3);

    // a failure keeps the rows under the banner
    await set_answer(page, 'list_processes', { error: 'timeout apos 10s esperando o comando' });
    await page.clock.runFor(4_000);
    await page.getByRole('alert').waitFor();
    assert.equal(await page.getByRole('alert').innerText(), 'Erro: timeout apos 10s esperando o comando');
    assert.equal(await page.locator('.process-row').count(), 3);
    assert.equal((await calls_of(page, 'list_processes')).length, 3);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('pulses the auto-refresh dot with the clock: a quarter of its colour every other second, full while switched off', async () => {
    const { page, problems } = await open_page(site.context, site.url, base_answers([]), { before: still_clock() });
    await page.locator('.titlebar').waitFor();
    // the alpha of the dot's colour as drawn
    const alpha = () =>
      page.locator('.auto-dot').evaluate((el) => {
        const colour = getComputedStyle(el).backgroundColor;
        const slash = colour.match(/\/\s*([\d.]+)\s*\)$/);
        if (slash) return Number(slash[1]);
        const rgba = colour.match(/^rgba\([^,]+,[^,]+,[^,]+,\s*([\d.]+)\)$/);
        return rgba ? Number(rgba[1]) : 1;
      });
    const seen = [];
    for (let second = 0; second < 4; second++) {
      seen.push(await alpha());
      await page.clock.runFor(1_000);
    }
    assert.deepEqual(seen, [1, 0.25, 1, 0.25]);

    await page.getByRole('switch', { name: 'auto 4s' }).click();
    const off = [];
    for (let second = 0; second < 2; second++) {
      await page.clock.runFor(1_000);
      off.push(await alpha());
    }
    assert.deepEqual(off, [1, 1]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps saved profiles across a reload', async () => {
    const { page, problems } = await open_page(site.context, site.url, base_answers(realistic_rows(PAGE_NOW_S)), {
      before: still_clock(),
    });
    await page.locator('.group-card').first().waitFor();
    await page.getByRole('button', { name: /^Python/ }).click();
    await page.getByPlaceholder('pasta, comando, porta ou PID').fill(' shop ');
    await page.getByRole('button', { name: '+ salvar filtro atual' }).click();
    await page.getByPlaceholder('nome do perfil').fill('  loja  ');
    await page.getByPlaceholder('nome do perfil').press('Enter');
    assert.equal(await page.locator('.toast').innerText(), 'perfil "loja" salvo');

    await page.reload();
    await page.locator('.group-card').first().waitFor();
    assert.equal(await page.getByPlaceholder('pasta, comando, porta ou PID').inputValue(), '');
    assert.equal(await page.locator('.group-card').count(), 6);
    await page.getByRole('button', { name: 'loja', exact: true }).click();
    assert.equal(await page.getByPlaceholder('pasta, comando, porta ou PID').inputValue(), ' shop ');
    assert.equal(await page.getByRole('button', { name: /^Python/ }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('.process-row').count(), 2);
    assert.equal(await page.getByRole('button', { name: 'matar filtrados (2)' }).count(), 1);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('cv.cleanup.profiles')));
    assert.equal(stored.length, 1);
    assert.deepEqual({ ...stored[0], id: 'x' }, { id: 'x', name: 'loja', kindFilter: ['python'], query: ' shop ' });

    await page.getByRole('button', { name: 'remover perfil' }).click();
    await page.reload();
    await page.locator('.group-card').first().waitFor();
    assert.equal(await page.locator('.profile-chip').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps column widths across a reload, a drag held within 50..400 px', async () => {
    const { page, problems } = await open_page(site.context, site.url, base_answers(realistic_rows(PAGE_NOW_S)), {
      before: still_clock(),
    });
    await page.locator('.group-card').first().waitFor();
    await page.locator('.seg', { hasText: 'lista plana' }).click();
    const pid_head = page.locator('.flat-view .column-head [data-sort="pid"]');
    const before = await pid_head.boundingBox();
    assert.equal(Math.round(before.width), 78);

    const handle = page.locator('.flat-view [data-resize="pid"]');
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 60, box.y + 5, { steps: 4 });
    await page.mouse.up();
    assert.equal(Math.round((await pid_head.boundingBox()).width), 138);
    // the drag did not sort by pid
    assert.equal(await pid_head.innerText(), 'PID');

    const ports = page.locator('.flat-view [data-resize="ports"]');
    const pbox = await ports.boundingBox();
    await page.mouse.move(pbox.x + pbox.width / 2, pbox.y + pbox.height / 2);
    await page.mouse.down();
    await page.mouse.move(pbox.x + 500, pbox.y + 5, { steps: 5 });
    await page.mouse.up();

    await page.reload();
    await page.locator('.group-card').first().waitFor();
    await page.locator('.seg', { hasText: 'lista plana' }).click();
    assert.equal(Math.round((await pid_head.boundingBox()).width), 138);
    assert.equal(Math.round((await page.locator('.flat-view .column-head .c-ports').boundingBox()).width), 400);
    // rows follow their header
    assert.equal(Math.round((await page.locator('.flat-view .process-row .c-pid').first().boundingBox()).width), 138);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('cv.column.widths')));
    assert.deepEqual(stored, { type: 96, pid: 138, ports: 400, cpu: 96, mem: 92, uptime: 84 });
    await screenshot(page, 'main-widths');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('draws a flat view of 2,000 rows virtualised, and selects every one', async () => {
    const rows = many_rows(2_000, { now_s: PAGE_NOW_S });
    const { page, problems } = await open_page(site.context, site.url, base_answers(rows));
    await page.locator('.group-card').first().waitFor();
    await page.locator('.seg', { hasText: 'lista plana' }).click();
    const view = page.locator('.flat-view');
    assert.equal(await view.getAttribute('data-virtual'), 'true');
    assert.equal(await view.locator('.virtual-spacer').evaluate((e) => e.style.height), `${2_000 * 62}px`);
    const drawn = await view.locator('.process-row').count();
    assert.ok(drawn > 5 && drawn < 50, `drawn rows: ${drawn}`);
    assert.equal(await view.locator('.process-row').first().getAttribute('data-id'), 'proc-20000');

    await view.evaluate((e) => {
      e.scrollTop = e.scrollHeight;
    });
    await view.locator('[data-id="proc-21999"]').waitFor();
    const last = await view.locator('[data-id="proc-21999"]').boundingBox();
    const frame = await view.boundingBox();
    assert.ok(last.y + last.height <= frame.y + frame.height + 1, 'the last row sits inside the view');
    assert.ok((await view.locator('.process-row').count()) < 50);
    await screenshot(page, 'main-virtual-bottom');

    await view.locator('.column-head [aria-label="selecionar todas as linhas"]').click();
    assert.match(await page.locator('.selection-pill .mono').innerText(), /^2000 selecionados · \d+(\.\d)? (MB|GB)$/);
    await view.evaluate((e) => {
      e.scrollTop = 0;
    });
    await view.locator('[data-id="proc-20000"]').waitFor();
    assert.equal(await view.locator('[data-id="proc-20000"]').getAttribute('aria-selected'), 'true');
    await screenshot(page, 'main-virtual');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('answers the keyboard: "/" focuses the search, Ctrl+A selects the filtered rows, Delete asks nothing while typing', async () => {
    const { page, problems } = await open_page(site.context, site.url, base_answers(realistic_rows(PAGE_NOW_S)), {
      before: still_clock(),
    });
    await page.locator('.group-card').first().waitFor();
    await page.keyboard.press('/');
    const search = page.getByPlaceholder('pasta, comando, porta ou PID');
    assert.equal(await search.evaluate((e) => e === document.activeElement), true);
    assert.equal(await search.inputValue(), '');
    await page.keyboard.type('web');
    await page.keyboard.press('Delete');
    assert.equal(await search.inputValue(), 'web');
    await search.blur();
    await page.keyboard.press('Control+a');
    assert.match(await page.locator('.selection-pill .mono').innerText(), /^3 selecionados · 380 MB$/);
    await page.keyboard.press('Control+a');
    assert.equal(await page.locator('.selection-pill').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
