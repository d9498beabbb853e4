// The focus with the overlays open, in Chromium with a stub bridge, driven
// from the keyboard: each overlay takes the focus when it opens, Tab and
// Shift+Tab stay inside the topmost one, and closing gives the focus back to
// the control that opened it.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, chromium_suite, screenshot } from './support.mjs';
import { dialog, machine, open_base_page, row } from './kill-support.mjs';

const MACHINE = machine(PAGE_NOW_S);
const LOG_TEXT = Array.from({ length: 300 }, (_, i) => `[${i}] GET /api/items 200 OK`).join('\n');

/** Where the focus is: the focused control's name and the overlay box holding it (its test id), if any. */
function focus_of(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return { name: null, overlay: null };
    return {
      name: (el.getAttribute('aria-label') || el.textContent).trim(),
      overlay: el.closest('[aria-modal="true"]')?.dataset.testid ?? null,
    };
  });
}

/** Presses `key` `times` times and gives where the focus went after each press. */
async function walk(page, key, times) {
  const seen = [];
  for (let i = 0; i < times; i += 1) {
    await page.keyboard.press(key);
    seen.push(await focus_of(page));
  }
  return seen;
}

/** The names of `seen` and the overlays they were in, for one comparison. */
const names = (seen) => seen.map((f) => `${f.overlay}: ${f.name}`);

describe('focus with the overlays in Chromium', () => {
  const site = chromium_suite();

  it('the kill dialog takes the focus, keeps Tab inside, and gives it back to the row button on Escape and on "cancelar"', async () => {
    const { page, problems } = await open_base_page(site.context, site.url, { list_processes: { value: MACHINE } });
    const kill = row(page, 'proc-4000').getByRole('button', { name: 'matar', exact: true });
    await kill.focus();
    await page.keyboard.press('Enter');
    await dialog(page).waitFor();
    assert.deepEqual(await focus_of(page), { name: 'cancelar', overlay: 'confirm-dialog' });
    await screenshot(page, 'focus-dialog');
    // Tab and Shift+Tab go round the two buttons, never out to the page behind.
    assert.deepEqual(names(await walk(page, 'Tab', 3)), [
      'confirm-dialog: matar PID 4000',
      'confirm-dialog: cancelar',
      'confirm-dialog: matar PID 4000',
    ]);
    assert.deepEqual(names(await walk(page, 'Shift+Tab', 2)), ['confirm-dialog: cancelar', 'confirm-dialog: matar PID 4000']);
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    assert.deepEqual(await focus_of(page), { name: 'matar', overlay: null });
    assert.ok(await kill.evaluate((el) => el === document.activeElement));

    // Again from the key, then "cancelar" pressed with Enter.
    await page.keyboard.press('Enter');
    await dialog(page).waitFor();
    await page.keyboard.press('Enter');
    await dialog(page).waitFor({ state: 'detached' });
    assert.ok(await kill.evaluate((el) => el === document.activeElement));
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('the drawer keeps Tab inside; its log view takes the focus on its lines, which PageDown and PageUp scroll', async () => {
    const { page, problems } = await open_base_page(site.context, site.url, {
      list_processes: { value: MACHINE },
      tail_log: { value: LOG_TEXT },
    });
    await row(page, 'proc-4000').locator('.c-mem').click();
    const drawer = page.getByTestId('detail-panel');
    await drawer.waitFor();
    const stops = await drawer.locator('button').evaluateAll((els) => els.map((el) => (el.getAttribute('aria-label') || el.textContent).trim()));
    assert.deepEqual(await focus_of(page), { name: stops[0], overlay: 'detail-panel' });
    // Once round its controls and back to the first; backwards, from the first to the last.
    const forward = await walk(page, 'Tab', stops.length);
    assert.deepEqual(names(forward), [...stops.slice(1), stops[0]].map((n) => `detail-panel: ${n}`));
    assert.deepEqual(names(await walk(page, 'Shift+Tab', 1)), [`detail-panel: ${stops.at(-1)}`]);

    await drawer.getByRole('button', { name: 'ver log ao vivo' }).focus();
    await page.keyboard.press('Enter');
    const log = page.getByTestId('log-terminal');
    await log.getByText('[299] GET /api/items 200 OK').waitFor();
    assert.deepEqual(await focus_of(page), { name: 'linhas do log', overlay: 'log-terminal' });
    await screenshot(page, 'focus-log');
    const lines = log.getByRole('region', { name: 'linhas do log' });
    await page.keyboard.press('PageDown');
    await page.waitForFunction((el) => el.scrollTop > 0, await lines.elementHandle());
    await page.keyboard.press('PageUp');
    await page.waitForFunction((el) => el.scrollTop === 0, await lines.elementHandle());
    assert.deepEqual(names(await walk(page, 'Tab', 2)), ['log-terminal: fechar', 'log-terminal: linhas do log']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('the side panels and the AI settings above the AI panel each give the focus back to the control that opened them', async () => {
    const { page, problems } = await open_base_page(site.context, site.url, { list_processes: { value: MACHINE } });
    await row(page, 'proc-4000').waitFor();

    const history_button = page.getByRole('button', { name: 'histórico de kills' });
    await history_button.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('history-panel').waitFor();
    assert.deepEqual(await focus_of(page), { name: 'fechar', overlay: 'history-panel' });
    assert.deepEqual(names(await walk(page, 'Tab', 2)), ['history-panel: fechar', 'history-panel: fechar']);
    await page.keyboard.press('Escape');
    await page.getByTestId('history-panel').waitFor({ state: 'detached' });
    assert.ok(await history_button.evaluate((el) => el === document.activeElement));

    const ai_button = page.getByRole('button', { name: 'analisar com IA' });
    await ai_button.focus();
    await page.keyboard.press('Enter');
    const panel = page.getByTestId('ai-panel');
    await panel.waitFor();
    assert.deepEqual(await focus_of(page), { name: '⚙', overlay: 'ai-panel' });
    await page.keyboard.press('Enter');
    const settings = page.getByTestId('settings-modal');
    await settings.waitFor();
    assert.deepEqual(await focus_of(page), { name: '✕', overlay: 'settings-modal' });
    // Tab stays in the modal above the panel, whichever way round.
    const stops = await settings.locator('button, input').count();
    for (const f of [...(await walk(page, 'Tab', stops + 1)), ...(await walk(page, 'Shift+Tab', stops + 1))]) {
      assert.equal(f.overlay, 'settings-modal', `focus on ${f.name}`);
    }
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    assert.deepEqual(await focus_of(page), { name: '⚙', overlay: 'ai-panel' });
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    assert.ok(await ai_button.evaluate((el) => el === document.activeElement));
    assert.deepEqual(problems, []);
    await page.close();
  });
});
