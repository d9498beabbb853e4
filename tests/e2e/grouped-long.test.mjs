// A long grouped view in headless Chromium with a stub bridge: 2,000 rows in
// 500 folders. Only the cards near the visible part are in the page, each
// whole, and the others keep their space: the view scrolls as if every card
// were drawn, the last card sits at the end, cards drawn late answer clicks,
// keep their selection and collapsed state, a focused card stays, and a
// refresh leaves the cards in sight where they were.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { chromium_suite, held_count, open_page, resolve_held, screenshot, settle_held } from './support.mjs';
import { overlapping_cells, unreachable_controls } from './layout-support.mjs';
import { many_rows } from './main-rows.mjs';

const MB = 1_048_576;
const ROWS = many_rows(2_000);
const FOLDERS = 500;
// The cards' frame: 14 px above the first, 10 px between two, 20 px below the last.
const TOP = 14;
const GAP = 10;
const BOTTOM = 20;
const COLLAPSED = 56;

const answers = (list) => ({
  list_processes: { value: list },
  get_protected: { value: { folders: [], pids: [] } },
});

/** The folder keys in the order the grouped view shows them: by total memory, largest first, ties in list order. */
function folder_order(list) {
  const totals = new Map();
  for (const row of list) totals.set(row.folder, (totals.get(row.folder) ?? 0) + row.memory_bytes);
  return [...totals].sort((a, b) => b[1] - a[1]).map(([key]) => key);
}

const ORDER = folder_order(ROWS);
const card = (page, key) => page.locator(`.group-card[data-key="${key.replace(/\\/g, '\\\\')}"]`);
const view = (page) => page.locator('.grouped-view');

/** The drawn cards, in page order: key, place in the window, row count and whether collapsed. */
function drawn_cards(page) {
  return page.locator('.grouped-view .group-card').evaluateAll((els) =>
    els.map((e) => {
      const r = e.getBoundingClientRect();
      return {
        key: e.dataset.key,
        top: r.top,
        bottom: r.bottom,
        rows: e.querySelectorAll('.process-row').length,
        collapsed: e.querySelector('.group-body') === null,
      };
    }),
  );
}

/**
 * What is wrong with the drawn cards: out of the view's order, drawn over
 * one another, or not 10 px apart where they are neighbours in the order.
 */
function stack_faults(cards, order = ORDER) {
  const faults = [];
  for (let i = 1; i < cards.length; i++) {
    const [a, b] = [cards[i - 1], cards[i]];
    const [ia, ib] = [order.indexOf(a.key), order.indexOf(b.key)];
    if (ib <= ia) faults.push(`${b.key} drawn after ${a.key}`);
    if (b.top < a.bottom + GAP - 0.5) faults.push(`${b.key} starts ${a.bottom + GAP - b.top} px too high`);
    if (ib === ia + 1 && Math.abs(b.top - a.bottom - GAP) > 0.5) faults.push(`${b.key} is ${b.top - a.bottom} px below ${a.key}`);
  }
  return faults;
}

/** Scrolls the view to `top` and waits until the card of `key` is drawn. */
async function scroll_to(page, top, key) {
  await view(page).evaluate((e, y) => {
    e.scrollTop = y;
  }, top);
  await card(page, key).waitFor();
}

/**
 * Answers the refresh asked last. The clock runs on by itself here (the
 * virtualiser measures cards in animation frames), so a slow machine may
 * have asked for more refreshes than the test did; those stay unanswered.
 */
async function resolve_newest(page, list) {
  await resolve_held(page, (await held_count(page)) - 1, list);
}

async function open(context, url, list = ROWS, options = {}) {
  const opened = await open_page(context, url, answers(list), options);
  await opened.page.locator('.group-card').first().waitFor();
  return opened;
}

