// Shared pieces of the page's browser tests: the built page served on
// 127.0.0.1, headless Chromium driven by playwright-core (installed with the
// page's own packages in ui/node_modules), a stub bridge installed before the
// page script runs, as the desktop shell installs the real one, and
// screenshots saved as artefacts under build/e2e-artifacts/.

import { mkdir, mkdtemp, readFile, readdir, rm, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

export const repo_root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const dist_dir = join(repo_root, 'dist');
export const artifacts_dir = join(repo_root, 'build', 'e2e-artifacts');

const require_from_ui = createRequire(join(repo_root, 'ui', 'package.json'));
const { chromium } = require_from_ui('playwright-core');

export const CHROMIUM = process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium';

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

/** Every file under dist/, as site paths ("/index.html", "/assets/…"). */
export async function dist_files(dir = dist_dir, prefix = '') {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) out.push(...(await dist_files(join(dir, entry.name), path)));
    else out.push(path);
  }
  return out.sort();
}

/** Serves `dir` (dist/ by default) on 127.0.0.1 at a free port. Resolves with { url, close }. */
export async function serve_dist(folder = dist_dir) {
  const dir = resolve(folder);
  await stat(join(dir, 'index.html')).catch(() => {
    throw new Error(`no built page in ${dir}: run "npm run build" in ui/ first`);
  });
  const server = createServer(async (request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const file = normalize(join(dir, path === '/' ? 'index.html' : decodeURIComponent(path)));
    if (!file.startsWith(dir + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((done) => server.close(done)),
  };
}

/**
 * Starts headless Chromium with a fresh profile folder; `options` are
 * Playwright's context options (`locale`, `timezoneId`, …). Resolves with
 * { context, close }; `close` ends the browser and removes the profile.
 */
export async function launch_browser(options = {}) {
  const profile = await mkdtemp(join(tmpdir(), 'corvane-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 860 },
    ...options,
  });
  // The page's style sheet loads its fonts from a public web-font service.
  // Tests stay on 127.0.0.1: those requests get an empty answer, so the page
  // draws with its fallback faces, as it does offline.
  await context.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) =>
    route.fulfill({ status: 200, contentType: 'text/css', body: '' }),
  );
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * For a `describe` block: serves dist/ and launches Chromium (with Playwright
 * context `options`) before its tests, and ends both after them. Returns the
 * browser `context` and the page `url`, readable once the tests run.
 */
export function chromium_suite(options = {}) {
  let server;
  let browser;
  before(async () => {
    server = await serve_dist();
    browser = await launch_browser(options);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get context() {
      return browser.context;
    },
    get url() {
      return server.url;
    },
  };
}

/**
 * Installed in the page before its script runs: the same shape as the
 * host's transport. `window.__ANSWERS__` maps a name to { value }, { error },
 * { hold: true } or, for `kill_processes`, { stop_all: true } (every target
 * stopped, as the back end answers then) and may be changed by the test at
 * any time; a name
 * without an answer is refused the way the host refuses it, and a held call
 * waits in `window.__HELD__` until the test settles it. Every call is kept
 * in `window.__STUB_CALLS__`. With `storage`, local storage starts as it says.
 */
function stub_bridge({ answers, storage }) {
  if (storage) {
    localStorage.clear();
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  }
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
      if (answer.stop_all) return Promise.resolve(args.targets.map((t) => ({ name: t.name, ok: true, error: null })));
      return Promise.resolve(JSON.parse(JSON.stringify(answer.value)));
    },
  };
}

/**
 * The moment a page's still clock shows (see `still_clock`): a fixed time, so
 * the ages a test expects are worked out from it, never from the machine's clock.
 */
export const PAGE_NOW_MS = Date.UTC(2024, 0, 15, 12, 0, 0);
export const PAGE_NOW_S = PAGE_NOW_MS / 1000;

/**
 * For `open_page`'s `before`: the page's clock stands at `ms` and moves only
 * when the test moves it (`page.clock.runFor`), so the ages, the pulse of the
 * dots, the toasts and the refresh and log intervals follow the test rather
 * than how fast the machine runs.
 */
export function still_clock(ms = PAGE_NOW_MS) {
  return async (page) => {
    // Installed well before `ms`: the blank page's clock runs on between the
    // two calls, and pausing may only move it forward.
    await page.clock.install({ time: ms - 3_600_000 });
    await page.clock.pauseAt(ms);
  };
}

/**
 * Lets the page run what it has queued (promise callbacks, React's work,
 * which it schedules through message events) without moving its clock: a
 * few rounds of message events, the same queue React uses. For checking that
 * something did not happen.
 */
export function page_settled(page, rounds = 5) {
  return page.evaluate(
    (n) =>
      new Promise((done) => {
        const channel = new MessageChannel();
        let left = n;
        channel.port1.onmessage = () => (--left > 0 ? channel.port2.postMessage(null) : done());
        channel.port2.postMessage(null);
      }),
    rounds,
  );
}

/**
 * For pages on the machine's own clock (those served by the test host, whose
 * list comes from the real machine): every text the toast shows is kept in
 * `window.__TOASTS__`, and with it, in `window.__TOAST_LOOKS__`, its style
 * and tooltip ({ text, error, title }), so a test finds a toast however long
 * the machine took to look, even after the toast has left. Install with
 * `page.addInitScript`.
 */
export function record_toasts() {
  const seen = [];
  const looks = [];
  Object.defineProperty(window, '__TOASTS__', { value: seen });
  Object.defineProperty(window, '__TOAST_LOOKS__', { value: looks });
  const note = () => {
    const toast = document.querySelector('.toast');
    const text = toast?.textContent;
    if (text && seen.at(-1) !== text) {
      seen.push(text);
      looks.push({ text, error: toast.classList.contains('toast-error'), title: toast.getAttribute('title') });
    }
  };
  new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });
}

/** Waits until the toast has shown `text` (with `record_toasts` installed). */
export function wait_toast(page, text, options = {}) {
  return page.waitForFunction((t) => window.__TOASTS__.includes(t), text, options);
}

/**
 * Opens a new page with the stub bridge answering from `answers`. Page
 * errors (and, with `console_errors`, console errors) are gathered in
 * `problems`. `before(page)` runs before the page loads (for
 * `page.clock.install`); `storage` sets local storage at each load.
 */
export async function open_page(context, url, answers, { before, storage = null, console_errors = true } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  if (console_errors) {
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
  }
  if (before) await before(page);
  await page.addInitScript(stub_bridge, { answers, storage });
  await page.goto(url);
  return { page, problems };
}

/** The calls the page made through the stub bridge, optionally of one name. */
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

/** Replaces the answer of one name from now on. */
export function set_answer(page, name, answer) {
  return page.evaluate(([n, a]) => {
    window.__ANSWERS__[n] = a;
  }, [name, answer]);
}

/** Settles the `index`-th held call of `name` (counting every call of that name held so far) with { value } or { error }. */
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

/** Settles the held call at `index` (in holding order, of any name) with a value. */
export async function resolve_held(page, index, value) {
  await page.evaluate(
    ([i, v]) => {
      const call = window.__HELD__[i];
      if (!call) throw new Error(`no held call ${i}`);
      call.resolve(v);
    },
    [index, value],
  );
}

/** How many calls have been held so far. */
export function held_count(page) {
  return page.evaluate(() => window.__HELD__.length);
}

/** Saves a screenshot of the whole window as build/e2e-artifacts/{name}.png. */
export async function screenshot(page, name) {
  await mkdir(artifacts_dir, { recursive: true });
  const path = join(artifacts_dir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}
