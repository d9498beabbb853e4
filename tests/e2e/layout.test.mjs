// The page's geometry at the smallest window (1000×600) and the default one
// (1400×860), in Chromium with a stub bridge: both views of the table and
// every overlay, each control reachable and clickable, nothing cut or drawn
// over its neighbour. Screenshots of each state are kept as artefacts.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, chromium_suite, open_page, screenshot, still_clock } from './support.mjs';
import { BASE_ANSWERS, open_base_page, row } from './kill-support.mjs';
import { entry } from './rows.mjs';
import {
  cut_kind_labels,
  cut_tags,
  cut_texts,
  margins,
  overlapping_cells,
  unreachable_controls,
  upper_cased_labels,
} from './layout-support.mjs';

const NOW_S = PAGE_NOW_S;
const MB = 1_048_576;
const LOG = 'C:\\dev\\api\\.dev-registry.log';

// Twelve rows: a registered server with a two-level tree, three instances of
// one api (two redundant, one with a log), an AI agent, a python tree, a
// container with a docker short id, a row with many ports, a long command.
const MACHINE = [
  entry({
    pid: 4000, folder: 'C:\\dev\\web', command: 'npm run dev', origin: 'registered', registry_key: 'C:\\dev\\web',
    started_at_epoch: NOW_S - 7300, memory_bytes: 48 * MB,
  }),
  entry({
    pid: 4100, folder: 'C:\\dev\\web', command: 'node vite --port 5173', parent_pid: 4000, ports: [5173, 24678],
    started_at_epoch: NOW_S - 7290, cpu_percent: 12.25, memory_bytes: 310 * MB,
  }),
  entry({
    pid: 4101, folder: 'C:\\dev\\web', command: 'node esbuild --service=0.25.0', parent_pid: 4100,
    started_at_epoch: NOW_S - 7288, cpu_percent: 31.5, memory_bytes: 22 * MB,
  }),
  entry({
    pid: 5200, folder: 'C:\\dev\\api', command: 'node server.js --port 3001', ports: [3001], origin: 'registered',
    log_path: LOG, started_at_epoch: NOW_S - 86_000, memory_bytes: 140 * MB,
  }),
  entry({
    pid: 5201, folder: 'C:\\dev\\api', command: 'node server.js --port 3002', ports: [3002],
    started_at_epoch: NOW_S - 600, memory_bytes: 150 * MB,
  }),
  entry({
    pid: 5202, folder: 'C:\\dev\\api', command: 'node server.js --port 3003', ports: [3003],
    started_at_epoch: NOW_S - 60, memory_bytes: 160 * MB,
  }),
  entry({
    pid: 6100, kind: 'ai_agent', name: 'claude.exe', folder: 'C:\\dev\\notes', command: 'claude --resume',
    started_at_epoch: NOW_S - 1500, cpu_percent: 3, memory_bytes: 410 * MB,
  }),
  entry({
    pid: 5300, kind: 'python', name: 'python.exe', folder: 'C:\\dev\\shop', command: 'python manage.py runserver',
    origin: 'registered', ports: [8000], started_at_epoch: NOW_S - 3700, cpu_percent: 9.1, memory_bytes: 95 * MB,
  }),
  entry({
    pid: 5301, kind: 'python', name: 'python.exe', folder: 'C:\\dev\\shop', parent_pid: 5300,
    command: 'python -m celery -A shop worker --loglevel=info --concurrency=8 --pool=prefork', started_at_epoch: NOW_S - 3650,
    cpu_percent: 1.2, memory_bytes: 120 * MB,
  }),
  entry({
    kind: 'docker', container_id: '0123456789ab', name: 'postgres-main', command: 'docker-entrypoint.sh postgres',
    ports: [5432, 15432], started_label: 'Up 2 hours', cpu_percent: null, memory_bytes: null,
  }),
  entry({
    pid: 7000, folder: 'C:\\dev\\gateway', command: 'node gateway.js', ports: [8080, 8081, 8082, 8443, 9229],
    started_at_epoch: NOW_S - 900, cpu_percent: 0.5, memory_bytes: 64 * MB,
  }),
  entry({
    pid: 7100, kind: 'python', name: 'python.exe',
    folder: 'C:\\Users\\developer\\source\\repos\\a-very-long-project-folder-name-for-the-monorepo\\services\\ingest',
    command: 'python ingest.py', started_at_epoch: 0, cpu_percent: 88, memory_bytes: 2.5 * 1024 * MB,
  }),
];

// A long folder whose rows are all untracked and mostly redundant: a
// duplicate pair, and under the redundant one a chain of three more of one
// command (two of them redundant) down to depth 3, each with a long command.
const TAGGED_FOLDER =
  'C:\\Users\\developer\\source\\repos\\a-very-long-project-folder-name-for-the-monorepo\\services\\billing-worker';
