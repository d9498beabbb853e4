// Row fixtures: a complete `ProcessEntry` from the few fields a test cares about.

import type { ProcessEntry } from '../types';

let next_pid = 10_000;

/** A node process row; every field not given takes a plain default. */
export function make_row(fields: Partial<ProcessEntry> = {}): ProcessEntry {
  const pid = fields.pid === undefined ? next_pid++ : fields.pid;
  const container_id = fields.container_id ?? null;
  return {
    id: fields.id ?? (pid !== null ? `proc-${pid}` : `docker-${container_id ?? next_pid++}`),
    kind: 'node',
    origin: 'untracked',
    container_id,
    name: 'node.exe',
    folder: 'C:\\dev\\app',
    command: 'node server.js',
    ports: [],
    started_at_epoch: 1_700_000_000,
    started_label: null,
    log_path: null,
    registry_key: null,
    cpu_percent: 0,
    memory_bytes: 0,
    parent_pid: null,
    ...fields,
    pid,
  };
}

/** A container row as the back end writes it: no pid, times or usage. */
export function make_container(fields: Partial<ProcessEntry> = {}): ProcessEntry {
  const container_id = fields.container_id ?? 'c0ffee0123456789abcdef';
  return make_row({
    id: `docker-${container_id}`,
    kind: 'docker',
    pid: null,
    container_id,
    name: 'db',
    folder: null,
    command: 'postgres',
    started_at_epoch: null,
    started_label: 'Up 2 hours',
    cpu_percent: null,
    memory_bytes: null,
    ...fields,
  });
}

/** Ids of rows, for compact assertions. */
export const ids = (rows: readonly { id: string }[]): string[] => rows.map((r) => r.id);
