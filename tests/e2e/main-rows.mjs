// Process lists for the main screen's browser tests: a realistic machine
// (a dev server with its children, duplicate servers, a container, protected
// rows, an unreadable start time) and long synthetic lists.

import { entry as row } from './rows.mjs';

const MB = 1_048_576;

/** A machine with 10 rows in 6 folders, seen at `now_s` (seconds since 1970). */
export function realistic_rows(now_s) {
  return [
    row({
      pid: 4000, folder: 'C:\\dev\\web', command: 'npm run dev', origin: 'registered', registry_key: 'C:\\dev\\web',
      started_at_epoch: now_s - 7300, cpu_percent: 0.4, memory_bytes: 48 * MB, parent_pid: 900,
      log_path: 'C:\\dev\\web\\.dev-registry.log',
    }),
    row({
      pid: 4100, folder: 'C:\\dev\\web', command: 'node C:\\dev\\web\\node_modules\\.bin\\vite --port 5173',
      origin: 'registered', ports: [5173, 24678], started_at_epoch: now_s - 7290, cpu_percent: 12.25,
      memory_bytes: 310 * MB, parent_pid: 4000,
    }),
    row({
      pid: 4101, folder: 'C:\\dev\\web', command: 'node C:\\dev\\web\\node_modules\\esbuild\\bin\\esbuild --service=0.25.0',
      started_at_epoch: now_s - 7288, cpu_percent: 31.5, memory_bytes: 22 * MB, parent_pid: 4100,
    }),
    row({
      pid: 5200, folder: 'C:\\dev\\api', command: 'node server.js --port 3000', ports: [3000],
      started_at_epoch: now_s - 86_000, cpu_percent: 0, memory_bytes: 140 * MB,
    }),
    row({
      pid: 5201, folder: 'C:\\dev\\api', command: 'node server.js --port 3001', ports: [3001],
      started_at_epoch: now_s - 600, cpu_percent: 2.5, memory_bytes: 150 * MB,
    }),
    row({
      pid: 5300, kind: 'python', name: 'python.exe', folder: 'C:\\dev\\shop', command: 'python manage.py runserver 8000',
      origin: 'registered', ports: [8000], started_at_epoch: now_s - 3700, cpu_percent: 9.1, memory_bytes: 95 * MB,
    }),
    row({
      pid: 5301, kind: 'python', name: 'python.exe', folder: 'C:\\dev\\shop',
      command: 'python -m celery -A shop worker --loglevel=info', started_at_epoch: now_s - 3650, cpu_percent: 1.2,
      memory_bytes: 120 * MB,
    }),
    row({
      id: 'docker-0123456789abcdef', kind: 'docker', name: 'postgres-main', container_id: '0123456789abcdef',
      command: 'docker-entrypoint.sh postgres', ports: [5432], started_label: 'Up 2 hours', cpu_percent: null,
      memory_bytes: null,
    }),
    row({
      pid: 6100, kind: 'ai_agent', name: 'claude.exe', folder: 'C:\\dev\\notes', command: 'claude --resume',
      started_at_epoch: now_s - 1500, cpu_percent: 3, memory_bytes: 410 * MB,
    }),
    row({
      pid: 7000, kind: 'python', name: 'python.exe', folder: 'C:\\dev\\ml', command: 'python train.py --epochs 40',
      started_at_epoch: 0, cpu_percent: 88, memory_bytes: 2.5 * 1024 * MB,
    }),
  ];
}

/** One pid and one folder protected (the folder written in another case, with a separator at its end). */
export const PROTECTED = { folders: ['C:\\Dev\\Notes\\'], pids: [5300] };

/** `count` node rows in `count / per_folder` folders, distinct commands, no duplicates. */
export function many_rows(count, { per_folder = 4, now_s = 1_700_000_000, pid_from = 20_000 } = {}) {
  return Array.from({ length: count }, (_, i) =>
    row({
      pid: pid_from + i,
      folder: `C:\\dev\\project-${String(Math.floor(i / per_folder)).padStart(4, '0')}`,
      command: `node worker-${i.toString(36)}.js`,
      ports: i % 7 === 0 ? [3000 + (i % 900)] : [],
      started_at_epoch: now_s - i,
      cpu_percent: (i % 50) / 10,
      memory_bytes: (20 + (i % 300)) * MB,
    }),
  );
}