const TAGGED_SCRIPT =
  'C:\\Users\\developer\\source\\repos\\monorepo\\services\\billing-worker-with-a-rather-long-entry-point-name-for-the-queue';
const TAGGED_COMMAND = (id) => (['proc-8000', 'proc-8001'].includes(id) ? `node ${TAGGED_SCRIPT}.js` : `node ${TAGGED_SCRIPT}-child.js`);
const TAGGED = [
  entry({ pid: 8000, folder: TAGGED_FOLDER, command: TAGGED_COMMAND('proc-8000'), ports: [4000], started_at_epoch: NOW_S - 500 }),
  entry({ pid: 8001, folder: TAGGED_FOLDER, command: TAGGED_COMMAND('proc-8001'), ports: [4001], started_at_epoch: NOW_S - 100 }),
  entry({ pid: 8010, folder: TAGGED_FOLDER, command: TAGGED_COMMAND('proc-8010'), parent_pid: 8000, started_at_epoch: NOW_S - 490 }),
  entry({ pid: 8011, folder: TAGGED_FOLDER, command: TAGGED_COMMAND('proc-8011'), parent_pid: 8010, started_at_epoch: NOW_S - 480 }),
  entry({ pid: 8012, folder: TAGGED_FOLDER, command: TAGGED_COMMAND('proc-8012'), parent_pid: 8011, started_at_epoch: NOW_S - 470 }),
];
const DUPLICATE = 'duplicado';
const UNTRACKED = 'não rastreado';
const TAGGED_TAGS = new Map([
  ['proc-8000', [DUPLICATE, UNTRACKED]],
  ['proc-8001', [UNTRACKED]],
  ['proc-8010', [DUPLICATE, UNTRACKED]],
  ['proc-8011', [DUPLICATE, UNTRACKED]],
  ['proc-8012', [UNTRACKED]],
]);

const LOG_TEXT = Array.from({ length: 300 }, (_, i) =>
  i % 25 === 0
    ? `[${i}] GET /api/items?page=${i}&${'filter=a-long-query-value&'.repeat(12)} 200 OK`
    : `[${i}] compiled in ${i % 97} ms`,
).join('\n');

const HISTORY = Array.from({ length: 40 }, (_, i) => ({
  command: i % 5 === 0 ? `node ${'very-long-script-name-'.repeat(6)}${i}.js` : `node worker-${i}.js`,
  folder: `C:\\dev\\project-${i}`,
  pid: 10_000 + i,
  memory_freed_bytes: (i + 1) * 10 * MB,
  timestamp_epoch: 1_700_000_000 + i * 60,
}));

const ANSWERS = {
  ...BASE_ANSWERS,
  list_processes: { value: MACHINE },
  tail_log: { value: LOG_TEXT },
  get_kill_history: { value: HISTORY },
  store_api_key: { value: null },
};

/** The least width of either table; a narrower window scrolls it sideways. */
const TABLE_LEAST = 1080;

const SIZES = [
  { width: 1000, height: 600 },
  { width: 1400, height: 860 },
];

/**
 * The faults a test finds, gathered so that one run names all of them:
 * `add(what, problems)` keeps each problem under its heading; `check()`
 * fails with the whole list.
 */
function fault_list() {
  const faults = [];
  return {
    add(what, problems) {
      for (const p of problems) faults.push(`${what}: ${p}`);
    },
    check() {
      assert.deepEqual(faults, [], `layout faults:\n${faults.join('\n')}`);
    },
  };
}

/** A modal keeps 40 px of backdrop on every side. */
async function margin_faults(page, selector) {
  const m = await margins(page, selector);
  return Object.entries(m)
    .filter(([, px]) => px < 40)
    .map(([side, px]) => `${px} px from the ${side} edge`);
}

/** A side panel stands at the right edge over the whole height. */
async function side_faults(page, selector) {
  const m = await margins(page, selector);
  const faults = ['top', 'right', 'bottom'].filter((side) => m[side] !== 0).map((side) => `${m[side]} px from the ${side} edge`);
  if (m.left < 0) faults.push('starts left of the window');
  return faults;
}

/** The grouped view, then the flat one: yields each view's name and its table's selector once it is drawn. */
async function* both_views(page) {
  yield { view: 'grouped', table: '.grouped-view' };
  await page.getByRole('button', { name: 'lista plana' }).click();
  await page.locator('.flat-view .process-row').first().waitFor();
  yield { view: 'flat', table: '.flat-view' };
}

async function escape_until_gone(page, locator) {
  await page.keyboard.press('Escape');
  await locator.waitFor({ state: 'detached' });
}

