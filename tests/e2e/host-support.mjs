// Shared pieces of the browser tests against the real back end:
// corvane-test-host (the real dispatcher behind HTTP, serving the built page)
// found and started on a free port with a throw-away HOME.
//
// The host binary is looked up in $CORVANE_TEST_HOST, then
// $CORVANE_BUILD_DIR/tests/host/, then build/dev/tests/host/. These tests are
// part of the suite: without a binary they fail, saying where they looked.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { dist_dir, repo_root } from './support.mjs';

const HOST_NAME = 'corvane-test-host';

/** The path of the host binary; throws, naming the places looked at, when there is none. */
export function host_binary() {
  const candidates = [
    process.env.CORVANE_TEST_HOST,
    process.env.CORVANE_BUILD_DIR && join(process.env.CORVANE_BUILD_DIR, 'tests', 'host', HOST_NAME),
    join(repo_root, 'build', 'dev', 'tests', 'host', HOST_NAME),
  ].filter(Boolean);
  const found = candidates.find((path) => existsSync(path));
  if (found) return found;
  throw new Error(
    `${HOST_NAME} not found (looked at: ${candidates.join(', ')}). Build it with ` +
      `"cmake --build <build dir> --target ${HOST_NAME}" and set CORVANE_BUILD_DIR to that build dir ` +
      `(or CORVANE_TEST_HOST to the binary); scripts/test.sh does both.`,
  );
}

/**
 * Starts the host binary `binary` on a free port with `home` as HOME, so its
 * data files stay in a throw-away folder. Resolves with { url, stop } once it
 * says where it listens; fails with what it wrote to stderr if it does not.
 */
export function start_host(binary, home) {
  const child = spawn(binary, ['--port', '0', '--dist', dist_dir], {
    env: { ...process.env, HOME: home },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.once('exit', done));
  return new Promise((resolve, reject) => {
    let out = '';
    const fail = (why) => reject(new Error(`${why}; stderr: ${stderr}`));
    const timer = setTimeout(() => fail(`${HOST_NAME} did not say where it listens`), 30_000);
    child.once('error', (error) => {
      clearTimeout(timer);
      fail(`${HOST_NAME} did not start: ${error.message}`);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(`${HOST_NAME} ended early with ${code}`);
    });
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (!found) return;
      clearTimeout(timer);
      resolve({
        url: `${found[1]}/`,
        stop: async () => {
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
          await exited;
        },
      });
    });
  });
}

/**
 * Waits until the machine's clock is more than a second past `since_ms`. A
 * process's start time is counted in whole seconds: one started afterwards
 * has a later start time than any started before `since_ms`.
 */
export async function past_the_second(since_ms) {
  while (Date.now() <= since_ms + 1_000) await new Promise((r) => setTimeout(r, since_ms + 1_001 - Date.now()));
}
