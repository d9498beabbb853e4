// The log view in Chromium with a stub bridge and a fake clock.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, calls_of, chromium_suite, page_settled, screenshot, settle_held } from './support.mjs';
import { machine, open_base_page, row } from './kill-support.mjs';

const LOG = 'C:\\dev\\web\\.dev-registry.log';
const view = (page) => page.getByTestId('log-terminal');
const body_text = (page) => view(page).locator('.log-body').innerText();
const tail_calls = async (page) => (await calls_of(page, 'tail_log')).length;

async function open_log(page) {
  await row(page, 'proc-4000').getByRole('button', { name: 'ver log' }).click();
  await view(page).waitFor();
}

describe('log view in Chromium', () => {
  const site = chromium_suite();

  /** The web server's log open on the still clock, every read held for the test to answer. */
  async function open_held_log() {
    const opened = await open_base_page(
      site.context,
      site.url,
      { list_processes: { value: machine(PAGE_NOW_S) }, tail_log: { hold: true } },
    );
    await row(opened.page, 'proc-4000').waitFor();
    await open_log(opened.page);
    return opened;
  }

  it('reads 300 lines at once and every 3 s, unchained; the last answer to arrive wins', async () => {
    const { page, problems } = await open_held_log();
    assert.equal(await view(page).locator('.log-title').innerText(), 'C:\\dev\\web · npm run dev');
    assert.equal(await view(page).locator('.log-path').innerText(), LOG);
    assert.deepEqual((await calls_of(page, 'tail_log')).map((c) => c.args), [{ path: LOG, lines: 300 }]);
    assert.equal(await body_text(page), '(log vazio)');

    await page.clock.runFor(2_999);
    assert.equal(await tail_calls(page), 1);
    await page.clock.runFor(1);
    assert.equal(await tail_calls(page), 2);
    await page.clock.runFor(3_000);
    assert.equal(await tail_calls(page), 3);

    // The second answer arrives first, the first one last: the first one stays.
    await settle_held(page, 'tail_log', 1, { value: 'newer 1\nnewer 2\n' });
    await page.waitForFunction(() => document.querySelectorAll('.log-line').length === 2);
    await settle_held(page, 'tail_log', 0, { value: 'older 1\n\nolder 2\nolder 3\n' });
    await page.waitForFunction(() => document.querySelector('.log-line .log-text')?.textContent === 'older 1');
    assert.equal(await body_text(page), '1\nolder 1\n2\nolder 2\n3\nolder 3');
    assert.equal(await view(page).locator('.log-foot').innerText(), '3 linhas · PID 4000\nesperando novas linhas…');

    // A failure shows above the lines kept; the footer still counts them.
    await settle_held(page, 'tail_log', 2, { error: 'No such file or directory (os error 2)' });
    await view(page).getByRole('alert').waitFor();
    assert.equal(
      await body_text(page),
      'Erro ao ler log: No such file or directory (os error 2)\n1\nolder 1\n2\nolder 2\n3\nolder 3',
    );
    await screenshot(page, 'detail-log-error');
    await page.clock.runFor(3_000);
    await settle_held(page, 'tail_log', 3, { value: 'back\n' });
    await view(page).getByRole('alert').waitFor({ state: 'detached' });
    assert.equal(await body_text(page), '1\nback');
    assert.deepEqual(problems, []);
  });

  it('drops the answers of an earlier opening and stops reading once closed', async () => {
    const { page } = await open_held_log();
    await page.clock.runFor(3_000);
    assert.equal(await tail_calls(page), 2);

    // A click on the backdrop does not close the view; ✕ does.
    await page.mouse.click(10, 10);
    assert.equal(await view(page).count(), 1);
    await view(page).getByRole('button', { name: 'fechar' }).click();
    await view(page).waitFor({ state: 'detached' });
    await page.clock.runFor(9_000);
    assert.equal(await tail_calls(page), 2);

    await open_log(page);
    assert.equal(await tail_calls(page), 3);
    // Both answers of the first opening arrive now; the new opening ignores them.
    await settle_held(page, 'tail_log', 0, { value: 'stale a\n' });
    await settle_held(page, 'tail_log', 1, { value: 'stale b\n' });
    await page_settled(page);
    assert.equal(await body_text(page), '(log vazio)');
    await settle_held(page, 'tail_log', 2, { value: 'fresh\n' });
    await page.waitForFunction(() => document.querySelector('.log-text')?.textContent === 'fresh');

    // Escape closes it too.
    await page.keyboard.press('Escape');
    await view(page).waitFor({ state: 'detached' });
  });
});
