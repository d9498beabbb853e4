// The kill history panel in Chromium with a stub bridge, in a fixed time
// zone and locale.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, calls_of, chromium_suite, screenshot, settle_held } from './support.mjs';
import { machine, open_base_page } from './kill-support.mjs';

const GB = 1_073_741_824;
const panel = (page) => page.getByTestId('history-panel');
const open_history = async (page) => {
  await page.getByRole('button', { name: 'histórico de kills' }).click();
  await panel(page).waitFor();
};

// Newest first, as the back end sends them. The last record's time is the
// largest the back end stores (2^64 - 1): no date can show it.
const HISTORY_JSON = `[
  {"command":"node.exe","folder":"C:\\\\dev\\\\web","pid":4000,"memory_freed_bytes":${GB},"timestamp_epoch":1700000000},
  {"command":"postgres-main","folder":null,"pid":null,"memory_freed_bytes":null,"timestamp_epoch":1704067199},
  {"command":"python.exe","folder":"C:\\\\dev\\\\ml","pid":6100,"memory_freed_bytes":209715200,"timestamp_epoch":18446744073709551615}
]`;

async function history_page(context, url, history) {
  const { page, problems } = await open_base_page(context, url, {
    list_processes: { value: machine(PAGE_NOW_S) },
    get_kill_history: history,
  });
  await page.locator('.process-row').first().waitFor();
  return { page, problems };
}

const entries = (page) =>
  panel(page).locator('.history-entry').evaluateAll((blocks) =>
    blocks.map((b) => [
      b.querySelector('.history-command').textContent,
      b.querySelector('.history-time').textContent,
      b.querySelector('.history-detail').textContent,
    ]),
  );

for (const { zone, times } of [
  { zone: 'America/Sao_Paulo', times: ['14/11/2023, 19:13:20', '31/12/2023, 20:59:59'] },
  { zone: 'Asia/Tokyo', times: ['15/11/2023, 07:13:20', '01/01/2024, 08:59:59'] },
]) {
  describe(`kill history in Chromium (${zone}, pt-BR)`, () => {
    const site = chromium_suite({ locale: 'pt-BR', timezoneId: zone });

    it('lists the records with local pt-BR times, "—" for a time no date can show', async () => {
      const { page, problems } = await history_page(site.context, site.url, { hold: true });
      await open_history(page);
      assert.equal(await panel(page).getByRole('heading').innerText(), 'Histórico de kills');
      assert.equal(await panel(page).locator('.history-summary').innerText(), '0 entradas · 0 MB liberados no total');
      assert.equal(await panel(page).locator('.history-note').innerText(), 'carregando…');

      // The reply is handed over as the back end writes it: the 64-bit time comes rounded.
      await page.evaluate((json) => {
        window.__HELD__.find((h) => h.name === 'get_kill_history').resolve(JSON.parse(json));
      }, HISTORY_JSON);
      await panel(page).locator('.history-entry').first().waitFor();
      assert.equal(await panel(page).locator('.history-summary').innerText(), '3 entradas · 1.2 GB liberados no total');
      assert.deepEqual(await entries(page), [
        ['node.exe', times[0], 'C:\\dev\\web · PID 4000 · 1.0 GB'],
        ['postgres-main', times[1], '— · PID — · —'],
        ['python.exe', '—', 'C:\\dev\\ml · PID 6100 · 200 MB'],
      ]);
      assert.equal(await panel(page).locator('.history-note').count(), 0);
      await screenshot(page, `detail-history-${zone.replace('/', '-')}`);
      assert.deepEqual(problems, []);
    });
  });
}

describe('kill history panel: loading, failure and reopening', () => {
  const site = chromium_suite({ locale: 'pt-BR', timezoneId: 'UTC' });

  it('shows the empty text after a failure, and reads again on each opening', async () => {
    const { page } = await history_page(site.context, site.url, { hold: true });
    await open_history(page);
    await settle_held(page, 'get_kill_history', 0, { error: 'falhou' });
    await panel(page).getByText('nenhum processo foi morto ainda nesta sessão').waitFor();
    assert.equal(await panel(page).getByText('falhou').count(), 0);

    // A click inside keeps it open; a click on the overlay outside closes it.
    await panel(page).locator('.history-title').click();
    assert.equal(await panel(page).count(), 1);
    await page.mouse.click(100, 400);
    await panel(page).waitFor({ state: 'detached' });

    await open_history(page);
    assert.equal(await panel(page).locator('.history-note').innerText(), 'carregando…');
    await settle_held(page, 'get_kill_history', 1, { value: [] });
    await panel(page).getByText('nenhum processo foi morto ainda nesta sessão').waitFor();
    assert.equal((await calls_of(page, 'get_kill_history')).length, 2);

    await page.keyboard.press('Escape');
    await panel(page).waitFor({ state: 'detached' });
    await open_history(page);
    await panel(page).getByRole('button', { name: 'fechar' }).click();
    await panel(page).waitFor({ state: 'detached' });
    assert.equal((await calls_of(page, 'get_kill_history')).length, 3);
  });
});
