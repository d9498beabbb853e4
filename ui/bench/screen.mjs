// Refresh benchmark of the main screen in headless Chromium: the built page
// with a stub bridge, the flat view over 5,000 rows and the grouped view over
// 500 folders. Each refresh answers a list in which a tenth of the rows
// changed their cpu and memory (as a live machine does), or, in the still
// scenario, only the first row's cpu (the mark the benchmark waits for) while
// everything else stays as it was and only the ages move; the time printed is
// from the answer to the end of the first frame that shows it. Every refresh
// must be drawn: a refresh whose list never reaches the screen is counted as
// dropped. Run with `npm run bench:screen` after `npm run build`.
//
// With BENCH_BASELINE set to the folder of another build of the page (an
// earlier dist/ kept aside), each scenario runs on that build and on dist/ in
// turn, and the line of dist/ ends with the ratio of the two means: on a busy
// machine the ratio says more than either figure. BENCH_ONLY runs only the
// scenarios whose label holds its text.
//
// To keep the run short the page's 4-second refresh timer is started with a
// 1-second period (BENCH_PERIOD_MS); everything else, the clock and the
// frames included, is the browser's own.

/* global window, document, requestAnimationFrame -- the stub and its watch run in the page */
import { launch_browser, serve_dist } from '../../tests/e2e/support.mjs';

const MB = 1_048_576;
/** The first row's extra memory: its folder stays first among the groups sorted by memory, in sight. */
const HEAVY_MB = 100_000;
const REFRESHES = Number(process.env.BENCH_REFRESHES ?? 20);
const PERIOD_MS = Number(process.env.BENCH_PERIOD_MS ?? 1_000);

/**
 * `count` rows in `folders` folders, as the back end sends them at refresh
 * `g`. Every row's memory moves by a few kilobytes (as working sets do), a
 * tenth of the rows change their cpu figure, and the first row's cpu reads
 * "{g}.0%" so the benchmark can see which list is on screen (its folder is the
 * heaviest, so its card is the first of the grouped view). With `reorder`,
 * the memory of a tenth of the folders also jumps by hundreds of megabytes,
 * so the groups sorted by memory change places on every refresh.
 */
function make_list(count, folders, g, reorder, still = false) {
  const now_s = 1_700_000_000;
  const rows = [];
  for (let i = 0; i < count; i++) {
    const folder = i % folders;
    // A still list: only the first row's cpu (the benchmark's mark) moves.
    const gen = still && i > 0 ? 1 : g;
    const moved = (i + gen) % 10 === 0;
    const jump = reorder && (folder + g) % 10 === 0 ? 200 + ((folder * 7 + g * 31) % 300) : 0;
    rows.push({
      id: `proc-${10_000 + i}`,
      kind: i % 9 === 0 ? 'python' : i % 23 === 0 ? 'ai_agent' : 'node',
      origin: i % 5 === 0 ? 'registered' : 'untracked',
      pid: 10_000 + i,
      container_id: null,
      name: 'node',
      folder: `C:\\dev\\project-${String(folder).padStart(4, '0')}`,
      command: `node C:\\dev\\app\\server-${(i % 97).toString(36)}.js --port ${3000 + (i % 500)}`,
      ports: i % 4 === 0 ? [3000 + (i % 500)] : [],
      started_at_epoch: now_s - i * 7,
      started_label: null,
      log_path: i % 6 === 0 ? 'C:\\dev\\app\\.dev-registry.log' : null,
      registry_key: null,
      cpu_percent: i === 0 ? g : moved ? ((i * 7 + gen * 13) % 400) / 10 : (i % 50) / 10,
      memory_bytes: (40 + (i % 300) + jump + (i === 0 ? HEAVY_MB : 0)) * MB + ((i * 4_099 + gen * 8_191) % 200_000),
      parent_pid: i % 3 === 0 ? null : 10_000 + i - 1,
    });
  }
  return rows;
}

/** Shortens the page's 4-second refresh period. */
function short_refresh(period) {
  const set_interval = window.setInterval.bind(window);
  window.setInterval = (handler, ms, ...rest) => set_interval(handler, ms === 4_000 ? period : ms, ...rest);
}

/**
 * The stub bridge: answers `list_processes` with the list of the next
 * generation and measures until the first frame that shows that list (its
 * first row's cpu) has been drawn.
 */