describe('long grouped view in Chromium', () => {
  const site = chromium_suite();

  it('draws only the cards near the view, each whole, and scrolls as if all were drawn', async () => {
    const { page, problems } = await open(site.context, site.url);
    assert.equal(await view(page).getAttribute('data-windowed'), 'true');
    const first = await drawn_cards(page);
    assert.ok(first.length >= 2 && first.length <= 20, `drawn cards: ${first.length}`);
    assert.equal(first[0].key, ORDER[0]);
    assert.ok(first.every((c) => c.rows === 4 && !c.collapsed), 'every drawn card holds its 4 rows');
    assert.deepEqual(stack_faults(first), []);

    // the whole height: every card as tall as the drawn ones, 10 px apart, with the frame's margins
    const height = first[0].bottom - first[0].top;
    assert.ok(first.every((c) => Math.abs(c.bottom - c.top - height) < 0.5));
    const full = TOP + FOLDERS * height + (FOLDERS - 1) * GAP + BOTTOM;
    assert.ok(Math.abs((await view(page).evaluate((e) => e.scrollHeight)) - full) <= 1);

    // the middle: the cards there are drawn at their place in the order
    const middle = 250;
    await scroll_to(page, TOP + middle * (height + GAP), ORDER[middle]);
    const frame = await view(page).boundingBox();
    const in_middle = await drawn_cards(page);
    assert.deepEqual(stack_faults(in_middle), []);
    const at = in_middle.find((c) => c.key === ORDER[middle]);
    assert.ok(Math.abs(at.top - frame.y) <= 1, `card ${middle} at ${at.top - frame.y} px from the view's top`);
    assert.ok(in_middle.length <= 20);

    // the end: the last folder's card, whole, 20 px above the end of the view
    await scroll_to(page, 1e9, ORDER.at(-1));
    const at_end = await drawn_cards(page);
    assert.deepEqual(stack_faults(at_end), []);
    const last = at_end.at(-1);
    assert.equal(last.key, ORDER.at(-1));
    assert.equal(last.rows, 4);
    const client = await view(page).evaluate((e) => e.clientHeight);
    assert.ok(Math.abs(last.bottom + BOTTOM - (frame.y + client)) <= 1, 'the last card ends the view');
    await screenshot(page, 'grouped-long-bottom');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('answers clicks on a card drawn late and keeps its selection and collapsed state once it is drawn again', async () => {
    const { page, problems } = await open(site.context, site.url);
    await scroll_to(page, 1e9, ORDER.at(-1));
    const last = card(page, ORDER.at(-1));
    const row_ids = await last.locator('.process-row').evaluateAll((els) => els.map((e) => e.dataset.id));
    assert.equal(row_ids.length, 4);

    // one row's box, then the group's box
    await last.locator(`.process-row[data-id="${row_ids[2]}"] [aria-label="selecionar"]`).click();
    assert.equal(await page.locator('.selection-pill .mono').innerText().then((t) => t.split(' ')[0]), '1');
    await last.getByRole('button', { name: 'selecionar a pasta' }).click();
    assert.equal(await last.getByRole('button', { name: 'selecionar a pasta' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('.selection-pill .mono').innerText().then((t) => t.split(' ')[0]), '4');

    // a click on its head collapses it: the view ends with its head
    const before = await view(page).evaluate((e) => e.scrollHeight);
    const height = (await last.boundingBox()).height;
    await last.locator('.group-name').click();
    await last.locator('.caret', { hasText: '▶' }).waitFor();
    assert.equal((await last.boundingBox()).height, COLLAPSED);
    assert.equal(await view(page).evaluate((e) => e.scrollHeight), before - (height - COLLAPSED));
    assert.deepEqual(stack_faults(await drawn_cards(page)), []);

    // away and back: the card is drawn again as it was left
    await page.evaluate(() => document.activeElement?.blur());
    await scroll_to(page, 0, ORDER[0]);
    assert.equal(await last.count(), 0, 'the last card is not in the page while the view shows the first');
    await scroll_to(page, 1e9, ORDER.at(-1));
    assert.equal(await last.locator('.caret').innerText(), '▶');
    assert.equal(await last.getByRole('button', { name: 'selecionar a pasta' }).getAttribute('aria-pressed'), 'true');
    const frame = await view(page).boundingBox();
    const client = await view(page).evaluate((e) => e.clientHeight);
    const box = await last.boundingBox();
    assert.ok(Math.abs(box.y + box.height + BOTTOM - (frame.y + client)) <= 1, 'the collapsed last card ends the view');

    // its row opens the drawer once the card is expanded again
    await last.locator('.group-name').click();
    await last.locator(`.process-row[data-id="${row_ids[0]}"] .c-pid`).click();
    await page.getByTestId('detail-panel').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('counts collapsed cards by their head: "minimizar todos" makes the whole list 56 px a card', async () => {
    const { page, problems } = await open(site.context, site.url);
    await page.getByRole('button', { name: 'minimizar todos' }).click();
    await page.locator('.group-card .caret', { hasText: '▼' }).first().waitFor({ state: 'detached' });
    const full = TOP + FOLDERS * COLLAPSED + (FOLDERS - 1) * GAP + BOTTOM;
    assert.ok(Math.abs((await view(page).evaluate((e) => e.scrollHeight)) - full) <= 1);
    await scroll_to(page, 1e9, ORDER.at(-1));
    const cards = await drawn_cards(page);
    assert.ok(cards.every((c) => c.collapsed && Math.abs(c.bottom - c.top - COLLAPSED) < 0.5));
    assert.deepEqual(stack_faults(cards), []);
    assert.equal(cards.at(-1).key, ORDER.at(-1));

    // "maximizar todos" where the view stands: the cards there open, whole and apart
    await page.getByRole('button', { name: 'maximizar todos' }).click();
    await page.locator('.group-card .caret', { hasText: '▶' }).first().waitFor({ state: 'detached' });
    const opened = await drawn_cards(page);
    assert.ok(opened.length > 0 && opened.every((c) => c.rows === 4));
    assert.deepEqual(stack_faults(opened), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps a focused card in the page while the view scrolls away, and the keyboard still reaches it', async () => {
    const { page, problems } = await open(site.context, site.url);
    const first = card(page, ORDER[0]);
    await first.getByRole('button', { name: 'selecionar a pasta' }).focus();
    await scroll_to(page, 1e9, ORDER.at(-1));
    assert.equal(await first.count(), 1, 'the focused card stays in the page');
    assert.equal(
      await first.getByRole('button', { name: 'selecionar a pasta' }).evaluate((e) => e === document.activeElement),
      true,
    );
    // nothing drawn over anything, the focused card above the rest in the order
    assert.deepEqual(stack_faults(await drawn_cards(page)), []);
    await page.keyboard.press('Space');
    assert.equal(await page.locator('.selection-pill .mono').innerText().then((t) => t.split(' ')[0]), '4');
    assert.equal(await first.getByRole('button', { name: 'selecionar a pasta' }).getAttribute('aria-pressed'), 'true');

    // once the focus leaves, the card leaves the page with the others out of sight
    await page.getByPlaceholder('pasta, comando, porta ou PID').focus();
    await first.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('takes Tab from card to card past the cards drawn at first', async () => {
    const { page, problems } = await open(site.context, site.url);
    const drawn_at_first = (await drawn_cards(page)).length;
    await card(page, ORDER[0]).getByRole('button', { name: 'selecionar a pasta' }).focus();
    const focused_card = () =>
      page.evaluate(() => document.activeElement?.closest('.group-card')?.getAttribute('data-key') ?? null);
    let reached = 0;
    for (let press = 0; press < 400 && reached <= drawn_at_first + 2; press++) {
      await page.keyboard.press('Tab');
      const key = await focused_card();
      assert.notEqual(key, null, `the focus left the cards after ${press + 1} presses`);
      reached = Math.max(reached, ORDER.indexOf(key));
    }
    assert.ok(reached > drawn_at_first + 2, `Tab reached card ${reached} only`);
    // the focused card is in sight
    const box = await card(page, ORDER[reached]).boundingBox();
    const frame = await view(page).boundingBox();
    assert.ok(box.y < frame.y + frame.height && box.y + box.height > frame.y);
    assert.deepEqual(stack_faults(await drawn_cards(page)), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the cards in sight where they were across refreshes, when folders elsewhere change places or grow', async () => {
    const hold = { ...answers(ROWS), list_processes: { hold: true } };
    const { page, problems } = await open_page(site.context, site.url, hold, { before: (p) => p.clock.install() });
    await settle_held(page, 'list_processes', 0, { value: ROWS });
    await page.locator('.group-card').first().waitFor();
    const height = (await card(page, ORDER[0]).boundingBox()).height;
    const target = 200;
    await scroll_to(page, TOP + target * (height + GAP) + 100, ORDER[target]);
    const top = await view(page).evaluate((e) => e.scrollTop);
    const before = await drawn_cards(page);

    // every cpu moves; a folder far below passes fifty others
    const total = (key) => ROWS.filter((r) => r.folder === key).reduce((sum, r) => sum + r.memory_bytes, 0);
    const [low, high] = [ORDER[400], ORDER[450]];
    const raise = (total(low) - total(high) + MB) / 4;
    const swapped = ROWS.map((r) => ({
      ...r,
      cpu_percent: 42,
      memory_bytes: r.folder === high ? r.memory_bytes + raise : r.memory_bytes,
    }));
    const moved = folder_order(swapped);
    assert.ok(moved.indexOf(high) < 450 && moved.indexOf(high) > 300);
    assert.deepEqual(moved.slice(0, 300), ORDER.slice(0, 300));
    await page.clock.runFor(4_000);
    await resolve_newest(page, swapped);
    await card(page, ORDER[target]).locator('.c-cpu', { hasText: '42.0%' }).first().waitFor();
    assert.equal(await view(page).evaluate((e) => e.scrollTop), top);
    assert.deepEqual(await drawn_cards(page), before);

    // a folder above the view gains a row: the cards in sight stay put, the view grows by the row
    const grown = [
      ...swapped,
      { ...ROWS[0], id: 'proc-99999', pid: 99_999, folder: ORDER[10], cpu_percent: 42, memory_bytes: 1 },
    ];
    const scroll_height = await view(page).evaluate((e) => e.scrollHeight);
    await page.clock.runFor(4_000);
    await resolve_newest(page, grown);
    await page.waitForFunction((h) => document.querySelector('.grouped-view').scrollHeight !== h, scroll_height);
    const frame = await view(page).boundingBox();
    const after = await drawn_cards(page);
    for (const c of before) {
      const now = after.find((a) => a.key === c.key);
      assert.ok(now !== undefined && Math.abs(now.top - c.top) <= 1, `${c.key} moved from ${c.top} to ${now?.top}`);
    }
    assert.ok(after.some((c) => c.top >= frame.y && c.top < frame.y + frame.height));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('long grouped view with tall rows in Chromium', () => {
  const site = chromium_suite();
  // Six ports a row: the port chips wrap onto further lines, so every row is
  // taller than a row on one line, and so is every card not yet drawn.
  const tall = ROWS.map((r, i) => ({ ...r, ports: Array.from({ length: 6 }, (_, k) => 3_000 + ((i * 6 + k) % 60_000)) }));
  const order = folder_order(tall);

  for (const jump of ['the End key', 'an instant scroll to the bottom']) {
    it(`settles with the last card whole after a jump to the end with ${jump}`, async () => {
      const { page, problems } = await open(site.context, site.url, tall);
      const first = (await drawn_cards(page))[0];
      assert.ok(first.bottom - first.top > 56 + 26 + 4 * 48 + 20, `a card of four tall rows is ${first.bottom - first.top} px`);
      if (jump === 'the End key') {
        await view(page).focus();
        await page.keyboard.press('End');
      } else {
        await view(page).evaluate((e) => {
          e.scrollTop = e.scrollHeight;
        });
      }
      await card(page, order.at(-1)).waitFor();
      // Once the cards there are measured, the last one ends the view, 20 px above its bottom.
      const gap_below_last = () =>
        page.evaluate((key) => {
          const v = document.querySelector('.grouped-view');
          const cards = [...v.querySelectorAll('.group-card')];
          const last = cards.at(-1);
          if (last?.dataset.key !== key) return null;
          return v.getBoundingClientRect().top + v.clientHeight - last.getBoundingClientRect().bottom;
        }, order.at(-1));
      await page.waitForFunction(
        (key) => {
          const v = document.querySelector('.grouped-view');
          const last = [...v.querySelectorAll('.group-card')].at(-1);
          if (last?.dataset.key !== key) return false;
          const below = v.getBoundingClientRect().top + v.clientHeight - last.getBoundingClientRect().bottom;
          return Math.abs(below - 20) <= 1;
        },
        order.at(-1),
        { timeout: 10_000 },
      ).catch(async () => assert.fail(`the last card ends ${await gap_below_last()} px above the view's bottom, not 20`));
      assert.deepEqual(stack_faults(await drawn_cards(page), order), []);
      assert.equal(await view(page).evaluate((e) => e.scrollHeight - e.scrollTop - e.clientHeight), 0);
      await screenshot(page, `grouped-long-tall-end-${jump === 'the End key' ? 'key' : 'scroll'}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

for (const size of [
  { width: 1000, height: 600 },
  { width: 1400, height: 860 },
]) {
  const at = `${size.width}x${size.height}`;
  describe(`long grouped view at ${at}`, () => {
    const site = chromium_suite({ viewport: size });

    it('keeps every control of the drawn cards reachable and no cell over the next, at the top and at the end', async () => {
      const { page, problems } = await open(site.context, site.url);
      const faults = [];
      faults.push(...(await unreachable_controls(page, '.grouped-view .group-card')));
      faults.push(...(await overlapping_cells(page, '.grouped-view')));
      await scroll_to(page, 1e9, ORDER.at(-1));
      faults.push(...stack_faults(await drawn_cards(page)));
      faults.push(...(await overlapping_cells(page, '.grouped-view')));
      await screenshot(page, `grouped-long-${at}-bottom`);
      assert.deepEqual(faults, []);
      assert.deepEqual(problems, []);
      await page.close();
    });
  });
}
