// Shared pieces of the AI adviser's browser tests: each page starts with
// given local-storage items, and the panel's locators.

import { open_page, still_clock } from './support.mjs';

/**
 * Opens the page with the stub bridge, local storage holding just the given
 * items (set again at each load) and the page's clock standing still.
 */
export function open_ai_page(context, url, answers, storage = {}) {
  return open_page(context, url, answers, { storage, console_errors: false, before: still_clock() });
}

export const panel = (page) => page.getByTestId('ai-panel');
export const modal = (page) => page.getByTestId('settings-modal');

export async function open_panel(page) {
  await page.getByRole('button', { name: 'analisar com IA' }).click();
  await panel(page).waitFor();
  return panel(page);
}

export async function open_settings(page) {
  await page.getByRole('button', { name: 'configurar IA' }).click();
  await modal(page).waitFor();
  return modal(page);
}

/** The pids of the items of one verdict section, in order. */
export function section_pids(page, verdict) {
  return panel(page)
    .locator(`section[data-verdict="${verdict}"] li`)
    .evaluateAll((items) => items.map((li) => Number(li.getAttribute('data-pid'))));
}
