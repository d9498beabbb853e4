// The ages of the table and the drawer in Chromium with a stub bridge: they
// change on the clock's whole seconds, one second at a time, also after the
// page has been hidden (its window in the tray) and is seen again just before
// a second ends. The page's clock is Playwright's and moves only when the
// test moves it.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_MS, PAGE_NOW_S, chromium_suite, still_clock } from './support.mjs';
import { open_base_page, row } from './kill-support.mjs';
import { entry } from './rows.mjs';

/** Started 28m 49s before PAGE_NOW_MS. */
const STARTED_S = PAGE_NOW_S - 1729;
const ROWS = [entry({ pid: 1, folder: 'C:\\dev\\web', command: 'node web.js', started_at_epoch: STARTED_S })];

/** How late after a whole second an age may change. */
const SLACK_MS = 30;

/**
 * Installed before the page's script: `document.visibilityState` follows
 * `window.__SET_VISIBILITY__(state)`, which also fires `visibilitychange`,
 * as the web view does when the window goes to the tray and comes back.
 */
function visibility_switch() {
  let state = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => state === 'hidden' });
  window.__SET_VISIBILITY__ = (next) => {
    state = next;
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

/** The age text for the page clock standing at `ms`. */
function age_at(ms) {
  const s = Math.floor(ms / 1000) - STARTED_S;
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

describe('ages in Chromium', () => {
  const site = chromium_suite();

  it('change on the whole seconds of the clock, one at a time, also when the page is seen again just before a second ends', async () => {
    // The page opens 40 ms before a second ends.
    const opened_at = PAGE_NOW_MS - 40;
    const { page } = await open_base_page(site.context, site.url, { list_processes: { value: ROWS } }, {
      before: async (p) => {
        await still_clock(opened_at)(p);
        await p.addInitScript(visibility_switch);
      },
    });
    const cell = row(page, 'proc-1').locator('.age');
    await cell.waitFor();
    await row(page, 'proc-1').locator('.c-mem').click();
    const drawer_age = page.getByTestId('detail-panel').locator('.drawer-fact', { hasText: 'ativo há' }).locator('.drawer-fact-value');
    const ages = async () => [await cell.innerText(), await drawer_age.innerText()];
    const clock = () => page.evaluate(() => Date.now());
    /** Moves the page clock to `ms` and checks both ages there. */
    const expect_at = async (ms, why) => {
      await page.clock.runFor(ms - (await clock()));
      assert.deepEqual(await ages(), [age_at(ms), age_at(ms)], `${why} (clock at ${ms - PAGE_NOW_MS} ms)`);
    };

    await expect_at(opened_at, 'at opening');
    await expect_at(PAGE_NOW_MS - 1, 'until the second ends');
    await expect_at(PAGE_NOW_MS + SLACK_MS, 'as the next second begins');
    // Every second after, each value in turn.
    for (let k = 1; k <= 4; k += 1) {
      await expect_at(PAGE_NOW_MS + k * 1000 - 1, `second ${k}, just before its end`);
      await expect_at(PAGE_NOW_MS + k * 1000 + SLACK_MS, `second ${k}, just after`);
    }

    // Hidden (the window in the tray) for a while: the ages stand still.
    await page.clock.runFor(PAGE_NOW_MS + 4_500 - (await clock()));
    const hidden = await ages();
    await page.evaluate(() => window.__SET_VISIBILITY__('hidden'));
    await page.clock.runFor(7_000);
    assert.deepEqual(await ages(), hidden);
    // Seen again 30 ms before a second ends: caught up at once, then on the next second.
    const shown_at = PAGE_NOW_MS + 12_970;
    await page.clock.runFor(shown_at - (await clock()));
    await page.evaluate(() => window.__SET_VISIBILITY__('visible'));
    assert.deepEqual(await ages(), [age_at(shown_at), age_at(shown_at)], 'caught up when seen again');
    await expect_at(PAGE_NOW_MS + 13_000 + SLACK_MS, 'the second after being seen again');
    await expect_at(PAGE_NOW_MS + 14_000 - 1, 'held through that second');
    await expect_at(PAGE_NOW_MS + 14_000 + SLACK_MS, 'and the next');
    await page.close();
  });
});