for (const size of SIZES) {
  const at = `${size.width}x${size.height}`;

  describe(`page layout at ${at}`, () => {
    const site = chromium_suite({ viewport: size });

    // From empty local storage: the tests share their browser context, and one of them stores
    // widened columns.
    async function open() {
      const opened = await open_base_page(site.context, site.url, ANSWERS, { storage: {} });
      await row(opened.page, 'proc-4000').waitFor();
      return opened;
    }

    it('fits both views in the window, or in 1080 px scrolled sideways: every control reachable, no cell drawn over the next, no kind label cut', async () => {
      const { page, problems } = await open();
      const faults = fault_list();
      for await (const { view, table } of both_views(page)) {
        await screenshot(page, `layout-${at}-${view}`);
        // The table takes the window's width, and at least 1080 px.
        const { sideways, width } = await page.locator(table).evaluate((el) => ({
          sideways: el.scrollWidth - el.clientWidth,
          width: el.clientWidth,
        }));
        const expected = Math.max(0, TABLE_LEAST - width);
        if (sideways !== expected) faults.add(`${view} view`, [`${sideways} px wider than the window, not ${expected}`]);
        faults.add(`${view} view: controls`, await unreachable_controls(page, '.app', { sideways: expected > 0 }));
        faults.add(`${view} view: cells`, await overlapping_cells(page, table));
        faults.add(`${view} view: kind labels`, await cut_kind_labels(page, table));

        // The container's id stays in its column, cut, with the whole id as its tooltip.
        const id_cell = page.locator(`${table} .process-row[data-id="docker-0123456789ab"] .c-pid`);
        if ((await id_cell.getAttribute('title')) !== '0123456789ab') faults.add(`${view} view`, ['container id without its tooltip']);
        // A label beside a child-count badge may be cut, never without its full text.
        for (const label of await page.locator(`${table} .kind-label`).all()) {
          const text = await label.textContent();
          if ((await label.getAttribute('title')) !== text) faults.add(`${view} view`, [`kind label "${text}" without its tooltip`]);
        }
      }
      faults.add('capitals', await upper_cased_labels(page));
      faults.check();
      assert.deepEqual(problems, []);
      await page.close();
    });

    it('scrolls the table sideways once the user has widened its columns past the window, cells still apart', async () => {
      const widths = { type: 400, pid: 400, ports: 400, cpu: 400, mem: 400, uptime: 400 };
      const { page, problems } = await open_page(site.context, site.url, ANSWERS, {
        storage: { 'cv.column.widths': JSON.stringify(widths) },
        console_errors: false,
        before: still_clock(),
      });
      await row(page, 'proc-4000').waitFor();
      const faults = fault_list();
      for await (const { view, table } of both_views(page)) {
        const sideways = await page.locator(table).evaluate((el) => el.scrollWidth - el.clientWidth);
        if (sideways <= 0) faults.add(`${view} view`, ['does not scroll sideways']);
        faults.add(`${view} view: controls`, await unreachable_controls(page, table));
        faults.add(`${view} view: cells`, await overlapping_cells(page, table));
      }
      faults.check();
      assert.deepEqual(problems, []);
      await page.close();
    });

    it('shows both tags of a long-folder duplicate untracked row whole, at every tree depth, the folder text cut first', async () => {
      const { page, problems } = await open_base_page(site.context, site.url, { ...ANSWERS, list_processes: { value: TAGGED } }, { storage: {} });
      await row(page, 'proc-8000').waitFor();
      const faults = fault_list();
      for await (const { view, table } of both_views(page)) {
        await screenshot(page, `layout-${at}-${view}-tags`);
        faults.add(`${view} view: tags`, await cut_tags(page, table));
        faults.add(`${view} view: cells`, await overlapping_cells(page, table));
        const tags = await page.locator(`${table} .process-row`).evaluateAll((rows) =>
          rows.map((r) => [r.dataset.id, [...r.querySelectorAll('.tag')].map((t) => t.textContent)]),
        );
        assert.deepEqual(new Map(tags), new Map(TAGGED_TAGS), `${view} view: the tags of each row`);
        // The text beside the tags is what gives way, with its whole text as its tooltip.
        const beside = view === 'flat' ? '.project' : '.short-command';
        for (const id of TAGGED_TAGS.keys()) {
          const text = page.locator(`${table} .process-row[data-id="${id}"] .line > ${beside}`);
          const { cut, title, whole } = await text.evaluate((el) => ({
            cut: el.scrollWidth > el.clientWidth,
            title: el.getAttribute('title'),
            whole: el.textContent,
          }));
          if (!cut) faults.add(`${view} view`, [`${id}: "${whole}" is not cut`]);
          if (title !== (view === 'flat' ? TAGGED_FOLDER : TAGGED_COMMAND(id))) faults.add(`${view} view`, [`${id}: tooltip "${title}"`]);
        }
      }
      faults.check();
      assert.deepEqual(problems, []);
      await page.close();
    });

    it('opens every overlay inside the window with its buttons reachable', async () => {
      const { page, problems } = await open();
      const faults = fault_list();

      // The kill dialog with 12 rows: 8 items, the more-text in sight, commands in full.
      await page.getByRole('button', { name: 'matar todos (12)' }).click();
      const dialog = page.getByTestId('confirm-dialog');
      await dialog.waitFor();
      await screenshot(page, `layout-${at}-kill-dialog`);
      faults.add('kill dialog', await margin_faults(page, '[data-testid="confirm-dialog"]'));
      faults.add('kill dialog', await unreachable_controls(page, '[data-testid="confirm-dialog"]'));
      const more = dialog.locator('.confirm-more');
      assert.equal(await more.innerText(), '+ 4 outros');
      const more_in_sight = await more.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.height > 0 && (hit === el || el.contains(hit));
      });
      if (!more_in_sight) faults.add('kill dialog', ['"+ 4 outros" is not in sight']);
      faults.add('kill dialog commands', await cut_texts(page, '[data-testid="confirm-dialog"] .confirm-command'));
      await escape_until_gone(page, dialog);

      // The drawer of a redundant row with a log, ports and a folder: every button it has.
      await row(page, 'proc-5200').locator('.c-mem').click();
      const drawer = page.getByTestId('detail-panel');
      await drawer.waitFor();
      await screenshot(page, `layout-${at}-drawer`);
      faults.add('drawer', await side_faults(page, '[data-testid="detail-panel"]'));
      faults.add('drawer', await unreachable_controls(page, '[data-testid="detail-panel"]'));
      faults.add('drawer capitals', await upper_cased_labels(page));

      // The log view, from the drawer, with 300 lines and some too long for a line.
      await drawer.getByRole('button', { name: 'ver log ao vivo' }).click();
      const log = page.getByTestId('log-terminal');
      await log.getByText('[299] compiled in 8 ms').waitFor();
      await screenshot(page, `layout-${at}-log`);
      faults.add('log view', await margin_faults(page, '[data-testid="log-terminal"]'));
      faults.add('log view', await unreachable_controls(page, '[data-testid="log-terminal"]'));
      const tint = await page.locator('.modal-backdrop').evaluate((el) => getComputedStyle(el).backgroundColor);
      if (tint !== 'rgba(4, 6, 8, 0.66)') faults.add('log view', [`backdrop ${tint}, not #040608a8`]);
      await escape_until_gone(page, log);

      // The kill history with 40 records.
      await page.getByRole('button', { name: 'histórico de kills' }).click();
      const history = page.getByTestId('history-panel');
      await history.getByText('40 entradas', { exact: false }).waitFor();
      await screenshot(page, `layout-${at}-history`);
      faults.add('history', await side_faults(page, '[data-testid="history-panel"]'));
      faults.add('history', await unreachable_controls(page, '[data-testid="history-panel"]'));
      await escape_until_gone(page, history);

      // The adviser with the local rule set's verdicts for every row.
      await page.getByRole('button', { name: 'analisar com IA' }).click();
      const ai = page.getByTestId('ai-panel');
      await ai.getByRole('button', { name: 'analisar 12 processos' }).click();
      await page.clock.runFor(700); // the local rule set's short pause
      await ai.getByRole('button', { name: 'matar marcados' }).waitFor();
      await screenshot(page, `layout-${at}-ai-panel`);
      faults.add('AI panel', await side_faults(page, '[data-testid="ai-panel"]'));
      faults.add('AI panel', await unreachable_controls(page, '[data-testid="ai-panel"]'));
      faults.add('AI panel capitals', await upper_cased_labels(page));

      // The settings modal above the panel, for each provider.
      await ai.getByRole('button', { name: '⚙' }).click();
      const settings = page.getByTestId('settings-modal');
      await settings.waitFor();
      for (const provider of ['openrouter', 'openai', 'demo']) {
        await settings.locator(`[data-provider="${provider}"]`).click();
        await screenshot(page, `layout-${at}-settings-${provider}`);
        faults.add(`settings (${provider})`, await margin_faults(page, '[data-testid="settings-modal"]'));
        faults.add(`settings (${provider})`, await unreachable_controls(page, '[data-testid="settings-modal"]'));
        faults.add(`settings capitals (${provider})`, await upper_cased_labels(page));
      }
      await escape_until_gone(page, settings);
      await escape_until_gone(page, ai);
      faults.check();
      assert.deepEqual(problems, []);
      await page.close();
    });
  });
}