function bench_stub({ lists, marks }) {
  const real = { now: () => performance.now(), raf: (f) => requestAnimationFrame(f), timeout: (f, ms) => setTimeout(f, ms) };
  const results = [];
  let generation = 0;
  window.__BENCH__ = results;
  window.__CORVANE__ = {
    invoke(name) {
      if (name === 'get_protected') return Promise.resolve({ folders: [], pids: [] });
      if (name !== 'list_processes') return Promise.reject('sem resposta');
      const g = generation;
      generation = Math.min(generation + 1, lists.length - 1);
      const list = JSON.parse(lists[g]);
      const t0 = real.now();
      const watch = () => {
        const mark = document.querySelector('.process-row[data-id="proc-10000"] .c-cpu span')?.textContent ?? '';
        if (mark === marks[g]) {
          // this frame shows the list; the task after it runs once the frame is drawn
          real.timeout(() => results.push({ g, ms: real.now() - t0 }), 0);
        } else if (real.now() - t0 > 10_000) {
          results.push({ g, ms: null });
        } else {
          real.raf(watch);
        }
      };
      real.raf(watch);
      return Promise.resolve(list);
    },
  };
}

async function scenario(browser, url, { count, folders, flat, reorder = false, still = false }) {
  const lists = [];
  const marks = [];
  for (let g = 0; g <= REFRESHES + 1; g++) {
    lists.push(JSON.stringify(make_list(count, folders, g + 1, reorder, still)));
    marks.push(`${(g + 1).toFixed(1)}%`);
  }
  const page = await browser.context.newPage();
  await page.addInitScript(short_refresh, PERIOD_MS);
  await page.addInitScript(bench_stub, { lists, marks });
  await page.goto(url);
  await page.waitForFunction(() => window.__BENCH__.length >= 1, null, { timeout: 60_000 });
  if (flat) {
    await page.locator('.seg', { hasText: 'lista plana' }).click();
    await page.locator('.flat-view .process-row').first().waitFor();
  }
  const first = (await page.evaluate(() => window.__BENCH__))[0];
  const start = (await page.evaluate(() => window.__BENCH__.length));
  await page.waitForFunction((n) => window.__BENCH__.length >= n, start + REFRESHES, {
    timeout: REFRESHES * PERIOD_MS * 4 + 60_000,
  });
  const results = (await page.evaluate(() => window.__BENCH__)).slice(start, start + REFRESHES);
  const drawn = results.filter((r) => r.ms !== null).map((r) => r.ms).sort((a, b) => a - b);
  const dropped = results.length - drawn.length;
  const pick = (q) => drawn[Math.min(drawn.length - 1, Math.floor(q * drawn.length))];
  const mean = drawn.reduce((a, b) => a + b, 0) / Math.max(1, drawn.length);
  const rows_drawn = await page.locator('.process-row').count();
  await page.close();
  return { first: first.ms, mean, drawn, results, dropped, pick, rows_drawn };
}

function report(label, r, baseline) {
  const ratio = baseline ? ` · ${(r.mean / baseline.mean).toFixed(2)} × the baseline` : '';
  console.log(
    `${label.padEnd(46)} first list ${r.first?.toFixed(1)} ms · per refresh: mean ${r.mean.toFixed(1)} ms, ` +
      `median ${r.pick(0.5)?.toFixed(1)} ms, p90 ${r.pick(0.9)?.toFixed(1)} ms, max ${r.drawn.at(-1)?.toFixed(1)} ms · ` +
      `${r.drawn.length}/${r.results.length} refreshes drawn, ${r.dropped} dropped · ${r.rows_drawn} rows in the page${ratio}`,
  );
}

const SCENARIOS = [
  { label: 'flat view, 5,000 rows (virtualised)', count: 5_000, folders: 500, flat: true },
  { label: 'grouped view, 500 folders × 4 rows (2,000)', count: 2_000, folders: 500, flat: false },
  { label: 'grouped view, 500 folders × 10 rows (5,000)', count: 5_000, folders: 500, flat: false },
  { label: 'grouped, 500 × 4, nothing changed but the ages', count: 2_000, folders: 500, flat: false, still: true },
  { label: 'grouped, 500 × 4, 50 folders change places', count: 2_000, folders: 500, flat: false, reorder: true },
  // What a refresh costs at the least on this machine: the frame and its timers, almost nothing to draw.
  { label: 'grouped, 5 × 4, nothing changed but the ages', count: 20, folders: 5, flat: false, still: true },
];

const baseline_dir = process.env.BENCH_BASELINE;
const server = await serve_dist();
const baseline_server = baseline_dir ? await serve_dist(baseline_dir) : null;
const browser = await launch_browser();
try {
  console.log(
    `main screen refresh, ${REFRESHES} refreshes each, one every ${PERIOD_MS} ms (time from the answer to the drawn frame)`,
  );
  for (const { label, ...options } of SCENARIOS.filter((s) => s.label.includes(process.env.BENCH_ONLY ?? ''))) {
    const baseline = baseline_server ? await scenario(browser, baseline_server.url, options) : null;
    if (baseline) report(`${label} [baseline]`, baseline);
    report(label, await scenario(browser, server.url, options), baseline);
  }
} finally {
  await browser.close();
  await server.close();
  await baseline_server?.close();
}
