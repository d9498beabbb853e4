// Pieces of the main screen's browser tests: a stub bridge whose answers the
// test can change and hold back (to make refresh calls overlap), and
// screenshots saved as artefacts under build/e2e-artifacts/.

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { repo_root } from './support.mjs';

export const artifacts_dir = join(repo_root, 'build', 'e2e-artifacts');

/**
 * Installed before the page script runs. `window.__ANSWERS__` maps a name to
 * { value }, { error } or { hold: true } and may be changed at any time; a
 * held call waits in `window.__HELD__` until the test settles it. Every call
 * is kept in `window.__STUB_CALLS__`.
 */
function held_stub({ answers }) {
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

/**
 * Opens a page with the held stub. With `clock`, the page's timers run on
 * Playwright's fake clock from the start (the test moves it on).
 */
export async function open_stub_page(context, url, answers, { clock = false } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  if (clock) await page.clock.install();
  await page.addInitScript(held_stub, { answers });
  await page.goto(url);
  return { page, problems };
}

/** The calls of one name the page made so far. */
export async function calls_of(page, name) {
  const calls = await page.evaluate(() => window.__STUB_CALLS__);
  return calls.filter((c) => c.name === name);
}

/** Settles the held call at `index` (in holding order) with a value. */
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

export async function held_count(page) {
  return page.evaluate(() => window.__HELD__.length);
}

export async function set_answer(page, name, answer) {
  await page.evaluate(([n, a]) => {
    window.__ANSWERS__[n] = a;
  }, [name, answer]);
}

/** Saves a screenshot of the whole window as build/e2e-artifacts/{name}.png. */
export async function screenshot(page, name) {
  await mkdir(artifacts_dir, { recursive: true });
  const path = join(artifacts_dir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

/**
 * Starts corvane-test-host (the real dispatcher behind HTTP) on a free port
 * with `home` as HOME, so its data files stay in a throw-away folder.
 * Resolves with { url, stop }.
 */
export async function start_host(binary, home, dist) {
  const { spawn } = await import('node:child_process');
  const { createInterface } = await import('node:readline');
  const child = spawn(binary, ['--port', '0', '--dist', dist], {
    env: { ...process.env, HOME: home },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`corvane-test-host ended with ${code}`)));
    lines.once('line', (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(`${match[1]}/`);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  child.removeAllListeners('exit');
  return {
    url,
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', done);
        child.kill('SIGTERM');
      }),
  };
}
