// A synthetic process list shaped like a busy developer machine: a few
// hundred project folders, each with a handful of processes in parent/child
// chains, repeated dev servers (duplicates), containers and an unknown kind.

import type { ProcessEntry } from '../src/types';

/** Small deterministic generator, so every run measures the same list. */
function lcg(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1_664_525) + 1_013_904_223) >>> 0;
    return s / 4_294_967_296;
  };
}

const COMMANDS = [
  'node C:\\dev\\{p}\\node_modules\\vite\\bin\\vite.js --port {port}',
  'node server.js --port {port}',
  'npm run dev -- --port {port}',
  'python manage.py runserver 0.0.0.0:{port}',
  'uvicorn main:app --port {port} --reload',
  'node worker_{n}',
  'python -m celery worker -n w{n}',
  'claude --resume',
];

export function make_rows(count: number, seed = 7): ProcessEntry[] {
  const rand = lcg(seed);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(rand() * items.length)] as T;
  const rows: ProcessEntry[] = [];
  const folders = Array.from({ length: Math.max(1, Math.floor(count / 16)) }, (_, i) => `C:\\dev\\project-${i}`);
  let pid = 1000;
  const now = 1_700_000_000;
  while (rows.length < count) {
    const folder = pick(folders);
    const roll = rand();
    if (roll < 0.05) {
      const id = Math.floor(rand() * 1e12).toString(16).padStart(12, '0') + 'abcd';
      rows.push({
        id: `docker-${id}-${rows.length}`, kind: 'docker', origin: 'untracked', pid: null, container_id: id,
        name: `svc-${Math.floor(rand() * 40)}`, folder: null, command: 'docker-entrypoint.sh postgres',
        ports: [5432], started_at_epoch: null, started_label: 'Up 3 hours', log_path: null, registry_key: null,
        cpu_percent: null, memory_bytes: null, parent_pid: null,
      });
      continue;
    }
    const parent = rand() < 0.6 && rows.length > 0 ? (rows[rows.length - 1]?.pid ?? null) : Math.floor(rand() * 900);
    const template = pick(COMMANDS);
    const kind = template.startsWith('claude') ? 'ai_agent' : template.includes('python') || template.startsWith('uvicorn') ? 'python' : roll < 0.06 ? 'bun' : 'node';
    pid += 1 + Math.floor(rand() * 5);
    const port = 3000 + Math.floor(rand() * 40);
    rows.push({
      id: `proc-${pid}`, kind, origin: rand() < 0.3 ? 'registered' : 'untracked', pid, container_id: null,
      name: kind === 'python' ? 'python.exe' : 'node.exe', folder: rand() < 0.03 ? null : folder,
      command: template.replace('{p}', folder.slice(7)).replace('{port}', String(port)).replace('{n}', String(Math.floor(rand() * 4))),
      ports: rand() < 0.4 ? [port] : [], started_at_epoch: rand() < 0.02 ? 0 : now - Math.floor(rand() * 86_400),
      started_label: null, log_path: null, registry_key: null,
      cpu_percent: rand() < 0.1 ? null : Math.round(rand() * 4000) / 100, memory_bytes: Math.floor(rand() * 2e9), parent_pid: parent,
    });
  }
  return rows;
}
