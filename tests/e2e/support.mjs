// Shared pieces of the page's browser tests: the built page served on
// 127.0.0.1, headless Chromium driven by playwright-core (installed with the
// page's own packages in ui/node_modules), and a stub bridge installed before
// the page script runs, as the desktop shell installs the real one.

import { mkdtemp, readFile, readdir, rm, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo_root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const dist_dir = join(repo_root, 'dist');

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

/** Serves dist/ on 127.0.0.1 at a free port. Resolves with { url, close }. */
export async function serve_dist() {
  await stat(join(dist_dir, 'index.html')).catch(() => {
    throw new Error(`no built page in ${dist_dir}: run "npm run build" in ui/ first`);
  });
  const server = createServer(async (request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const file = normalize(join(dist_dir, path === '/' ? 'index.html' : decodeURIComponent(path)));
    if (!file.startsWith(dist_dir + sep)) {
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
 * Starts headless Chromium with a fresh profile folder. Resolves with
 * { context, close }; `close` ends the browser and removes the profile.
 */
export async function launch_browser() {
  const profile = await mkdtemp(join(tmpdir(), 'corvane-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 860 },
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
 * Installed in the page before its script runs: the same shape as the
 * host's transport. `answers` maps a name to { value } or { error }; a name
 * without an answer is refused the way the host refuses it. Calls are kept
 * in `window.__STUB_CALLS__` for the test to read.
 */
function stub_bridge({ answers }) {
  const calls = [];
  Object.defineProperty(window, '__STUB_CALLS__', { value: calls });
  window.__CORVANE__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[name];
      if (!answer) return Promise.reject(`comando desconhecido: ${name}`);
      if ('error' in answer) return Promise.reject(answer.error);
      return Promise.resolve(JSON.parse(JSON.stringify(answer.value)));
    },
  };
}

/** Opens a new page with the stub bridge answering from `answers`. */
export async function open_page(context, url, answers) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  await page.addInitScript(stub_bridge, { answers });
  await page.goto(url);
  return { page, problems };
}

/** The calls the page made through the stub bridge. */
export function stub_calls(page) {
  return page.evaluate(() => window.__STUB_CALLS__);
}
