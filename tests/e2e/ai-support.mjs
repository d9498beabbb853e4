// Shared pieces of the AI adviser's browser tests: a stub bridge that can
// hold answers back and starts each page with given local-storage items, and
// the panel's locators.

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { repo_root } from './support.mjs';

export const artifacts_dir = join(repo_root, 'build', 'e2e-artifacts');

/**
 * Installed before the page script runs. `answers` maps a name to { value },
 * { error } or { hold: true }; a held call waits until the test settles it
 * through `window.__HELD__`. Local storage starts as `storage` says.
 */
function ai_stub({ answers, storage }) {
  localStorage.clear();
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  const calls = [];
  const held = [];
  Object.defineProperty(window, '__STUB_CALLS__', { value: calls });
  Object.defineProperty(window, '__HELD__', { value: held });
  window.__CORVANE__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[name];
      if (!answer) return Promise.reject(`comando desconhecido: ${name}`);
      if (answer.hold) return new Promise((resolve, reject) => held.push({ name, resolve, reject }));
      if ('error' in answer) return Promise.reject(answer.error);
      return Promise.resolve(JSON.parse(JSON.stringify(answer.value)));
    },
  };
}

/** Opens the page with the stub bridge and the given local-storage items. */
export async function open_ai_page(context, url, answers, storage = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.addInitScript(ai_stub, { answers, storage });
  await page.goto(url);
  return { page, problems };
}

/** The calls made so far, optionally of one name. */
export async function calls_of(page, name) {
  const calls = await page.evaluate(() => window.__STUB_CALLS__);
  return name === undefined ? calls : calls.filter((c) => c.name === name);
}

/** Settles the `index`-th held call of `name` (counting every call of that name held so far). */
export async function settle_held(page, name, index, outcome) {
  await page.waitForFunction(([n, i]) => window.__HELD__.filter((h) => h.name === n).length > i, [name, index]);
  await page.evaluate(
    ([n, i, o]) => {
      const call = window.__HELD__.filter((h) => h.name === n)[i];
      if ('error' in o) call.reject(o.error);
      else call.resolve(o.value);
    },
    [name, index, outcome],
  );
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

export async function screenshot(page, name) {
  await mkdir(artifacts_dir, { recursive: true });
  await page.screenshot({ path: join(artifacts_dir, `${name}.png`) });
}
