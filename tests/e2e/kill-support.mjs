// Shared pieces of the kill flow's and the overlays' browser tests: the
// answers every page starts with, the dialog's and rows' locators and a small
// machine of process rows.

import { open_page, still_clock } from './support.mjs';
import { entry } from './rows.mjs';

/** The answers every page starts with, over which `answers` are laid. */
export const BASE_ANSWERS = {
  get_protected: { value: { folders: [], pids: [] } },
  'app.version': { value: '0.2.0' },
  load_api_key: { value: null },
  kill_processes: { stop_all: true },
  open_folder: { value: null },
  open_terminal: { value: null },
  'opener.open_url': { value: null },
  get_kill_history: { value: [] },
  tail_log: { value: '' },
};

/**
 * Opens the page with the stub bridge answering from `answers` laid over
 * BASE_ANSWERS, its clock standing still at PAGE_NOW_MS unless `before(page)`,
 * which runs before the page loads, sets it otherwise. `storage`, when given,
 * is the local storage each load starts with (see open_page).
 */
export function open_base_page(context, url, answers, { before = still_clock(), storage = null } = {}) {
  return open_page(context, url, { ...BASE_ANSWERS, ...answers }, { before, storage, console_errors: false });
}

export const dialog = (page) => page.getByTestId('confirm-dialog');
export const toast = (page) => page.locator('.toast');
/** A row of the table by its id. */
export const row = (page, id) => page.locator(`.process-row[data-id="${id}"]`).first();

const MB = 1_048_576;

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
