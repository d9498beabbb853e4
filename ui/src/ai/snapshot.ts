// What the page tells the AI advisor about each listed process.

import { folder_key } from '../rules';
import type { ProcessEntry, ProcessSnapshot } from '../types';

const MIB = 1_048_576;

/** Whole mebibytes, a half going up; null memory counts as 0. */
export function memory_mb(bytes: number | null): number {
  return Math.floor((bytes ?? 0) / MIB + 0.5);
}

/**
 * One snapshot per row that has a pid, in list order. Containers carry no
 * pid and are never described.
 */
export function build_snapshot(list: readonly ProcessEntry[]): ProcessSnapshot[] {
  const out: ProcessSnapshot[] = [];
  for (const row of list) {
    if (row.pid === null) continue;
    out.push({
      pid: row.pid,
      tipo: row.kind,
      pasta: folder_key(row),
      comando: row.command,
      portas: [...row.ports],
      cpu: row.cpu_percent ?? 0,
      memoria_mb: memory_mb(row.memory_bytes),
      ativo: row.started_label ?? '',
      rastreado: row.origin === 'registered',
    });
  }
  return out;
}
