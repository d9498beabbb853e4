// Shared pieces of the kill flow's and the overlays' browser tests: Chromium
// with a chosen locale and time zone, a stub bridge whose answers a test can
// change and hold back, a few process rows, and screenshots as artefacts.

import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM, repo_root } from './support.mjs';

const require_from_ui = createRequire(join(repo_root, 'ui', 'package.json'));
const { chromium } = require_from_ui('playwright-core');

export const artifacts_dir = join(repo_root, 'build', 'e2e-artifacts');

/**
 * Headless Chromium with a fresh profile; `options` are Playwright's context
 * options (`locale`, `timezoneId`, …). Resolves with { context, close }.
 */
export async function launch(options = {}) {
  const profile = await mkdtemp(join(tmpdir(), 'corvane-e2e-kill-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
    viewport: { width: 1400, height: 860 },
    ...options,
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Installed before the page script runs. `window.__ANSWERS__` maps a name to
 * { value }, { error } or { hold: true } and may be changed by the test at
 * any time; a held call waits in `window.__HELD__` until the test settles it.
 * Every call is kept in `window.__STUB_CALLS__`.
 */
function stub({ answers }) {
  const calls = [];
  const held = [];
  Object.defineProperty(window, '__STUB_CALLS__', { value: calls });
  Object.defineProperty(window, '__HELD__', { value: held });
  Object.defineProperty(window, '__ANSWERS__', { value: answers, writable: true });
  window.__CORVANE__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = window.__ANSWERS__[name];
      if (!answer) return Promise.reject(`comando desconhecido: ${name}`);
      if (answer.hold) return new Promise((resolve, reject) => held.push({ name, resolve, reject }));
      if ('error' in answer) return Promise.reject(answer.error);
      return Promise.resolve(JSON.parse(JSON.stringify(answer.value)));
    },
  };
}

/** The answers every page starts with, over which `answers` are laid. */
export const BASE_ANSWERS = {
  get_protected: { value: { folders: [], pids: [] } },
  'app.version': { value: '0.2.0' },
  load_api_key: { value: null },
  kill_processes: { value: [] },
  open_folder: { value: null },
  open_terminal: { value: null },
  'opener.open_url': { value: null },
  get_kill_history: { value: [] },
  tail_log: { value: '' },
};

/**
 * Opens the page with the stub bridge. `before(page)` runs before the page
 * loads (for `page.clock.install`). Resolves once the first list is drawn.
 */
export async function open_page(context, url, answers, { before } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  if (before) await before(page);
  await page.addInitScript(stub, { answers: { ...BASE_ANSWERS, ...answers } });
  await page.goto(url);
  return { page, problems };
}

/** Replaces the answer of one name from now on. */
export function set_answer(page, name, answer) {
  return page.evaluate(([n, a]) => {
    window.__ANSWERS__[n] = a;
  }, [name, answer]);
}

/** The calls made so far, optionally of one name. */
export async function calls_of(page, name) {
  const calls = await page.evaluate(() => window.__STUB_CALLS__);
  return name === undefined ? calls : calls.filter((c) => c.name === name);
}

/** Waits until `count` calls of `name` have been made. */
export function wait_calls(page, name, count) {
  return page.waitForFunction(
    ([n, c]) => window.__STUB_CALLS__.filter((call) => call.name === n).length >= c,
    [name, count],
  );
}

/** Settles the `index`-th held call of `name` with { value } or { error }. */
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

/** Saves a screenshot of the page under build/e2e-artifacts/. */
export async function artifact(page, name) {
  await mkdir(artifacts_dir, { recursive: true });
  await page.screenshot({ path: join(artifacts_dir, `${name}.png`) });
}

export const dialog = (page) => page.getByTestId('confirm-dialog');
export const toast = (page) => page.locator('.toast');
/** A row of the table by its id. */
export const row = (page, id) => page.locator(`.process-row[data-id="${id}"]`).first();

const MB = 1_048_576;

/** One `ProcessEntry` with every key, from the fields a test cares about. */
export function entry(fields) {
  const pid = fields.pid ?? null;
  return {
    id: pid !== null ? `proc-${pid}` : `docker-${fields.container_id}`,
    kind: 'node',
    origin: 'untracked',
    pid,
    container_id: null,
    name: 'node.exe',
    folder: null,
    command: '',
    ports: [],
    started_at_epoch: null,
    started_label: null,
    log_path: null,
    registry_key: null,
    cpu_percent: 0,
    memory_bytes: 0,
    parent_pid: null,
    ...fields,
  };
}

/**
 * A small machine seen at `now_s`: a registered web server with a log, two
 * duplicate api servers plus a third, a python app, a container.
 */
export function machine(now_s) {
  return [
    entry({
      pid: 4000, folder: 'C:\\dev\\web', command: 'npm run dev', origin: 'registered', registry_key: 'C:\\dev\\web',
      started_at_epoch: now_s - 7300, cpu_percent: 31.5, memory_bytes: 48 * MB, ports: [5173, 24678],
      log_path: 'C:\\dev\\web\\.dev-registry.log',
    }),
    entry({
      pid: 5200, folder: 'C:\\dev\\api', command: 'node server.js --port 3000', ports: [3000],
      started_at_epoch: now_s - 86_000, memory_bytes: 140 * MB,
    }),
    entry({
      pid: 5201, folder: 'C:\\dev\\api', command: 'node server.js --port 3001', ports: [3001],
      started_at_epoch: now_s - 600, memory_bytes: 150 * MB,
    }),
    entry({
      pid: 5202, folder: 'C:\\dev\\api', command: 'node server.js --port 3002', ports: [3002, 3003],
      started_at_epoch: now_s - 60, memory_bytes: 160 * MB,
    }),
    entry({
      pid: 6100, kind: 'python', name: 'python.exe', folder: 'C:\\dev\\ml', command: 'python train.py',
      started_at_epoch: now_s - 300, cpu_percent: 2, memory_bytes: 1024 * MB,
    }),
    entry({
      kind: 'docker', container_id: '0123456789abcdef', name: 'postgres-main', command: 'docker-entrypoint.sh postgres',
      ports: [5432], started_label: 'Up 2 hours',
    }),
  ];
}
